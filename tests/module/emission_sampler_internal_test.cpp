// The Emission-Guided sampler driven directly: each sample's weight is the inverse of the
// density it was drawn with, so that the weights of any table under any geometry average to 1
// over the square and a histogram of the samples follows the density the sampler reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sampling/emission_sampler.h"

namespace {

// A 2 x 1 rectangle at the origin facing +z (forward), lit from spots in front of it.
const Vec3 kCentre = {0.0, 0.0, 0.0}, kRight = {2.0, 0.0, 0.0}, kUp = {0.0, 1.0, 0.0}, kForward = {0.0, 0.0, 1.0};

// Tables: bright over the fifth towards -right; a checkerboard; a diagonal ramp.
using Fill = double (*)(double s, double t);
struct Table {
    const char* name;
    Fill fill;
};
const Table kTables[] = {
    {"fifth", [](double s, double) { return s < 0.2 ? 4.0 : 0.0; }},
    {"checks", [](double s, double t) { return (int(s * 8) + int(t * 8)) % 2 == 0 ? 3.0 : 0.2; }},
    {"ramp", [](double s, double t) { return 0.1 + s * t; }},
};

EmissionTable tableOf(Fill fill)
{
    EmissionTable table{};
    for (int i = 0; i < kEmissionColumns; ++i)
        for (int j = 0; j < kEmissionRows; ++j)
            table.cell[i][j] = fill(emissionCellCentre(i, kEmissionColumns), emissionCellCentre(j, kEmissionRows));
    EXPECT_TRUE(summarizeEmission(table));
    return table;
}

struct Case {
    const char* name;
    Vec3 spot;
    Vec3 normal;
    bool onSurface;
    int32_t falloff;
};
const Case kCases[] = {
    {"in front, inverse square", {-0.6, 0.1, 0.4}, {0.0, 0.0, -1.0}, true, kFalloffInverseSquare},
    {"close, no falloff", {0.7, -0.2, 0.05}, {0.0, 0.0, -1.0}, true, kFalloffNone},
    {"tilted, horizon across", {-1.2, 0.3, 0.6}, {0.7071067811865476, 0.0, -0.7071067811865476}, true, kFalloffLinear},
    {"off a surface, inverse distance", {2.5, -1.0, 1.5}, {0.0, 0.0, 0.0}, false, kFalloffInverseDistance},
    {"far, the geometry flat: by the table alone", {0.3, 0.2, 8.0}, {0.0, 0.0, -1.0}, true, kFalloffInverseSquare},
};

// Each case from a grid of 4 x 4 and, where the geometry is folded in, of 16 x 16 (its rows then
// drawn by the call's own sums of the columns).
struct CallOfCase {
    Case c;
    int32_t gridSize;
};
const CallOfCase kCallsOfCases[] = {{kCases[0], 4}, {kCases[1], 4},  {kCases[2], 4},  {kCases[3], 4},
                                    {kCases[4], 4}, {kCases[0], 16}, {kCases[1], 16}, {kCases[3], 16}};

// Over 2^18 stratified draws: the mean weight is 1 within 1 % (the weights' spread is bounded by
// the defensive share, and their mean's error is below 0.3 % at this count), and the share of
// samples in each of 8 x 4 bins matches the integral of the reported density over the bin
// within 0.01 + 5 % of it.
TEST(EmissionSamplerTest, WeightsAreTheInverseOfTheDensityDrawn)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    constexpr int kSide = 512, kBinsS = 8, kBinsT = 4;
    for (const Table& t : kTables) {
        const EmissionTable table = tableOf(t.fill);
        for (const auto& [c, gridSize] : kCallsOfCases) {
            SCOPED_TRACE(std::string(t.name) + ", " + c.name + ", grid " + std::to_string(gridSize));
            const SampledSpot spot = {c.spot, c.onSurface ? &c.normal : nullptr, {c.falloff, 1.0}};
            EmissionCall call;
            ASSERT_EQ(prepareEmissionCall(call, table, spot, kCentre, kRight, kUp, kForward, false, gridSize),
                      EmissionDraw::ByTable);
            double weights = 0.0;
            std::vector<double> drawn(kBinsS * kBinsT, 0.0), expected(kBinsS * kBinsT, 0.0);
            for (int i = 0; i < kSide; ++i)
                for (int j = 0; j < kSide; ++j) {
                    const EmissionSample sample =
                        emissionSample(call, (i + uniform(random)) / kSide, (j + uniform(random)) / kSide);
                    ASSERT_TRUE(std::isfinite(sample.weight) && sample.weight >= 0.0);
                    weights += sample.weight;
                    const int bin = std::min(int(sample.s * kBinsS), kBinsS - 1) * kBinsT +
                                    std::min(int(sample.t * kBinsT), kBinsT - 1);
                    drawn[bin] += 1.0 / (kSide * kSide);
                    // The density at the cell's own point, a midpoint rule over the bins.
                    const double s = (i + 0.5) / kSide, tt = (j + 0.5) / kSide;
                    const int home = std::min(int(s * kBinsS), kBinsS - 1) * kBinsT + std::min(int(tt * kBinsT), kBinsT - 1);
                    expected[home] += emissionDensity(call, s, tt) / (kSide * kSide);
                }
            EXPECT_NEAR(weights / (kSide * kSide), 1.0, 0.01);
            for (int b = 0; b < kBinsS * kBinsT; ++b)
                EXPECT_NEAR(drawn[b], expected[b], 0.01 + 0.05 * expected[b]) << "bin " << b;
        }
    }
}

