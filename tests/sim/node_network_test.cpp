// layout-sim's node networks, driven through the five service tables as a module drives them:
// editing and evaluation.
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/node_network_fixture.h"
#include "loading/registry.h"
#include "rules/guards.h"
#include "rules/host_rules.h"
#include "scene/block_tree.h"
#include "services/nodes/node_json.h"
#include "services/nodes/node_services.h"
#include "services/nodes/node_value.h"
#include "services/render/render_threads.h"

using nlohmann::json;
using sim::HostRules;
using sim::Node;
using sim::NodeNetwork;
using sim::NodeValue;
using testing::HasSubstr;
using testing::IsEmpty;
using namespace node_fixture;

namespace {

// --- editor basics

HostError rootInit(HostNodeEditorId, int32_t) { return nullptr; }

// Follows one editor from creation to destroy and checks that it hands back what it was given:
// names, root record, user datum, environment group and bounds.
TEST_F(NodeNetworkTest, EditorKeepsWhatItWasCreatedWith)
{
    // Serves as the editor's user datum, from which boxAroundOrigin later takes its size.
    double halfSize = 2.0;
    NodeEditorRoot root{};
    root.previewType = kNodePreviewCustom;
    root.init = &rootInit;
    HostNodeEditorId editor = makeLightEditor(&halfSize, root);
    root.previewType = kNodePreviewOff; // the editor keeps a copy, not the caller's record
    NodeNetwork& net = network(editor);
    EXPECT_EQ(net.rootName(), "Nodal Area Light");
    EXPECT_EQ(net.panelTitle(), "Nodal Light");
    EXPECT_EQ(net.rootRecord().previewType, kNodePreviewCustom);
    EXPECT_EQ(net.rootRecord().init, &rootInit);
    EXPECT_EQ(net.root().previewType, kNodePreviewCustom) << "the root starts as its record says";
    EXPECT_EQ(editors->getUserData(editor), &halfSize);

    EXPECT_EQ(editors->getRootNodeID(editor), net.root().handle());
    EXPECT_EQ(net.root().name(), "Root");
    // Color, Intensity and Attenuation, added by makeLightEditor; the ASSERT guards the lookup by
    // name on the next line.
    ASSERT_EQ(net.root().inputs().size(), 3u);
    EXPECT_EQ(net.root().input("Intensity")->type, kNodeScalar);
    EXPECT_EQ(editors->addInput(editor, kNodeColor, "Color", nullptr), nullptr) << "duplicate name";
    expectViolations = true;

    // The group is only stored and compared here, so any address will do as its handle.
    auto group = reinterpret_cast<HostChannelGroupId>(&halfSize);
    editors->setEnvGroup(editor, group);
    EXPECT_EQ(net.envGroup, group);

    double box[3][2] = {};
    // Without an autosize function the network has no bounds to report, and queryBounds says so by
    // returning false.
    EXPECT_FALSE(net.queryBounds(box));
    editors->setAutosize(editor, &boxAroundOrigin);
    ASSERT_TRUE(net.queryBounds(box));
    // The box is indexed by axis and then by low and high end. A half size of 2 gives -2 to 2,
    // which shows that the autosize function was given the user datum.
    EXPECT_EQ(box[0][0], -2.0);
    EXPECT_EQ(box[2][1], 2.0);

    EXPECT_THAT(services.openedNetworks(), IsEmpty());
    EXPECT_EQ(editors->OpenNodeEditor(editor), 1);
    ASSERT_EQ(services.openedNetworks().size(), 1u);
    EXPECT_EQ(services.openedNetworks()[0], &net);
    EXPECT_EQ(net.openCount, 1);

    // Destroying the editor ends its network and takes it off the list of opened ones, so net must
    // not be used after this line.
    editors->destroy(editor);
    EXPECT_EQ(services.network(editor), nullptr);
    EXPECT_THAT(services.openedNetworks(), IsEmpty());
}

// Makes one edit of each kind with a notifier set, then builds the same kind of thing through the
// calls that stay quiet.
TEST_F(NodeNetworkTest, EditsCallTheUpdateNotifierWhichFindsTheUserDatum)
{
    int owner = 0;
    HostNodeEditorId editor = makeLightEditor(&owner);
    editors->setUpdateFunc(editor, &recordUpdate);
    NodeNetwork& net = network(editor);

    // The five edits that notify start here: add, connect, disconnect, change a setting and
    // remove. The node is disconnected before it is removed, and constant refers to nothing once
    // removeNode returns.
    Node& constant = net.addNode("ConstantColor", "Constant");
    link(net, "Constant.Color", "Root.Color");
    net.disconnect(*net.root().input("Color"));
    net.settingsChanged(constant);
    net.removeNode(constant);
    EXPECT_EQ(notifierLog.editors, std::vector<HostNodeEditorId>(5, editor)) << "once per edit";
    // The notifier gets the editor's handle and finds the user datum through it, so each of the
    // five calls must arrive at &owner.
    EXPECT_EQ(notifierLog.data, std::vector<void*>(5, &owner));

    // Building without notifying, as loading and scene files do.
    net.insertNode("ConstantScalar", "Quiet");
    // The network's own link member connects without notifying, unlike the fixture's link function
    // used above.
    net.link(*net.findNode("Quiet")->output("Value"), *net.root().input("Intensity"));
    // Still the five calls from before: neither insertNode nor link added one.
    EXPECT_EQ(notifierLog.editors.size(), 5u);
}

// Connects, replaces, disconnects and removes on an input with an event function, and compares the
// whole sequence of events.
TEST_F(NodeNetworkTest, RootInputEventsTellConnectionsWithTheirType)
{
    int owner = 0;
    HostNodeEditorId editor = makeLightEditor(&owner);
    // The handle is kept because each event reports the input it happened on.
    HostNodeInputId watched = editors->addInput(editor, kNodeColor, "Watched", &recordInputEvent);
    NodeNetwork& net = network(editor);
    net.addNode("ConstantScalar", "Gain");
    net.addNode("ConstantColor", "Tint");

    link(net, "Gain.Value", "Root.Watched");
    link(net, "Tint.Color", "Root.Watched"); // replaces the connection
    net.disconnect(*net.root().input("Watched"));
    net.disconnect(*net.root().input("Watched")); // nothing connected: no event
    link(net, "Tint.Color", "Root.Watched");
    // Removing a node that is still connected must tell the input of the disconnection, just as
    // disconnect does.
    net.removeNode(*net.findNode("Tint"));
    link(net, "Gain.Value", "Root.Color"); // an input without an event function

    // The type reported is that of the output at the other end: the first event says scalar
    // although Watched is a colour input. Replacing Gain by Tint gives two events, the disconnect
    // with the old type (scalar) and then the connect with the new one (colour).
    EXPECT_EQ(inputEvents, (std::vector<InputEvent>{
                               {&owner, watched, kNodeInputConnect, kNodeScalar},
                               {&owner, watched, kNodeInputDisconnect, kNodeScalar},
                               {&owner, watched, kNodeInputConnect, kNodeColor},
                               {&owner, watched, kNodeInputDisconnect, kNodeColor},
                               {&owner, watched, kNodeInputConnect, kNodeColor},
                               {&owner, watched, kNodeInputDisconnect, kNodeColor},
                           }));
}

// --- evaluation

TEST_F(NodeNetworkTest, UnconnectedInputLeavesTheValuePlaceUntouched)
{
    HostNodeEditorId editor = makeLightEditor();
    // Color and Intensity cover colour and scalar; this adds an integer input, whose place is an
    // int32_t and not a double.
    HostNodeInputId count = editors->addInput(editor, kNodeInteger, "Count", nullptr);
    NodalAccess access = accessWith(1.0);

    // The place starts with the caller's own default. An unconnected input returns 0 and leaves it
    // there, so the caller can go on with it.
    double colorPlace[3] = {7.0, 8.0, 9.0};
    EXPECT_EQ(inputs->evaluate(color, &access, colorPlace), 0);
    EXPECT_THAT(colorPlace, testing::ElementsAre(7.0, 8.0, 9.0));
    double scalarPlace = 0.25;
    EXPECT_EQ(inputs->evaluate(intensity, &access, &scalarPlace), 0);
    EXPECT_EQ(scalarPlace, 0.25);
    int32_t integerPlace = -3;
    EXPECT_EQ(inputs->evaluate(count, &access, &integerPlace), 0);
    EXPECT_EQ(integerPlace, -3);
    EXPECT_EQ(network(editor).root().input("Color")->source, nullptr);
}

// One output, Times.Result, feeds two root inputs and another node, so each reader must get the
// value in the type of its own input.
TEST_F(NodeNetworkTest, ConstantsThroughMultiplyReachTheRoot)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    // A constant node gives out its constant member.
    net.addNode("ConstantColor", "Tint").constant = NodeValue::color(0.5, 1.0, 2.0);
    net.addNode("ConstantScalar", "Gain").constant = NodeValue::scalar(3.0);
    net.addNode("Multiply", "Times");
    // An input has a constant too, used while nothing is connected to it; here it is the (0.25,
    // 0.25, 0.25) that Plus adds.
    net.addNode("Add", "Plus").input("B")->constant = NodeValue::color(0.25, 0.25, 0.25);
    link(net, "Tint.Color", "Times.A");
    link(net, "Gain.Value", "Times.B");
    link(net, "Times.Result", "Root.Color");
    link(net, "Times.Result", "Root.Intensity");
    link(net, "Times.Result", "Plus.A");
    link(net, "Plus.Result", "Root.Attenuation");

