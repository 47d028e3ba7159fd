// The Nodal Area Light's samples through the host: the jittered grid, the sides, the defaults,
// the inputs driven by the network and the nodal-access record it hands the network.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "layout/panel_light.h"
#include "support/light_fixture.h"

namespace {

using fixture::expectNear;
using fixture::LightTest;
using fixture::shortSettings;

sim::Vec3 samplePoint(const IlluminationSample& s, sim::Vec3 spot)
{
    return {spot[0] - s.distance * s.direction[0], spot[1] - s.distance * s.direction[1],
            spot[2] - s.distance * s.direction[2]};
}

class NodalEvaluateTest : public LightTest {};

TEST_F(NodalEvaluateTest, UnconnectedNetworkGivesWhiteSamplesSharingTheLight)
{
    sim::LightInstance& light = nodalLight();
    startRender();
    const sim::Vec3 spot = {0.0, 0.0, 50.0};
    std::vector<IlluminationSample> samples = evaluate(light, spot);
    ASSERT_EQ(lastCount(), 16);
    double total = 0.0;
    for (const IlluminationSample& s : samples) {
        EXPECT_EQ(s.color[0], 1.0);
        EXPECT_EQ(s.color[2], 1.0);
        EXPECT_EQ(s.intensity, 1.0 / 16);
        EXPECT_LT(s.attenuation[0], 1e-3) << "straight ahead, far away";
        EXPECT_EQ(s.attenuation[0], s.attenuation[2]);
        total += s.intensity;
        sim::Vec3 p = samplePoint(s, spot);
        EXPECT_LE(std::abs(p[0]), 0.5);
        EXPECT_LE(std::abs(p[1]), 0.5);
    }
    EXPECT_DOUBLE_EQ(total, 1.0);
    host->endRender();
}

TEST_F(NodalEvaluateTest, GridRunsRowByRowWithEachCellJittered)
{
    // Random numbers 0: each point is its cell's lower-left corner.
    scriptRandom({0.0f});
    sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 2}}));
    startRender();
    const sim::Vec3 spot = {0.0, 0.0, 3.0};
    std::vector<IlluminationSample> corners = evaluate(light, spot);
    ASSERT_EQ(corners.size(), 4u);
    const sim::Vec3 expected[4] = {{-0.5, -0.5, 0}, {0, -0.5, 0}, {-0.5, 0, 0}, {0, 0, 0}};
    for (int k = 0; k < 4; ++k) expectNear(samplePoint(corners[k], spot), expected[k], "corner " + std::to_string(k));
    host->endRender();

    // Distinct numbers per draw: entry 6 of a 4 x 4 grid is row 1, column 2, jittered by the
    // 13th and 14th numbers drawn (r1 along right, r2 along up).
    std::vector<float> script;
    for (int k = 0; k < 32; ++k) script.push_back(float(k) / 32.0f);
    scriptRandom(script);
    sim::LightInstance& four = nodalLight({}, "Four");
    four.item->position.value = {10.0, 0.0, 0.0};
    startRender();
    std::vector<IlluminationSample> samples = evaluate(four, {10.0, 0.0, 3.0});
    const double r1 = 12.0 / 32, r2 = 13.0 / 32;
    expectNear(samplePoint(samples[6], {10.0, 0.0, 3.0}),
               {10.0 - 0.5 + (2 + r1) / 4, -0.5 + (1 + r2) / 4, 0.0}, "entry 6");
    host->endRender();
}

