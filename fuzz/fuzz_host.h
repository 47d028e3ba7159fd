// What the fuzz targets share: one layout-sim host with the built module for the whole process,
// the checks that end a run (a broken host rule, a failed round trip) and a short render life of
// the scene's plug-in lights.
//
// The module is found through ORVS_MODULE, else as OrvsLights.p beside the fuzz program. A
// failure prints what went wrong and aborts, so that libFuzzer saves the input as a crash.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "layout/host.h"

namespace fuzz {

// The process's host, made on first use with the module loaded and host rules recorded; never
// destroyed, so that the module (and its coverage counters) stays loaded to the end.
sim::Host& host();

// A folder of this process for scene files, holding a copy of the examples' sky.hdr (so that
// seeds made from the example scenes find their image); removed at exit.
const std::filesystem::path& workFolder();

// Readies the host for one input: an empty scene and image list, the lookup and update logs
// cleared, no broken rules, the random streams seeded.
void beginInput();

// Prints `what` with the stage and aborts.
[[noreturn]] void fail(const std::string& stage, const std::string& what);

// Aborts when a host rule was broken since beginInput(), naming every broken rule.
void checkRules(const std::string& stage);

// A short render life of the light instances of the host's scene: render init; new time and
// new frame of the scene's current frame with sampled-ray access (one sample a light), then of
// the next frame at full quality; after each, evaluates of the lights named in `names`, in that
// order (every light in scene order when empty), for spots in front of, behind, at and beside
// each; render cleanup. Broken rules are checked after it. In the full-quality frame the first
// light's first spot is always evaluated, every further evaluate only while the samples asked
// stay within kSampleBudget, so that the largest grids (256 x 256, slow under the sanitizers)
// do not hold up a run.
inline constexpr int64_t kSampleBudget = 16384;
void renderLife(const std::vector<std::string>& names = {});

} // namespace fuzz
