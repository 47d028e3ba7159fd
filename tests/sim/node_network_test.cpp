// layout-sim's node networks, driven through the five service tables as a module drives them.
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

#include "host/node_services.h"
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

namespace {

// --- A tiny module node server: outputs "Level" (its level times the ray length), "Tint"
// (level, 2 level, 3 level), "Spot" (the access's wPos) and "Count" (7).

struct FakeNode {
    HostNodeId node;
    HostNodeOutputId level, tint, spot, count;
    double value;
};

struct FakeLog {
    int activations = 0;
    int lastVersion = 0;
    int created = 0;
    int destroyed = 0;
    int copied = 0;
    int renderInits = 0;
    int newTimes = 0;
    int cleanups = 0;
    // What the activation found in the handler record before writing its own entries.
    bool recordFilled = false;
    bool tablesFilled = false;
};

FakeLog fakeLog;
const NodeOutputService* fakeOutputs = nullptr;
const NodeService* fakeNodes = nullptr;
constexpr BlockId kLevelBlock{blockIdentifier("LEVL"), "Level"};
constexpr BlockId kLevelBlocks[] = {kLevelBlock, {0, nullptr}};
// The record the module's evaluate was last handed on this thread, and how often it was called.
thread_local const NodalAccess* lastAccessSeen = nullptr;
thread_local long moduleEvaluations = 0;

void* fakeCreate(void*, void* context, HostError*)
{
    auto* fake = new FakeNode{static_cast<HostNodeId>(context), {}, {}, {}, {}, 0.5};
    fakeNodes->setNodePreviewType(fake->node, kNodePreviewCustom);
    fakeNodes->setNodeColor3(fake->node, 10, 20, 30);
    fakeNodes->UpdateNodePreview(fake->node);
    fake->level = fakeOutputs->create(fake->node, kNodeScalar, "Level");
    fake->tint = fakeOutputs->create(fake->node, kNodeColor, "Tint");
    fake->spot = fakeOutputs->create(fake->node, kNodeVector, "Spot");
    fake->count = fakeOutputs->create(fake->node, kNodeInteger, "Count");
    ++fakeLog.created;
    return fake;
}

void fakeDestroy(void* instance)
{
    ++fakeLog.destroyed;
    delete static_cast<FakeNode*>(instance);
}

HostError fakeCopy(void* to, void* from)
{
    ++fakeLog.copied;
    static_cast<FakeNode*>(to)->value = static_cast<FakeNode*>(from)->value;
    return nullptr;
}

HostError fakeSave(void* instance, const SaveState* state)
{
    state->beginBlk(state->writeData, &kLevelBlock, 1);
    state->writeDP(state->writeData, &static_cast<FakeNode*>(instance)->value, 1);
    state->endBlk(state->writeData);
    return nullptr;
}

HostError fakeLoad(void* instance, const LoadState* state)
{
    while (state->findBlk(state->readData, kLevelBlocks) != 0) {
        state->readDP(state->readData, &static_cast<FakeNode*>(instance)->value, 1);
        state->endBlk(state->readData);
    }
    return nullptr;
}

void fakeEvaluate(void* instance, const NodalAccess* access, HostNodeOutputId output,
                  HostNodeValueId value)
{
    const auto* fake = static_cast<const FakeNode*>(instance);
    lastAccessSeen = access;
    ++moduleEvaluations;
    if (output == fake->level) {
        double level = fake->value * access->rayLength;
        fakeOutputs->setValue(value, &level);
    } else if (output == fake->tint) {
        double tint[3] = {fake->value, 2 * fake->value, 3 * fake->value};
        fakeOutputs->setValue(value, tint);
    } else if (output == fake->spot) {
        fakeOutputs->setValue(value, access->wPos);
    } else if (output == fake->count) {
        int32_t count = 7;
        fakeOutputs->setValue(value, &count);
    }
}

HostError fakeRenderInit(void*, int32_t) { return ++fakeLog.renderInits, nullptr; }
HostError fakeNewTime(void*, int32_t, double) { return ++fakeLog.newTimes, nullptr; }
void fakeCleanup(void*) { ++fakeLog.cleanups; }

int32_t fakeActivate(int32_t version, HostGlobalLookup global, void* local, void*)
{
    ++fakeLog.activations;
    fakeLog.lastVersion = version;
    if (version != kNodeHandlerVersion) return kActivationBadVersion;
    fakeOutputs = static_cast<const NodeOutputService*>(global(kNodeOutputService, 0));
    fakeNodes = static_cast<const NodeService*>(global(kNodeService, 0));
    if (fakeOutputs == nullptr || fakeNodes == nullptr) return kActivationMissingService;
    auto* record = static_cast<NodeHandlerRecord*>(local);
    const InstanceFunctions& given = *record->inst;
    fakeLog.recordFilled = sim::everyEntryFilled(*record);
    fakeLog.tablesFilled = given.create && given.destroy && given.copy && given.load &&
                           given.save && given.descln && sim::everyEntryFilled(*record->item) &&
                           sim::everyEntryFilled(*record->rend);
    *record->inst = {nullptr, &fakeCreate, &fakeDestroy, &fakeCopy, &fakeLoad, &fakeSave, nullptr};
    record->rend->init = &fakeRenderInit;
    record->rend->newTime = &fakeNewTime;
    record->rend->cleanup = &fakeCleanup;
    record->evaluate = &fakeEvaluate;
    return kActivationOk;
}

// Writes nothing: the host's default create stands.
int32_t silentActivate(int32_t, HostGlobalLookup, void*, void*) { return kActivationOk; }

int32_t refusingActivate(int32_t, HostGlobalLookup, void*, void*) { return kActivationMissingService; }

void* failingCreate(void*, void*, HostError* error)
{
    *error = "Couldn't allocate memory for instance.";
    return nullptr;
}

int32_t failingCreateActivate(int32_t, HostGlobalLookup, void* local, void*)
{
    static_cast<NodeHandlerRecord*>(local)->inst->create = &failingCreate;
    return kActivationOk;
}

const ServerTag kNoTags[] = {{nullptr, 0}};
const ServerRecord kFakeServers[] = {
    {kClassNodeHandler, "FakeLevelNode", &fakeActivate, kNoTags},
    {kClassNodeHandler, "FakeRefusingNode", &refusingActivate, kNoTags},
    {kClassNodeHandler, "FakeFailingNode", &failingCreateActivate, kNoTags},
    {kClassNodeHandler, "FakeSilentNode", &silentActivate, kNoTags},
    {kClassLightHandler, "FakeLight", &fakeActivate, kNoTags},
    {nullptr, nullptr, nullptr, nullptr},
};

// --- update notifier of the "light" that owns the network in these tests

struct NotifierLog {
    std::vector<HostNodeEditorId> editors; // one per call
    std::vector<void*> data;               // what getUserData gave inside the call
};
NotifierLog notifierLog;
const NodeEditorService* notifierEditors = nullptr;

void recordUpdate(HostNodeEditorId editor)
{
    notifierLog.editors.push_back(editor);
    notifierLog.data.push_back(notifierEditors->getUserData(editor));
}

// Root input events: (user datum, input, event, connection type).
struct InputEvent {
    void* userData;
    HostNodeInputId input;
    int32_t event;
    int32_t type;
    bool operator==(const InputEvent&) const = default;
};
std::vector<InputEvent> inputEvents;

int32_t recordInputEvent(void* userData, HostNodeInputId input, int32_t event, int32_t type)
{
    inputEvents.push_back({userData, input, event, type});
    return 0;
}

void boxAroundOrigin(HostNodeEditorId, void* userData, double box[3][2])
{
    double half = *static_cast<double*>(userData);
    for (int axis = 0; axis < 3; ++axis) box[axis][0] = -half, box[axis][1] = half;
}

NodalAccess accessWith(double rayLength, double x = 0.0, double y = 0.0, double z = 0.0)
{
    NodalAccess access{};
    access.rayLength = rayLength;
    access.wPos[0] = x;
    access.wPos[1] = y;
    access.wPos[2] = z;
    return access;
}

class NodeNetworkTest : public testing::Test {
protected:
    void SetUp() override
    {
        HostRules::instance().setInterfaceThread(std::this_thread::get_id());
        HostRules::instance().clear();
        fakeLog = {};
        notifierLog = {};
        inputEvents.clear();
        registry.makeCurrent();
        sim::provideNodeServices(registry, services);
        services.setServers(kFakeServers, sim::ServiceRegistry::globalLookup());
        editors = table<NodeEditorService>(kNodeEditorService);
        nodeFuncs = table<NodeService>(kNodeService);
        inputs = table<NodeInputService>(kNodeInputService);
        outputs = table<NodeOutputService>(kNodeOutputService);
        draw = table<NodeDrawService>(kNodeDrawService);
        notifierEditors = editors;
    }