TEST_F(NodalEvaluateTest, SampleCountFollowsTheFlagsAndTheQuality)
{
    struct Case {
        int quality;
        int32_t flags;
        int32_t count;
    };
    // A quality above 256 samples 256 x 256; 0 or below (which only the panel's set callback can
    // store: the panel's minimum is 1 and loading raises it) gives no samples.
    const Case cases[] = {{4, 0, 16}, {4, 1, 1},  {4, 4, 1},      {4, 5, 1},        {4, 2, 16},
                          {3, 0, 9},  {0, 0, 0},  {0, 1, 1},      {-3, 0, 0},       {256, 0, 65536},
                          {257, 0, 65536}, {1000000, 0, 65536}, {1000000, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " flags " + std::to_string(c.flags));
        host->newScene();
        scriptRandom({0.25f, 0.75f});
        sim::LightInstance& light = nodalLight();
        int32_t quality = c.quality;
        sim::openLightPanel(*host, light).callSet(0x8001, &quality);
        startRender(c.flags);
        EXPECT_EQ(light.maxIlluminations, c.count);
        std::vector<IlluminationSample> samples = evaluate(light, {0.0, 0.0, 2.0});
        EXPECT_EQ(lastCount(), c.count);
        if (c.count == 1) {
            // One sample anywhere on the whole rectangle, with the whole light.
            EXPECT_EQ(samples[0].intensity, 1.0);
            expectNear(samplePoint(samples[0], {0.0, 0.0, 2.0}), {-0.25, 0.25, 0.0}, "single sample");
        }
        host->endRender();
    }
}

// New frame, evaluate and the info node's "Quality" agree on the bounded grid.
TEST_F(NodalEvaluateTest, QualityAboveTheBoundSamplesTheBoundedGrid)
{
    sim::LightInstance& light = nodalLight();
    int32_t quality = 5000;
    sim::openLightPanel(*host, light).callSet(0x8001, &quality);
    connectInfo(light, {{"Quality", "Color"}});
    startRender();
    EXPECT_EQ(light.maxIlluminations, 65536);
    std::vector<IlluminationSample> samples = evaluate(light, {0.0, 0.0, 2.0});
    ASSERT_EQ(lastCount(), 65536);
    EXPECT_EQ(samples[0].color[0], 256.0);
    EXPECT_EQ(samples[65535].color[0], 256.0);
    EXPECT_EQ(samples[0].intensity, 1.0 / 65536);
    host->endRender();
    EXPECT_EQ(takeViolations(), std::vector<std::string>{});
}

TEST_F(NodalEvaluateTest, FrontBackAndInPlaneSpotsBySidedness)
{
    struct Case {
        const char* what;
        sim::Vec3 spot;
        int doubleSided;
        bool lit;
        double lightSide;   // Light Side drives Color
        double attenuation; // straight along the axis: 1 - |cos| = 0; in the plane 1
    };
    const Case cases[] = {
        {"front", {0, 0, 1e6}, 0, true, 1.0, 0.0},
        {"behind, single-sided", {0, 0, -1e6}, 0, false, 0.0, 1.0},
        {"behind, double-sided", {0, 0, -1e6}, 1, true, 0.0, 0.0},
        {"in the plane, single-sided", {5, 0, 0}, 0, false, 0.0, 1.0},
        {"in the plane, double-sided", {5, 0, 0}, 1, true, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->newScene();
        sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 2}, {"BACK", c.doubleSided}}));
        connectInfo(light, {{"Light Side", "Color"}});
        startRender();
        std::vector<IlluminationSample> samples = evaluate(light, c.spot);
        ASSERT_EQ(samples.size(), 4u) << "skipped samples still count";
        for (const IlluminationSample& s : samples) {
            EXPECT_EQ(s.intensity, 0.25);
            EXPECT_EQ(s.color[0], c.lightSide);
            EXPECT_NEAR(s.attenuation[1], c.attenuation, 1e-6);
            if (!c.lit) {
                EXPECT_EQ(s.attenuation[0], 1.0) << "no light from behind";
            }
        }
        host->endRender();
    }
}