    NodalAccess access = accessWith(1.0);
    double place[3] = {};
    EXPECT_EQ(inputs->evaluate(color, &access, place), 1) << "connected";
    // (0.5, 1, 2) x 3 = (1.5, 3, 6); the scalar 3 reaches the colour input B as (3, 3, 3).
    EXPECT_EQ(evaluateColor(color, access), (std::array<double, 3>{1.5, 3.0, 6.0}));
    EXPECT_EQ(evaluateColor(attenuation, access), (std::array<double, 3>{1.75, 3.25, 6.25}));
    double strength = -1.0;
    // The mean of (1.5, 3, 6) is 10.5 / 3 = 3.5.
    EXPECT_EQ(inputs->evaluate(intensity, &access, &strength), 1);
    EXPECT_DOUBLE_EQ(strength, 3.5) << "a colour reaching a scalar input is its mean";
}

// A chain of connections is bounded where it is made (a file's 50,000 chained nodes once
// overflowed the stack of the evaluation), and the loop check walks a network each node once
// (a ladder of 60 diamonds has 2^60 paths).
TEST_F(NodeNetworkTest, ChainsAreBoundedWhereTheyAreMadeAndLoopChecksVisitEachNodeOnce)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    // Root <- M1 <- M2 <- ... : the root and kMaxNodeChain - 1 Multiply nodes fill the bound.
    const size_t multiplies = sim::kMaxNodeChain - 1;
    // Only M1 doubles. The other nodes keep their inputs' default of 1, so the full chain gives 2
    // and not a huge power of it.
    net.addNode("Multiply", "M1").input("B")->constant = NodeValue::color(2.0, 2.0, 2.0);
    link(net, "M1.Result", "Root.Color");
    for (size_t k = 2; k <= multiplies; ++k) {
        net.addNode("Multiply", "M" + std::to_string(k));
        // Each new node goes on the end away from the root, so the check has to count the nodes
        // already between that end and the root, not just those behind the new one.
        link(net, "M" + std::to_string(k) + ".Result", "M" + std::to_string(k - 1) + ".A");
    }
    // A chain exactly at the bound must still evaluate through its whole length.
    EXPECT_EQ(evaluateColor(color, accessWith(1.0)), (std::array<double, 3>{2.0, 2.0, 2.0}));
    net.addNode("Multiply", "One too many");
    try {
        // The root, 999 nodes and this one make 1001, so the connection must be refused when it is
        // made, before anything evaluates it.
        link(net, "One too many.Result", "M" + std::to_string(multiplies) + ".A");
        ADD_FAILURE() << "connected";
    } catch (const sim::SimError& error) {
        EXPECT_NE(std::string(error.what()).find("would make a chain of 1001 nodes (at most 1000)"), std::string::npos)
            << error.what();
    }

    HostNodeEditorId ladderEditor = makeLightEditor();
    NodeNetwork& ladder = network(ladderEditor);
    ladder.addNode("Add", "D0");
    // Both inputs of each node come from the node below, so the number of paths doubles with each
    // step while only one node is added.
    for (int k = 1; k <= 60; ++k) {
        const std::string name = "D" + std::to_string(k), below = "D" + std::to_string(k - 1);
        ladder.addNode("Add", name);
        link(ladder, below + ".Result", name + ".A");
        link(ladder, below + ".Result", name + ".B");
    }
    ladder.addNode("Add", "Top");
    link(ladder, "D60.Result", "Top.A"); // no loop: every node above D60 is looked at, once
    // Top already depends on D0 through all sixty steps, so this would close a loop. The ladder is
    // far shorter than 1000 nodes, so the chain bound cannot be what refuses it.
    EXPECT_THROW(link(ladder, "Top.Result", "D0.A"), sim::SimError) << "a loop";
}

