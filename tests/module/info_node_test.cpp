// The Nodal Area Light Info node: the built module's node made through layout-sim's node
// services, with its outputs and its empty settings; and what each output gives a Nodal Area
// Light's network for the sample being lit, from the slot of each render thread.
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/node_services.h"
#include "loading/module_file.h"
#include "loading/registry.h"
#include "rules/host_rules.h"
#include "scene/block_tree.h"
#include "services/nodes/node_persistence.h"
#include "services/nodes/node_services.h"
#include "support/light_fixture.h"

namespace {

using fixture::expectNear;
using fixture::LightTest;
using fixture::shortSettings;
using sim::HostRules;
using sim::Node;
using sim::NodeNetwork;
using testing::IsEmpty;

TEST(ModuleNodeTest, InfoNodeOfTheBuiltModuleIsMadeThroughTheServices)
{
    HostRules::instance().setInterfaceThread(std::this_thread::get_id());
    HostRules::instance().clear();
    // Declared before the services, so that its nodes are destroyed before the module unloads.
    auto module = sim::ModuleFile::open(std::string(ORVS_BINARY_DIR) + "/bin/OrvsLights.p");
    sim::ServiceRegistry registry;
    sim::NodeServices services;
    registry.makeCurrent();
    sim::provideNodeServices(registry, services);
    services.setServers(module->descriptor().serverDefs, sim::ServiceRegistry::globalLookup(),
                        module->serverData());

    const NodeEditorRoot root{};
    NodeNetwork& net = services.createNetwork("Nodal Area Light", "Nodal Light", &root, nullptr);
    Node& info = net.addNode("OrvsAreaLightNode", "Info");
    EXPECT_EQ(info.color, (std::array<int32_t, 3>{255, 152, 0}));
    EXPECT_EQ(info.previewType, kNodePreviewOff);
    std::vector<std::pair<std::string, int32_t>> outputs;
    for (const auto& output : info.outputs()) outputs.emplace_back(output->name, output->type);
    EXPECT_EQ(outputs, (std::vector<std::pair<std::string, int32_t>>{
                           {"Quality", kNodeInteger}, {"Light Position", kNodeVector},
                           {"Origin", kNodeVector}, {"Direction", kNodeVector},
                           {"World Spot", kNodeVector}, {"U", kNodeScalar}, {"V", kNodeScalar},
                           {"Distance", kNodeScalar}, {"Cosine", kNodeScalar},
                           {"Light Side", kNodeInteger}}));

    // It keeps no settings: saved, it leaves its module block empty, and it loads back as made.
    sim::BlockTree tree;
    sim::BlockWriter writer(tree);
    EXPECT_EQ(sim::saveNetwork(net, *writer.state()), nullptr);
    writer.finish();
    EXPECT_EQ(tree.blocks[0].blocks[0].blocks.back(), sim::Block::branchBlock("NMOD"));
    NodeNetwork& loaded = services.createNetwork("Nodal Area Light", "Nodal Light", &root, nullptr);
    sim::BlockReader reader(tree);
    EXPECT_EQ(sim::loadNetwork(loaded, *reader.state()), nullptr);
    ASSERT_NE(loaded.findNode("Info"), nullptr);
    EXPECT_EQ(loaded.findNode("Info")->outputs().size(), 10u);
    EXPECT_THAT(HostRules::instance().violations(), IsEmpty());
}

class InfoNodeTest : public LightTest {};

// Each output of the info node drives an input, for one jittered sample of known geometry.
TEST_F(InfoNodeTest, InfoNodeOutputsDescribeTheSampleBeingLit)
{
    const sim::Vec3 centre = {1.0, 2.0, 3.0}, spot = {0.75, 2.25, 8.0};
    const sim::Vec3 origin = {0.75, 2.25, 3.0}; // r1 0.25 along right, r2 0.75 along up
    struct Case {
        const char* output;
        const char* input;
        sim::Vec3 expected; // what lands in the input (a scalar in all three for a colour)
    };
    const Case cases[] = {
        {"Quality", "Intensity", {1, 1, 1}},
        {"Light Position", "Color", centre},
        {"Origin", "Color", origin},
        {"Direction", "Attenuation", {0, 0, 1}},
        {"World Spot", "Color", spot},
        {"U", "Intensity", {0.25, 0.25, 0.25}},
        {"V", "Attenuation", {0.25, 0.25, 0.25}},
        {"Distance", "Intensity", {5, 5, 5}},
        {"Cosine", "Color", {1, 1, 1}},
        {"Light Side", "Attenuation", {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " -> " + c.input);
        host->newScene();
        scriptRandom({0.25f, 0.75f});
        sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 1}}));
        light.item->position.value = centre;
        connectInfo(light, {{c.output, c.input}});
        startRender();
        IlluminationSample s = evaluate(light, spot).at(0);
        const std::string input = c.input;
        if (input == "Intensity") {
            EXPECT_NEAR(s.intensity, c.expected[0], 1e-12);
        } else {
            const double* place = input == "Color" ? s.color : s.attenuation;
            expectNear({place[0], place[1], place[2]}, c.expected, c.output);
        }
        host->endRender();
    }
}