    void TearDown() override
    {
        services.recordNodalAccess(false);
        if (!expectViolations) {
            EXPECT_THAT(HostRules::instance().violations(), IsEmpty());
        }
        HostRules::instance().clear();
    }

    template <typename Table> const Table* table(const char* name)
    {
        auto* found = static_cast<const Table*>(sim::ServiceRegistry::globalLookup()(name, 0));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // A light-like owner: an editor with the three inputs a nodal light adds.
    HostNodeEditorId makeLightEditor(void* userData = nullptr, const NodeEditorRoot& root = {})
    {
        HostNodeEditorId editor = editors->create("Nodal Area Light", "Nodal Light", &root, userData);
        color = editors->addInput(editor, kNodeColor, "Color", nullptr);
        intensity = editors->addInput(editor, kNodeScalar, "Intensity", nullptr);
        attenuation = editors->addInput(editor, kNodeColor, "Attenuation", nullptr);
        return editor;
    }

    NodeNetwork& network(HostNodeEditorId editor) { return *services.network(editor); }

    static void link(NodeNetwork& network, const std::string& from, const std::string& to)
    {
        auto split = [&](const std::string& text) {
            size_t dot = text.rfind('.');
            return std::pair{network.findNode(text.substr(0, dot)), text.substr(dot + 1)};
        };
        auto [fromNode, output] = split(from);
        auto [toNode, input] = split(to);
        network.connect(*fromNode->output(output), *toNode->input(input));
    }

    std::array<double, 3> evaluateColor(HostNodeInputId input, const NodalAccess& access)
    {
        std::array<double, 3> value{-1.0, -1.0, -1.0};
        inputs->evaluate(input, &access, value.data());
        return value;
    }

    sim::ServiceRegistry registry;
    sim::NodeServices services;
    // The test evaluates inputs as a light's evaluate does, on this thread.
    sim::LightEvaluationScope evaluating;
    const NodeEditorService* editors = nullptr;
    const NodeService* nodeFuncs = nullptr;
    const NodeInputService* inputs = nullptr;
    const NodeOutputService* outputs = nullptr;
    const NodeDrawService* draw = nullptr;
    HostNodeInputId color = nullptr, intensity = nullptr, attenuation = nullptr;
    bool expectViolations = false;
};

// --- editor basics

HostError rootInit(HostNodeEditorId, int32_t) { return nullptr; }

TEST_F(NodeNetworkTest, EditorKeepsWhatItWasCreatedWith)
{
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
    ASSERT_EQ(net.root().inputs().size(), 3u);
    EXPECT_EQ(net.root().input("Intensity")->type, kNodeScalar);
    EXPECT_EQ(editors->addInput(editor, kNodeColor, "Color", nullptr), nullptr) << "duplicate name";
    expectViolations = true;

    auto group = reinterpret_cast<HostChannelGroupId>(&halfSize);
    editors->setEnvGroup(editor, group);
    EXPECT_EQ(net.envGroup, group);

    double box[3][2] = {};
    EXPECT_FALSE(net.queryBounds(box));
    editors->setAutosize(editor, &boxAroundOrigin);
    ASSERT_TRUE(net.queryBounds(box));
    EXPECT_EQ(box[0][0], -2.0);
    EXPECT_EQ(box[2][1], 2.0);

    EXPECT_THAT(services.openedNetworks(), IsEmpty());
    EXPECT_EQ(editors->OpenNodeEditor(editor), 1);
    ASSERT_EQ(services.openedNetworks().size(), 1u);
    EXPECT_EQ(services.openedNetworks()[0], &net);
    EXPECT_EQ(net.openCount, 1);

    editors->destroy(editor);
    EXPECT_EQ(services.network(editor), nullptr);
    EXPECT_THAT(services.openedNetworks(), IsEmpty());
}

TEST_F(NodeNetworkTest, EditsCallTheUpdateNotifierWhichFindsTheUserDatum)
{
    int owner = 0;
    HostNodeEditorId editor = makeLightEditor(&owner);
    editors->setUpdateFunc(editor, &recordUpdate);
    NodeNetwork& net = network(editor);

    Node& constant = net.addNode("ConstantColor", "Constant");
    link(net, "Constant.Color", "Root.Color");
    net.disconnect(*net.root().input("Color"));
    net.settingsChanged(constant);
    net.removeNode(constant);
    EXPECT_EQ(notifierLog.editors, std::vector<HostNodeEditorId>(5, editor)) << "once per edit";
    EXPECT_EQ(notifierLog.data, std::vector<void*>(5, &owner));

    // Building without notifying, as loading and scene files do.
    net.insertNode("ConstantScalar", "Quiet");
    net.link(*net.findNode("Quiet")->output("Value"), *net.root().input("Intensity"));
    EXPECT_EQ(notifierLog.editors.size(), 5u);
}

TEST_F(NodeNetworkTest, RootInputEventsTellConnectionsWithTheirType)
{
    int owner = 0;
    HostNodeEditorId editor = makeLightEditor(&owner);
    HostNodeInputId watched = editors->addInput(editor, kNodeColor, "Watched", &recordInputEvent);
    NodeNetwork& net = network(editor);
    net.addNode("ConstantScalar", "Gain");
    net.addNode("ConstantColor", "Tint");

    link(net, "Gain.Value", "Root.Watched");
    link(net, "Tint.Color", "Root.Watched"); // replaces the connection
    net.disconnect(*net.root().input("Watched"));
    net.disconnect(*net.root().input("Watched")); // nothing connected: no event
    link(net, "Tint.Color", "Root.Watched");
    net.removeNode(*net.findNode("Tint"));
    link(net, "Gain.Value", "Root.Color"); // an input without an event function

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
    HostNodeInputId count = editors->addInput(editor, kNodeInteger, "Count", nullptr);
    NodalAccess access = accessWith(1.0);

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

TEST_F(NodeNetworkTest, ConstantsThroughMultiplyReachTheRoot)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    net.addNode("ConstantColor", "Tint").constant = NodeValue::color(0.5, 1.0, 2.0);
    net.addNode("ConstantScalar", "Gain").constant = NodeValue::scalar(3.0);
    net.addNode("Multiply", "Times");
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
    EXPECT_EQ(evaluateColor(color, access), (std::array<double, 3>{1.5, 3.0, 6.0}));
    EXPECT_EQ(evaluateColor(attenuation, access), (std::array<double, 3>{1.75, 3.25, 6.25}));
    double strength = -1.0;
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
    net.addNode("Multiply", "M1").input("B")->constant = NodeValue::color(2.0, 2.0, 2.0);
    link(net, "M1.Result", "Root.Color");
    for (size_t k = 2; k <= multiplies; ++k) {
        net.addNode("Multiply", "M" + std::to_string(k));
        link(net, "M" + std::to_string(k) + ".Result", "M" + std::to_string(k - 1) + ".A");
    }
    EXPECT_EQ(evaluateColor(color, accessWith(1.0)), (std::array<double, 3>{2.0, 2.0, 2.0}));
    net.addNode("Multiply", "One too many");
    try {
        link(net, "One too many.Result", "M" + std::to_string(multiplies) + ".A");
        ADD_FAILURE() << "connected";
    } catch (const sim::SimError& error) {
        EXPECT_NE(std::string(error.what()).find("would make a chain of 1001 nodes (at most 1000)"), std::string::npos)
            << error.what();
    }

    HostNodeEditorId ladderEditor = makeLightEditor();
    NodeNetwork& ladder = network(ladderEditor);
    ladder.addNode("Add", "D0");
    for (int k = 1; k <= 60; ++k) {
        const std::string name = "D" + std::to_string(k), below = "D" + std::to_string(k - 1);
        ladder.addNode("Add", name);
        link(ladder, below + ".Result", name + ".A");
        link(ladder, below + ".Result", name + ".B");
    }
    ladder.addNode("Add", "Top");
    link(ladder, "D60.Result", "Top.A"); // no loop: every node above D60 is looked at, once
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
    for (int k = 0; k < levels; ++k) net.addNode("Add", "D" + std::to_string(k));
    for (int k = 0; k < levels; ++k) {
        const std::string below = k + 1 < levels ? "D" + std::to_string(k + 1) + ".Result" : "Fake.Level";
        link(net, below, "D" + std::to_string(k) + ".A");
        link(net, below, "D" + std::to_string(k) + ".B");
    }
    link(net, "D0.Result", "Root.Intensity");
    link(net, "Fake.Level", "Root.Color");

    const NodalAccess access = accessWith(1.0); // Level 0.5: doubled at each level
    for (int request = 1; request <= 2; ++request) {
        moduleEvaluations = 0;
        lastAccessSeen = nullptr;
        double strength = 0.0;
        EXPECT_EQ(inputs->evaluate(intensity, &access, &strength), 1);
        EXPECT_EQ(strength, std::ldexp(0.5, levels));
        EXPECT_EQ(moduleEvaluations, 1) << "request " << request;
        EXPECT_EQ(lastAccessSeen, &access);
    }
    // Another record is another request: the module node is asked with it.
    const NodalAccess other = accessWith(4.0);
    moduleEvaluations = 0;
    EXPECT_EQ(evaluateColor(color, other), (std::array<double, 3>{2.0, 2.0, 2.0}));
    EXPECT_EQ(moduleEvaluations, 1);
    EXPECT_EQ(lastAccessSeen, &other);
}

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

TEST_F(NodeNetworkTest, RampFollowsTheScalarDrivingIt)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    Node& ramp = net.addNode("ColorRamp", "Ramp");
    ramp.rampKeys = {{0.2, {1.0, 0.0, 0.0}}, {0.6, {0.0, 0.0, 1.0}}};
    net.addNode("FakeLevelNode", "Level"); // Level = 0.5 x the ray length
    link(net, "Level.Level", "Ramp.Input");
    link(net, "Ramp.Color", "Root.Color");