// Each output is evaluated once in a request: a ladder of diamonds (each level's node takes both
// inputs from the level below) once cost a call per path, doubling with each level, so that 32
// levels never ended. The module node at its foot is asked once, with the request's very record,
// and once again in the next request.
TEST_F(NodeNetworkTest, EachOutputIsEvaluatedOncePerRequest)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    net.addNode("FakeLevelNode", "Fake");
    const int levels = 20; // 2^20 paths: a million calls of the module, not one, when paths are followed
    // All nodes are added before any is linked, because each one takes its inputs from the next
    // higher number, which has to exist by then.
    for (int k = 0; k < levels; ++k) net.addNode("Add", "D" + std::to_string(k));
    for (int k = 0; k < levels; ++k) {
        // The last node of the ladder takes the module's Level; the others take the Result of the
        // node after them, which puts D0 at the top.
        const std::string below = k + 1 < levels ? "D" + std::to_string(k + 1) + ".Result" : "Fake.Level";
        link(net, below, "D" + std::to_string(k) + ".A");
        link(net, below, "D" + std::to_string(k) + ".B");
    }
    link(net, "D0.Result", "Root.Intensity");
    link(net, "Fake.Level", "Root.Color");

    const NodalAccess access = accessWith(1.0); // Level 0.5: doubled at each level
    // The same record is used for both requests, so a result kept from the first one would show as
    // a count of 0 in the second.
    for (int request = 1; request <= 2; ++request) {
        moduleEvaluations = 0;
        // Cleared so that the pointer left by the first request cannot satisfy the check in the
        // second.
        lastAccessSeen = nullptr;
        double strength = 0.0;
        EXPECT_EQ(inputs->evaluate(intensity, &access, &strength), 1);
        // Adding two equal inputs doubles the value at each of the 20 levels: 0.5 x 2^20 = 524288,
        // exact in a double.
        EXPECT_EQ(strength, std::ldexp(0.5, levels));
        EXPECT_EQ(moduleEvaluations, 1) << "request " << request;
        // The addresses are compared, so the module must be handed the caller's own record and not
        // a copy of it.
        EXPECT_EQ(lastAccessSeen, &access);
    }
    // Another record is another request: the module node is asked with it.
    const NodalAccess other = accessWith(4.0);
    moduleEvaluations = 0;
    // Level is 0.5 x 4 = 2, and the scalar reaches the colour input as grey. Color is linked
    // straight to the module node, past the ladder.
    EXPECT_EQ(evaluateColor(color, other), (std::array<double, 3>{2.0, 2.0, 2.0}));
    EXPECT_EQ(moduleEvaluations, 1);
    EXPECT_EQ(lastAccessSeen, &other);
}

