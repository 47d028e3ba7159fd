// layout-sim's node networks: copy, save and load, JSON, and render threads.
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

// --- copy, save and load, JSON

namespace {

// At ray length 2 the Fake node's Level is 0.75 x 2 = 1.5. That is half way along the ramp from
// black at 0 to (3, 6, 9) at 3, so Root.Color is (1.5, 3, 4.5). Times multiplies its own A by
// Gain's 2, so Root.Attenuation is (2, 1, 0.5) at any ray length. The tests below rely on these
// numbers.
const char* kSampleNetwork = R"({
  "nodes": [
    {"name": "Fake", "type": "FakeLevelNode", "settings": [{"id": "LEVL", "values": [0.75]}]},
    {"name": "Ramp", "type": "ColorRamp",
     "keys": [{"position": 0.0, "color": [0, 0, 0]}, {"position": 3.0, "color": [3, 6, 9]}]},
    {"name": "Gain", "type": "ConstantScalar", "value": 2.0},
    {"name": "Times", "type": "Multiply", "inputs": {"A": [1, 0.5, 0.25]}}
  ],
  "connections": [
    {"from": "Fake.Level", "to": "Ramp.Input"},
    {"from": "Gain.Value", "to": "Times.B"},
    {"from": "Ramp.Color", "to": "Root.Color"},
    {"from": "Times.Result", "to": "Root.Attenuation"}
  ]
})";

} // namespace

// Checks a network read from JSON three ways: by what it evaluates to, by the text it writes back,
// and by reading that text into a second network.
TEST_F(NodeNetworkTest, JsonAppliesAndWritesBack)
{
    HostNodeEditorId editor = makeLightEditor();
    // The notifier is set before the network is applied; set afterwards, the empty log checked
    // below would prove nothing.
    editors->setUpdateFunc(editor, &recordUpdate);
    NodeNetwork& net = network(editor);
    sim::applyNetworkJson(net, json::parse(kSampleNetwork), "scene.json: lights[0].network");
    // The four nodes of the text and the Root that the editor already has, which the text names
    // only in its connections.
    EXPECT_EQ(net.nodes().size(), 5u);
    EXPECT_THAT(notifierLog.editors, IsEmpty()) << "scene files build without notifying";
    NodalAccess access = accessWith(2.0);
    // The numbers are binary fractions that come out without rounding, so exact comparison works
    // here.
    EXPECT_EQ(evaluateColor(color, access), (std::array<double, 3>{1.5, 3.0, 4.5}));
    EXPECT_EQ(evaluateColor(attenuation, access), (std::array<double, 3>{2.0, 1.0, 0.5}));

    json written = sim::networkToJson(net);
    // The written form spells out what the sample left to defaults: the constants of Ramp.Input
    // and Times.B appear although both inputs are connected. Nodes and connections keep the order
    // of the sample, which matters because JSON arrays compare in order. Root is not listed among
    // the nodes.
    EXPECT_EQ(written, json::parse(R"({
      "nodes": [
        {"name": "Fake", "type": "FakeLevelNode", "settings": [{"id": "LEVL", "values": [0.75]}]},
        {"name": "Ramp", "type": "ColorRamp", "inputs": {"Input": 0.0},
         "keys": [{"position": 0.0, "color": [0.0, 0.0, 0.0]}, {"position": 3.0, "color": [3.0, 6.0, 9.0]}]},
        {"name": "Gain", "type": "ConstantScalar", "value": 2.0},
        {"name": "Times", "type": "Multiply", "inputs": {"A": [1.0, 0.5, 0.25], "B": [1.0, 1.0, 1.0]}}
      ],
      "connections": [
        {"from": "Fake.Level", "to": "Ramp.Input"},
        {"from": "Gain.Value", "to": "Times.B"},
        {"from": "Ramp.Color", "to": "Root.Color"},
        {"from": "Times.Result", "to": "Root.Attenuation"}
      ]
    })"));

    // The written text must be a fixed point: applied to a fresh network and written again, it
    // comes out the same, defaults included.
    NodeNetwork& again = network(makeLightEditor());
    sim::applyNetworkJson(again, written, "resaved.json: network");
    EXPECT_EQ(sim::networkToJson(again), written);
}

