// layout-sim's node networks: module nodes, the tables' layouts and guards, and the nodal-access
// record on its way through the network.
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

// --- module nodes

TEST_F(NodeNetworkTest, ModuleNodeIsMadeThroughItsActivationAndCreate)
{
    // Follows a module's node from activation to its end. The fake module notes each call it
    // receives in fakeLog, and the node's own fields show what the module set through the tables
    // while it was being created.
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    // Without a name of its own the node is called after its type with a number in brackets,
    // counted up for the second one below.
    Node& node = net.addNode("FakeLevelNode");

    EXPECT_EQ(fakeLog.activations, 1);
    EXPECT_EQ(fakeLog.lastVersion, kNodeHandlerVersion);
    EXPECT_TRUE(fakeLog.recordFilled) << "every entry of the handler record holds a host default";
    EXPECT_TRUE(fakeLog.tablesFilled) << "and so does every function of its three tables";
    EXPECT_EQ(fakeLog.created, 1);
    EXPECT_EQ(node.name(), "FakeLevelNode (1)");
    // `instance` is the module's own data, and the module was given the same handle that the host
    // uses for this node.
    EXPECT_EQ(static_cast<FakeNode*>(node.instance)->node, node.handle());
    EXPECT_EQ(node.previewType, kNodePreviewCustom);
    EXPECT_EQ(node.color, (std::array<int32_t, 3>{10, 20, 30}));
    EXPECT_EQ(node.previewUpdates, 1);
    // Stops the test if outputs are missing, since the lines below follow the pointers that
    // output() returns.
    ASSERT_EQ(node.outputs().size(), 4u);
    EXPECT_EQ(node.output("Tint")->type, kNodeColor);
    EXPECT_EQ(node.output("Count")->type, kNodeInteger);
    EXPECT_EQ(net.addNode("FakeLevelNode").name(), "FakeLevelNode (2)");

    // Two nodes exist by now, counting the unnamed second one. Removing the first destroys one
    // instance, and the editor takes the other with it.
    net.removeNode(node);
    EXPECT_EQ(fakeLog.destroyed, 1);
    editors->destroy(editor);
    EXPECT_EQ(fakeLog.destroyed, 2) << "destroying the editor destroys its module nodes";
}

TEST_F(NodeNetworkTest, ModuleNodesThatCannotBeMadeAreErrors)
{
    NodeNetwork& net = network(makeLightEditor());
    struct Case {
        const char* type;
        const char* message;
    };
    // The ways to fail, in order: activation refuses, create returns an error text, activation
    // succeeds but leaves no create function, the name belongs to something that is no node, and
    // nothing has the name. The last two get the same message.
    const Case cases[] = {
        {"FakeRefusingNode", "node server \"FakeRefusingNode\" did not activate (result 2)"},
        {"FakeFailingNode",
         "node server \"FakeFailingNode\" could not create a node: Couldn't allocate memory for instance."},
        {"FakeSilentNode", "node server \"FakeSilentNode\" gave no create function"},
        {"FakeLight", "unknown node type \"FakeLight\""},
        {"NoSuchNode", "unknown node type \"NoSuchNode\""},
    };
    for (const Case& c : cases) {
        try {
            net.addNode(c.type);
            ADD_FAILURE() << c.type << " was made";
        } catch (const sim::SimError& error) {
            // The whole message is compared, so the module's own error text has to come through
            // unchanged behind the host's words.
            EXPECT_STREQ(error.what(), c.message);
        }
        // The root counts as a node, so 1 means that the failed attempt left nothing half made in
        // the network.
        EXPECT_EQ(net.nodes().size(), 1u) << c.type;
    }
}

