// The Exit Portal's "Sky-Guided" sampling on skies as real ones are: a sun of one to a few pixels
// at 10^4 to 10^5 times the rest of the sky. Its mean is the light's exact value, its samples
// stay within the weight bound, and portals that see the sky alike share one table.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "portal/sky_guided.h"
#include "rectangle_irradiance.h"
#include "render/renderer.h"
#include "services/nodes/node_utility.h"
#include "support/light_fixture.h"

namespace {

using fixture::LightTest;
using fixture::shortSettings;

constexpr double kPi = 3.14159265358979323846;
constexpr double kReference = 0.57735; // the automatic intensity's reference distance

double luminance(const double c[3]) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// A grey sky of `width` x `height` with a square sun of `sunPixels` on a side, its top left pixel
// at (x, y), `strength` times as bright as the rest.
struct CompactSky {
    int32_t width, height;
    int32_t x, y, sunPixels;
    double strength;
    static constexpr float kSky = 0.5f;

    std::vector<float> pixels() const
    {
        std::vector<float> values(size_t(width) * size_t(height) * 3, kSky);
        for (int32_t j = y; j < y + sunPixels; ++j)
            for (int32_t i = x; i < x + sunPixels; ++i)
                for (int c = 0; c < 3; ++c) values[(size_t(j) * size_t(width) + size_t(i)) * 3 + c] = float(kSky * strength);
        return values;
    }
    // The sun's integral of the receiver's cosine (normal n) over its solid angle: the image's
    // pixels are a grid in (u, v) of the spherical map at seam angle 0 (v = 0 straight up).
    double sunCosineIntegral(const rectangle_irradiance::Vector& n) const
    {
        return sunIntegral(n, [](const double*) { return 1.0; });
    }
    // The same with each direction d also weighted by along(d).
    template <typename Along>
    double sunIntegral(const rectangle_irradiance::Vector& n, Along&& along) const
    {
        constexpr int kSteps = 400;
        const double u0 = double(x) / width, v0 = double(y) / height;
        const double du = double(sunPixels) / width / kSteps, dv = double(sunPixels) / height / kSteps;
        double sum = 0.0;
        for (int j = 0; j < kSteps; ++j)
            for (int i = 0; i < kSteps; ++i) {
                const double u = u0 + (i + 0.5) * du, v = v0 + (j + 0.5) * dv;
                double d[3];
                sim::sphericalDirection(u, v, d);
                const double cosine = std::max(0.0, d[0] * n[0] + d[1] * n[1] + d[2] * n[2]);
                sum += cosine * along(d) * 2.0 * kPi * kPi * std::sin(kPi * v) * du * dv;
            }
        return sum;
    }
};

class SkyGuidedTest : public LightTest {
protected:
    // A 1 x 1 window at (0, 0, 2) facing -z (as the example room's), its front a spherical map of
    // the sky, with automatic intensity, by the given sampling and quality.
    // Without automatic intensity (automatic 0) the light item's falloff and range shape the light.
    sim::LightInstance& window(const std::string& name, const std::string& image, int sampling, int quality,
                               double heading = 180.0, int automatic = 1, int32_t falloff = 0, double range = 1.0)
    {
        sim::Item& item = addLight(name, "OrvExitPortalLight",
                                   shortSettings({{"QLTY", quality}, {"AUTO", automatic}, {"MODF", 1}, {"SMPL", sampling}}));
        item.light.falloff = falloff;
        item.light.range.value = range;
        item.light.settings.blocks.push_back(
            sim::Block::branchBlock("IMGF", {sim::Block::leafBlock("IREF", {image})}));
        item.position.value = {0.0, 0.0, 2.0};
        item.rotation.value = {heading, 0.0, 0.0};
        return create(name);
    }

    struct Estimate {
        double mean, error;
    };