    struct Case {
        double rayLength;
        std::array<double, 3> expected;
    };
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
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1e-12) << "ray length " << c.rayLength << " [" << k << "]";
    }
}

TEST_F(NodeNetworkTest, RampWithManyKeysFindsTheSegmentAroundItsInput)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    Node& ramp = net.addNode("ColorRamp", "Ramp");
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

TEST_F(NodeNetworkTest, ConversionRules)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        NodeValue from;
        int32_t to;
        NodeValue expected;
    };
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
        EXPECT_EQ(std::memcmp(inPlace.components, got.components, sizeof got.components), 0)
            << c.what << " (in place)";
        EXPECT_EQ(got.type, c.to) << c.what;
        if (c.to == kNodeInteger) {
            EXPECT_EQ(got.integer, c.expected.integer) << c.what;
        } else {
            int count = c.to == kNodeScalar ? 1 : 3;
            for (int k = 0; k < count; ++k)
                EXPECT_NEAR(got.components[k], c.expected.components[k], 1e-12) << c.what;
        }
    }
}

TEST_F(NodeNetworkTest, ModuleOutputsOfEveryTypeReachRootInputsOfEveryType)
{
    HostNodeEditorId editor = makeLightEditor();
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
        link(net, c.from, c.to);
        std::string input = std::string(c.to).substr(5);
        HostNodeInputId handle = reinterpret_cast<HostNodeInputId>(net.root().input(input));
        std::vector<double> got;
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

// --- module nodes

TEST_F(NodeNetworkTest, ModuleNodeIsMadeThroughItsActivationAndCreate)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    Node& node = net.addNode("FakeLevelNode");

    EXPECT_EQ(fakeLog.activations, 1);
    EXPECT_EQ(fakeLog.lastVersion, kNodeHandlerVersion);
    EXPECT_TRUE(fakeLog.recordFilled) << "every entry of the handler record holds a host default";
    EXPECT_TRUE(fakeLog.tablesFilled) << "and so does every function of its three tables";
    EXPECT_EQ(fakeLog.created, 1);
    EXPECT_EQ(node.name(), "FakeLevelNode (1)");
    EXPECT_EQ(static_cast<FakeNode*>(node.instance)->node, node.handle());
    EXPECT_EQ(node.previewType, kNodePreviewCustom);
    EXPECT_EQ(node.color, (std::array<int32_t, 3>{10, 20, 30}));
    EXPECT_EQ(node.previewUpdates, 1);
    ASSERT_EQ(node.outputs().size(), 4u);
    EXPECT_EQ(node.output("Tint")->type, kNodeColor);
    EXPECT_EQ(node.output("Count")->type, kNodeInteger);
    EXPECT_EQ(net.addNode("FakeLevelNode").name(), "FakeLevelNode (2)");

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
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(net.nodes().size(), 1u) << c.type;
    }
}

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
    EXPECT_EQ(net.renderCalls.size(), 3u);
}

