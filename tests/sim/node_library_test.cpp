// The host's node library for lights: the maths, the gradient and the image lookup, each through a
// network as a scene file makes it, evaluated at the root, written back and stored in blocks.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loading/registry.h"
#include "rules/host_rules.h"
#include "scene/block_tree.h"
#include "services/images/image_list.h"
#include "services/nodes/node_json.h"
#include "services/nodes/node_persistence.h"
#include "services/nodes/node_services.h"
#include "services/nodes/node_types.h"

using nlohmann::json;
using sim::HostRules;
using sim::NodeNetwork;
using sim::NodeValue;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

using Color = std::array<double, 3>;

// Evaluates networks without any module: SetUp registers the node services and gives them one
// small image, the helpers turn JSON into networks and read the root, and TearDown fails a test
// that broke a host rule on the way. Networks belong to the services, so tests hold only
// references, and the loops over cases destroy each network before making the next.
class NodeLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The rules compare the calling thread with this one, so it has to be set before the first
        // service call.
        HostRules::instance().setInterfaceThread(std::this_thread::get_id());
        // The rules are one object shared by all tests in the process. What an earlier test left
        // there would otherwise fail this one in TearDown.
        HostRules::instance().clear();
        registry.makeCurrent();
        sim::provideNodeServices(registry, services);
        services.setImageList(&images);
        // A 2 x 2 image, from the top row: red, green; blue, white.
        images.add("Checker", 2, 2, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1});
    }

    void TearDown() override
    {
        EXPECT_THAT(HostRules::instance().violations(), IsEmpty());
        HostRules::instance().clear();
    }

    // A light-like network: the root's Color and Intensity inputs.
    NodeNetwork& lightNetwork()
    {
        NodeNetwork& network = services.createNetwork("Nodal Area Light", "Nodal Light", nullptr, nullptr);
        network.root().addInput(kNodeColor, "Color", nullptr);
        network.root().addInput(kNodeScalar, "Intensity", nullptr);
        return network;
    }

    // Builds the light's network first, so that connections in the text can name the root's
    // inputs. The last argument of applyNetworkJson is where the text is said to come from, and
    // error messages start with it.
    NodeNetwork& networkFrom(const std::string& text)
    {
        NodeNetwork& network = lightNetwork();
        sim::applyNetworkJson(network, json::parse(text), "s.json: network");
        return network;
    }

    // Evaluation is pulled from the root: asking for the Color input's value evaluates whatever is
    // connected to it, back to the constants. The access record is all zero, as these tests feed
    // coordinates in through inputs instead.
    static Color rootColor(const NodeNetwork& network)
    {
        NodalAccess access{};
        const NodeValue value = network.inputValue(*network.root().input("Color"), access);
        return {value.components[0], value.components[1], value.components[2]};
    }

    // The network's JSON, stored in blocks and loaded into a new network.
    NodeNetwork& throughBlocks(const NodeNetwork& network)
    {
        sim::BlockTree tree;
        {
            // The writer is finished and gone before the reader opens the same tree.
            sim::BlockWriter writer(tree);
            // Saving and loading report failure by a returned message, and null means success.
            EXPECT_EQ(sim::saveNetwork(network, *writer.state()), nullptr);
            writer.finish();
        }
        // The target gets its root inputs before loading, as a light would have made them.
        NodeNetwork& loaded = lightNetwork();
        sim::BlockReader reader(tree);
        EXPECT_EQ(sim::loadNetwork(loaded, *reader.state()), nullptr) << services.lastError();
        return loaded;
    }

    // Members are destroyed in reverse order, so the services go first, while the image list and
    // the registry they were given still exist.
    sim::ServiceRegistry registry;
    sim::ImageList images;
    sim::NodeServices services;
};

// One Image node fed by two constants, into the root's colour.
std::string imageAt(double u, double v, const std::string& image = "\"image\": \"Checker\", ")
{
    // `image` is a whole JSON member with its trailing comma, so an empty string leaves the member
    // out and the text stays valid. The numbers go through json's dump, which writes them so that
    // they read back as the same doubles.
    return R"({"nodes": [{"name": "Picture", "type": "Image", )" + image + R"("inputs": {"U": )" +
           json(u).dump() + R"(, "V": )" + json(v).dump() +
           R"(}}], "connections": [{"from": "Picture.Color", "to": "Root.Color"}]})";
}

// --- Image