TEST_F(NodalEvaluateTest, BackSamplesOfASingleSidedLightEvaluateNoInput)
{
    scriptRandom({0.5f});
    sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 1}}));
    connectInfo(light, {{"Light Side", "Color"}, {"Cosine", "Intensity"}});
    startRender();
    evaluate(light, {0.0, 0.0, 4.0}); // front: Light Side 1 published
    std::vector<IlluminationSample> behind = evaluate(light, {0.0, 0.0, -4.0});
    EXPECT_EQ(behind[0].intensity, 1.0) << "Intensity not evaluated: the default stands";
    host->endRender();
    // The thread's slot has the back sample's geometry but the last lit sample's side.
    connectInfo(light, {{"Direction", "Color"}});
    EXPECT_DOUBLE_EQ(rootColor(light, 2), 1.0) << "rest direction after cleanup";
}

// With Solid Angle sampling the samples crowd where the light is seen best from a close spot,
// U and V still say where on the rectangle each one lies, and the default intensities still add
// up to the light's whole share on average (their mean weight is 1).
TEST_F(NodalEvaluateTest, SolidAngleSamplesKeepTheirPlaceInUAndV)
{
    sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 4}, {"SMPL", 1}}));
    connectInfo(light, {{"U", "Color"}, {"V", "Attenuation"}});
    sim::LightInstance& plain = nodalLight(shortSettings({{"QLTY", 4}, {"SMPL", 1}}), "Plain");
    startRender();
    const sim::WorldFrame frame = sim::worldFrame(*light.item, 0.0);
    const sim::Vec3 spot = {frame.position[0] + 0.3 * frame.forward[0], frame.position[1] + 0.3 * frame.forward[1],
                            frame.position[2] + 0.3 * frame.forward[2]};
    std::vector<IlluminationSample> samples = evaluate(light, spot);
    ASSERT_EQ(samples.size(), 16u);
    int nearTheMiddle = 0;
    for (size_t k = 0; k < samples.size(); ++k) {
        const double u = samples[k].color[0], v = samples[k].attenuation[0];
        sim::Vec3 expected;
        for (int c = 0; c < 3; ++c) expected[c] = frame.position[c] - u * frame.right[c] + v * frame.up[c];
        expectNear(samplePoint(samples[k], spot), expected, "sample " + std::to_string(k));
        if (std::abs(u) < 0.25 && std::abs(v) < 0.25) ++nearTheMiddle;
    }
    EXPECT_GT(nearTheMiddle, 4) << "a quarter of the area in the middle, seen best from the spot";
    double mean = 0.0;
    constexpr int kSeeds = 400;
    for (int m = 0; m < kSeeds; ++m) {
        sim::seedRandomStream(uint64_t(m) + 1);
        for (const IlluminationSample& s : evaluate(plain, spot)) mean += s.intensity / kSeeds;
    }
    EXPECT_NEAR(mean, 1.0, 0.02);
    host->endRender();
}

// Solid Angle sampling draws its samples by the light item's falloff as it stands at new time:
// its range is animatable, so a range keyed to change between two frames moves the samples
// (the same random numbers each time), and so does another falloff kind in the next render.
// Under a linear falloff whose range ends halfway across the light, the samples crowd on the
// spot's side of it.
TEST_F(NodalEvaluateTest, SolidAngleSamplingFollowsTheFalloffReadAtNewTime)
{
    sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 2}, {"SMPL", 1}}));
    sim::LightProperties& properties = light.item->light;
    properties.falloff = kFalloffLinear;
    properties.range = {100.0, {{0.0, 100.0}, {1.0, 0.55}}};
    const sim::WorldFrame frame = sim::worldFrame(*light.item, 0.0);
    sim::Vec3 spot; // 0.3 in front of the light's -right edge
    for (int c = 0; c < 3; ++c)
        spot[c] = frame.position[c] - 0.5 * frame.right[c] + 0.3 * frame.forward[c];
    auto meanAlongRight = [&](double time) {
        host->beginRender();
        host->startFrame(int32_t(time * 30.0), time, kLightAccessHaveSurface);
        scriptRandom({0.5f});
        double mean = 0.0;
        for (const IlluminationSample& sample : evaluate(light, spot)) {
            const sim::Vec3 point = samplePoint(sample, spot);
            double along = 0.0;
            for (int c = 0; c < 3; ++c) along += (point[c] - frame.position[c]) * frame.right[c];
            mean += along / 4.0;
        }
        host->endRender();
        return mean;
    };
    const double farRange = meanAlongRight(0.0), shortRange = meanAlongRight(1.0);
    EXPECT_LT(shortRange, farRange - 0.05) << "the short range draws the samples toward the spot";
    EXPECT_DOUBLE_EQ(meanAlongRight(0.0), farRange) << "the same time, the same samples";
    properties.falloff = kFalloffInverseSquare;
    EXPECT_NE(meanAlongRight(0.0), farRange) << "another falloff kind, another fit";
    EXPECT_TRUE(takeViolations().empty());
}