// One call on the editor has to reach the root, a host node and a module's node alike, in the
// order init, new time, cleanup. The calls are noted on each node and once more on the network.
TEST_F(NodeNetworkTest, RenderLifeReachesEveryNode)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    Node& constant = net.addNode("ConstantScalar");
    Node& fake = net.addNode("FakeLevelNode");

    EXPECT_EQ(editors->init(editor, kRenderInitRender), nullptr);
    EXPECT_EQ(editors->newTime(editor, 5, 0.2), nullptr);
    editors->cleanup(editor);

    EXPECT_EQ(fakeLog.renderInits, 1);
    EXPECT_EQ(fakeLog.newTimes, 1);
    EXPECT_EQ(fakeLog.cleanups, 1);
    using Kind = sim::NodeRenderCall::Kind;
    // All three nodes note the same calls with the same arguments. Only the module's node can have
    // passed them on to a module, which is what reachedModule tells.
    for (Node* node : {&net.root(), &constant, &fake}) {
        ASSERT_EQ(node->renderCalls.size(), 3u) << node->name();
        EXPECT_EQ(node->renderCalls[0].kind, Kind::Init);
        EXPECT_EQ(node->renderCalls[0].modeOrFrame, kRenderInitRender);
        EXPECT_EQ(node->renderCalls[1].kind, Kind::NewTime);
        EXPECT_EQ(node->renderCalls[1].modeOrFrame, 5);
        EXPECT_EQ(node->renderCalls[1].time, 0.2);
        EXPECT_EQ(node->renderCalls[2].kind, Kind::Cleanup);
        EXPECT_EQ(node->renderCalls[0].reachedModule, node == &fake);
    }
    // The network notes each editor call once, not once for each node.
    EXPECT_EQ(net.renderCalls.size(), 3u);
}

TEST_F(NodeNetworkTest, SetValueOutsideAnEvaluationIsAViolation)
{
    expectViolations = true;
    double value = 1.0;
    // The handle is just the address of a local double. A value handle means something only while
    // a node is being evaluated, so the call has to be reported and not followed.
    outputs->setValue(reinterpret_cast<HostNodeValueId>(&value), &value);
    EXPECT_THAT(HostRules::instance().violations(),
                testing::ElementsAre(HasSubstr("NodeOutputFuncs setValue")));
}

TEST_F(NodeNetworkTest, ModuleMisuseOfTheTablesIsAViolation)
{
    expectViolations = true;
    HostNodeEditorId editor = makeLightEditor();
    HostNodeId root = editors->getRootNodeID(editor);
    // Its address serves as a handle that is not null and points to real memory, yet belongs to no
    // editor or input. A check for null alone would let it through.
    int notAHandle = 0;
    auto bogusEditor = reinterpret_cast<HostNodeEditorId>(&notAHandle);

    struct Case {
        const char* what;
        std::function<void()> call;
        const char* violation;
    };
    // Each case breaks one rule and names the exact report. The editor without a root record is
    // destroyed again in the same call and still has to give a single violation, so create hands
    // back an editor that destroy accepts. The last case joins its thread inside the call, so the
    // report is there before the list is read.
    const Case cases[] = {
        {"addInput with an unknown type", [&] { editors->addInput(editor, 9, "X", nullptr); },
         "NodeEditorFuncs addInput: unknown connection type 9"},
        {"an editor that is not one", [&] { editors->cleanup(bogusEditor); },
         "NodeEditorFuncs cleanup: not a live node editor"},
        {"an editor without a root record",
         [&] { editors->destroy(editors->create("Root", "Title", nullptr, nullptr)); },
         "NodeEditorFuncs create: null root record (a zero-filled one will do)"},
        {"an output on the root", [&] { outputs->create(root, kNodeScalar, "Out"); },
         "NodeOutputFuncs create: node \"Root\" is not a module's node"},
        {"a colour level out of range", [&] { nodeFuncs->setNodeColor3(root, 0, 256, 0); },
         "NodeFuncs setNodeColor3: colour level 256 outside 0..255"},
        {"an unknown preview type", [&] { nodeFuncs->setNodePreviewType(root, 3); },
         "NodeFuncs setNodePreviewType: unknown preview type 3"},
        {"an input that is not one",
         [&] {
             // The record and the place for the result are in order, so the handle is the only
             // thing wrong with the call.
             double place = 0;
             NodalAccess access{};
             inputs->evaluate(reinterpret_cast<HostNodeInputId>(&notAHandle), &access, &place);
         },
         "NodeInputFuncs evaluate: not a live node input"},
        {"an editor call off the interface thread",
         [&] { std::thread([&] { editors->setUpdateFunc(editor, nullptr); }).join(); },
         "NodeEditorFuncs setUpdateFunc called off the interface thread"},
    };
    for (const Case& c : cases) {
        // Clearing first leaves each case with its own report alone, and ElementsAre then also
        // fails on a second one.
        HostRules::instance().clear();
        c.call();
        EXPECT_THAT(HostRules::instance().violations(), testing::ElementsAre(c.violation)) << c.what;
    }
}