TEST_F(NodeLibraryTest, ImageIsReadTheRightWayRoundOverTheInfoNodesUAndV)
{
    struct Case {
        double u, v;
        Color expected;
    };
    // U runs from -0.5 at the left edge to 0.5 at the right, V from -0.5 at the bottom to 0.5 at
    // the top. For two columns the place among the pixels is (u + 0.5) * 2 - 0.5: u = -0.25 gives
    // 0, the left pixel itself, and u = 0 gives 0.5, an even mix of both. At the centre each
    // channel is lit in two of the four pixels, hence 0.5.
    const Case cases[] = {
        {-0.25, 0.25, {1, 0, 0}},      // the top left pixel's centre
        {0.25, 0.25, {0, 1, 0}},       // top right
        {-0.25, -0.25, {0, 0, 1}},     // bottom left
        {0.25, -0.25, {1, 1, 1}},      // bottom right
        {0.0, 0.25, {0.5, 0.5, 0}},    // between the top two
        {0.0, 0.0, {0.5, 0.5, 0.5}},   // the centre: all four alike
        {0.75, 0.25, {1, 0, 0}},       // repeats: one image to the right is the top left again
        {-0.25, -0.75, {1, 0, 0}},     // and one below
        {-1e300, 0.25, {0.5, 0.5, 0}}, // a u too large for a pixel index still lands in the image
        {0.5, 0.25, {0.5, 0.5, 0}},    // the right edge: halfway to the repeated left column
    };
    for (const Case& c : cases) {
        NodeNetwork& network = networkFrom(imageAt(c.u, c.v));
        const Color got = rootColor(network);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-12) << c.u << ", " << c.v;
        // Only a reference is held, so the network would otherwise stay in the services until the
        // test ends.
        services.destroyNetwork(network);
    }
}

