// The example scenes light what they promise: each loaded as layout-sim loads it, its light
// evaluated for spots around it.
#include <algorithm>
#include <cmath>

#include "render/renderer.h"
#include "support/estimate.h"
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

// The example room (its sky made by make-sky, with a sun), its window copied once for each way
// of sampling compared, lit at the floor: each estimate the light of one evaluate (the host's sum
// of brightness x intensity x (1 - attenuation) x the floor's cosine) over many seeds.
class PortalRoomTest : public ExamplesTest {
protected:
    struct Copy {
        std::string name;
        int16_t sampling;
        int16_t quality;
        int16_t automatic;
        int32_t falloff;
    };
    using Estimate = testing_support::Estimate;

    void SetUp() override
    {
        ExamplesTest::SetUp();
#if !defined(ORVS_SIM_READS_IMAGE_FILES)
        GTEST_SKIP() << "this build reads no image files";
#endif
    }

    // The room, with the copies of its window, rendering.
    void loadRoom(const std::vector<Copy>& copies)
    {
        host->loadScene(std::string(ORVS_SOURCE_DIR) + "/examples/portal-sky.json");
        const sim::Item& window = *host->scene().items.find("Window");
        for (const Copy& copy : copies) {
            sim::Item& item = host->scene().items.add(copy.name, kItemLight);
            item.position = window.position;
            item.rotation = window.rotation;
            item.scale = window.scale;
            item.light = window.light;
            item.light.falloff = copy.falloff;
            item.light.range.value = 6.0; // the room's depth, for the linear falloff
            setValue(item, "SMPL", copy.sampling);
            setValue(item, "QLTY", copy.quality);
            setValue(item, "AUTO", copy.automatic);
        }
        host->addItemGroups();
        host->createLightInstances();
        startRender(kLightAccessHaveSurface);
    }

    Estimate estimate(const std::string& light, sim::Vec3 spot, int seeds)
    {
        const sim::LightInstance& instance = *host->lightInstance(light);
        const int32_t falloff = instance.item->light.falloff;
        const double range = instance.item->light.range.value;
        std::vector<double> values;
        for (int seed = 1; seed <= seeds; ++seed) {
            sim::seedRandomStream(uint64_t(seed));
            double sum = 0.0;
            for (const IlluminationSample& s : evaluate(instance, spot, {0, 1, 0})) {
                const double brightness = 0.2126 * s.color[0] + 0.7152 * s.color[1] + 0.0722 * s.color[2];
                sum += brightness * s.intensity * std::max(0.0, 1.0 - s.attenuation[1]) * std::max(0.0, -s.direction[1]) *
                       sim::falloffFactor(falloff, range, s.distance);
            }
            values.push_back(sum);
        }
        return testing_support::estimateOf(values);
    }

    // The floor's spots, half a unit apart over all of it.
    static std::vector<sim::Vec3> floorSpots()
    {
        std::vector<sim::Vec3> spots;
        for (double z = -3.75; z < 2.0; z += 0.5)
            for (double x = -2.75; x < 3.0; x += 0.5) spots.push_back({x, 0.0, z});
        return spots;
    }

private:
    static void setValue(sim::Item& item, const std::string& id, int16_t value)
    {
        for (sim::Block& block : item.light.settings.blocks)
            if (block.id == id) {
                block.values = {value};
                return;
            }
        item.light.settings.blocks.push_back(sim::Block::leafBlock(id, {value}));
    }
};

constexpr int16_t kByArea = 0, kBySolidAngle = 1, kSkyGuided = 2;