// The factor is the share of B: 0.25 leaves 0.75 of A's red and adds 0.25 of B's blue.
TEST_F(NodeNetworkTest, MixBlendsTwoColoursByItsFactor)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    Node& mix = net.addNode("Mix", "Blend");
    mix.input("A")->constant = NodeValue::color(1.0, 0.0, 0.0);
    mix.input("B")->constant = NodeValue::color(0.0, 0.0, 1.0);
    mix.input("Factor")->constant = NodeValue::scalar(0.25);
    link(net, "Blend.Color", "Root.Color");
    EXPECT_EQ(evaluateColor(color, accessWith(1.0)), (std::array<double, 3>{0.75, 0.0, 0.25}));
}

// Drives a ramp of two keys from before the first to after the last and checks that the end
// colours are held, not extended.
TEST_F(NodeNetworkTest, RampFollowsTheScalarDrivingIt)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    Node& ramp = net.addNode("ColorRamp", "Ramp");
    // Each key is a position and a colour: red at 0.2, blue at 0.6.
    ramp.rampKeys = {{0.2, {1.0, 0.0, 0.0}}, {0.6, {0.0, 0.0, 1.0}}};
    net.addNode("FakeLevelNode", "Level"); // Level = 0.5 x the ray length
    link(net, "Level.Level", "Ramp.Input");
    link(net, "Ramp.Color", "Root.Color");

    struct Case {
        double rayLength;
        std::array<double, 3> expected;
    };
    // Between the keys the colour is blended by the distance covered: at 0.5 that is (0.5 - 0.2) /
    // 0.4 = 0.75 of the way, giving 0.25 red and 0.75 blue.
    const Case cases[] = {
        {0.0, {1.0, 0.0, 0.0}},   // 0: before the first key, held
        {0.4, {1.0, 0.0, 0.0}},   // 0.2: on the first key
        {0.8, {0.5, 0.0, 0.5}},   // 0.4: half way
        {1.0, {0.25, 0.0, 0.75}}, // 0.5
        {1.2, {0.0, 0.0, 1.0}},   // 0.6: on the last key
        {3.0, {0.0, 0.0, 1.0}},   // 1.5: after the last key, held
    };
    for (const Case& c : cases) {
        std::array<double, 3> got = evaluateColor(color, accessWith(c.rayLength));
        // Positions such as 0.2 and 0.6 have no exact binary form, hence a tolerance instead of
        // equality.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1e-12) << "ray length " << c.rayLength << " [" << k << "]";
    }
}