// Points mapped together (as a walk maps a few rows at once, in batches and a remainder) are
// the points mapped one at a time, to the bit.
TEST(EmissionSamplerTest, PointsMappedTogetherAreThePointsMappedAlone)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> uniform(-0.05, 1.05); // outside the square too
    constexpr int kCount = 77;
    double uv[kCount][2];
    for (auto& point : uv) point[0] = uniform(random), point[1] = uniform(random);
    for (const Table& t : kTables) {
        const EmissionTable table = tableOf(t.fill);
        for (const auto& [c, gridSize] : kCallsOfCases) {
            SCOPED_TRACE(std::string(t.name) + ", " + c.name + ", grid " + std::to_string(gridSize));
            const SampledSpot spot = {c.spot, c.onSurface ? &c.normal : nullptr, {c.falloff, 1.0}};
            EmissionCall call;
            ASSERT_EQ(prepareEmissionCall(call, table, spot, kCentre, kRight, kUp, kForward, false, gridSize),
                      EmissionDraw::ByTable);
            EmissionSample together[kCount];
            emissionSamples(call, uv, kCount, together);
            for (int n = 0; n < kCount; ++n) {
                const EmissionSample alone = emissionSample(call, uv[n][0], uv[n][1]);
                EXPECT_EQ(together[n].s, alone.s) << "point " << n;
                EXPECT_EQ(together[n].t, alone.t) << "point " << n;
                EXPECT_EQ(together[n].weight, alone.weight) << "point " << n;
                EXPECT_EQ(together[n].point.x, alone.point.x) << "point " << n;
            }
        }
    }
}

// A table alike all over is even: the light samples by area from a spot whose geometry varies
// little over it, by Solid Angle from one close to it; an uneven one by the table alone from the
// first, with the geometry from the second; a dark or broken table is none at all.
TEST(EmissionSamplerTest, EvenAndDarkTablesAreNotSampled)
{
    const EmissionTable even = tableOf([](double, double) { return 2.0; });
    EXPECT_TRUE(even.even);
    EXPECT_FALSE(tableOf(kTables[0].fill).even);
    const Vec3 down = {0.0, 0.0, -1.0};
    const struct {
        Vec3 spot;
        int32_t falloff;
        EmissionDraw draw;
    } spots[] = {
        {{0.0, 0.0, 4.0}, kFalloffNone, EmissionDraw::ByArea},         // far: within 1.1 x
        {{0.0, 0.0, 4.0}, kFalloffInverseSquare, EmissionDraw::ByArea}, // far: within 1.2 x
        {{0.9, 0.0, 0.3}, kFalloffNone, EmissionDraw::BySolidAngle},   // close to an end
        {{0.0, 0.0, 0.5}, kFalloffInverseSquare, EmissionDraw::BySolidAngle}, // 36 x
    };
    for (const auto& c : spots) {
        EmissionCall call;
        const SampledSpot spot = {c.spot, &down, {c.falloff, 1.0}};
        EXPECT_EQ(prepareEmissionCall(call, even, spot, kCentre, kRight, kUp, kForward, false, 4), c.draw)
            << c.spot.x << ", " << c.spot.z << ", falloff " << c.falloff;
        // An uneven table: by the table alone where the geometry is flat, else with it folded in.
        const EmissionTable uneven = tableOf(kTables[0].fill);
        ASSERT_EQ(prepareEmissionCall(call, uneven, spot, kCentre, kRight, kUp, kForward, false, 4),
                  EmissionDraw::ByTable);
        EXPECT_EQ(call.byTableAlone, c.draw == EmissionDraw::ByArea) << c.spot.x << ", " << c.spot.z;
    }
    // Geometry within 2.25 x: by Solid Angle with one sample a call, by area from a grid of 2 x 2.
    EmissionCall call;
    const SampledSpot between = {{0.0, 0.0, 1.0}, &down, {kFalloffNone, 1.0}};
    EXPECT_EQ(prepareEmissionCall(call, even, between, kCentre, kRight, kUp, kForward, false, 1),
              EmissionDraw::BySolidAngle);
    EXPECT_EQ(prepareEmissionCall(call, even, between, kCentre, kRight, kUp, kForward, false, 2), EmissionDraw::ByArea);
    EmissionTable dark{};
    dark.cell[3][4] = std::nan("");
    dark.cell[5][6] = -1.0;
    EXPECT_FALSE(summarizeEmission(dark));
    // Values whose sum is finite but whose lifted sums are not.
    EmissionTable huge{};
    for (auto& column : huge.cell)
        for (double& value : column) value = std::numeric_limits<double>::max() / 1100.0;
    EXPECT_FALSE(summarizeEmission(huge));
}

} // namespace