// Each message starts with the place passed to applyNetworkJson, "s.json: network", and goes on
// with the path to the element at fault, such as nodes[0].type.
TEST_F(NodeNetworkTest, JsonErrorsNameThePlace)
{
    // One network serves all the cases, so nothing of a refused text may stay behind. The Ghost
    // case shows it: the case before it names two nodes A, yet the message lists only "Root".
    NodeNetwork& net = network(makeLightEditor());
    struct Case {
        const char* json;
        const char* message;
    };
    // A name close to a known one gets a suggestion ("ColourRamp"), while one that resembles none
    // gets just the list ("Blur"). A node without a name is given one from its type and a number,
    // as "Mix (1)". A new node type changes the lists in the first two of these messages.
    const Case cases[] = {
        {R"([])", "s.json: network: a node network must be an object"},
        {R"({"nodes": [{"name": "X", "type": "Blur"}]})",
         "s.json: network.nodes[0].type: unknown node type \"Blur\" (node types: \"ConstantColor\", "
         "\"ConstantScalar\", \"Multiply\", \"Add\", \"Mix\", \"Subtract\", \"Divide\", \"Power\", \"Min\", "
         "\"Max\", \"Clamp\", \"Invert\", \"ColorRamp\", \"Random\", \"Gradient\", \"Image\", \"FakeLevelNode\", "
         "\"FakeRefusingNode\", \"FakeFailingNode\" or \"FakeSilentNode\")"},
        {R"({"nodes": [{"type": "ColourRamp"}]})",
         "s.json: network.nodes[0].type: unknown node type \"ColourRamp\" (did you mean \"ColorRamp\"?); the "
         "node types are \"ConstantColor\", \"ConstantScalar\", \"Multiply\", \"Add\", \"Mix\", \"Subtract\", "
         "\"Divide\", \"Power\", \"Min\", \"Max\", \"Clamp\", \"Invert\", \"ColorRamp\", \"Random\", \"Gradient\", "
         "\"Image\", \"FakeLevelNode\", \"FakeRefusingNode\", \"FakeFailingNode\" or \"FakeSilentNode\""},
        {R"({"nodes": [{"name": "X"}]})", "s.json: network.nodes[0]: missing field \"type\""},
        {R"({"nodes": [{"type": "Mix", "factor": 1}]})", "s.json: network.nodes[0].factor: unknown field (expected \"inputs\", \"name\" or \"type\")"},
        {R"({"nodes": [{"type": "Mix", "inputs": {"C": 1}}]})",
         "s.json: network.nodes[0].inputs.C: node \"Mix (1)\" has no such input (inputs: \"A\", \"B\" or \"Factor\")"},
        {R"({"nodes": [{"type": "ConstantColor", "color": [1, 2]}]})",
         "s.json: network.nodes[0].color: must be an array of three numbers"},
        {R"({"nodes": [{"name": "A", "type": "Add"}, {"name": "A", "type": "Add"}]})",
         "s.json: network.nodes[1].name: \"A\" is used twice"},
        {R"({"connections": [{"from": "Ghost.Color", "to": "Root.Color"}]})",
         "s.json: network.connections[0].from: no node named \"Ghost\" (nodes: \"Root\")"},
        {R"({"nodes": [{"name": "A", "type": "Add"}], "connections": [{"from": "A.Sum", "to": "Root.Color"}]})",
         "s.json: network.connections[0].from: node \"A\" has no output \"Sum\" (outputs: \"Result\")"},
        {R"({"nodes": [{"name": "A", "type": "Add"}], "connections": [{"from": "A.Result", "to": "Root.Colour"}]})",
         "s.json: network.connections[0].to: node \"Root\" has no input \"Colour\" (did you mean \"Color\"?)"},
        {R"({"nodes": [{"name": "A", "type": "Add"}], "connections": [{"from": "A.Result", "to": "A.B"}]})",
         "s.json: network.connections[0]: connecting A.Result to A.B would make a loop"},
        {R"({"connections": [{"from": "Root", "to": "Root.Color"}]})",
         "s.json: network.connections[0].from: \"Root\" is not of the form Node.Port"},
    };
    for (const Case& c : cases) {
        // A text that is accepted is recorded as a failure without ending the test, so the
        // remaining cases still run.
        try {
            sim::applyNetworkJson(net, json::parse(c.json), "s.json: network");
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const sim::SimError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.json;
            // Messages must stay on one line, even those that list every node type.
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
    }
}

// Copies the sample over a network that already holds a node, then changes the source to show that
// the two share nothing the evaluation uses.
TEST_F(NodeNetworkTest, CopyGivesAnIndependentNetworkWithNewModuleInstances)
{
    HostNodeEditorId source = makeLightEditor();
    // makeLightEditor puts the handles of the newest editor's inputs in the fixture's members, so
    // the source's colour input is kept here before the second call replaces it.
    HostNodeInputId sourceColor = color;
    sim::applyNetworkJson(network(source), json::parse(kSampleNetwork), "network");
    HostNodeEditorId destination = makeLightEditor();
    // A node that the source lacks, to show below that copy replaces the destination's contents
    // instead of adding to them.
    network(destination).addNode("Add", "Leftover");

    // A null HostError means success; a failure is returned as text, as the loading tests below
    // show.
    EXPECT_EQ(editors->copy(destination, source), nullptr);
    NodeNetwork& copy = network(destination);
    EXPECT_EQ(sim::networkToJson(copy), sim::networkToJson(network(source)));
    EXPECT_EQ(copy.findNode("Leftover"), nullptr);
    // Fake is the only node of the sample that a module provides, so the module is asked to copy
    // once.
    EXPECT_EQ(fakeLog.copied, 1);
    Node* fake = copy.findNode("Fake");
    ASSERT_NE(fake, nullptr);
    // The copy needs an instance of its own, holding the same setting; a shared one would let an
    // edit in one network show in the other.
    EXPECT_NE(fake->instance, network(source).findNode("Fake")->instance);
    EXPECT_EQ(static_cast<FakeNode*>(fake->instance)->value, 0.75);

    NodalAccess access = accessWith(2.0);
    EXPECT_EQ(evaluateColor(color, access), (std::array<double, 3>{1.5, 3.0, 4.5}));
    // With its keys cleared the source's ramp gives black, while the copy still gives the colours
    // from before.
    network(source).findNode("Ramp")->rampKeys.clear();
    EXPECT_EQ(evaluateColor(sourceColor, access), (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(evaluateColor(color, access), (std::array<double, 3>{1.5, 3.0, 4.5}));
}

// Saves a network to a block tree, checks the tree's layout, and loads it into another editor.
TEST_F(NodeNetworkTest, SaveAndLoadRoundTrip)
{
    HostNodeEditorId source = makeLightEditor();
    sim::applyNetworkJson(network(source), json::parse(kSampleNetwork), "network");
    // Set on the instance itself, past the sample's 0.75, so the saved value can only come from
    // asking the module for its present state.
    static_cast<FakeNode*>(network(source).findNode("Fake")->instance)->value = 0.5;

    sim::BlockTree tree;
    {
        // The writer lives in a scope of its own and is finished before the tree is read below.
        sim::BlockWriter writer(tree);
        EXPECT_EQ(editors->save(source, writer.state()), nullptr);
        writer.finish();
    }
    // The later lines index these two blocks, so a wrong count has to end the test here.
    ASSERT_EQ(tree.blocks.size(), 2u);
    EXPECT_EQ(tree.blocks[0].id, "NODS");
    EXPECT_EQ(tree.blocks[1].id, "CONS");
    // Four nodes, not five: the root is not stored, since an editor being loaded into has its own.
    EXPECT_EQ(tree.blocks[0].blocks.size(), 4u);
    EXPECT_EQ(tree.blocks[1].blocks.size(), 4u);
    const sim::Block& fakeBlock = tree.blocks[0].blocks[0];
    // back() on an empty vector is undefined, hence an ASSERT before it.
    ASSERT_NE(fakeBlock.blocks.size(), 0u);
    // What the module saved is wrapped in a single NMOD block, the last inside the node's own,
    // which keeps the module's ids such as LEVL apart from those of the network.
    EXPECT_EQ(fakeBlock.blocks.back(),
              sim::Block::branchBlock("NMOD", {sim::Block::leafBlock("LEVL", {0.5})}));

    HostNodeEditorId loaded = makeLightEditor();
    // Loading replaces what the editor held, so this node must be gone when the two JSON forms are
    // compared.
    network(loaded).addNode("Add", "Leftover");
    sim::BlockReader reader(tree);
    EXPECT_EQ(editors->load(loaded, reader.state()), nullptr);
    // Each block opened while loading has been closed again.
    EXPECT_EQ(reader.openDepth(), 0);
    EXPECT_EQ(sim::networkToJson(network(loaded)), sim::networkToJson(network(source)));
    // Level 0.5 x 2 = 1 on the ramp from black to (3, 6, 9) over 0..3.
    EXPECT_EQ(evaluateColor(color, accessWith(2.0)), (std::array<double, 3>{1.0, 2.0, 3.0}));
}

// A load that fails returns a short general text, while lastError names the stored node or
// connection and the reason.
TEST_F(NodeNetworkTest, LoadingWhatCannotBeRebuiltFails)
{
    struct Case {
        const char* what;
        const char* blocks;
        const char* error;
        const char* detail;
    };
    // The first node is stored without a name, so its detail says just "stored node"; the ramp
    // further down has one and is quoted by it.
    const Case cases[] = {
        {"unknown node type",
         R"([{"id": "NODS", "blocks": [{"id": "NDEF", "blocks": [{"id": "NTYP", "values": ["Blur"]}]}]}])",
         "Node network: a stored node could not be made.", "stored node: unknown node type \"Blur\""},
        {"connection to a missing node",
         R"([{"id": "CONS", "blocks": [{"id": "CONN", "values": ["Ghost", "Color", "Root", "Color"]}]}])",
         "Node network: a stored connection names a missing node, output or input.",
         "stored connection Ghost.Color -> Root.Color: no such node, output or input"},
    };
    for (const Case& c : cases) {
        HostNodeEditorId editor = makeLightEditor();
        sim::BlockTree tree = sim::blockTreeFromJson(json::parse(c.blocks), "test");
        sim::BlockReader reader(tree);
        EXPECT_STREQ(editors->load(editor, reader.state()), c.error) << c.what;
        EXPECT_EQ(services.lastError(), c.detail) << c.what;
    }
    // Numbers that are not finite (no JSON text holds one, so the trees are built here): a ramp
    // key at NaN would break the ramp's order and so the round trip.
    using sim::Block;
    // An NKEY holds the position and then red, green and blue. The first setting has NaN as its
    // position, the second an infinite red at position 0.5; both must be refused with the same
    // words.
    for (const Block& setting : {Block::leafBlock("NKEY", {std::nan(""), 1.0, 0.0, 0.0}),
                                 Block::leafBlock("NKEY", {0.5, HUGE_VAL, 0.0, 0.0})}) {
        const sim::BlockTree tree{{Block::branchBlock(
            "NODS", {Block::branchBlock("NDEF", {Block::leafBlock("NTYP", {std::string("ColorRamp")}),
                                                 Block::leafBlock("NNAM", {std::string("Ramp")}),
                                                 setting})})}};
        HostNodeEditorId editor = makeLightEditor();
        sim::BlockReader reader(tree);
        EXPECT_STREQ(editors->load(editor, reader.state()), "Node network: a stored node could not be made.");
        EXPECT_EQ(services.lastError(),
                  "stored node \"Ramp\": a ramp key value that is not a finite number");
    }
}

// Puts unknown blocks at the top level and inside a node, each ahead of blocks that still have to
// be read.
TEST_F(NodeNetworkTest, UnknownBlocksAreSkippedOnLoad)
{
    const char* blocks = R"([
      {"id": "XTRA", "values": [1]},
      {"id": "NODS", "blocks": [{"id": "NDEF", "blocks": [
        {"id": "NTYP", "values": ["ConstantScalar"]}, {"id": "NNAM", "values": ["Gain"]},
        {"id": "NEWS", "values": ["from a later version"]}, {"id": "NCON", "values": [4.0]}]}]},
      {"id": "CONS", "blocks": [{"id": "CONN", "values": ["Gain", "Value", "Root", "Intensity"]}]}
    ])";
    HostNodeEditorId editor = makeLightEditor();
    sim::BlockTree tree = sim::blockTreeFromJson(json::parse(blocks), "test");
    sim::BlockReader reader(tree);
    ASSERT_EQ(editors->load(editor, reader.state()), nullptr);
    double strength = 0.0;
    NodalAccess access = accessWith(1.0);
    // Getting 4 shows that NCON was read after the unknown NEWS, and that the connection was made
    // although XTRA came first.
    EXPECT_EQ(inputs->evaluate(intensity, &access, &strength), 1);
    EXPECT_EQ(strength, 4.0);
}

// --- threads

// Node inputs are evaluated for a spot, inside a light's evaluate on the thread evaluating it:
// anywhere else (another thread, or this one once the evaluate has returned) is a broken rule,
// and the place is left as it was.
TEST_F(NodeNetworkTest, InputsAreEvaluatedOnlyInsideALightsEvaluate)
{
    // This test breaks a rule on purpose.
    expectViolations = true;
    makeLightEditor();
    NodalAccess access = accessWith(1.0);
    // -1 is a value no evaluation here would give, so a write to the place would show.
    double place[3] = {-1.0, -1.0, -1.0};
    // The new thread has opened no LightEvaluationScope. It is joined at once, so the violations
    // and the place are read only after it has ended.
    std::thread([&] { inputs->evaluate(color, &access, place); }).join();
    EXPECT_THAT(HostRules::instance().violations(),
                ElementsAre(HasSubstr("outside a light's evaluate")));
    EXPECT_EQ(place[0], -1.0);
    // Cleared so that the count below is that of the second attempt alone.
    HostRules::instance().clear();
    {
        // The scope opens and closes within the inner braces before the input is evaluated: having
        // once been inside an evaluate does not count.
        std::thread([&] {
            { const sim::LightEvaluationScope evaluatingThere; }
            inputs->evaluate(color, &access, place);
        }).join();
    }
    EXPECT_EQ(HostRules::instance().violations().size(), 1u) << "after the evaluate returned";
}

// Four threads evaluate one network at the same time, each with its own ray length and so its own
// expected colour. Anything of a request kept in the shared nodes could turn up as another
// thread's colour.
TEST_F(NodeNetworkTest, RenderThreadsEvaluateOneNetworkAtOnce)
{
    HostNodeEditorId editor = makeLightEditor();
    sim::applyNetworkJson(network(editor), json::parse(kSampleNetwork), "network");
    constexpr int kThreads = 4;
    constexpr int kEvaluations = 20000;
    // One counter for each thread, so no two threads write the same element; the test's own thread
    // compares them after the joins.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            // The scope belongs to the thread that opens it, so each thread needs one; without it
            // the evaluation is a broken rule and leaves the place at -1.
            const sim::LightEvaluationScope evaluatingThere;
            // Each thread has its own ray length: Level = 0.75 x length, ramp 1:2:3 below 3.
            NodalAccess access = accessWith(1.0 + t * 0.5);
            // The ray lengths are 1, 1.5, 2 and 2.5, so Level runs from 0.75 to 1.875. It stays
            // below the ramp's last key at 3, and red equals Level.
            double level = 0.75 * access.rayLength;
            for (int n = 0; n < kEvaluations; ++n) {
                // Reset on every pass, so an evaluation that wrote nothing would be counted as
                // wrong instead of passing on the previous result.
                double place[3] = {-1, -1, -1};
                inputs->evaluate(color, &access, place);
                if (place[0] != level || place[1] != 2 * level || place[2] != 3 * level) ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}
