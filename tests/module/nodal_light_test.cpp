// The Nodal Area Light's instance through the host: create, copy, destroy, the render life it
// hands on to its network, the update notifier, the bounding box and the preview record.
#include <cmath>
#include <cstring>

#include "services/nodes/node_json.h"
#include "support/light_fixture.h"

namespace {

using fixture::LightTest;
using fixture::shortSettings;

constexpr double kPi = 3.14159265358979323846;

double length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

class NodalLightTest : public LightTest {
protected:
    // Dereferences what the host returns, so it may only be called for a light that has a network.
    // The reference is to the host's own object, which lets a test compare its address later.
    sim::NodeNetwork& network(const sim::LightInstance& light) { return *host->lightNetwork(light); }
    // Calls the module's preview callback directly through the handler record. The result points
    // at an array of records closed by one of type kPreviewEnd, not at a single record.
    PreviewLight* preview(sim::LightInstance& light)
    {
        return light.handler->record.preview(light.instance);
    }
};

TEST_F(NodalLightTest, NewLightHasItsDefaultsAndThreeInputs)
{
    sim::LightInstance& light = nodalLight();
    EXPECT_EQ(light.handler->record.flags(light.instance), 3u);
    EXPECT_STREQ(light.handler->instance.descln(light.instance), "Nodal Area Light");

    sim::NodeNetwork& net = network(light);
    EXPECT_EQ(net.rootName(), "Nodal Area Light");
    EXPECT_EQ(net.panelTitle(), "Nodal Light");
    const NodeEditorRoot zero{};
    // The comparison covers the whole record, so a single non-zero byte in any field fails it.
    EXPECT_EQ(std::memcmp(&net.rootRecord(), &zero, sizeof zero), 0) << "a zero-filled root record";
    EXPECT_EQ(net.userData(), light.instance);
    EXPECT_EQ(net.root().previewType, kNodePreviewOff);
    std::vector<std::pair<std::string, int32_t>> inputs;
    for (const auto& input : net.root().inputs()) inputs.push_back({input->name, input->type});
    // Vector equality checks order as well as names and types, so adding, renaming or reordering
    // an input fails here.
    EXPECT_EQ(inputs, (std::vector<std::pair<std::string, int32_t>>{
                          {"Color", kNodeColor}, {"Intensity", kNodeScalar}, {"Attenuation", kNodeColor}}));
    // The light's own channel group sits under the item's group.
    EXPECT_NE(host->channelGroups().findPath("Area/Nodal Area Light"), nullptr);

    // Quality 4 and single-sided: 16 samples; nothing comes from behind.
    startRender();
    EXPECT_EQ(light.maxIlluminations, 16);
    for (const IlluminationSample& s : evaluate(light, {0.0, 0.0, -3.0}))
        EXPECT_EQ(s.color[0] + s.color[1] + s.color[2], 0.0);
    host->endRender();
}

TEST_F(NodalLightTest, CopyTakesTheSettingsAndNetworkAndKeepsTheRest)
{
    // The source differs from the destination's defaults in both settings: quality 7 against 4 and
    // double-sided against single-sided. Each can then be recognised after the copy.
    addLight("Source", "OrvNodalAreaLight", shortSettings({{"QLTY", 7}, {"BACK", 1}}));
    sim::Item& destinationItem = addLight("Destination", "OrvNodalAreaLight");
    destinationItem.position.value = {5.0, 0.0, 0.0};
    sim::LightInstance& source = create("Source");
    sim::LightInstance& destination = create("Destination");
    sim::applyNetworkJson(network(source), R"({"nodes": [{"name": "Glow", "type": "ConstantColor",
        "color": [1, 0.5, 0]}], "connections": [{"from": "Glow.Color", "to": "Root.Color"}]})"_json,
                          "test");
    // The network's address and the preview pointer are taken before the copy, so the checks below
    // test identity and not just equal contents.
    sim::NodeNetwork& destinationNetwork = network(destination);
    PreviewLight* destinationPreview = preview(destination);

    host->copyLight(destination, source);
    // The two nodes are the root and Glow, the one node given to the source.
    EXPECT_EQ(destinationNetwork.nodes().size(), 2u);
    EXPECT_NE(destinationNetwork.findNode("Glow"), nullptr);
    EXPECT_EQ(host->lightNetwork(destination), &destinationNetwork) << "keeps its own editor";
    PreviewLight* afterCopy = preview(destination);
    EXPECT_EQ(afterCopy, destinationPreview) << "keeps its own preview pair";
    // The pointer is unchanged but the contents follow the copied setting: double-sided turns the
    // type into a point light. The position still comes from the destination's item at x = 5.
    EXPECT_EQ(afterCopy->type, kPreviewPoint);
    EXPECT_EQ(afterCopy->position[0], 5.0) << "keeps its own item";

    startRender();
    // The copied quality 7 gives 7 x 7 = 49 samples; the destination's own default would give 16.
    EXPECT_EQ(destination.maxIlluminations, 49);
    std::vector<IlluminationSample> samples = evaluate(destination, {5.0, 0.0, 4.0});
    ASSERT_EQ(samples.size(), 49u);
    // Green 0.5 can only come from Glow's colour {1, 0.5, 0} through the copied connection, since
    // an unconnected Color gives 1.
    EXPECT_DOUBLE_EQ(samples[0].color[1], 0.5);
    host->endRender();
}