TEST_F(NodalEvaluateTest, SpotOnASamplePointGivesAFiniteSampleOfNoLight)
{
    scriptRandom({0.5f});
    sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 1}}));
    startRender();
    IlluminationSample s = evaluate(light, {0.0, 0.0, 0.0}).at(0);
    EXPECT_EQ(s.distance, 0.0);
    EXPECT_EQ(s.color[0], 0.0);
    EXPECT_EQ(s.attenuation[0], 1.0);
    host->endRender(); // the host checked that every value is finite
}

TEST_F(NodalEvaluateTest, MovingAndScaledLightsPlaceTheirSamplesAtTheTimeFraction)
{
    host->scene().render.motionBlur = true;
    const double shutter = host->scene().shutterDuration();
    ASSERT_GT(shutter, 0.0);
    scriptRandom({0.5f});
    sim::LightInstance& moving = nodalLight(shortSettings({{"QLTY", 1}}));
    moving.item->position.setKey(0.0, {0.0, 0.0, 0.0});
    moving.item->position.setKey(shutter, {10.0, 0.0, 0.0});
    sim::LightInstance& still = nodalLight(shortSettings({{"QLTY", 1}}), "Still");
    still.item->position.value = {0.0, 3.0, 0.0};
    startRender();
    for (double t : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(t);
        const sim::Vec3 spot = {0.0, 0.0, 5.0};
        expectNear(samplePoint(evaluate(moving, spot, {0, 0, -1}, t).at(0), spot), {10.0 * t, 0.0, 0.0}, "moving");
        expectNear(samplePoint(evaluate(still, spot, {0, 0, -1}, t).at(0), spot), {0.0, 3.0, 0.0}, "still");
    }
    host->endRender();

    // A right axis twice as long spreads the samples twice as wide.
    scriptRandom({0.0f});
    sim::LightInstance& wide = nodalLight(shortSettings({{"QLTY", 2}}), "Wide");
    wide.item->scale.value = {2.0, 1.0, 1.0};
    startRender();
    std::vector<IlluminationSample> samples = evaluate(wide, {0.0, 0.0, 5.0});
    expectNear(samplePoint(samples[0], {0.0, 0.0, 5.0}), {-1.0, -0.5, 0.0}, "wide corner 0");
    expectNear(samplePoint(samples[1], {0.0, 0.0, 5.0}), {0.0, -0.5, 0.0}, "wide corner 1");
    host->endRender();
}

// The panel sets no upper bound on the quality; new frame announces at most 256 x 256 samples.
TEST_F(NodalEvaluateTest, NewFrameCountIsBoundedAt256By256)
{
    sim::LightInstance& nodal = nodalLight();
    sim::LightInstance& portal = portalLight();
    for (sim::LightInstance* light : {&nodal, &portal}) {
        sim::Panel& panel = sim::openLightPanel(*host, *light);
        for (auto [quality, count] : {std::pair{32767, 65536}, std::pair{40000, 65536},
                                      std::pair{2000000000, 65536}, std::pair{257, 65536},
                                      std::pair{256, 65536}, std::pair{255, 255 * 255},
                                      std::pair{5, 25}}) {
            SCOPED_TRACE(quality);
            panel.callSet(0x8001, &quality);
            const FrameInfo frame = {0, 0.0, 0.0, 30.0, 0};
            LightAccess access{};
            access.lightID = light->item->handle();
            access.toWorld[0][0] = access.toWorld[1][1] = access.toWorld[2][2] = 1.0;
            access.toLight[0][0] = access.toLight[1][1] = access.toLight[2][2] = 1.0;
            access.randomFloat = sim::randomFunction();
            access.surfaceNormal[1] = 1.0;
            uint32_t maxIlluminations = 0;
            light->handler->record.newFrame(light->instance, &frame, &maxIlluminations, &access);
            EXPECT_EQ(maxIlluminations, uint32_t(count));
        }
    }
}

