// The rectified table of a portal side's light: its solid angles, its windows' masses and the
// samples it draws, whose density must be the one it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "sampling/rectified_table.h"
#include "sampling/solid_angle.h"
#include "rectangle_irradiance.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 2.0 * kHalfPi;

// The window through which a spot at `spot` (portal frame; z the distance in front of the
// plane, negative on the inner side) sees the portal [-w/2, w/2] x [-h/2, h/2] at z = 0.
RectifiedTangents windowFrom(double sx, double sy, double distance, double width, double height)
{
    return {(-width / 2 - sx) / distance, (width / 2 - sx) / distance, (-height / 2 - sy) / distance,
            (height / 2 - sy) / distance};
}

// The window's edges as angles.
RectifiedWindow anglesOf(const RectifiedTangents& t)
{
    return {std::atan(t.x0), std::atan(t.x1), std::atan(t.y0), std::atan(t.y1)};
}

// A sky with a sun: a faint even glow and a bright spot about 0.1 rad wide.
double sunny(const RectifiedDirection& d)
{
    const double dx = d.x - 0.3, dy = d.y - 0.2;
    return 0.05 + 200.0 * std::exp(-(dx * dx + dy * dy) / (2.0 * 0.05 * 0.05));
}

TEST(RectifiedTableTest, TheTexelsSolidAnglesCoverTheHalfSphere)
{
    constexpr int n = 512;
    const double cell = (kPi / n) * (kPi / n);
    double total = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            total += rectifiedSolidAngle(-kHalfPi + (i + 0.5) * kPi / n, -kHalfPi + (j + 0.5) * kPi / n) * cell;
    EXPECT_NEAR(total, 2.0 * kPi, 2.0 * kPi * 1e-3); // the midpoint rule's error near the edges
    const RectifiedDirection d = rectifiedDirection(0.4, -0.7);
    EXPECT_NEAR(std::atan(d.x / d.z), 0.4, 1e-12);
    EXPECT_NEAR(std::atan(d.y / d.z), -0.7, 1e-12);
}

// Under an even sky of brightness 1, a window's mass is the light a receiver there takes in: pi
// times the configuration factor to the portal (closed form), to the table's resolution and never
// below it (each texel holds its largest geometry: at 256 texels a side up to 1.3 % above), for a
// receiver facing the portal or tilted; for a spot on no surface, the light taken in by the cosine
// to the portal's centre (the mass about the solid angle).
TEST(RectifiedTableTest, UnderAnEvenSkyAWindowsMassIsWhatTheReceiverTakesIn)
{
    using rectangle_irradiance::formFactor;
    RectifiedTable table;
    ASSERT_TRUE(buildRectifiedTable(table, 256, 256, 0.0, [](const RectifiedDirection&) { return 1.0; }));
    const rectangle_irradiance::Rectangle portal = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
    struct Spot {
        double x, y, distance;
        RectifiedDirection normal;
    };
    const double tilt = std::sqrt(0.5);
    for (const Spot& s : {Spot{0.0, 0.0, 1.0, {0.0, 0.0, 1.0}}, Spot{0.3, -0.2, 0.5, {0.0, 0.0, 1.0}},
                          Spot{2.0, 1.0, 1.5, {-0.6, 0.0, 0.8}}, Spot{0.0, 0.0, 0.1, {0.0, 0.0, 1.0}},
                          Spot{0.0, -1.0, 1.0, {0.0, tilt, tilt}}}) {
        SCOPED_TRACE(s.distance);
        RectifiedCall call;
        ASSERT_TRUE(prepareRectifiedCall(call, table, windowFrom(s.x, s.y, s.distance, 1.0, 1.0), &s.normal));
        const double exact = rectangle_irradiance::kPi *
                             formFactor(portal, {s.x, s.y, -s.distance}, {s.normal.x, s.normal.y, s.normal.z});
        EXPECT_GE(call.mass, 0.999 * exact);
        EXPECT_LE(call.mass, 1.02 * exact);
    }
    RectifiedCall call;
    ASSERT_TRUE(prepareRectifiedCall(call, table, windowFrom(0.3, -0.2, 0.7, 1.0, 1.0)));
    const rectangle_irradiance::Vector spot = {0.3, -0.2, -0.7};
    using rectangle_irradiance::operator-;
    const rectangle_irradiance::Vector toCentre = rectangle_irradiance::unit(portal.centre - spot);
    const double exact = rectangle_irradiance::kPi *
                         rectangle_irradiance::dot(rectangle_irradiance::vectorFormFactor(portal, spot), toCentre);
    EXPECT_GE(call.mass, 0.999 * exact);
    EXPECT_LE(call.mass, 1.02 * exact);
    SphericalRectangle seen;
    ASSERT_TRUE(prepareSphericalRectangle(seen, {0.3, -0.2, -0.7}, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}));
    EXPECT_NEAR(call.mass, seen.solidAngle, 0.15 * seen.solidAngle) << "the window spans some 80 degrees";
}