TEST_F(NodeLibraryTest, ImageWithoutAnImageOrWithNumbersNotFiniteStaysInTheImage)
{
    // The coordinates are those of the red pixel, so black can only come from the missing image.
    EXPECT_EQ(rootColor(networkFrom(imageAt(-0.25, 0.25, ""))), (Color{0, 0, 0}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Starts with values no pixel has, so a call that wrote nothing would show.
    double rgb[3] = {-1, -1, -1};
    // Called directly, since JSON has no such numbers: dump would write null for them.
    sim::imageColor(*images.images().front(), nan, inf, rgb); // counted as (0, 0): the centre
    EXPECT_EQ((Color{rgb[0], rgb[1], rgb[2]}), (Color{0.5, 0.5, 0.5}));
}

TEST_F(NodeLibraryTest, ImageIsWrittenByNameAndStoredByReference)
{
    // A single pixel has the same colour at any U and V, so the colour alone tells which image was
    // found, and it differs from all of Checker's.
    images.add("Other", 1, 1, {0.25, 0.5, 0.75});
    NodeNetwork& network = networkFrom(imageAt(0.3, 0.1, R"("image": "Other", )"));
    const json written = sim::networkToJson(network);
    EXPECT_EQ(written["nodes"][0]["image"], "Other");
    EXPECT_EQ(written["nodes"][0]["inputs"], json::parse(R"({"U": 0.3, "V": 0.1})"));
    // Reading the written text and writing it again must change nothing, so no setting is lost or
    // altered on the way.
    EXPECT_EQ(sim::networkToJson(networkFrom(written.dump())), written);

    NodeNetwork& loaded = throughBlocks(network);
    EXPECT_EQ(sim::networkToJson(loaded), written);
    EXPECT_EQ(rootColor(loaded), (Color{0.25, 0.5, 0.75}));

    // Made directly rather than by the services, so it is a local object that ends with the test
    // body, before the services it refers to. Its root gets just the input that is read below.
    NodeNetwork copy(services, "Copy", "Copy", nullptr, nullptr);
    copy.root().addInput(kNodeColor, "Color", nullptr);
    EXPECT_EQ(copy.copyFrom(network), nullptr);
    EXPECT_EQ(rootColor(copy), (Color{0.25, 0.5, 0.75}));
}

TEST_F(NodeLibraryTest, ImageThatIsNoneOfTheScenesIsAnErrorWithTheImagesNamed)
{
    try {
        // The network is made before the text is applied, and the exception comes from applying
        // it. Reaching the next line means the wrong name was taken.
        networkFrom(imageAt(0, 0, R"("image": "Checkr", )"));
        ADD_FAILURE() << "a missing image was accepted";
    } catch (const sim::SimError& error) {
        EXPECT_THAT(error.what(), HasSubstr("s.json: network.nodes[0].image: \"Checkr\" is none of the scene's images"));
        EXPECT_THAT(error.what(), HasSubstr("(did you mean \"Checker\"?)"));
    }
}

// --- maths

// One node of `type` with these inputs, its "Result" into the root's colour.
std::string oneNode(const std::string& type, const std::string& inputs, const std::string& output = "Result")
{
    // `inputs` is a JSON object as text. `output` has to be the node's own name for its output,
    // which is "Result" for the maths nodes and "Color" for Gradient and ColorRamp.
    return R"({"nodes": [{"name": "N", "type": ")" + type + R"(", "inputs": )" + inputs +
           R"(}], "connections": [{"from": "N.)" + output + R"(", "to": "Root.Color"}]})";
}

TEST_F(NodeLibraryTest, MathsNodesWorkComponentByComponentWithTheirStatedEdges)
{
    struct Case {
        const char* type;
        const char* inputs;
        Color expected;
    };
    // A single number for a colour input fills all three components, and an input left out keeps
    // its default, which is what several cases test. Divide and Power give 0 for a component
    // without a finite real result: 2 / 0, 1e300 / 1e-300, the square root of -8, 0 to the power
    // -1 and 10 to the power 400. 0 to the power 0 is 1. Clamp applies Low before High, so with
    // Low 0.8 and High 0.2 an input of 0.5 becomes 0.8 and then 0.2.
    const Case cases[] = {
        {"Subtract", R"({"A": [3, 2, 1], "B": [1, 1, 1]})", {2, 1, 0}},
        {"Subtract", R"({"A": 0.5})", {0.5, 0.5, 0.5}}, // B's default leaves A as it is
        {"Divide", R"({"A": [1, 2, 3], "B": [2, 0, -4]})", {0.5, 0, -0.75}}, // by 0 gives 0
        {"Divide", R"({"A": [1e300, -1e300, 0], "B": 1e-300})", {0, 0, 0}},  // too large: 0
        {"Divide", R"({"A": [0.25, 4, 7]})", {0.25, 4, 7}},
        {"Power", R"({"A": [2, 9, 0], "B": [3, 0.5, 0]})", {8, 3, 1}},
        {"Power", R"({"A": [-8, 0, 10], "B": [0.5, -1, 400]})", {0, 0, 0}}, // no real or finite result
        {"Power", R"({"A": [-2, 3, 0.5]})", {-2, 3, 0.5}},
        {"Min", R"({"A": [0.5, 2, -1]})", {0.5, 1, -1}}, // caps at 1 alone
        {"Min", R"({"A": [0.5, 2, -1], "B": [0, 3, -2]})", {0, 2, -2}},
        {"Max", R"({"A": [0.5, 2, -1]})", {0.5, 2, 0}},  // floors at 0 alone
        {"Max", R"({"A": [0.5, 2, -1], "B": [1, 1, 1]})", {1, 2, 1}},
        {"Clamp", R"({"Input": [-1, 0.5, 2]})", {0, 0.5, 1}},
        {"Clamp", R"({"Input": [3, -3, 0.25], "Low": [1, -2, 0], "High": [2, 2, 2]})", {2, -2, 0.25}},
        {"Clamp", R"({"Input": 0.5, "Low": 0.8, "High": 0.2})", {0.2, 0.2, 0.2}}, // High wins
        {"Invert", R"({"Input": [0.25, 1, 2]})", {0.75, 0, -1}},
        {"Invert", R"({})", {1, 1, 1}},
    };
    for (const Case& c : cases) {
        NodeNetwork& network = networkFrom(oneNode(c.type, c.inputs));
        EXPECT_EQ(rootColor(network), c.expected) << c.type << " " << c.inputs;
        services.destroyNetwork(network);
    }
}

// Divide works on colours, so the scalar 3 becomes (3, 3, 3) at its input and is divided by (4, 4,
// 4). The result (0.75, 0.75, 0.75) turns back into one number at the scalar input.
TEST_F(NodeLibraryTest, MathsNodesCarryAScalarThroughAsItsNumber)
{
    // The recipe's division: 3 / 2^2 into the root's scalar Intensity, the exponent a scalar input.
    NodeNetwork& network = networkFrom(R"({
      "nodes": [{"name": "Three", "type": "ConstantScalar", "value": 3},
                {"name": "Square", "type": "Power", "inputs": {"A": 2, "B": 2}},
                {"name": "Share", "type": "Divide"}],
      "connections": [{"from": "Three.Value", "to": "Share.A"}, {"from": "Square.Result", "to": "Share.B"},
                      {"from": "Share.Result", "to": "Root.Intensity"}]})");
    NodalAccess access{};
    const NodeValue intensity = network.inputValue(*network.root().input("Intensity"), access);
    // The value has to arrive with the type of the input asked for, not with the colour type of
    // the output that feeds it.
    EXPECT_EQ(intensity.type, kNodeScalar);
    EXPECT_EQ(intensity.components[0], 0.75);
}

// --- Gradient

TEST_F(NodeLibraryTest, DefaultGradientSpansTheInfoNodesUWhereADefaultRampLeavesHalfBlack)
{
    struct Case {
        double u;
        double gradient; // grey, black to white over -0.5 .. 0.5
        double ramp;     // grey, black to white over 0 .. 1
    };
    // Gradient takes (u + 0.5) / 1 and ColorRamp takes u itself, both held to 0..1. For u = -0.25
    // that is 0.25 against 0, and for u = 0.75 it is 1 against 0.75.
    const Case cases[] = {{-0.5, 0, 0}, {-0.25, 0.25, 0}, {0, 0.5, 0}, {0.25, 0.75, 0.25}, {0.5, 1, 0.5}, {0.75, 1, 0.75}};
    for (const Case& c : cases) {
        const std::string inputs = R"({"Input": )" + json(c.u).dump() + "}";
        // Both networks get the same input text, so the node type is the only difference between
        // them.
        NodeNetwork& gradient = networkFrom(oneNode("Gradient", inputs, "Color"));
        NodeNetwork& ramp = networkFrom(oneNode("ColorRamp", inputs, "Color"));
        EXPECT_EQ(rootColor(gradient), (Color{c.gradient, c.gradient, c.gradient})) << c.u;
        EXPECT_EQ(rootColor(ramp), (Color{c.ramp, c.ramp, c.ramp})) << c.u;
        services.destroyNetwork(gradient);
        services.destroyNetwork(ramp);
    }
}

TEST_F(NodeLibraryTest, GradientKeysLieAlongItsRange)
{
    // The keys are out of order on purpose: the expected colours come out only if they are taken
    // by position. Positions are fractions of the way from Start to End, not values of Input.
    const std::string keys = R"("keys": [{"position": 1, "color": [0, 0, 1]}, {"position": 0, "color": [1, 0, 0]},
                                         {"position": 0.5, "color": [0, 1, 0]}])";
    struct Case {
        const char* inputs;
        Color expected;
    };
    // The place along the keys is (Input - Start) / (End - Start). Input 2.5 over 2..4 is 0.25,
    // halfway from red at 0 to green at 0.5, and 3.5 over 4..2 is -0.5 / -2, again 0.25. With
    // Start equal to End there is nothing to divide by, and the gradient becomes a step from the
    // first key to the last.
    const Case cases[] = {
        {R"({"Input": 3, "Start": 2, "End": 4})", {0, 1, 0}},     // halfway: the middle key
        {R"({"Input": 2.5, "Start": 2, "End": 4})", {0.5, 0.5, 0}},
        {R"({"Input": 1, "Start": 2, "End": 4})", {1, 0, 0}},     // before Start: the first key
        {R"({"Input": 3.5, "Start": 4, "End": 2})", {0.5, 0.5, 0}}, // a range that runs down
        {R"({"Input": 0.5, "Start": 1, "End": 1})", {1, 0, 0}},   // no range: below Start
        {R"({"Input": 1, "Start": 1, "End": 1})", {0, 0, 1}},     // and from it on
    };
    for (const Case& c : cases) {
        NodeNetwork& network = networkFrom(R"({"nodes": [{"name": "G", "type": "Gradient", "inputs": )" +
                                           std::string(c.inputs) + ", " + keys +
                                           R"(}], "connections": [{"from": "G.Color", "to": "Root.Color"}]})");
        EXPECT_EQ(rootColor(network), c.expected) << c.inputs;
        services.destroyNetwork(network);
    }
}