// With twelve keys, picking the wrong pair shows in the result: the expected red is 8 times the
// input, held to the range 0 to 11.
TEST_F(NodeNetworkTest, RampWithManyKeysFindsTheSegmentAroundItsInput)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    Node& ramp = net.addNode("ColorRamp", "Ramp");
    // push_back adds to the keys already there, so the ramp is emptied first.
    ramp.rampKeys.clear();
    for (int k = 0; k < 12; ++k) // key k at k / 8, red k, green 2k
        ramp.rampKeys.push_back({k / 8.0, {double(k), 2.0 * k, 0.0}});
    net.addNode("FakeLevelNode", "Level"); // Level = 0.5 x the ray length
    link(net, "Level.Level", "Ramp.Input");
    link(net, "Ramp.Color", "Root.Color");

    struct Case {
        double rayLength;
        double red; // green is twice the red
    };
    // The inputs cover both ends, a key hit exactly and places between keys. For example, ray
    // length 1.3125 gives Level 0.65625, and 8 x 0.65625 = 5.25. The negative length serves only
    // to drive the input below the first key.
    const Case cases[] = {
        {-1.0, 0.0},    // -0.5: before the first key, held
        {0.125, 0.5},   // 1/16: half way to the second key
        {1.0, 4.0},     // 1/2: on a key in the middle
        {1.3125, 5.25}, // 21/32: a quarter of the way from key 5 to key 6
        {2.625, 10.5},  // 21/16: between the last two keys
        {2.75, 11.0},   // 11/8: on the last key
        {4.0, 11.0},    // 2: after the last key, held
    };
    for (const Case& c : cases) {
        std::array<double, 3> got = evaluateColor(color, accessWith(c.rayLength));
        EXPECT_NEAR(got[0], c.red, 1e-12) << "ray length " << c.rayLength;
        EXPECT_NEAR(got[1], 2.0 * c.red, 1e-12) << "ray length " << c.rayLength;
        EXPECT_EQ(got[2], 0.0) << "ray length " << c.rayLength;
    }
}