TEST_F(NodeNetworkTest, SetValueOutsideAnEvaluationIsAViolation)
{
    expectViolations = true;
    double value = 1.0;
    outputs->setValue(reinterpret_cast<HostNodeValueId>(&value), &value);
    EXPECT_THAT(HostRules::instance().violations(),
                testing::ElementsAre(HasSubstr("NodeOutputFuncs setValue")));
}

TEST_F(NodeNetworkTest, ModuleMisuseOfTheTablesIsAViolation)
{
    expectViolations = true;
    HostNodeEditorId editor = makeLightEditor();
    HostNodeId root = editors->getRootNodeID(editor);
    int notAHandle = 0;
    auto bogusEditor = reinterpret_cast<HostNodeEditorId>(&notAHandle);

    struct Case {
        const char* what;
        std::function<void()> call;
        const char* violation;
    };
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
    auto violationsOfEvaluating = [&](HostNodeInputId input) {
        HostRules::instance().clear();
        double place[3] = {0.0, 0.0, 0.0};
        inputs->evaluate(input, &access, place);
        std::thread([&] {
            const sim::LightEvaluationScope evaluatingThere;
            inputs->evaluate(input, &access, place);
        }).join();
        return HostRules::instance().violations();
    };
    HostNodeEditorId first = makeLightEditor();
    const HostNodeInputId gone[] = {color, intensity, attenuation};
    makeLightEditor();
    const HostNodeInputId kept[] = {color, intensity, attenuation};
    for (HostNodeInputId input : gone) EXPECT_THAT(violationsOfEvaluating(input), IsEmpty());
    for (HostNodeInputId input : kept) EXPECT_THAT(violationsOfEvaluating(input), IsEmpty());

    editors->destroy(first);
    const std::vector<std::string> stale(2, "NodeInputFuncs evaluate: not a live node input");
    for (HostNodeInputId input : gone) EXPECT_EQ(violationsOfEvaluating(input), stale);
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

TEST_F(NodeNetworkTest, GuardedEntriesAreReportedWithServiceEntryAndName)
{
    expectViolations = true;
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    Node& fake = net.addNode("FakeLevelNode", "Fake");
    HostNodeId node = fake.handle();
    HostNodeOutputId level = reinterpret_cast<HostNodeOutputId>(fake.output("Level"));
    const int32_t rgb[3] = {1, 2, 3};
    struct Case {
        std::function<void()> call;
        const char* report;
    };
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
    for (const Case& c : cases) {
        HostRules::instance().clear();
        c.call();
        EXPECT_THAT(HostRules::instance().violations(), testing::ElementsAre(c.report));
    }
    // A guard changes nothing.
    EXPECT_EQ(net.nodes().size(), 2u);
    EXPECT_EQ(fake.outputs().size(), 4u);
    EXPECT_EQ(net.root().inputs().size(), 3u);
    EXPECT_EQ(net.root().input("Color")->source, nullptr);
    EXPECT_EQ(fake.color, (std::array<int32_t, 3>{10, 20, 30}));
}

// --- the nodal-access record on its way through the network

TEST_F(NodeNetworkTest, ModuleEvaluateGetsTheRecordTheInputEvaluationWasGiven)
{
    HostNodeEditorId editor = makeLightEditor();
    NodeNetwork& net = network(editor);
    net.addNode("FakeLevelNode", "Fake");
    net.addNode("Multiply", "Times");
    link(net, "Fake.Level", "Times.A"); // through a host node first
    link(net, "Times.Result", "Root.Color");
    NodalAccess access = accessWith(2.0);
    lastAccessSeen = nullptr;
    EXPECT_EQ(evaluateColor(color, access), (std::array<double, 3>{1.0, 1.0, 1.0}));
    EXPECT_EQ(lastAccessSeen, &access) << "the same record, not a copy";
}

// Fills every byte of a record with a pattern that depends on `seed`.
NodalAccess patternedAccess(unsigned char seed)
{
    NodalAccess access;
    auto* bytes = reinterpret_cast<unsigned char*>(&access);
    for (size_t i = 0; i < sizeof access; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return access;
}

TEST_F(NodeNetworkTest, RecordingKeepsEachRenderThreadsLastRecordWhole)
{
    HostNodeEditorId editor = makeLightEditor();
    sim::applyNetworkJson(network(editor), json::parse(R"({"nodes": [{"name": "Gain",
        "type": "ConstantScalar"}], "connections": [{"from": "Gain.Value", "to": "Root.Intensity"}]})"),
                          "network");
    NodalAccess copy{};
    const NodalAccess first = patternedAccess(1);
    double place[3];
    inputs->evaluate(color, &first, place);
    EXPECT_FALSE(services.recordedNodalAccess(0, copy)) << "off by default";

    services.recordNodalAccess(true);
    constexpr int kThreads = 3;
    std::vector<NodalAccess> given;
    for (int t = 0; t < kThreads; ++t) given.push_back(patternedAccess(static_cast<unsigned char>(40 + t)));
    const NodalAccess earlier = patternedAccess(99);
    sim::runOnRenderThreads(kThreads, [&](int32_t index) {
        const sim::LightEvaluationScope evaluatingThere;
        double value[3];
        inputs->evaluate(color, &earlier, value); // unconnected: recorded all the same
        inputs->evaluate(intensity, &given[size_t(index)], value);
    });
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_TRUE(services.recordedNodalAccess(t, copy)) << "thread " << t;
        EXPECT_EQ(std::memcmp(&copy, &given[size_t(t)], sizeof copy), 0)
            << "thread " << t << " has its own last record, all " << sizeof copy << " bytes";
    }
    EXPECT_FALSE(services.recordedNodalAccess(kThreads, copy));

    services.recordNodalAccess(false);
    inputs->evaluate(color, &first, place);
    ASSERT_TRUE(services.recordedNodalAccess(0, copy));
    EXPECT_EQ(std::memcmp(&copy, &given[0], sizeof copy), 0) << "switched off: kept, not updated";
    services.recordNodalAccess(true);
    EXPECT_FALSE(services.recordedNodalAccess(0, copy)) << "switched on again: emptied";
}

