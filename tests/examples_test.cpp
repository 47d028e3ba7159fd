// The example scenes light what they promise: each loaded as layout-sim loads it, its light
// evaluated for spots around it.
#include <cmath>

#include "support/light_fixture.h"

namespace {

using fixture::LightTest;

class ExamplesTest : public LightTest {
protected:
    sim::LightInstance& load(const std::string& scene, const std::string& light)
    {
        host->loadScene(std::string(ORVS_SOURCE_DIR) + "/examples/" + scene);
        host->createLightInstances();
        sim::LightInstance* instance = host->lightInstance(light);
        if (instance == nullptr) throw std::runtime_error("no light " + light);
        return *instance;
    }
};

TEST_F(ExamplesTest, UnconnectedNetworkSharesTheLightOverSixteenSamples)
{
    sim::LightInstance& light = load("nodal-plain.json", "Area");
    startRender();
    std::vector<IlluminationSample> samples = evaluate(light, {0.0, 0.0, 0.0}, {0, 1, 0});
    ASSERT_EQ(samples.size(), 16u);
    double total = 0.0;
    for (const IlluminationSample& s : samples) total += s.intensity;
    EXPECT_DOUBLE_EQ(total, 1.0);
    host->endRender();
}

TEST_F(ExamplesTest, LightSideColoursTheTwoSides)
{
    sim::LightInstance& light = load("nodal-light-side.json", "Area");
    startRender();
    // The light faces down: below it is its front, above it its back.
    for (const IlluminationSample& s : evaluate(light, {0.0, 0.0, 0.0}, {0, 1, 0}))
        EXPECT_NEAR(s.color[2], 0.2, 1e-12) << "front colour";
    for (const IlluminationSample& s : evaluate(light, {0.0, 4.0, 0.0}, {0, -1, 0}))
        EXPECT_NEAR(s.color[2], 1.0, 1e-12) << "back colour";
    host->endRender();
}

TEST_F(ExamplesTest, UDrivesARampAcrossTheLight)
{
    sim::LightInstance& light = load("nodal-u-ramp.json", "Area");
    startRender();
    std::vector<IlluminationSample> samples = evaluate(light, {0.0, 0.0, 0.0}, {0, 1, 0});
    ASSERT_EQ(samples.size(), 16u);
    // Along each row u falls from +0.5 to -0.5: red gives way to blue.
    for (int row = 0; row < 4; ++row) {
        const IlluminationSample& first = samples[size_t(row * 4)];
        const IlluminationSample& last = samples[size_t(row * 4 + 3)];
        EXPECT_GT(first.color[0], last.color[0]);
        EXPECT_LT(first.color[2], last.color[2]);
    }
    host->endRender();
}

TEST_F(ExamplesTest, SkylightColoursFollowTheRayDirection)
{
    sim::LightInstance& skylight = load("portal-gradient.json", "Skylight");
    sim::LightInstance& reversed = *host->lightInstance("Skylight Reversed");
    startRender();
    // Below the skylight, looking up through it sees the sky; looking down from it the ground.
    for (const IlluminationSample& s : evaluate(skylight, {0.0, 0.0, 0.0}, {0, 1, 0}))
        EXPECT_GT(s.color[2], 0.9) << "sky blue";
    for (const IlluminationSample& s : evaluate(reversed, {0.0, 0.0, 0.0}, {0, 1, 0}))
        EXPECT_LT(s.color[2], 0.3) << "ground";
    host->endRender();
}

TEST_F(ExamplesTest, WindowBringsInTheSky)
{
#if !defined(ORVS_SIM_READS_IMAGE_FILES)
    GTEST_SKIP() << "this build reads no image files";
#endif
    sim::LightInstance& window = load("portal-sky.json", "Window");
    startRender();
    std::vector<IlluminationSample> samples = evaluate(window, {0.0, 1.0, 0.0}, {0, 0, 1});
    ASSERT_EQ(samples.size(), 16u);
    double blue = 0.0;
    for (const IlluminationSample& s : samples) blue += s.color[2];
    EXPECT_GT(blue / 16, 0.3);
    host->endRender();
}

// The example room's window with Sky-Guided sampling against Solid Angle, at quality 4 (its own)
// over 48 seeds: the same light on average (within 4 standard errors) in the sun's patch on the
// floor and in the shade, and in the sun's patch at least 5 x less noise (measured 9.8 x with 40
// seeds; the ratio of two deviations from 48 seeds is good to about 15 %), while in the shade,
// where the room's skylight comes through all of the window, at most 2 x the noise (measured
// 1.4 x).
TEST_F(ExamplesTest, SkyGuidedSamplingPutsTheSamplesOnTheSunThroughTheWindow)
{
#if !defined(ORVS_SIM_READS_IMAGE_FILES)
    GTEST_SKIP() << "this build reads no image files";
#endif
    host->loadScene(std::string(ORVS_SOURCE_DIR) + "/examples/portal-sky.json");
    sim::Item& window = *host->scene().items.find("Window");
    sim::Item& guided = host->scene().items.add("Guided", kItemLight);
    guided.position = window.position;
    guided.rotation = window.rotation;
    guided.scale = window.scale;
    guided.light = window.light;
    window.light.settings.blocks.push_back(sim::Block::leafBlock("SMPL", {int16_t(1)}));
    guided.light.settings.blocks.push_back(sim::Block::leafBlock("SMPL", {int16_t(2)}));
    host->addItemGroups();
    host->createLightInstances();
    startRender();
    struct Estimate {
        double mean, deviation, error;
    };
    auto estimate = [&](const sim::LightInstance& light, sim::Vec3 spot) {
        constexpr int kSeeds = 48;
        std::vector<double> values;
        for (int seed = 1; seed <= kSeeds; ++seed) {
            sim::seedRandomStream(uint64_t(seed));
            double sum = 0.0;
            for (const IlluminationSample& s : evaluate(light, spot, {0, 1, 0})) {
                const double brightness = 0.2126 * s.color[0] + 0.7152 * s.color[1] + 0.0722 * s.color[2];
                sum += brightness * s.intensity * std::max(0.0, 1.0 - s.attenuation[1]) * std::max(0.0, -s.direction[1]);
            }
            values.push_back(sum);
        }
        double mean = 0.0, squares = 0.0;
        for (double v : values) mean += v / kSeeds;
        for (double v : values) squares += (v - mean) * (v - mean);
        const double deviation = std::sqrt(squares / (kSeeds - 1));
        return Estimate{mean, deviation, deviation / std::sqrt(double(kSeeds))};
    };
    const sim::LightInstance& solid = *host->lightInstance("Window");
    const sim::LightInstance& sky = *host->lightInstance("Guided");
    const sim::Vec3 sunPatch{-0.5, 0.0, 1.0}, shade{0.5, 0.0, 0.0};
    const Estimate inSunBySolidAngle = estimate(solid, sunPatch), inSun = estimate(sky, sunPatch);
    const Estimate inShadeBySolidAngle = estimate(solid, shade), inShade = estimate(sky, shade);
    EXPECT_NEAR(inSun.mean, inSunBySolidAngle.mean, 4.0 * std::hypot(inSun.error, inSunBySolidAngle.error));
    EXPECT_NEAR(inShade.mean, inShadeBySolidAngle.mean, 4.0 * std::hypot(inShade.error, inShadeBySolidAngle.error));
    EXPECT_GE(inSunBySolidAngle.deviation / inSun.deviation, 5.0);
    EXPECT_LE(inShade.deviation / inShadeBySolidAngle.deviation, 2.0);
    host->endRender();
    EXPECT_EQ(takeViolations(), std::vector<std::string>{});
}

} // namespace