// Each node leaves some settings out, is connected, or both, to show that the written form holds
// defaults and the own values of connected inputs too. The Image node feeds nothing and must be
// kept all the same.
TEST_F(NodeLibraryTest, NewNodesAreWrittenAndStoredWithEverySetting)
{
    NodeNetwork& network = networkFrom(R"({
      "nodes": [{"name": "G", "type": "Gradient", "inputs": {"Input": 0.1, "Start": 2, "End": 3},
                 "keys": [{"position": 0.5, "color": [0.1, 0.2, 0.3]}]},
                {"name": "C", "type": "Clamp", "inputs": {"Low": [0.1, 0.2, 0.3]}},
                {"name": "P", "type": "Power", "inputs": {"B": 2.5}},
                {"name": "I", "type": "Image", "image": "Checker"}],
      "connections": [{"from": "G.Color", "to": "C.Input"}, {"from": "C.Result", "to": "P.A"},
                      {"from": "P.Result", "to": "Root.Color"}]})");
    const json written = sim::networkToJson(network);
    EXPECT_EQ(written["nodes"][0], json::parse(R"({"name": "G", "type": "Gradient",
        "inputs": {"Input": 0.1, "Start": 2.0, "End": 3.0}, "keys": [{"position": 0.5, "color": [0.1, 0.2, 0.3]}]})"));
    // Clamp's Input is connected to the gradient, yet its own value is written as well. Whole
    // numbers in the expected text match the written doubles, as json compares numbers by value.
    EXPECT_EQ(written["nodes"][1]["inputs"], json::parse(R"({"Input": [0, 0, 0], "Low": [0.1, 0.2, 0.3], "High": [1, 1, 1]})"));
    EXPECT_EQ(written["nodes"][3], json::parse(R"({"name": "I", "type": "Image", "image": "Checker",
                                                   "inputs": {"U": 0.0, "V": 0.0}})"));
    EXPECT_EQ(sim::networkToJson(networkFrom(written.dump())), written);
    NodeNetwork& loaded = throughBlocks(network);
    EXPECT_EQ(sim::networkToJson(loaded), written);
    // Equal JSON shows the settings came back, and equal colours show that the connections also
    // work after loading.
    EXPECT_EQ(rootColor(loaded), rootColor(network));
}