// A quality raised through the panel during a render does not reach the array the host sized at
// new frame: evaluate keeps to the announced grid until the next new frame. One lowered takes
// its own smaller grid at once, each sample its share of it.
TEST_F(NodalEvaluateTest, QualityRaisedDuringARenderKeepsToTheAnnouncedGrid)
{
    sim::LightInstance& nodal = nodalLight();
    sim::LightInstance& portal = portalLight();
    startRender();
    for (sim::LightInstance* light : {&nodal, &portal}) {
        int32_t quality = 9;
        sim::openLightPanel(*host, *light).callSet(0x8001, &quality);
        evaluate(*light, {0.0, 0.0, 3.0});
        EXPECT_EQ(lastCount(), 16) << light->item->name;
        quality = 3;
        sim::openLightPanel(*host, *light).callSet(0x8001, &quality);
        const std::vector<IlluminationSample> lowered = evaluate(*light, {0.0, 0.0, 3.0});
        ASSERT_EQ(lastCount(), 9) << light->item->name;
        for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(lowered[size_t(k)].intensity, 1.0 / 9.0) << k;
        quality = 9;
        sim::openLightPanel(*host, *light).callSet(0x8001, &quality);
    }
    host->startFrame(1);
    for (sim::LightInstance* light : {&nodal, &portal}) {
        evaluate(*light, {0.0, 0.0, 3.0});
        EXPECT_EQ(lastCount(), 81) << light->item->name;
    }
    host->endRender();
}

// --- the nodal-access record the light hands its network

// The light-access record each render thread's evaluate was handed, kept by a wrapper around the
// module's evaluate (by thread index; each thread writes only its own entry).
constexpr int kRecordThreads = 3;
std::array<LightAccess, kRecordThreads> handedLightAccess{};
decltype(LightHandlerRecord::evaluate) moduleEvaluate = nullptr;

int32_t keepLightAccess(void* instance, const double spot[3], double fraction,
                        IlluminationSample* samples, const LightAccess* access)
{
    const int32_t index = sim::renderThreadIndex();
    if (index >= 0 && index < kRecordThreads)
        std::memcpy(&handedLightAccess[size_t(index)], access, sizeof(LightAccess));
    return moduleEvaluate(instance, spot, fraction, samples, access);
}

// "bytes 352..359, 528..535": where two records differ.
std::string differingBytes(const NodalAccess& a, const NodalAccess& b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(&a);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    std::string ranges;
    for (size_t i = 0; i < sizeof(NodalAccess); ++i) {
        if (x[i] == y[i]) continue;
        size_t end = i;
        while (end + 1 < sizeof(NodalAccess) && x[end + 1] != y[end + 1]) ++end;
        ranges += (ranges.empty() ? "bytes " : ", ") + std::to_string(i) + ".." + std::to_string(end);
        i = end;
    }
    return ranges;
}

void copy3(const double* from, double* to) { std::memcpy(to, from, 3 * sizeof(double)); }