// --- copy, save and load, JSON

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

TEST_F(NodeNetworkTest, JsonAppliesAndWritesBack)
{
    HostNodeEditorId editor = makeLightEditor();
    editors->setUpdateFunc(editor, &recordUpdate);
    NodeNetwork& net = network(editor);
    sim::applyNetworkJson(net, json::parse(kSampleNetwork), "scene.json: lights[0].network");
    EXPECT_EQ(net.nodes().size(), 5u);
    EXPECT_THAT(notifierLog.editors, IsEmpty()) << "scene files build without notifying";
    NodalAccess access = accessWith(2.0);
    EXPECT_EQ(evaluateColor(color, access), (std::array<double, 3>{1.5, 3.0, 4.5}));
    EXPECT_EQ(evaluateColor(attenuation, access), (std::array<double, 3>{2.0, 1.0, 0.5}));

    json written = sim::networkToJson(net);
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

    NodeNetwork& again = network(makeLightEditor());
    sim::applyNetworkJson(again, written, "resaved.json: network");
    EXPECT_EQ(sim::networkToJson(again), written);
}

TEST_F(NodeNetworkTest, JsonErrorsNameThePlace)
{
    NodeNetwork& net = network(makeLightEditor());
    struct Case {
        const char* json;
        const char* message;
    };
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
        try {
            sim::applyNetworkJson(net, json::parse(c.json), "s.json: network");
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const sim::SimError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.json;
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
    }
}