TEST_F(NodalLightTest, DestroyOfNoneDoesNothing)
{
    // Activation supplies the handler's function table without creating a light, so destroy can be
    // called with null. Returning normally is the whole test.
    auto activation = host->activateLightHandler("OrvNodalAreaLight");
    ASSERT_EQ(activation->result, kActivationOk);
    activation->instance.destroy(nullptr);
}

TEST_F(NodalLightTest, TheRenderLifeReachesTheNetwork)
{
    sim::LightInstance& light = nodalLight();
    host->beginRender(2);
    host->startFrame(3, 0.1);
    host->endRender();
    // The root logs the calls in the order they arrive. modeOrFrame holds the render mode 2 for
    // Init and the frame number 3 for NewTime.
    const auto& calls = network(light).root().renderCalls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, sim::NodeRenderCall::Kind::Init);
    EXPECT_EQ(calls[0].modeOrFrame, 2);
    EXPECT_EQ(calls[1].kind, sim::NodeRenderCall::Kind::NewTime);
    EXPECT_EQ(calls[1].modeOrFrame, 3);
    EXPECT_DOUBLE_EQ(calls[1].time, 0.1);
    EXPECT_EQ(calls[2].kind, sim::NodeRenderCall::Kind::Cleanup);
}

TEST_F(NodalLightTest, NetworkChangesReachTheHostOnceThePanelHasItsServices)
{
    sim::LightInstance& light = nodalLight();
    network(light).addNode("ConstantScalar");
    EXPECT_TRUE(host->instanceUpdates().calls().empty()) << "no update service acquired yet";

    EXPECT_EQ(host->activateLightInterface("OrvNodalAreaLight", light.instance).result, kActivationOk);
    network(light).addNode("ConstantScalar");
    auto calls = host->instanceUpdates().calls();
    // Exactly one call is expected: the node added before the interface was activated is not
    // reported afterwards.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].className, "LightHandler");
    EXPECT_EQ(calls[0].instance, light.instance);
}