// Handles a thread has found live are checked by a compare from then on; a handle whose object
// is gone must still be a violation, on the threads that used it while it was live as on others,
// while the handles that stay live stay so.
TEST_F(NodeNetworkTest, HandlesFoundLiveAreStillCheckedOnceTheirObjectIsGone)
{
    expectViolations = true;
    NodalAccess access = accessWith(1.0);
    // Evaluates the input on the test's thread and then on a new one, and returns what both
    // reported. The test's thread has seen the handle before, in the rounds when it was live,
    // while the new thread starts with nothing remembered. A dead handle therefore gives two
    // reports, one from each thread.
    auto violationsOfEvaluating = [&](HostNodeInputId input) {
        HostRules::instance().clear();
        double place[3] = {0.0, 0.0, 0.0};
        inputs->evaluate(input, &access, place);
        std::thread([&] {
            // The new thread opens an evaluation of its own, as the render threads do further
            // down, so that the handle is the only thing that can be reported.
            const sim::LightEvaluationScope evaluatingThere;
            inputs->evaluate(input, &access, place);
        }).join();
        return HostRules::instance().violations();
    };
    HostNodeEditorId first = makeLightEditor();
    // makeLightEditor puts the new editor's inputs into the fixture's handles, so the first
    // editor's have to be copied before the second call replaces them.
    const HostNodeInputId gone[] = {color, intensity, attenuation};
    makeLightEditor();
    const HostNodeInputId kept[] = {color, intensity, attenuation};
    // Besides checking that nothing is reported, these rounds make the test's thread find all six
    // handles live. Without them the later rounds would not test a handle that was remembered as
    // live.
    for (HostNodeInputId input : gone) EXPECT_THAT(violationsOfEvaluating(input), IsEmpty());
    for (HostNodeInputId input : kept) EXPECT_THAT(violationsOfEvaluating(input), IsEmpty());

    editors->destroy(first);
    // One report for each of the two threads that violationsOfEvaluating uses.
    const std::vector<std::string> stale(2, "NodeInputFuncs evaluate: not a live node input");
    for (HostNodeInputId input : gone) EXPECT_EQ(violationsOfEvaluating(input), stale);
    // Destroying one editor must not turn the other's handles stale, neither for the thread that
    // knows them nor for a new one.
    for (HostNodeInputId input : kept) EXPECT_THAT(violationsOfEvaluating(input), IsEmpty());
}

// --- the tables' layouts: every entry filled, the ones a module has no business calling guarded

TEST_F(NodeNetworkTest, EveryEntryOfEveryTableIsFilled)
{
    EXPECT_TRUE(sim::everyEntryFilled(*editors));
    EXPECT_TRUE(sim::everyEntryFilled(*nodeFuncs));
    EXPECT_TRUE(sim::everyEntryFilled(*inputs));
    EXPECT_TRUE(sim::everyEntryFilled(*outputs));
    EXPECT_TRUE(sim::everyEntryFilled(*draw));
}