// Runs each conversion twice, once returning a new value and once in place, and requires the two
// to agree before comparing with the expected one.
TEST_F(NodeNetworkTest, ConversionRules)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        NodeValue from;
        int32_t to;
        NodeValue expected;
    };
    // Colours and vectors become a scalar by their mean: (0.3 + 0.6 + 1.5) / 3 = 0.8. For an
    // integer that mean is rounded: 7 / 3 is 2.33 and gives 2. Halves go away from zero, so 2.5
    // gives 3 and -2.5 gives -3. A number too large for an int32_t is held at its maximum, and NaN
    // becomes 0.
    const Case cases[] = {
        {"colour to scalar: mean", NodeValue::color(0.3, 0.6, 1.5), kNodeScalar, NodeValue::scalar(0.8)},
        {"colour to vector: as is", NodeValue::color(1, 2, 3), kNodeVector, NodeValue::vector(1, 2, 3)},
        {"vector to colour: as is", NodeValue::vector(-1, 0, 4), kNodeColor, NodeValue::color(-1, 0, 4)},
        {"vector to scalar: mean", NodeValue::vector(3, 0, 0), kNodeScalar, NodeValue::scalar(1)},
        {"colour to integer: rounded mean", NodeValue::color(1, 2, 4), kNodeInteger, NodeValue::integerValue(2)},
        {"scalar to colour: grey", NodeValue::scalar(0.4), kNodeColor, NodeValue::color(0.4, 0.4, 0.4)},
        {"scalar to vector: all three", NodeValue::scalar(-2), kNodeVector, NodeValue::vector(-2, -2, -2)},
        {"scalar to integer: half up", NodeValue::scalar(2.5), kNodeInteger, NodeValue::integerValue(3)},
        {"scalar to integer: half down", NodeValue::scalar(-2.5), kNodeInteger, NodeValue::integerValue(-3)},
        {"scalar to integer: nearest", NodeValue::scalar(0.49), kNodeInteger, NodeValue::integerValue(0)},
        {"scalar to integer: clamped", NodeValue::scalar(1e12), kNodeInteger,
         NodeValue::integerValue(std::numeric_limits<int32_t>::max())},
        {"scalar to integer: NaN", NodeValue::scalar(nan), kNodeInteger, NodeValue::integerValue(0)},
        {"integer to scalar", NodeValue::integerValue(-7), kNodeScalar, NodeValue::scalar(-7)},
        {"integer to colour: grey", NodeValue::integerValue(1), kNodeColor, NodeValue::color(1, 1, 1)},
        {"integer to vector: all three", NodeValue::integerValue(-3), kNodeVector,
         NodeValue::vector(-3, -3, -3)},
    };
    for (const Case& c : cases) {
        NodeValue got = sim::convertNodeValue(c.from, c.to);
        // The conversion in place (the network's own) gives the same value, field for field.
        NodeValue inPlace = c.from;
        sim::convertNodeValueInPlace(inPlace, c.to);
        EXPECT_EQ(inPlace.type, got.type) << c.what << " (in place)";
        EXPECT_EQ(inPlace.integer, got.integer) << c.what << " (in place)";
        // The bytes of all the components are compared, including those a scalar or integer does
        // not use, so leftovers from the old type would be found.
        EXPECT_EQ(std::memcmp(inPlace.components, got.components, sizeof got.components), 0)
            << c.what << " (in place)";
        EXPECT_EQ(got.type, c.to) << c.what;
        // An integer value is held in a field of its own, so the components are not looked at for
        // it.
        if (c.to == kNodeInteger) {
            EXPECT_EQ(got.integer, c.expected.integer) << c.what;
        } else {
            // A scalar uses only the first component; the expected values say nothing about the
            // other two.
            int count = c.to == kNodeScalar ? 1 : 3;
            for (int k = 0; k < count; ++k)
                EXPECT_NEAR(got.components[k], c.expected.components[k], 1e-12) << c.what;
        }
    }
}