TEST_F(NodalLightTest, BoundingBoxLaysEachAxisLengthAlongItsWorldAxis)
{
    sim::LightInstance& light = nodalLight();
    light.item->position.value = {1.0, 2.0, 3.0};
    light.item->scale.value = {2.0, 4.0, 1.0};
    // Each range is the position plus or minus half the scale: x is 1 ± 1, y is 2 ± 2 and z is 3 ±
    // 0.5.
    const double expected[3][2] = {{0.0, 2.0}, {0.0, 4.0}, {2.5, 3.5}}; // per axis min, max
    // Both bank angles expect the same box, as the lengths do not turn with the light. A box that
    // followed the 90 degree bank would span -1 to 3 in x and 1 to 3 in y.
    for (double bank : {0.0, 90.0}) {
        SCOPED_TRACE(bank);
        light.item->rotation.value = {0.0, 0.0, bank};
        double box[3][2] = {};
        ASSERT_TRUE(network(light).queryBounds(box));
        for (int axis = 0; axis < 3; ++axis)
            for (int end = 0; end < 2; ++end)
                EXPECT_NEAR(box[axis][end], expected[axis][end], 1e-12) << axis << ", " << end;
    }
}

TEST_F(NodalLightTest, PreviewDescribesTheLightAtTheItem)
{
    sim::LightInstance& light = nodalLight();
    light.item->position.value = {1.0, 2.0, 3.0};
    // Three unequal scales, none of them 1, make the unit-length check below prove that the axes
    // are normalised.
    light.item->scale.value = {2.0, 3.0, 0.5};
    light.item->rotation.value = {30.0, 10.0, 0.0};
    light.item->light.range.value = 7.5;
    light.item->light.falloff = kFalloffInverseDistance;
    // The second pass shows that a repeated call fills in the same values, with nothing
    // accumulating from the first.
    for (int call = 0; call < 2; ++call) {
        PreviewLight* record = preview(light);
        EXPECT_EQ(record[0].type, kPreviewSpot);
        EXPECT_DOUBLE_EQ(record[0].position[0], 1.0);
        EXPECT_DOUBLE_EQ(record[0].position[2], 3.0);
        for (const double* axis : {record[0].right, record[0].up, record[0].forward})
            EXPECT_NEAR(length3(axis), 1.0, 1e-12);
        EXPECT_EQ(record[0].color[0] + record[0].color[1] + record[0].color[2], 3.0);
        EXPECT_EQ(record[0].intensity, 1.0);
        EXPECT_EQ(record[0].range, 7.5);
        EXPECT_EQ(record[0].falloff, kFalloffInverseDistance);
        EXPECT_DOUBLE_EQ(record[0].coneAngle, kPi / 2);
        EXPECT_DOUBLE_EQ(record[0].coneEdge, kPi / 4);
        EXPECT_EQ(record[1].type, kPreviewEnd);
    }

    // Double-sided lights preview as a point, because a spot's cone covers only the front.
    sim::LightInstance& twoSided = nodalLight(shortSettings({{"BACK", 1}}), "Two Sided");
    EXPECT_EQ(preview(twoSided)[0].type, kPreviewPoint);
}

TEST_F(NodalLightTest, AxesWithoutLengthStayFiniteEverywhere)
{
    sim::LightInstance& light = nodalLight();
    // Zero scale leaves the axes with no length, and dividing by that length would give NaN. The
    // preview is expected to fall back to the unit world axes.
    light.item->scale.value = {0.0, 0.0, 0.0};
    PreviewLight* record = preview(light);
    // The axes are copied into vectors because comparing the raw arrays would compare addresses.
    EXPECT_EQ(std::vector<double>(record[0].right, record[0].right + 3), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(std::vector<double>(record[0].up, record[0].up + 3), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(std::vector<double>(record[0].forward, record[0].forward + 3), (std::vector<double>{0, 0, 1}));

    // No forward axis: every sample gives no light, and nothing that is not a number leaves.
    startRender();
    // This spot would be in front of an unscaled light, so the missing light comes from the zero
    // forward axis alone. The 16 samples are still counted, each with colour 0 and attenuation 1.
    std::vector<IlluminationSample> samples = evaluate(light, {0.0, 0.0, 2.0});
    ASSERT_EQ(samples.size(), 16u);
    for (const IlluminationSample& s : samples) {
        EXPECT_EQ(s.color[0] + s.color[1] + s.color[2], 0.0);
        EXPECT_EQ(s.attenuation[0], 1.0);
    }
    host->endRender();
}

} // namespace