TEST_F(NodeNetworkTest, CopyGivesAnIndependentNetworkWithNewModuleInstances)
{
    HostNodeEditorId source = makeLightEditor();
    HostNodeInputId sourceColor = color;
    sim::applyNetworkJson(network(source), json::parse(kSampleNetwork), "network");
    HostNodeEditorId destination = makeLightEditor();
    network(destination).addNode("Add", "Leftover");

    EXPECT_EQ(editors->copy(destination, source), nullptr);
    NodeNetwork& copy = network(destination);
    EXPECT_EQ(sim::networkToJson(copy), sim::networkToJson(network(source)));
    EXPECT_EQ(copy.findNode("Leftover"), nullptr);
    EXPECT_EQ(fakeLog.copied, 1);
    Node* fake = copy.findNode("Fake");
    ASSERT_NE(fake, nullptr);
    EXPECT_NE(fake->instance, network(source).findNode("Fake")->instance);
    EXPECT_EQ(static_cast<FakeNode*>(fake->instance)->value, 0.75);

    NodalAccess access = accessWith(2.0);
    EXPECT_EQ(evaluateColor(color, access), (std::array<double, 3>{1.5, 3.0, 4.5}));
    network(source).findNode("Ramp")->rampKeys.clear();
    EXPECT_EQ(evaluateColor(sourceColor, access), (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(evaluateColor(color, access), (std::array<double, 3>{1.5, 3.0, 4.5}));
}

TEST_F(NodeNetworkTest, SaveAndLoadRoundTrip)
{
    HostNodeEditorId source = makeLightEditor();
    sim::applyNetworkJson(network(source), json::parse(kSampleNetwork), "network");
    static_cast<FakeNode*>(network(source).findNode("Fake")->instance)->value = 0.5;

    sim::BlockTree tree;
    {
        sim::BlockWriter writer(tree);
        EXPECT_EQ(editors->save(source, writer.state()), nullptr);
        writer.finish();
    }
    ASSERT_EQ(tree.blocks.size(), 2u);
    EXPECT_EQ(tree.blocks[0].id, "NODS");
    EXPECT_EQ(tree.blocks[1].id, "CONS");
    EXPECT_EQ(tree.blocks[0].blocks.size(), 4u);
    EXPECT_EQ(tree.blocks[1].blocks.size(), 4u);
    const sim::Block& fakeBlock = tree.blocks[0].blocks[0];
    ASSERT_NE(fakeBlock.blocks.size(), 0u);
    EXPECT_EQ(fakeBlock.blocks.back(),
              sim::Block::branchBlock("NMOD", {sim::Block::leafBlock("LEVL", {0.5})}));

    HostNodeEditorId loaded = makeLightEditor();
    network(loaded).addNode("Add", "Leftover");
    sim::BlockReader reader(tree);
    EXPECT_EQ(editors->load(loaded, reader.state()), nullptr);
    EXPECT_EQ(reader.openDepth(), 0);
    EXPECT_EQ(sim::networkToJson(network(loaded)), sim::networkToJson(network(source)));
    // Level 0.5 x 2 = 1 on the ramp from black to (3, 6, 9) over 0..3.
    EXPECT_EQ(evaluateColor(color, accessWith(2.0)), (std::array<double, 3>{1.0, 2.0, 3.0}));
}

TEST_F(NodeNetworkTest, LoadingWhatCannotBeRebuiltFails)
{
    struct Case {
        const char* what;
        const char* blocks;
        const char* error;
        const char* detail;
    };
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
    EXPECT_EQ(inputs->evaluate(intensity, &access, &strength), 1);
    EXPECT_EQ(strength, 4.0);
}

// --- threads

// Node inputs are evaluated for a spot, inside a light's evaluate on the thread evaluating it:
// anywhere else (another thread, or this one once the evaluate has returned) is a broken rule,
// and the place is left as it was.
TEST_F(NodeNetworkTest, InputsAreEvaluatedOnlyInsideALightsEvaluate)
{
    expectViolations = true;
    makeLightEditor();
    NodalAccess access = accessWith(1.0);
    double place[3] = {-1.0, -1.0, -1.0};
    std::thread([&] { inputs->evaluate(color, &access, place); }).join();
    EXPECT_THAT(HostRules::instance().violations(),
                ElementsAre(HasSubstr("outside a light's evaluate")));
    EXPECT_EQ(place[0], -1.0);
    HostRules::instance().clear();
    {
        std::thread([&] {
            { const sim::LightEvaluationScope evaluatingThere; }
            inputs->evaluate(color, &access, place);
        }).join();
    }
    EXPECT_EQ(HostRules::instance().violations().size(), 1u) << "after the evaluate returned";
}

TEST_F(NodeNetworkTest, RenderThreadsEvaluateOneNetworkAtOnce)
{
    HostNodeEditorId editor = makeLightEditor();
    sim::applyNetworkJson(network(editor), json::parse(kSampleNetwork), "network");
    constexpr int kThreads = 4;
    constexpr int kEvaluations = 20000;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const sim::LightEvaluationScope evaluatingThere;
            // Each thread has its own ray length: Level = 0.75 x length, ramp 1:2:3 below 3.
            NodalAccess access = accessWith(1.0 + t * 0.5);
            double level = 0.75 * access.rayLength;
            for (int n = 0; n < kEvaluations; ++n) {
                double place[3] = {-1, -1, -1};
                inputs->evaluate(color, &access, place);
                if (place[0] != level || place[1] != 2 * level || place[2] != 3 * level) ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}