// Calls the entries that only report, each with plausible arguments, and expects one report with
// the table, the entry's place counted from 0 and its name. Entries that do real work, such as
// evaluate and setValue, are left to the other tests.
TEST_F(NodeNetworkTest, GuardedEntriesAreReportedWithServiceEntryAndName)
{
    expectViolations = true;
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    Node& fake = net.addNode("FakeLevelNode", "Fake");
    HostNodeId node = fake.handle();
    // An output's handle is its address, so the host's own object can be passed where a module
    // would pass what create returned.
    HostNodeOutputId level = reinterpret_cast<HostNodeOutputId>(fake.output("Level"));
    const int32_t rgb[3] = {1, 2, 3};
    struct Case {
        std::function<void()> call;
        const char* report;
    };
    // Where the result is checked, a guard returns 0 or null even if there is something to find:
    // the editor has nodes and an input called Color. Null handles, as for getValue, are enough
    // for others, since a guard reports the call and does not look at what it was given.
    const Case cases[] = {
        {[&] { editors->rename("Other", editor); }, "module called NodeEditorFuncs entry 2 (rename)"},
        {[&] { editors->setUserData(editor, nullptr); },
         "module called NodeEditorFuncs entry 13 (setUserData)"},
        {[&] { EXPECT_EQ(editors->numberOfNodes(editor), 0); },
         "module called NodeEditorFuncs entry 15 (numberOfNodes)"},
        {[&] { EXPECT_EQ(editors->getInputByName(editor, "Color"), nullptr); },
         "module called NodeEditorFuncs entry 16 (getInputByName)"},
        {[&] { editors->getInputByIndex(editor, 1); },
         "module called NodeEditorFuncs entry 17 (getInputByIndex)"},
        {[&] { editors->getState(editor); }, "module called NodeEditorFuncs entry 18 (getState)"},
        {[&] { editors->setState(editor, 1); }, "module called NodeEditorFuncs entry 19 (setState)"},
        {[&] { editors->isOpenNodeEditor(editor); },
         "module called NodeEditorFuncs entry 21 (isOpenNodeEditor)"},
        {[&] { editors->connect(level, color); }, "module called NodeEditorFuncs entry 23 (connect)"},
        {[&] { EXPECT_EQ(nodeFuncs->nodeName(node), nullptr); },
         "module called NodeFuncs entry 0 (nodeName)"},
        {[&] { nodeFuncs->serverUserName(node); }, "module called NodeFuncs entry 1 (serverUserName)"},
        {[&] { nodeFuncs->chanGrp(node); }, "module called NodeFuncs entry 2 (chanGrp)"},
        {[&] { nodeFuncs->setNodeColor(node, rgb); }, "module called NodeFuncs entry 3 (setNodeColor)"},
        {[&] { inputs->create(node, kNodeScalar, "In", nullptr); },
         "module called NodeInputFuncs 2 entry 0 (create)"},
        {[&] { inputs->destroy(node, color); }, "module called NodeInputFuncs 2 entry 1 (destroy)"},
        {[&] { inputs->check(color); }, "module called NodeInputFuncs 2 entry 3 (check)"},
        {[&] { inputs->first(node); }, "module called NodeInputFuncs 2 entry 4 (first)"},
        {[&] { inputs->next(color); }, "module called NodeInputFuncs 2 entry 5 (next)"},
        {[&] { inputs->previous(color); }, "module called NodeInputFuncs 2 entry 6 (previous)"},
        {[&] { inputs->numInputs(node); }, "module called NodeInputFuncs 2 entry 7 (numInputs)"},
        {[&] { inputs->byIndex(node, 1); }, "module called NodeInputFuncs 2 entry 8 (byIndex)"},
        {[&] { inputs->getIndex(node, color); }, "module called NodeInputFuncs 2 entry 9 (getIndex)"},
        {[&] { inputs->disconnect(node, color); },
         "module called NodeInputFuncs 2 entry 10 (disconnect)"},
        {[&] { inputs->node(color); }, "module called NodeInputFuncs 2 entry 11 (node)"},
        {[&] { outputs->destroy(node, level); }, "module called NodeOutputFuncs entry 1 (destroy)"},
        {[&] { outputs->getValue(nullptr); }, "module called NodeOutputFuncs entry 3 (getValue)"},
        {[&] { outputs->getType(nullptr); }, "module called NodeOutputFuncs entry 4 (getType)"},
        {[&] { outputs->first(node); }, "module called NodeOutputFuncs entry 5 (first)"},
        {[&] { outputs->next(level); }, "module called NodeOutputFuncs entry 6 (next)"},
        {[&] { outputs->previous(level); }, "module called NodeOutputFuncs entry 7 (previous)"},
        {[&] { outputs->numInputs(node); }, "module called NodeOutputFuncs entry 8 (numInputs)"},
        {[&] { outputs->byIndex(node, 1); }, "module called NodeOutputFuncs entry 9 (byIndex)"},
        {[&] { outputs->getIndex(node, level); }, "module called NodeOutputFuncs entry 10 (getIndex)"},
        {[&] { outputs->node(level); }, "module called NodeOutputFuncs entry 11 (node)"},
        {[&] { draw->drawPixel(node, 1, 3, 4); }, "module called NodeDrawFuncs entry 0 (drawPixel)"},
        {[&] { draw->drawRGBPixel(node, 255, 0, 0, 3, 4); },
         "module called NodeDrawFuncs entry 1 (drawRGBPixel)"},
        {[&] { draw->drawLine(node, 1, 0, 0, 5, 5); }, "module called NodeDrawFuncs entry 2 (drawLine)"},
        {[&] { draw->drawBox(node, 1, 0, 0, 5, 5); }, "module called NodeDrawFuncs entry 3 (drawBox)"},
        {[&] { draw->drawRGBBox(node, 0, 0, 255, 0, 1, 10, 20); },
         "module called NodeDrawFuncs entry 4 (drawRGBBox)"},
        {[&] { draw->textWidth(node, "Level"); }, "module called NodeDrawFuncs entry 5 (textWidth)"},
        {[&] { draw->textHeight(node, "Level"); }, "module called NodeDrawFuncs entry 6 (textHeight)"},
        {[&] { draw->drawText(node, "Level", 1, 0, 0); }, "module called NodeDrawFuncs entry 7 (drawText)"},
        {[&] { draw->blitNode(node); }, "module called NodeDrawFuncs entry 8 (blitNode)"},
    };
    // The editor and its node are shared by all cases, which works only as long as no guard
    // changes them. The checks after the loop make sure of that.
    for (const Case& c : cases) {
        HostRules::instance().clear();
        c.call();
        EXPECT_THAT(HostRules::instance().violations(), testing::ElementsAre(c.report));
    }
    // A guard changes nothing.
    EXPECT_EQ(net.nodes().size(), 2u);
    // Among the calls were ones to destroy an output and an input, to connect Level to Color and
    // to set the colour to (1, 2, 3). The counts, the empty source and the old colour show that
    // none of them took effect.
    EXPECT_EQ(fake.outputs().size(), 4u);
    EXPECT_EQ(net.root().inputs().size(), 3u);
    EXPECT_EQ(net.root().input("Color")->source, nullptr);
    EXPECT_EQ(fake.color, (std::array<int32_t, 3>{10, 20, 30}));
}

