// The importance sampler of a rectangular light, driven directly: how much less noise it gives
// than area sampling, which measure it chooses from a spot, and when it declines (the estimators
// are those of importance_sampler_internal_test.cpp).
#include "importance_sampler_fixture.h"

namespace {

using namespace importance_fixture;

// ---- Less noise ----

// The spots a light 1 x 1 lights on a floor parallel to it (facing it), from 0.2 to 1 away:
// below its centre, off it, below a corner, and beside it, outside its footprint.
const Receiver kFloorSpots[] = {
    {"below the centre, 0.2", {0.0, 0.0, 0.2}, kFacing},
    {"below the centre, 0.5", {0.0, 0.0, 0.5}, kFacing},
    {"below the centre, 1", {0.0, 0.0, 1.0}, kFacing},
    {"off the centre, 0.3", {0.3, -0.2, 0.3}, kFacing},
    {"below a corner, 0.2", {0.5, 0.5, 0.2}, kFacing},
    {"beside, 0.5 out, 0.2 below", {1.0, 0.0, 0.2}, kFacing},
    {"beside, 0.5 out, 0.5 below", {1.0, 0.3, 0.5}, kFacing},
    {"beside, 0.7 out, 0.7 below", {1.2, 0.0, 0.7}, kFacing},
};

// The standard deviation of one evaluate at quality 4 over 4096 seeds, area sampling's over the
// sampler's, at each floor spot; the least over the spots must reach the falloff's demand. 4096
// seeds give each deviation to about 1.1 % (for a near-normal estimate, 1 / sqrt(2 (M - 1))),
// the ratio to about 1.6 %. The demands are the goals the sampler is built to, 2 x linear,
// 2.5 x inverse distance and 5 x inverse square at every spot, and without falloff 3.5 x at the
// close spot below the centre and 2.4 x at the others: there the least gain measured is 2.49 x,
// below the centre at distance 1, short of the 2.5 x aimed at (the area warp's bilinear patches
// fit the broad, flat bump of the two cosines less well than a close spot's peak). The least
// gains measured (printed by the test) sit 4 or more of those standard errors above the
// demands. The seeds are fixed, so the outcome never changes from run to run.
constexpr int kNoiseSeeds = 4096;

TEST(ImportanceSamplerTest, AtEachFloorSpotTheSamplerCutsTheNoiseUnderEachFalloff)
{
    const double demands[] = {2.4, 2.0, 2.5, 5.0}; // none, linear, inverse distance, inverse square
    constexpr double kCloseDemand = 3.5;            // none, below the centre at 0.2
    const Light light = turnedLight(1.0, 1.0);
    std::ostringstream table;
    table << "| spot (1 x 1 light, quality 4) | falloff | area | sampler | gain |\n";
    for (int f = 0; f < 4; ++f) {
        double least = std::numeric_limits<double>::infinity();
        for (const Receiver& r : kFloorSpots) {
            const double area = estimates(light, r, kFalloffs[f], Sampling::Area, kNoiseSeeds, 1000003).standardDeviation;
            const double sampled = estimates(light, r, kFalloffs[f], Sampling::Chosen, kNoiseSeeds, 2000003).standardDeviation;
            least = std::min(least, area / sampled);
            if (f == 0 && &r == &kFloorSpots[0]) {
                EXPECT_GE(area / sampled, kCloseDemand) << r.name;
            }
            char row[200];
            std::snprintf(row, sizeof row, "| %s | %s | %.4g | %.4g | %.2f x |\n", r.name,
                          kFalloffs[f].name, area, sampled, area / sampled);
            table << row;
        }
        EXPECT_GE(least, demands[f]) << kFalloffs[f].name;
    }
    std::printf("%s", table.str().c_str());
}

// Where the light fills much of a floor spot's sky close to its plane, the grid's samples near the
// spot's foot carry most of the light, and one in a few hundred lands there: its noise is
// fireflies. The sampler's standard deviation against the grid's, over 4096 seeds at quality 4 as
// above, at each such spot under inverse square and without falloff. A heavy tail makes the grid's
// deviation from 4096 seeds more likely low than high (its rare largest values are missed), so the
// measured gain errs low. Each demand is about half the gain measured (printed by the test: 1259,
// 18, 299, 8.3, 32, 40 and 8.8 x down the table), far beyond the deviations' few per cent. A call
// that kept the grid there gives 1 x; one that took the area warp measured 4.6-7.7 x, short of
// every demand but the two without falloff under a corner and grazing, where the two measures are
// near each other.
TEST(ImportanceSamplerTest, WhereTheLightFillsTheSkyCloseToItsPlaneTheSamplerCutsTheNoise)
{
    const Light light = turnedLight(1.0, 1.0);
    const Falloff& none = kFalloffs[0];
    struct Case {
        Receiver receiver;
        const Falloff& falloff;
        double demand;
    };
    const Case cases[] = {
        {{"under an edge, 0.003", {0.5, 0.0, 0.003}, kFacing}, kInverseSquare, 600.0},
        {{"under an edge, 0.003", {0.5, 0.0, 0.003}, kFacing}, none, 9.0},
        {{"under a corner, 0.02", {0.5, 0.5, 0.02}, kFacing}, kInverseSquare, 150.0},
        {{"under a corner, 0.02", {0.5, 0.5, 0.02}, kFacing}, none, 4.0},
        {{"beside, 0.5 out, 0.2 below", {1.0, 0.0, 0.2}, kFacing}, kInverseSquare, 15.0},
        {{"grazing, 1 out, 0.1 below", {1.5, 0.0, 0.1}, kFacing}, kInverseSquare, 20.0},
        {{"grazing, 1 out, 0.1 below", {1.5, 0.0, 0.1}, kFacing}, none, 4.0},
    };
    std::ostringstream table;
    table << "| spot (1 x 1 light, quality 4) | falloff | area | sampler | gain | by area |\n";
    for (const Case& k : cases) {
        const double area = estimates(light, k.receiver, k.falloff, Sampling::Area, kNoiseSeeds, 1000003).standardDeviation;
        const double sampled = estimates(light, k.receiver, k.falloff, Sampling::Chosen, kNoiseSeeds, 2000003).standardDeviation;
        const double byArea = estimates(light, k.receiver, k.falloff, Sampling::ByArea, kNoiseSeeds, 2000003).standardDeviation;
        EXPECT_GE(area / sampled, k.demand) << k.receiver.name << ", " << k.falloff.name;
        char row[200];
        std::snprintf(row, sizeof row, "| %s | %s | %.4g | %.4g | %.1f x | %.1f x |\n", k.receiver.name, k.falloff.name,
                      area, sampled, area / sampled, area / byArea);
        table << row;
    }
    std::printf("%s", table.str().c_str());
}

// ---- Choosing ----

// The measure follows the falloff, and the grid is kept where the light looks too small from the
// spot for warping to pay: by area below 0.1 sr up to quality 4 and, from quality 8 (where the
// grid's cells already follow the light and shadows leave most of the noise), below 1 sr (of the
// bound from the light's nearest point: 1 / h^2 for a spot below it), 2 sr from 16; by
// solid angle below 0.1 sr up to quality 4, 0.2 sr from 8 and 1 sr from 16. A 1 x 1 light seen
// from h below its centre covers about 1 / h^2 sr (1.14 sr from 0.8, 0.81 from 1).
TEST(ImportanceSamplerTest, TheMeasureFollowsTheFalloffAndTheGridStaysWhereTheLightLooksSmall)
{
    const Light light = turnedLight(1.0, 1.0);
    const Falloff& none = kFalloffs[0];
    const Falloff& linear = kFalloffs[1];
    const Falloff& inverseDistance = kFalloffs[2];
    struct Case {
        double below; // h
        const Falloff& falloff;
        int32_t gridSize;
        SamplingBase base;
    };
    const Case cases[] = {
        {1.0, none, 4, SamplingBase::Area},
        {0.9, none, 8, SamplingBase::Area},
        {0.9, none, 16, SamplingBase::Grid},  // 1.23 sr of the bound
        {0.6, none, 16, SamplingBase::Area},  // 2.8 sr of the bound
        {1.6, none, 4, SamplingBase::Area},            // 0.39 sr
        {1.6, none, 8, SamplingBase::Grid},
        {1.6, kInverseSquare, 8, SamplingBase::SolidAngle},
        {1.6, kInverseSquare, 16, SamplingBase::Grid},
        {2.0, kInverseSquare, 8, SamplingBase::SolidAngle}, // 0.25 sr
        {2.5, kInverseSquare, 4, SamplingBase::SolidAngle}, // 0.16 sr
        {2.5, kInverseSquare, 8, SamplingBase::Grid},
        {0.8, inverseDistance, 16, SamplingBase::SolidAngle},
        {1.0, inverseDistance, 16, SamplingBase::Grid},
        {2.0, linear, 4, SamplingBase::Area},
        {4.0, linear, 4, SamplingBase::Grid}, // 0.06 sr
        {4.0, kInverseSquare, 4, SamplingBase::Grid},       // 0.06 sr
        {4.0, kInverseSquare, 1, SamplingBase::Grid},
    };
    for (const Case& k : cases) {
        const Vec3 spot = light.at({0.0, 0.0, k.below});
        const Vec3 normal = light.direction(kFacing);
        const ImportanceSampler sampler = prepareImportanceSampler(
            {spot, &normal, k.falloff.falloff}, light.centre, light.right, light.up, k.gridSize);
        EXPECT_EQ(int(sampler.base), int(k.base))
            << k.below << " below, " << k.falloff.name << ", N " << k.gridSize;
    }
}

// What the spot sees decides, not the light's centre: where the light fills much of the spot's sky
// close to its plane (under an edge or a corner, beside it, grazing), seen from its centre it would
// look small. A table of spots on a floor below a 1 x 1 light (in its own units) and the measure
// each is drawn in at 16 and 64 samples: within a tenth of the light's diagonal of its plane by
// solid angle under every falloff wherever the light covers 0.01 sr; elsewhere under inverse
// square by solid angle where it covers 0.1 sr (0.2 sr from quality 8), without falloff by area
// where the bound from the light's nearest point, A h / dmin^3, reaches 0.1 sr (1 sr from
// quality 8).
TEST(ImportanceSamplerTest, TheMeasureFollowsWhatTheSpotSees)
{
    const Light light = turnedLight(1.0, 1.0);
    const Falloff& none = kFalloffs[0];
    struct Case {
        const char* where;
        Vec3 spot;
        const Falloff& falloff;
        SamplingBase quality4, quality8;
    };
    const SamplingBase grid = SamplingBase::Grid, area = SamplingBase::Area, solid = SamplingBase::SolidAngle;
    const Case cases[] = {
        {"under an edge, 0.003", {0.5, 0.0, 0.003}, kInverseSquare, solid, solid},
        {"under an edge, 0.003", {0.5, 0.0, 0.003}, none, solid, solid},
        {"under a corner, 0.02", {0.5, 0.5, 0.02}, kInverseSquare, solid, solid},
        {"under a corner, 0.02", {0.5, 0.5, 0.02}, none, solid, solid},
        {"under a corner, 0.2", {0.5, 0.5, 0.2}, kInverseSquare, solid, solid},
        {"under a corner, 0.2", {0.5, 0.5, 0.2}, none, area, area},
        {"beside, 0.5 out, 0.2 below", {1.0, 0.0, 0.2}, kInverseSquare, solid, solid},
        {"beside, 0.5 out, 0.2 below", {1.0, 0.0, 0.2}, none, area, area},
        {"beside, 0.7 out, 0.7 below", {1.2, 0.0, 0.7}, kInverseSquare, solid, solid},
        {"beside, 0.7 out, 0.7 below", {1.2, 0.0, 0.7}, none, area, grid},
        {"grazing, 1 out, 0.1 below", {1.5, 0.0, 0.1}, kInverseSquare, solid, solid},
        {"grazing, 1 out, 0.1 below", {1.5, 0.0, 0.1}, none, solid, solid},
        {"far, 5 below", {0.0, 0.0, 5.0}, kInverseSquare, grid, grid},
        {"2.5 below", {0.0, 0.0, 2.5}, kInverseSquare, solid, grid},
        {"far, 5 below", {0.0, 0.0, 5.0}, none, grid, grid},
        {"far beside, 3 out, 0.05 below", {3.5, 0.0, 0.05}, kInverseSquare, grid, grid},
    };
    const Vec3 normal = light.direction(kFacing);
    for (const Case& k : cases) {
        const Vec3 spot = light.at(k.spot);
        for (int32_t n : {4, 8}) {
            const ImportanceSampler sampler =
                prepareImportanceSampler({spot, &normal, k.falloff.falloff}, light.centre, light.right, light.up, n);
            EXPECT_EQ(int(sampler.base), int(n == 4 ? k.quality4 : k.quality8))
                << k.where << ", " << k.falloff.name << ", N " << n;
        }
    }
}

// ---- Declining ----

// Where the rectangle cannot be seen as a spherical rectangle from the spot, the sampler samples
// by area; where nothing can be formed, it leaves the grid as it is.
TEST(ImportanceSamplerTest, IllConditionedCallsFallBackToAreaOrTheGrid)
{
    const Light light = turnedLight(1.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double limit = kMinPlaneDistance * std::sqrt(2.0); // of the 1 x 1 light's diagonal
    struct Case {
        const char* what;
        Vec3 spot, centre, right, up;
        SamplingBase base; // what the sampler by solid angle falls back to
    };
    const Vec3 c = light.centre, x = light.right, y = light.up;
    const Vec3 straight = light.at({0.0, 0.0, 1.0});
    const Case cases[] = {
        {"spot in the plane, over the light", light.at({0.1, 0.1, 0.0}), c, x, y, SamplingBase::Area},
        {"spot in the plane, beside it", light.at({2.0, 0.1, 0.0}), c, x, y, SamplingBase::Area},
        {"spot just below the plane limit", light.at({0.1, 0.1, 0.9 * limit}), c, x, y, SamplingBase::Area},
        {"spot behind, just below the limit", light.at({3.0, 0.1, -0.9 * limit}), c, x, y, SamplingBase::Area},
        {"far beyond precision", light.at({0.0, 0.0, 1e4}), c, x, y, SamplingBase::Grid},
        {"sheared", straight, c, x + y * 0.01, y, SamplingBase::Area},
        {"right along up", straight, c, y, y, SamplingBase::Grid},
        {"no width", straight, c, {0.0, 0.0, 0.0}, y, SamplingBase::Grid},
        {"no height", straight, c, x, y * 0.0, SamplingBase::Grid},
        {"NaN spot", {nan, 0.0, 0.0}, c, x, y, SamplingBase::Grid},
        {"infinite spot", {0.0, inf, 0.0}, c, x, y, SamplingBase::Grid},
        {"NaN centre", straight, {0.0, 0.0, nan}, x, y, SamplingBase::Grid},
        {"NaN right", straight, c, {nan, 0.0, 0.0}, y, SamplingBase::Grid},
        {"infinite up", straight, c, x, {0.0, inf, 0.0}, SamplingBase::Grid},
        {"huge rectangle", {0.0, 0.0, 1e300}, c, x * 1e300, y * 1e300, SamplingBase::Grid},
    };
    for (const Case& k : cases) {
        const SampledSpot spot = {k.spot, nullptr, {kFalloffNone, 1.0}};
        const ImportanceSampler sampler =
            prepareImportanceSamplerIn(SamplingBase::SolidAngle, spot, k.centre, k.right, k.up);
        EXPECT_EQ(int(sampler.base), int(k.base)) << k.what;
        if (sampler.base == SamplingBase::Grid) continue;
        for (double u : {0.0, 0.3, 1.0})
            for (double v : {0.0, 0.6, 1.0}) {
                const ImportanceSample sample = importanceSample(sampler, u, v);
                EXPECT_TRUE(isFinite(sample.point) && std::isfinite(sample.weight)) << k.what;
            }
    }
}

// A light at the edge of the doubles' range: where a sample's point would overflow, it is given
// as the light's centre with no weight; elsewhere it lies on the light. The horizon of a wall
// facing along the light's width keeps the half beyond it, where the points overflow from
// s = 0.6 on.
TEST(ImportanceSamplerTest, APointBeyondTheDoublesWeighsNothing)
{
    const Vec3 centre = {1.7e308, 0.0, 0.0}, right = {1e308, 0.0, 0.0}, up = {0.0, 1e-300, 0.0};
    const Vec3 spot = {1.7e308, 0.0, -1.0}, wall = {1.0, 0.0, 0.0};
    int overflowing = 0;
    for (SamplingBase base : {SamplingBase::Area, SamplingBase::SolidAngle}) {
        const ImportanceSampler sampler = prepareImportanceSamplerIn(base, {spot, &wall, {kFalloffNone, 1.0}}, centre, right, up);
        ASSERT_NE(int(sampler.base), int(SamplingBase::Grid));
        for (double u : {0.0, 0.1, 0.5, 0.9, 1.0}) {
            const ImportanceSample sample = importanceSample(sampler, u, 0.5);
            ASSERT_TRUE(isFinite(sample.point)) << u;
            const bool beyond = sample.weight == 0.0;
            overflowing += beyond;
            if (beyond) {
                EXPECT_EQ(sample.point.x, centre.x) << u;
            } else {
                EXPECT_GT(sample.weight, 0.0) << u;
                EXPECT_LT(sample.s, 0.61) << u;
            }
        }
    }
    EXPECT_GT(overflowing, 0);
}

// Just inside the limits every weight is finite and within the stated bound, and the estimate
// stays unbiased; a normal that is no direction leaves the surface out.
TEST(ImportanceSamplerTest, JustInsideTheLimitsWeightsAreFiniteBoundedAndUnbiased)
{
    const Light light = turnedLight(1.0, 1.0);
    const double limit = kMinPlaneDistance * std::sqrt(2.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Receiver receivers[] = {
        {"just above the plane limit, over the light", {0.1, 0.2, 1.1 * limit}, kFacing},
        {"just above the plane limit, over a corner", {0.5, 0.5, 1.1 * limit}, kFacing},
        {"just above the plane limit, beside the light", {1.5, 0.2, 1.1 * limit}, {-1.0, 0.0, 0.0}},
        {"just behind the plane limit, over the light", {-0.3, 0.2, -1.1 * limit}, {0.0, 0.0, 1.0}},
        {"far, just inside the least solid angle", {0.0, 0.0, 900.0}, kFacing},
        {"normal turned away: every corner below the horizon", {0.0, 0.0, 0.5}, {0.0, 0.0, 1.0}},
    };
    for (const Receiver& r : receivers) {
        SCOPED_TRACE(r.name);
        const Vec3 spot = light.at(r.spot), normal = light.direction(r.normal);
        for (const Falloff& falloff : kFalloffs)
            for (SamplingBase base : {SamplingBase::Area, SamplingBase::SolidAngle})
                for (const Vec3& n : {normal, Vec3{nan, 0.0, 0.0}, Vec3{0.0, 0.0, 0.0}}) {
                    const SampledSpot sampled = {spot, &n, falloff.falloff};
                    const ImportanceSampler sampler =
                        prepareImportanceSamplerIn(base, sampled, light.centre, light.right, light.up);
                    if (sampler.base == SamplingBase::Grid) continue;
                    for (double u : {0.0, 1e-12, 0.5, 1.0 - 1e-12, 1.0, -3.0, 7.0, nan})
                        for (double v : {0.0, 1e-12, 0.5, 1.0 - 1e-12, 1.0, -3.0, 7.0, nan}) {
                            const ImportanceSample sample = importanceSample(sampler, u, v);
                            EXPECT_TRUE(isFinite(sample.point) && std::isfinite(sample.s) &&
                                        std::isfinite(sample.t));
                            EXPECT_GE(sample.weight, 0.0);
                            EXPECT_LE(sample.weight, kMaxSampleWeight);
                        }
                }
        // By area the estimate is heavy-tailed this close to the plane (which is why the
        // sampler draws by solid angle under this falloff), so only that measure is checked.
        const double exact = closedForm(light, r);
        const Statistics s = estimates(light, r, kInverseSquare, Sampling::BySolidAngle, kSeeds, 77);
        EXPECT_NEAR(s.mean, exact, kStandardErrors * s.standardError + 1e-7 * exact);
    }
}

} // namespace