// What a Nodal Area Light's input evaluations receive, for one lit sample on each of three render
// threads: the spot and its normal, the sample's ray, the light-access record's ray cast and
// random numbers, the light item, the thread, the shadow-ray flag and an incoming index of 1.
// Every other byte is 0, the 9.6 tail (bytes 600 to 640) included.
TEST_F(NodalEvaluateTest, NetworkGetsTheSpotTheSampleRayAndTheRenderThread)
{
    static_assert(sizeof(NodalAccess) == 640 && kNodalAccess95Size == 600);
    scriptRandom({0.25f, 0.75f});
    sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 1}}));
    light.item->position.value = {1.0, -2.0, 0.5};
    startRender();
    moduleEvaluate = light.handler->record.evaluate;
    light.handler->record.evaluate = &keepLightAccess;
    host->nodeServices().recordNodalAccess(true);

    // Each thread its own spot in front of the light, each with a tilted unit normal.
    const sim::Vec3 spots[kRecordThreads] = {{0.5, 0.0, 4.0}, {2.0, -3.0, 6.0}, {-1.0, 1.0, 2.5}};
    const sim::Vec3 normals[kRecordThreads] = {{0.0, 0.6, -0.8}, {0.8, 0.0, -0.6}, {-0.48, 0.6, -0.64}};
    std::array<std::vector<IlluminationSample>, kRecordThreads> samples;
    sim::runOnRenderThreads(kRecordThreads, [&](int32_t index) {
        host->evaluate(light, {spots[index], normals[index], 0.0}, samples[size_t(index)]);
    });
    host->nodeServices().recordNodalAccess(false);
    light.handler->record.evaluate = moduleEvaluate;
    host->endRender();

    for (int t = 0; t < kRecordThreads; ++t) {
        SCOPED_TRACE("render thread " + std::to_string(t));
        NodalAccess got;
        ASSERT_TRUE(host->nodeServices().recordedNodalAccess(t, got)) << "no input was evaluated";
        ASSERT_EQ(samples[size_t(t)].size(), 1u);
        const IlluminationSample& sample = samples[size_t(t)][0];
        const LightAccess& handed = handedLightAccess[size_t(t)];
        const sim::Vec3 spot = spots[t];
        const sim::Vec3 point = samplePoint(sample, spot);
        const double* normal = handed.surfaceNormal;
        const double cosine = sample.direction[0] * normal[0] + sample.direction[1] * normal[1] +
                              sample.direction[2] * normal[2];

        // The geometry, to rounding: the light computes it its own way.
        expectNear({got.raySource[0], got.raySource[1], got.raySource[2]}, point, "raySource");
        expectNear({got.rayDir[0], got.rayDir[1], got.rayDir[2]},
                   {sample.direction[0], sample.direction[1], sample.direction[2]}, "rayDir");
        EXPECT_NEAR(got.rayLength, sample.distance, 1e-12);
        EXPECT_NEAR(got.cosine, cosine, 1e-12);
        EXPECT_GT(sample.distance, 0.5) << "the sample is a real ray";

        // Everything, byte for byte, with those four taken as the light wrote them.
        NodalAccess expected;
        std::memset(&expected, 0, sizeof expected);
        for (int c = 0; c < 3; ++c) expected.wPos[c] = spot[c];
        copy3(normal, expected.gNorm);
        copy3(normal, expected.wNorm);
        copy3(normal, expected.wNorm0);
        copy3(got.raySource, expected.raySource);
        expected.rayLength = got.rayLength;
        expected.cosine = got.cosine;
        copy3(got.rayDir, expected.rayDir);
        expected.rayCast = handed.rayCast;
        expected.sourceID = light.item->handle();
        expected.incomingEta = 1.0;
        expected.ResourceContextIndex = t;
        expected.flags = kRayShadow;
        expected.randomData = handed.randomData;
        expected.randomFloat = handed.randomFloat;
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
            << "the record differs in " << differingBytes(got, expected);

        // What the host handed over is what it says it is, and nothing a null could pass for.
        EXPECT_EQ(handed.lightID, light.item->handle());
        EXPECT_NE(handed.rayCast, nullptr);
        EXPECT_NE(handed.randomData, nullptr);
        EXPECT_NE(handed.randomFloat, nullptr);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(normal[c], normals[t][c]);
    }
}

} // namespace