// Links outputs of each type the module node offers to root inputs of other types, going through
// the conversions of a real network and not just the function.
TEST_F(NodeNetworkTest, ModuleOutputsOfEveryTypeReachRootInputsOfEveryType)
{
    HostNodeEditorId editor = makeLightEditor();
    // The light's own inputs are colours and a scalar, so a vector and an integer input are added
    // to have all four types.
    editors->addInput(editor, kNodeVector, "Vector", nullptr);
    HostNodeInputId integer = editors->addInput(editor, kNodeInteger, "Integer", nullptr);
    NodeNetwork& net = network(editor);
    net.addNode("FakeLevelNode", "Fake");
    NodalAccess access = accessWith(4.0, 1.0, 2.0, 6.0); // Level 2, Tint (.5, 1, 1.5), Spot (1, 2, 6)

    struct Case {
        const char* from;
        const char* to;
        std::vector<double> expected; // one value for scalar and integer inputs
    };
    // Spot (1, 2, 6) reaches the integer input as its mean, 9 / 3 = 3; Tint (0.5, 1, 1.5) reaches
    // the scalar one as 1; Count 7 fills all three parts of the vector.
    const Case cases[] = {
        {"Fake.Level", "Root.Color", {2, 2, 2}},
        {"Fake.Level", "Root.Integer", {2}},
        {"Fake.Tint", "Root.Intensity", {1}},
        {"Fake.Tint", "Root.Vector", {0.5, 1, 1.5}},
        {"Fake.Spot", "Root.Color", {1, 2, 6}},
        {"Fake.Spot", "Root.Integer", {3}},
        {"Fake.Count", "Root.Intensity", {7}},
        {"Fake.Count", "Root.Vector", {7, 7, 7}},
    };
    for (const Case& c : cases) {
        // Several cases use the same input, and each link replaces the connection left by the one
        // before.
        link(net, c.from, c.to);
        // Drops the five characters of "Root." to get the input's own name.
        std::string input = std::string(c.to).substr(5);
        // An input's handle is its address, so one found by name can be compared with the handles
        // that the service tables gave out.
        HostNodeInputId handle = reinterpret_cast<HostNodeInputId>(net.root().input(input));
        std::vector<double> got;
        // evaluate writes through an untyped pointer in the input's own type, so the place must
        // match it: an int32_t, one double or three doubles. A wrong branch here would read or
        // write the wrong number of bytes.
        if (handle == integer) {
            int32_t value = -1;
            EXPECT_EQ(inputs->evaluate(handle, &access, &value), 1);
            got = {double(value)};
        } else if (handle == intensity) {
            double value = -1;
            EXPECT_EQ(inputs->evaluate(handle, &access, &value), 1);
            got = {value};
        } else {
            std::array<double, 3> value = evaluateColor(handle, access);
            got.assign(value.begin(), value.end());
        }
        EXPECT_EQ(got, c.expected) << c.from << " -> " << c.to;
    }
}

} // namespace