// The samples' density is the one reported: for a function g over the window, the mean of
// g / density over a jittered grid of (u, v) is the integral of g over the window, here under a
// sky with a sun whose texels differ by four orders of magnitude, within 4 standard errors (which
// are below 0.2 % of it: g is the light the window lets in, shaded), for a spot on no surface and
// for one whose surface's horizon cuts the window (g then taking its cosine; the part below it
// gives nothing), with the call prepared for many samples (every column summed at once) and for
// one (through the blocks of columns, the same mass).
// And the map keeps the order of u and v: the grid's strata stay strata.
TEST(RectifiedTableTest, SamplesFollowTheDensityTheyReportAndKeepTheStrata)
{
    RectifiedTable table;
    ASSERT_TRUE(buildRectifiedTable(table, 128, 96, 1e-3, sunny));
    const RectifiedTangents seen = windowFrom(0.1, 0.05, 0.8, 1.2, 0.9);
    const RectifiedWindow window = anglesOf(seen);
    const RectifiedDirection cut = {0.8, 0.0, 0.6}; // its horizon runs through the window
    for (const RectifiedDirection* normal : {static_cast<const RectifiedDirection*>(nullptr), &cut}) {
        SCOPED_TRACE(normal != nullptr ? "on a surface" : "on no surface");
        // What a portal sample carries: the sky's light through the window, here shaded across it.
        auto g = [normal](double a, double b) {
            const RectifiedDirection d = rectifiedDirection(a, b);
            const double cosine = normal == nullptr ? 1.0 : std::max(0.0, normal->x * d.x + normal->y * d.y + normal->z * d.z);
            return sunny(d) * rectifiedSolidAngle(a, b) * (1.0 + 0.5 * std::sin(3.0 * a + b)) * cosine;
        };
        // The integral of g over the window, by the midpoint rule on a fine grid.
        constexpr int fine = 2000;
        double exact = 0.0;
        const double da = (window.a1 - window.a0) / fine, db = (window.b1 - window.b0) / fine;
        for (int j = 0; j < fine; ++j)
            for (int i = 0; i < fine; ++i) exact += g(window.a0 + (i + 0.5) * da, window.b0 + (j + 0.5) * db);
        exact *= da * db;

        RectifiedCall whole;
        ASSERT_TRUE(prepareRectifiedCall(whole, table, seen, normal));
        for (const int32_t samples : {kMaxRectifiedTexels, 1}) {
            SCOPED_TRACE(samples);
            RectifiedCall call;
            ASSERT_TRUE(prepareRectifiedCall(call, table, seen, normal, samples));
            EXPECT_EQ(call.blockCount > 1, samples == 1) << "a few samples over these columns go by blocks";
            EXPECT_NEAR(call.mass, whole.mass, 1e-12 * whole.mass);
            constexpr int n = 8, seeds = 2000;
            std::mt19937 random(17);
            std::uniform_real_distribution<double> jitter(0.0, 1.0);
            double sum = 0.0, sumSquares = 0.0;
            for (int seed = 0; seed < seeds; ++seed) {
                double estimate = 0.0;
                for (int j = 0; j < n; ++j) {
                    for (int i = 0; i < n; ++i) {
                        const RectifiedSample s = sampleRectified(call, table, (i + jitter(random)) / n, (j + jitter(random)) / n);
                        ASSERT_GT(s.density(), 0.0);
                        const double a = std::atan(s.tanA), b = std::atan(s.tanB);
                        ASSERT_GE(a, window.a0 - 1e-12);
                        ASSERT_LE(a, window.a1 + 1e-12);
                        ASSERT_GE(b, window.b0 - 1e-12);
                        ASSERT_LE(b, window.b1 + 1e-12);
                        // g per unit of (a, b) over the density per unit of (tan a, tan b) and the
                        // Jacobian d(tan a, tan b) / d(a, b).
                        estimate += g(a, b) / (s.density() * (1.0 + s.tanA * s.tanA) * (1.0 + s.tanB * s.tanB));
                    }
                }
                estimate /= n * n;
                sum += estimate;
                sumSquares += estimate * estimate;
            }
            const double mean = sum / seeds;
            const double error = std::sqrt(std::max(0.0, sumSquares / seeds - mean * mean) / seeds);
            EXPECT_NEAR(mean, exact, 4.0 * error + 1e-9 * std::abs(exact));
            EXPECT_LT(error, 0.002 * exact) << "the density follows the light: a density 1 % off shows";

            // Order: along u at a fixed v, a never decreases; along v at a fixed u, b never decreases.
            double lastA = -10.0;
            for (int k = 0; k <= 1000; ++k) {
                const RectifiedSample s = sampleRectified(call, table, k / 1000.0, 0.37);
                EXPECT_GE(s.tanA, lastA);
                lastA = s.tanA;
            }
            double lastB = -10.0;
            for (int k = 0; k <= 1000; ++k) {
                const RectifiedSample s = sampleRectified(call, table, 0.61, k / 1000.0);
                EXPECT_GE(s.tanB, lastB);
                lastB = s.tanB;
            }
        }
    }
}