// At quality 4 (the room's own), 1024 seeds a spot, over the whole floor: the same light on
// average as Solid Angle (within 4 standard errors) at every spot, and less noise: at least 8 x at
// the brightest spot (in the sun's patch; measured 9.8 x), at least 2 x at the median lit spot
// (measured 3.3 x) and at least 1.5 x at every spot (measured 1.51 x at the worst) but those of the
// rows by the walls. There the window covers 0.01-0.05 sr of the spot's sky, and Solid Angle
// draws it by solid angle, not by the plain grid: Sky-Guided is at least 0.7 x as good in the row a
// quarter unit from the window's wall (measured 0.83 x, its table coarse beside a light seen that
// close to its plane) and at least as good by the back wall (measured 1.29 x). So many seeds,
// because the sun's rare samples give Solid Angle's estimates a heavy tail: from 64 seeds their
// deviation, and so the means' test, is unsure. The ratio of two deviations from 1024 seeds is
// good to about 5 % (more where the tail is heavy).
TEST_F(PortalRoomTest, SkyGuidedSamplingIsLessNoisyThanSolidAngleAllOverTheFloor)
{
    loadRoom({{"Solid", kBySolidAngle, 4, 1, kFalloffNone}, {"Guided", kSkyGuided, 4, 1, kFalloffNone}});
    struct Spot {
        sim::Vec3 place;
        double light, gain;
    };
    std::vector<Spot> lit;
    for (const sim::Vec3& spot : floorSpots()) {
        const Estimate solid = estimate("Solid", spot, 1024), guided = estimate("Guided", spot, 1024);
        EXPECT_NEAR(guided.mean, solid.mean, 4.0 * std::hypot(guided.error, solid.error))
            << spot[0] << ", " << spot[2];
        ASSERT_GT(solid.mean, 0.0) << "the window lights all of the floor";
        lit.push_back({spot, solid.mean, solid.deviation / guided.deviation});
        const double demand = spot[2] > 1.5 ? 0.7 : spot[2] < -3.5 ? 1.0 : 1.5;
        EXPECT_GE(lit.back().gain, demand) << spot[0] << ", " << spot[2];
    }
    std::sort(lit.begin(), lit.end(), [](const Spot& p, const Spot& q) { return p.light < q.light; });
    EXPECT_GE(lit.back().gain, 8.0) << "the brightest spot";
    EXPECT_GE(lit[lit.size() / 2].gain, 2.0) << "the median spot";
    host->endRender();
    EXPECT_EQ(takeViolations(), std::vector<std::string>{});
}

// In the sun's patch and in the shade, Sky-Guided's mean is a brute-force reference's: Area at
// quality 256 (65536 samples an evaluate), within 4 standard errors of the two.
TEST_F(PortalRoomTest, SkyGuidedSamplingMatchesABruteForceReference)
{
    loadRoom({{"Guided", kSkyGuided, 4, 1, kFalloffNone}, {"Reference", kByArea, 256, 1, kFalloffNone}});
    for (const sim::Vec3& spot : {sim::Vec3{-0.75, 0.0, 0.25}, sim::Vec3{1.25, 0.0, -1.25}}) {
        const Estimate guided = estimate("Guided", spot, 256), reference = estimate("Reference", spot, 8);
        EXPECT_NEAR(guided.mean, reference.mean, 4.0 * std::hypot(guided.error, reference.error))
            << spot[0] << ", " << spot[2];
        EXPECT_LT(reference.error, 0.01 * reference.mean) << "a reference that can tell";
    }
    host->endRender();
}

// Without automatic intensity the light item's falloff shapes the light: Sky-Guided samples
// through its table under the inverse falloffs, and is never noisier than Area over the whole floor
// there (quality 4, 64 seeds a spot; the host multiplies each sample by the falloff, as here).
// Measured: through the table 1.4 x to 26 x less noise than Area under inverse distance, 3.8 x to
// 33 x under inverse square. Under no falloff and the linear one the table does not follow the
// light's d^2 and half the samples are drawn by area (the mean square at most twice Area's):
// measured within 1.15 x Area's deviation everywhere without falloff, up to 2.2 x under the linear
// one by the back wall, where the falloff all but ends across the window (held to 2.5 x).
TEST_F(PortalRoomTest, WithoutAutomaticIntensitySkyGuidedStaysWithinItsBoundOfArea)
{
    const int32_t falloffs[] = {kFalloffNone, kFalloffLinear, kFalloffInverseDistance, kFalloffInverseSquare};
    std::vector<Copy> copies;
    for (int32_t falloff : falloffs) {
        copies.push_back({"Area " + std::to_string(falloff), kByArea, 4, 0, falloff});
        copies.push_back({"Guided " + std::to_string(falloff), kSkyGuided, 4, 0, falloff});
    }
    loadRoom(copies);
    for (int32_t falloff : falloffs)
        for (const sim::Vec3& spot : floorSpots()) {
            const Estimate area = estimate("Area " + std::to_string(falloff), spot, 64);
            const Estimate guided = estimate("Guided " + std::to_string(falloff), spot, 64);
            EXPECT_NEAR(guided.mean, area.mean, 4.0 * std::hypot(guided.error, area.error));
            const double demand = falloff == kFalloffLinear ? 2.5 : 1.15;
            EXPECT_LE(guided.deviation, demand * area.deviation)
                << "falloff " << falloff << " at " << spot[0] << ", " << spot[2];
        }
    host->endRender();
}

} // namespace