// --- the nodal-access record on its way through the network

TEST_F(NodeNetworkTest, ModuleEvaluateGetsTheRecordTheInputEvaluationWasGiven)
{
    // The caller's record has to reach the module by address, also when a host node lies between
    // the module's node and the root.
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    net.addNode("FakeLevelNode", "Fake");
    net.addNode("Multiply", "Times");
    link(net, "Fake.Level", "Times.A"); // through a host node first
    link(net, "Times.Result", "Root.Color");
    NodalAccess access = accessWith(2.0);
    // Reset first, so that a pointer left by an earlier evaluation cannot pass for this one.
    lastAccessSeen = nullptr;
    EXPECT_EQ(evaluateColor(color, access), (std::array<double, 3>{1.0, 1.0, 1.0}));
    EXPECT_EQ(lastAccessSeen, &access) << "the same record, not a copy";
}

// Fills every byte of a record with a pattern that depends on `seed`.
NodalAccess patternedAccess(unsigned char seed)
{
    // The record's fields end up as arbitrary numbers, so it suits only nodes that read none of
    // them, like the constant below. Bytes wrap at 256: with seed 40, byte 31 is 40 + 217 = 257,
    // stored as 1. Different seeds differ in every byte, so a record that was copied in part or
    // mixed with another one shows in memcmp.
    NodalAccess access;
    auto* bytes = reinterpret_cast<unsigned char*>(&access);
    for (size_t i = 0; i < sizeof access; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return access;
}

TEST_F(NodeNetworkTest, RecordingKeepsEachRenderThreadsLastRecordWhole)
{
    HostNodeEditorId editor = makeLightEditor();
    // Connects Intensity and leaves Color unconnected, so that both kinds of input are evaluated
    // with recording on.
    sim::applyNetworkJson(network(editor), json::parse(R"({"nodes": [{"name": "Gain",
        "type": "ConstantScalar"}], "connections": [{"from": "Gain.Value", "to": "Root.Intensity"}]})"),
                          "network");
    NodalAccess copy{};
    const NodalAccess first = patternedAccess(1);
    double place[3];
    inputs->evaluate(color, &first, place);
    // The call returns false when nothing is recorded for that thread index. The evaluation just
    // before shows that being off, and not a lack of evaluations, is the reason.
    EXPECT_FALSE(services.recordedNodalAccess(0, copy)) << "off by default";

    services.recordNodalAccess(true);
    constexpr int kThreads = 3;
    // Filled completely before the threads start and only read by them, so it needs no lock.
    std::vector<NodalAccess> given;
    for (int t = 0; t < kThreads; ++t) given.push_back(patternedAccess(static_cast<unsigned char>(40 + t)));
    const NodalAccess earlier = patternedAccess(99);
    // Each thread evaluates twice, first with a record common to all and then with its own.
    // Finding its own afterwards shows that the later record replaced the earlier and that no
    // thread wrote into another's place.
    sim::runOnRenderThreads(kThreads, [&](int32_t index) {
        const sim::LightEvaluationScope evaluatingThere;
        double value[3];
        inputs->evaluate(color, &earlier, value); // unconnected: recorded all the same
        inputs->evaluate(intensity, &given[size_t(index)], value);
    });
    for (int t = 0; t < kThreads; ++t) {
        // Has to stop on failure: otherwise the comparison would run on what an earlier round left
        // in `copy`.
        ASSERT_TRUE(services.recordedNodalAccess(t, copy)) << "thread " << t;
        EXPECT_EQ(std::memcmp(&copy, &given[size_t(t)], sizeof copy), 0)
            << "thread " << t << " has its own last record, all " << sizeof copy << " bytes";
    }
    // The indexes run from 0 to kThreads - 1, so this one has no record, and asking for it is
    // answered with false.
    EXPECT_FALSE(services.recordedNodalAccess(kThreads, copy));

    services.recordNodalAccess(false);
    // Uses the record with seed 1, which differs from given[0] in every byte, so an update would
    // show at once in the comparison.
    inputs->evaluate(color, &first, place);
    ASSERT_TRUE(services.recordedNodalAccess(0, copy));
    EXPECT_EQ(std::memcmp(&copy, &given[0], sizeof copy), 0) << "switched off: kept, not updated";
    // Switching on starts afresh, so a reader never takes a record of the earlier recording for a
    // new one.
    services.recordNodalAccess(true);
    EXPECT_FALSE(services.recordedNodalAccess(0, copy)) << "switched on again: emptied";
}

} // namespace
