// The host's own node types: constants, maths, a colour ramp, a gradient and an image lookup.
// Each has typed inputs (their constants stand when unconnected) and one output.
#pragma once

#include <string>
#include <vector>

#include "services/nodes/node_network.h"
#include "services/nodes/node_value.h"

namespace sim {

struct HostNodeInputDefinition {
    const char* name;
    NodeValue defaultValue; // its type is the input's type
};

// The setting a host node keeps besides its input constants.
enum class HostNodeSetting { None, Color, Scalar, Ramp, Image };

struct HostNodeType {
    const char* name;
    std::vector<HostNodeInputDefinition> inputs;
    const char* outputName;
    int32_t outputType;
    HostNodeSetting setting;
    // [render-thread] The output's value for one request, of the output's type (the node's
    // evaluator).
    NodeOutputEvaluator evaluate;
};

const std::vector<HostNodeType>& hostNodeTypes();
const HostNodeType* findHostNodeType(const std::string& name);

// Every type a network of these services can make: the host's, then the module's node servers.
std::vector<std::string> nodeTypeNames(const NodeServices& services);
// "unknown node type \"ColourRamp\" (did you mean \"ColorRamp\"?); the node types are ...", the
// types listed either way.
std::string unknownNodeTypeText(const std::string& type, const NodeServices& services);

// Gives a new node the type's inputs, output and default settings.
void setUpHostNode(Node& node, const HostNodeType& type);

// The ramp's colour at `position`: linear between neighbouring keys, the end keys' colours held
// outside them, black without keys. `keys` must be sorted by position.
NodeValue rampColor(const std::vector<RampKey>& keys, double position);
// The same, written into `result`.
void rampColor(const std::vector<RampKey>& keys, double position, NodeValue& result);
void sortRampKeys(std::vector<RampKey>& keys);

struct Image;
// [render-thread] The image's colour at (u, v), bilinear between the four nearest pixel centres.
// u runs from -0.5 at the image's left edge to 0.5 at its right, v from -0.5 at its bottom to 0.5
// at its top (the info node's U and V, so that the image reads the right way round on a light's
// front); outside that square the image repeats. A u or v that is not finite counts as 0.
void imageColor(const Image& image, double u, double v, double rgb[3]);

} // namespace sim
