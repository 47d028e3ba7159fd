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

} // namespace