// Samples go where the light is: with the sun in the window, most of the samples land near it.
TEST(RectifiedTableTest, MostSamplesLandOnTheSun)
{
    RectifiedTable table;
    ASSERT_TRUE(buildRectifiedTable(table, 256, 256, 1e-3, sunny));
    RectifiedCall call;
    ASSERT_TRUE(prepareRectifiedCall(call, table, windowFrom(0.0, 0.0, 0.5, 2.0, 2.0)));
    int nearSun = 0;
    constexpr int n = 32;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const RectifiedSample s = sampleRectified(call, table, (i + 0.5) / n, (j + 0.5) / n);
            const RectifiedDirection d = rectifiedDirection(std::atan(s.tanA), std::atan(s.tanB));
            if (std::hypot(d.x - 0.3, d.y - 0.2) < 0.15) ++nearSun;
        }
    EXPECT_GT(nearSun, n * n * 8 / 10);
}

// Samples drawn together (their searches by branch-free halvings, a step at a time for all of
// them) are the samples drawn alone (by branching searches), to the bit: in whole batches and a
// remainder, on windows of one column and row up to most of the table, a receiver whose horizon
// cuts the window among them, u and v at 0, 1 and between, the calls prepared for many samples
// and for few; and the few's, drawn through the blocks of columns, are the many's to rounding.
TEST(RectifiedTableTest, SamplesDrawnTogetherAreTheSamplesDrawnAlone)
{
    RectifiedTable table;
    ASSERT_TRUE(buildRectifiedTable(table, 200, 150, 1e-3, sunny));
    const RectifiedDirection tilted = {0.6, 0.0, 0.8};
    const struct {
        RectifiedTangents window;
        const RectifiedDirection* normal;
    } cases[] = {
        {windowFrom(0.0, 0.0, 0.5, 2.0, 2.0), nullptr},
        {windowFrom(0.3, -0.2, 0.05, 4.0, 3.0), nullptr},
        {windowFrom(0.1, 0.1, 20.0, 0.01, 0.01), nullptr}, // within one texel
        {windowFrom(-0.5, 0.2, 0.4, 2.0, 1.0), &tilted},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr int32_t count = 3 * kRectifiedSamplesTogether + 5;
    for (const auto& c : cases) {
        double u[count], v[count];
        for (int32_t k = 0; k < count; ++k) {
            u[k] = k < 4 ? double(k / 2) : unit(random);
            v[k] = k < 4 ? double(k % 2) : unit(random);
        }
        RectifiedSample many[count];
        for (const int32_t samples : {count, 1}) {
            RectifiedCall call;
            ASSERT_TRUE(prepareRectifiedCall(call, table, c.window, c.normal, samples));
            RectifiedSample together[count];
            sampleRectifiedTogether(call, table, u, v, count, together);
            for (int32_t k = 0; k < count; ++k) {
                const RectifiedSample alone = sampleRectified(call, table, u[k], v[k]);
                EXPECT_EQ(together[k].tanA, alone.tanA) << k;
                EXPECT_EQ(together[k].tanB, alone.tanB) << k;
                EXPECT_EQ(together[k].perAngle, alone.perAngle) << k;
                if (samples == count) many[k] = alone;
                EXPECT_NEAR(alone.tanA, many[k].tanA, 1e-9 * (1.0 + std::abs(many[k].tanA))) << k;
                EXPECT_NEAR(alone.tanB, many[k].tanB, 1e-9 * (1.0 + std::abs(many[k].tanB))) << k;
                EXPECT_NEAR(alone.perAngle, many[k].perAngle, 1e-9 * many[k].perAngle) << k;
            }
        }
    }
}

// A sun narrower than a texel, 10^5 x the sky, off the texels' centres: each texel holds the mean
// over its footprint, at least the brightest there over kRectifiedTexelContrast, so no sample
// brings more than kRectifiedContributionBound times the window's mass (what a sample brings: the
// light per unit of (a, b), with the receiver's cosine, over its density), for a receiver facing
// the portal, one whose horizon cuts the window and a spot on no surface. (Looked up at the
// texels' centres alone, as tables were, samples brought up to 10^5 x.) The density
// rectifiedDensityAt gives is the sampled one.
TEST(RectifiedTableTest, ACompactSunsSamplesStayWithinTheirTexelsBound)
{
    constexpr int32_t columns = 128, rows = 96;
    const double texelA = kPi / columns, texelB = kPi / rows;
    // The sun: 0.4 x 0.3 of a texel, straddling a texel corner near (0.1, 0.05).
    const double a0 = -kHalfPi + 66 * texelA - 0.2 * texelA, a1 = a0 + 0.4 * texelA;
    const double b0 = -kHalfPi + 50 * texelB - 0.1 * texelB, b1 = b0 + 0.3 * texelB;
    auto light = [&](double a, double b) { return a >= a0 && a <= a1 && b >= b0 && b <= b1 ? 1e5 : 1.0; };
    auto angles = [](const RectifiedDirection& d, double& a, double& b) {
        a = std::atan2(d.x, d.z);
        b = std::atan2(d.y, d.z);
    };
    RectifiedTable table;
    ASSERT_TRUE(buildRectifiedTable(table, columns, rows, 1e-3, [&](const RectifiedTexel& texel) {
        double lowA = 0.0, lowB = 0.0, highA = 0.0, highB = 0.0;
        angles(texel.at[0][0], lowA, lowB);
        angles(texel.at[2][2], highA, highB);
        const double overlap = std::max(0.0, std::min(highA, a1) - std::max(lowA, a0)) *
                               std::max(0.0, std::min(highB, b1) - std::max(lowB, b0)) /
                               ((highA - lowA) * (highB - lowB));
        const double mean = 1.0 + overlap * (1e5 - 1.0);
        return overlap > 0.0 ? std::max(mean, 1e5 / kRectifiedTexelContrast) : mean;
    }));
    const RectifiedDirection facing = {0.0, 0.0, 1.0}, cut = {0.8, 0.0, 0.6};
    for (const RectifiedDirection* normal : {&facing, &cut, static_cast<const RectifiedDirection*>(nullptr)}) {
        RectifiedCall call;
        ASSERT_TRUE(prepareRectifiedCall(call, table, windowFrom(-0.1, -0.05, 0.9, 1.2, 1.0), normal));
        double largest = 0.0;
        constexpr int n = 400;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const RectifiedSample s = sampleRectified(call, table, (i + 0.5) / n, (j + 0.5) / n);
                const double a = std::atan(s.tanA), b = std::atan(s.tanB);
                const RectifiedDirection d = rectifiedDirection(a, b);
                const double cosine = normal == nullptr ? 1.0
                                                        : std::max(0.0, normal->x * d.x + normal->y * d.y + normal->z * d.z);
                const double perAngle = s.density() * (1.0 + s.tanA * s.tanA) * (1.0 + s.tanB * s.tanB);
                largest = std::max(largest, light(a, b) * rectifiedSolidAngle(a, b) * cosine / perAngle);
                ASSERT_NEAR(rectifiedDensityAt(call, table, s.tanA, s.tanB), s.density(), 1e-9 * s.density())
                    << a << ", " << b;
            }
        EXPECT_LE(largest, kRectifiedContributionBound * call.mass) << (normal == nullptr ? "no surface" : "a surface");
        EXPECT_GT(largest, 0.1 * kRectifiedContributionBound * call.mass) << "the bound is near what samples bring";
        EXPECT_EQ(rectifiedDensityAt(call, table, -10.0, 0.0), 0.0) << "outside the window";
    }
}

