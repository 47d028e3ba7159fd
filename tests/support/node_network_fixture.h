// A node-network fixture for layout-sim's node services: a tiny module node server (outputs
// "Level" (its level times the ray length), "Tint" (level, 2 level, 3 level), "Spot" (the
// access's wPos) and "Count" (7)), logs of what the services called back, and a test class
// that provides the five node tables as a host does.
#pragma once

#include <array>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/node_services.h"
#include "loading/registry.h"
#include "rules/guards.h"
#include "rules/host_rules.h"
#include "services/nodes/node_services.h"
#include "services/render/render_threads.h"

namespace node_fixture {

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

extern FakeLog fakeLog;
// The record the module's evaluate was last handed on this thread, and how often it was called.
extern thread_local const NodalAccess* lastAccessSeen;
extern thread_local long moduleEvaluations;

// FakeLevelNode, FakeRefusingNode (its activation refuses), FakeFailingNode (its create fails),
// FakeSilentNode (its activation writes nothing) and FakeLight.
extern const ServerRecord kFakeServers[];

// The update notifier of the "light" that owns the network in these tests.
struct NotifierLog {
    std::vector<HostNodeEditorId> editors; // one per call
    std::vector<void*> data;               // what getUserData gave inside the call
};
extern NotifierLog notifierLog;
extern const NodeEditorService* notifierEditors;
void recordUpdate(HostNodeEditorId editor);

// Root input events: (user datum, input, event, connection type).
struct InputEvent {
    void* userData;
    HostNodeInputId input;
    int32_t event;
    int32_t type;
    bool operator==(const InputEvent&) const = default;
};
extern std::vector<InputEvent> inputEvents;
int32_t recordInputEvent(void* userData, HostNodeInputId input, int32_t event, int32_t type);

void boxAroundOrigin(HostNodeEditorId, void* userData, double box[3][2]);

NodalAccess accessWith(double rayLength, double x = 0.0, double y = 0.0, double z = 0.0);

class NodeNetworkTest : public testing::Test {
protected:
    void SetUp() override
    {
        sim::HostRules::instance().setInterfaceThread(std::this_thread::get_id());
        sim::HostRules::instance().clear();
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
            EXPECT_THAT(sim::HostRules::instance().violations(), testing::IsEmpty());
        }
        sim::HostRules::instance().clear();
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

    sim::NodeNetwork& network(HostNodeEditorId editor) { return *services.network(editor); }

    static void link(sim::NodeNetwork& network, const std::string& from, const std::string& to)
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

} // namespace node_fixture