TEST_F(InfoNodeTest, PublishedUAndVRunAcrossTheGrid)
{
    scriptRandom({0.0f});
    sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 2}}));
    connectInfo(light, {{"U", "Intensity"}, {"V", "Color"}});
    startRender();
    std::vector<IlluminationSample> samples = evaluate(light, {0.0, 0.0, 2.0});
    const double expected[4][2] = {{0.5, -0.5}, {0.0, -0.5}, {0.5, 0.0}, {0.0, 0.0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(samples[k].intensity, expected[k][0]) << k;
        EXPECT_DOUBLE_EQ(samples[k].color[0], expected[k][1]) << k;
    }
    host->endRender();
}

TEST_F(InfoNodeTest, EachRenderThreadReadsItsOwnSample)
{
    sim::LightInstance& light = nodalLight();
    connectInfo(light, {{"Distance", "Intensity"}});
    startRender();
    std::atomic<int> mismatches{0};
    sim::runOnRenderThreads(2, [&](int32_t index) {
        // Thread 0 lights spots 10 away, thread 1 spots 20 away: a thread reading the other's
        // slot would see the other distance.
        const sim::Vec3 spot = {0.0, 0.0, index == 0 ? 10.0 : 20.0};
        std::vector<IlluminationSample> samples;
        for (int round = 0; round < 300; ++round) {
            host->evaluate(light, {spot, {0, 0, -1}, 0.0}, samples);
            for (const IlluminationSample& s : samples) {
                if (std::abs(s.intensity - s.distance) > 1e-12) ++mismatches;
            }
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
    host->endRender();
}

TEST_F(InfoNodeTest, ThreadSlotsAndTheRestValuesAfterCleanup)
{
    sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 3}}));
    light.item->position.value = {4.0, 5.0, 6.0};
    connectInfo(light, {{"Distance", "Color"}});
    startRender();
    // An evaluation on render thread 3 leaves slot 0, which the interface thread reads, alone.
    sim::runOnRenderThreads(4, [&](int32_t index) {
        std::vector<IlluminationSample> samples;
        if (index == 3) host->evaluate(light, {{4.0, 5.0, 9.0}, {0, 0, -1}, 0.0}, samples);
    });
    EXPECT_EQ(rootColor(light, 0), 0.0) << "slot 0 still as loaded";
    evaluate(light, {4.0, 5.0, 9.0});
    EXPECT_GT(rootColor(light, 0), 2.9) << "slot 0 holds thread 0's last sample";
    host->endRender();

    // After cleanup slot 0 holds the rest values, whatever the last sample was; quality and light
    // position keep that sample's call's. (A scalar or integer output lands in all three.)
    const struct {
        const char* output;
        sim::Vec3 expected;
    } afterCleanup[] = {
        {"Distance", {1.0, 1.0, 1.0}},       {"Origin", {0.0, 0.0, 0.0}},
        {"Direction", {0.0, 0.0, 1.0}},      {"World Spot", {0.0, 0.0, 0.0}},
        {"U", {0.0, 0.0, 0.0}},              {"V", {0.0, 0.0, 0.0}},
        {"Cosine", {0.0, 0.0, 0.0}},         {"Light Side", {1.0, 1.0, 1.0}},
        {"Quality", {3.0, 3.0, 3.0}},        {"Light Position", {4.0, 5.0, 6.0}},
    };
    for (const auto& c : afterCleanup) {
        SCOPED_TRACE(c.output);
        connectInfo(light, {{c.output, "Color"}});
        for (int component = 0; component < 3; ++component)
            EXPECT_EQ(rootColor(light, component), c.expected[component]) << component;
    }
}

// A host whose thread index lies outside the table: the thread still meets its own sample.
int32_t threadIndexOf20() { return 20; }

TEST_F(InfoNodeTest, ThreadIndexOutsideTheTableUsesTheThreadsOwnSlot)
{
    static ThreadService farThreads;
    farThreads = *static_cast<const ThreadService*>(
        sim::ServiceRegistry::globalLookup()(kThreadService, 0));
    farThreads.threadGetIndex = &threadIndexOf20;
    host->registry().provide(kThreadService, &farThreads);
    sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 2}}));
    connectInfo(light, {{"Distance", "Intensity"}});
    startRender();
    for (const IlluminationSample& s : evaluate(light, {0.0, 0.0, 7.0}))
        EXPECT_DOUBLE_EQ(s.intensity, s.distance);
    host->endRender();
}

} // namespace