TEST(RectifiedTableTest, WhatCannotBeTabledOrSampledIsRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto even = [](const RectifiedDirection&) { return 1.0; };
    RectifiedTable table;
    EXPECT_FALSE(buildRectifiedTable(table, 0, 8, 0.0, even));
    EXPECT_FALSE(buildRectifiedTable(table, 8, kMaxRectifiedTexels + 1, 0.0, even));
    // The widest table within the memory bound, and one row more.
    const int32_t rows = rectifiedRowsWithinBound(kMaxRectifiedTexels, kMaxRectifiedTexels);
    const size_t bytes = size_t(kMaxRectifiedTexels) * size_t(rows + 1) * sizeof(RectifiedSums) +
                         size_t(kMaxRectifiedBlocks) * size_t(rows + 1) * sizeof(RectifiedBlockSums) +
                         kMaxRectifiedTexels * sizeof(double);
    EXPECT_LE(bytes, size_t(5) << 20) << "within 5 MB a side";
    EXPECT_TRUE(buildRectifiedTable(table, kMaxRectifiedTexels, rows, 0.0, even));
    EXPECT_FALSE(buildRectifiedTable(table, kMaxRectifiedTexels, rows + 1, 0.0, even));
    EXPECT_FALSE(buildRectifiedTable(table, 8, 8, 0.0, [](const RectifiedDirection&) { return 0.0; }));
    EXPECT_FALSE(buildRectifiedTable(table, 8, 8, 0.1, [nan](const RectifiedDirection&) { return nan; }));
    EXPECT_FALSE(table.ready());
    // Pixels that are not finite count as dark; the floor keeps them sampled.
    ASSERT_TRUE(buildRectifiedTable(table, 8, 8, 0.01, [&](const RectifiedDirection& d) {
        return d.x > 0.0 ? inf : d.y > 0.0 ? nan : 1.0;
    }));
    RectifiedCall call;
    EXPECT_FALSE(prepareRectifiedCall(call, table, {0.2, 0.2, -0.1, 0.3})) << "no width";
    EXPECT_FALSE(prepareRectifiedCall(call, table, {nan, 0.3, -0.1, 0.3}));
    EXPECT_FALSE(prepareRectifiedCall(call, RectifiedTable{}, {-0.1, 0.3, -0.1, 0.3})) << "no table";
    ASSERT_TRUE(prepareRectifiedCall(call, table, {-2.0, 2.0, -inf, inf})) << "clamped to the half-sphere";
    for (double u : {0.0, 1.0, -1.0, 2.0, nan})
        for (double v : {0.0, 1.0, -1.0, 2.0, nan}) {
            const RectifiedSample s = sampleRectified(call, table, u, v);
            EXPECT_TRUE(std::isfinite(s.tanA) && std::isfinite(s.tanB) && std::isfinite(s.density()));
            EXPECT_GT(s.density(), 0.0);
        }
}

} // namespace