// --- messages

TEST_F(NodeLibraryTest, MistypedNodeTypeGetsTheOneMeantAndTheTypes)
{
    // An extra letter, a missing letter and wrong case. Type names are matched by exact case,
    // while the suggestion still finds the one meant.
    for (const char* type : {"ColourRamp", "ColorRmp", "colorramp"}) {
        try {
            networkFrom(std::string(R"({"nodes": [{"type": ")") + type + R"("}]})");
            ADD_FAILURE() << type << " was accepted";
        } catch (const sim::SimError& error) {
            EXPECT_THAT(error.what(), HasSubstr(std::string("unknown node type \"") + type +
                                                "\" (did you mean \"ColorRamp\"?); the node types are "
                                                "\"ConstantColor\", "));
            EXPECT_THAT(error.what(), HasSubstr("\"Gradient\" or \"Image\"")); // no module servers here
        }
    }
}

// --- render threads

TEST_F(NodeLibraryTest, RenderThreadsEvaluateTheNewNodesAtOnce)
{
    // One chain uses all the nodes, so each evaluation runs through Image, Gradient, Divide,
    // Subtract, Clamp and Power. The image gives (0.66, 0.7, 0.9) and the gradient 0.7. Their
    // quotient taken from 2 is about (1.06, 1, 0.71), which Clamp leaves alone, and squared it is
    // about (1.12, 1, 0.51).
    NodeNetwork& network = networkFrom(R"({
      "nodes": [{"name": "I", "type": "Image", "image": "Checker", "inputs": {"U": 0.1, "V": -0.2}},
                {"name": "G", "type": "Gradient", "inputs": {"Input": 0.2}},
                {"name": "D", "type": "Divide"}, {"name": "S", "type": "Subtract", "inputs": {"A": 2}},
                {"name": "C", "type": "Clamp", "inputs": {"High": 5}}, {"name": "W", "type": "Power", "inputs": {"B": 2}}],
      "connections": [{"from": "I.Color", "to": "D.A"}, {"from": "G.Color", "to": "D.B"}, {"from": "D.Result", "to": "S.B"},
                      {"from": "S.Result", "to": "C.Input"}, {"from": "C.Result", "to": "W.A"},
                      {"from": "W.Result", "to": "Root.Color"}]})");
    // Worked out before any thread starts. The threads repeat the same arithmetic on the same
    // network, so the comparison below can be exact.
    const Color expected = rootColor(network);
    constexpr int kThreads = 4;
    // Each thread counts in its own element, so the counters need no lock. They are read only
    // after all threads have been joined.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < 20000; ++n)
                if (rootColor(network) != expected) ++wrong[size_t(t)];
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
    // If the chain gave black everywhere, the threads would agree without having shown anything.
    EXPECT_NE(expected, (Color{0, 0, 0}));
}

} // namespace
