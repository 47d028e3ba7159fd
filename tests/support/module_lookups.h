// The services each of the module's activations looks up, in the order it must look them up:
// written once here for every test that follows an activation's lookups.
#pragma once

#include <string>
#include <vector>

namespace fixture {

using Names = std::vector<std::string>;

inline const Names nodalLightLookups = {
    "LW Light Info 4",    "LW Item Info 5",  "NodeEditorFuncs",     "NodeFuncs",
    "NodeInputFuncs 2",   "NodeDrawFuncs",   "MultiThreading Utilities 2",
    "LW Interface Info 6", "LWVParmFuncs 2", "Animation Envelopes"};
inline const Names portalLightLookups = {
    "LW Light Info 4", "LW Item Info 5",  "LW Backdrop Info 2", "NodeUtilityFuncs",
    "LW Time Info",    "LW Image List 5", "File Request 2",     "LW Interface Info 6",
    "LWVParmFuncs 2",  "Animation Envelopes"};
inline const Names infoNodeLookups = {"NodeFuncs", "NodeOutputFuncs"};
inline const Names panelLookups = {"Instance Update", "LWXPanel"};

} // namespace fixture