    // The host's sum of one evaluate at the spot on a surface of normal n, over many seeds (the
    // light item's falloff applied as the host applies it).
    Estimate estimate(const sim::LightInstance& light, sim::Vec3 spot, sim::Vec3 n, int seeds)
    {
        const int32_t falloff = light.item->light.falloff;
        const double range = light.item->light.range.value;
        double sum = 0.0, squares = 0.0;
        for (int seed = 1; seed <= seeds; ++seed) {
            sim::seedRandomStream(uint64_t(seed));
            double value = 0.0;
            for (const IlluminationSample& s : evaluate(light, spot, n)) {
                const double cosine = -(s.direction[0] * n[0] + s.direction[1] * n[1] + s.direction[2] * n[2]);
                value += luminance(s.color) * s.intensity * std::max(0.0, 1.0 - s.attenuation[1]) * std::max(0.0, cosine) *
                         sim::falloffFactor(falloff, range, s.distance);
            }
            sum += value;
            squares += value * value;
        }
        const double mean = sum / seeds;
        const double variance = std::max(0.0, (squares - seeds * mean * mean) / (seeds - 1));
        return {mean, std::sqrt(variance / seeds)};
    }
};

constexpr int kBySolidAngle = 1, kSkyGuided = 2;

// Spots that see a compact sun through the window: the mean over many seeds is the exact light
// (the grey sky's closed form plus the sun's integral), within 4 standard errors and 0.5 %. Suns
// of 1 to 3 pixels at 2 x 10^4 to 10^5 x the sky, in images whose pixels are larger than the
// table's texels and smaller; the sun's pixel placed at several offsets against the texels.
TEST_F(SkyGuidedTest, ACompactSunsLightIsFoundInFull)
{
    const std::vector<CompactSky> skies = {
        {256, 128, 128, 64, 1, 1e5}, {256, 128, 129, 65, 1, 1e5}, {256, 128, 127, 63, 1, 1e5},
        {512, 256, 257, 129, 3, 2e4}, {2048, 1024, 1025, 514, 1, 1e5}, {2048, 1024, 1030, 509, 2, 5e4},
    };
    for (const CompactSky& sky : skies) {
        const std::string name = std::to_string(sky.width) + " x " + std::to_string(sky.height) + ", sun at " +
                                 std::to_string(sky.x) + ", " + std::to_string(sky.y);
        SCOPED_TRACE(name);
        host->newScene();
        host->images().add(name, sky.width, sky.height, sky.pixels());
        const sim::LightInstance& guided = window("Guided", name, kSkyGuided, 4);
        startRender(kLightAccessHaveSurface);
        const rectangle_irradiance::Rectangle light = {{0.0, 0.0, 2.0}, {-1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
        for (const sim::Vec3& spot : {sim::Vec3{0.0, 0.0, 1.0}, sim::Vec3{0.1, -0.15, 0.6}}) {
            const rectangle_irradiance::Vector p = {spot[0], spot[1], spot[2]}, n = {0.0, 0.0, 1.0};
            const double exact = kReference * kReference *
                                 (CompactSky::kSky * kPi * rectangle_irradiance::formFactor(light, p, n) +
                                  CompactSky::kSky * (sky.strength - 1.0) * sky.sunCosineIntegral(n));
            const Estimate found = estimate(guided, spot, {0.0, 0.0, 1.0}, 4000);
            EXPECT_NEAR(found.mean, exact, 4.0 * found.error + 0.005 * exact) << "at " << spot[0] << ", " << spot[1];
        }
        host->endRender();
    }
}

// The solid angle of the rectangle [x0, x1] x [y0, y1] at distance h below a spot, across its
// plane: the sum over its corners of atan(x y / (h sqrt(x^2 + y^2 + h^2))), signed.
double rectangleSolidAngle(double x0, double x1, double y0, double y1, double h)
{
    auto corner = [h](double x, double y) { return std::atan(x * y / (h * std::sqrt(x * x + y * y + h * h))); };
    return corner(x1, y1) - corner(x0, y1) - corner(x1, y0) + corner(x0, y0);
}

// Whatever the table holds, no sample weighs more than 1 / kSolidAngleShare times what sampling
// evenly by solid angle gives its point, Omega d^3 / (A h): the defensive share bounds every
// weight, here with the sun in view, beside it and far off the window, facing and tilted.
TEST_F(SkyGuidedTest, NoSampleWeighsMoreThanSolidAnglesWeightOverItsShare)
{
    const CompactSky sky = {256, 128, 128, 64, 1, 1e5};
    host->images().add("Sun", sky.width, sky.height, sky.pixels());
    const sim::LightInstance& guided = window("Guided", "Sun", kSkyGuided, 4);
    startRender(kLightAccessHaveSurface);
    const double area = 1.0, grid = 16.0;
    int samples = 0;
    for (const sim::Vec3& spot : {sim::Vec3{0.0, 0.0, 1.0}, sim::Vec3{0.4, 0.3, 1.7}, sim::Vec3{-2.0, 1.0, 0.5}})
        for (const sim::Vec3& normal : {sim::Vec3{0.0, 0.0, 1.0}, sim::Vec3{0.6, 0.0, 0.8}})
            for (int seed = 1; seed <= 200; ++seed) {
                sim::seedRandomStream(uint64_t(seed));
                const double h = 2.0 - spot[2];
                // The window [-0.5, 0.5]^2 about (0, 0, 2), seen from the spot.
                const double omega = rectangleSolidAngle(-0.5 - spot[0], 0.5 - spot[0], -0.5 - spot[1], 0.5 - spot[1], h);
                for (const IlluminationSample& s : evaluate(guided, spot, normal)) {
                    const double d = s.distance;
                    const double weight = s.intensity / ((area / grid) * (kReference / d) * (kReference / d));
                    const double solid = omega * d * d * d / (area * h);
                    ASSERT_LE(weight, solid / kSolidAngleShare * (1.0 + 1e-9)) << spot[0] << ", " << spot[2];
                    ++samples;
                }
            }
    EXPECT_EQ(samples, 3 * 2 * 200 * 16);
    host->endRender();
}

// Under no falloff and the linear one (no automatic intensity) the table does not follow the
// light's d^2, and a quarter of the samples are drawn by area: the mean is the exact light (the
// grey sky's integral over the window plus the sun's), and no sample weighs more than
// 1 / kAreaShare times Area's even weight of 1.
TEST_F(SkyGuidedTest, UnderNoFalloffAndTheLinearOneTheMeanIsExactAndNoWeightPassesAreasOverItsShare)
{
    struct Case {
        int32_t falloff;
        double range;
    };
    const CompactSky sky = {256, 128, 129, 65, 1, 1e5};
    host->images().add("Sun", sky.width, sky.height, sky.pixels());
    for (const Case& c : {Case{kFalloffNone, 1.0}, Case{kFalloffLinear, 2.0}}) {
        SCOPED_TRACE("falloff " + std::to_string(c.falloff));
        const std::string name = "Guided " + std::to_string(c.falloff);
        const sim::LightInstance& guided = window(name, "Sun", kSkyGuided, 4, 180.0, 0, c.falloff, c.range);
        startRender(kLightAccessHaveSurface);
        const auto f = [&](double d) { return sim::falloffFactor(c.falloff, c.range, d); };
        for (const sim::Vec3& spot : {sim::Vec3{0.0, 0.0, 1.0}, sim::Vec3{0.1, -0.15, 0.6}}) {
            const double h = 2.0 - spot[2];
            // The grey sky: (1 / A) times the integral over the window of L cos^2 f(d) (both
            // cosines h / d), by the midpoint rule.
            constexpr int kSteps = 200;
            double grey = 0.0;
            for (int j = 0; j < kSteps; ++j)
                for (int i = 0; i < kSteps; ++i) {
                    const double x = -0.5 + (i + 0.5) / kSteps - spot[0], y = -0.5 + (j + 0.5) / kSteps - spot[1];
                    const double d = std::sqrt(x * x + y * y + h * h);
                    grey += (h / d) * (h / d) * f(d) / (double(kSteps) * kSteps);
                }
            // The sun: over its solid angle, L cos f(d) d^2 (d = h / w.z).
            const double sun = sky.sunIntegral({0.0, 0.0, 1.0}, [&](const double* w) {
                const double d = h / w[2];
                return f(d) * d * d;
            });
            const double exact = CompactSky::kSky * grey + CompactSky::kSky * (sky.strength - 1.0) * sun;
            const Estimate found = estimate(guided, spot, {0.0, 0.0, 1.0}, 4000);
            EXPECT_NEAR(found.mean, exact, 4.0 * found.error + 0.005 * exact) << "at " << spot[0] << ", " << spot[2];
            for (int seed = 1; seed <= 200; ++seed) {
                sim::seedRandomStream(uint64_t(seed));
                for (const IlluminationSample& s : evaluate(guided, spot, {0.0, 0.0, 1.0}))
                    ASSERT_LE(s.intensity * 16.0, (1.0 + 1e-9) / kAreaShare) << spot[0] << ", " << spot[2];
            }
        }
        host->endRender();
    }
}

} // namespace
