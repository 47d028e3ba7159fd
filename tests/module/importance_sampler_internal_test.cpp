// The importance sampler of a rectangular light, driven directly: the closed forms it is held to,
// where its points land, and that its weights make the host's sum unbiased under every falloff.
//
// The estimators. One evaluate of a light of quality N walks the N x N grid; cell (i, j) gets
// (u, v) = ((i + r1) / N, (j + r2) / N) with r1, r2 uniform in [0, 1). Area sampling places the
// sample at centre + (u - 1/2) right + (v - 1/2) up with intensity 1/N^2; the sampler places it
// where it maps (u, v) with intensity w/N^2. With a double-sided light's default attenuation
// (1 - |cos theta| taken away) and the host's falloff f, the host's sum for a Lambertian spot
// with unit normal n is
//
//     E^ = sum_k intensity_k |cos theta_k| max(0, cos phi_k) f(d_k)
//
// (theta at the light, phi at the spot). Every estimator has the expectation
// (1/A) integral |cos theta| cos+ phi f dA; under the inverse square falloff of range 1 that is
// pi F / A, F the configuration factor of the part of the rectangle above the spot's horizon
// (rectangle_irradiance.h).
#include "importance_sampler_fixture.h"

namespace {

using namespace importance_fixture;

// ---- The closed forms agree ----

// Lambert's polygon formula and the corner superposition are independent derivations; where the
// horizon leaves the whole light in view they must agree.
TEST(RectangleIrradianceTest, PolygonFormulaAgreesWithCornerSuperposition)
{
    for (const Light& light : {turnedLight(1.0, 1.0), turnedLight(2.0, 1.0)})
        for (const Receiver& r : kReceivers) {
            const Vec3 spot = light.at(r.spot), normal = light.direction(r.normal);
            bool cut = false;
            for (const ri::Vector& corner : light.rectangle().corners())
                cut = cut || dot(toVec3(corner.data()) - spot, normal) < 0.0;
            if (cut) continue;
            const double polygon = ri::formFactor(light.rectangle(), toVector(spot), toVector(normal));
            const double corners =
                ri::dot(ri::vectorFormFactor(light.rectangle(), toVector(spot)), toVector(normal));
            EXPECT_NEAR(corners, polygon, 1e-12 * polygon) << r.name;
        }
}

// ---- Where the points land ----

// The solid angle of the rectangle spanned by corners p0, p0 + a, p0 + b, p0 + a + b, seen from
// the spot: two triangles by Van Oosterom and Strackee's formula.
double triangleSolidAngle(Vec3 a, Vec3 b, Vec3 c)
{
    const double la = length(a), lb = length(b), lc = length(c);
    const double triple = std::abs(dot(a, cross(b, c)));
    const double denominator = la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la;
    return 2.0 * std::atan2(triple, denominator);
}

double rectangleSolidAngle(Vec3 spot, Vec3 corner, Vec3 a, Vec3 b)
{
    const Vec3 p = corner - spot;
    return triangleSolidAngle(p, p + a, p + a + b) + triangleSolidAngle(p, p + a + b, p + b);
}

// Spots for the geometric checks: the receivers above, and the edges of what is usable.
std::vector<Receiver> geometricSpots()
{
    std::vector<Receiver> spots(std::begin(kReceivers), std::end(kReceivers));
    spots.push_back({"just above the plane limit, over the light", {0.1, 0.2, 3e-4}, kFacing});
    spots.push_back({"just above the plane limit, beside the light", {2.0, 0.2, 3e-4}, {-1.0, 0.0, 0.0}});
    spots.push_back({"far: 500 away", {30.0, -20.0, 500.0}, kFacing});
    return spots;
}

TEST(SphericalRectangleTest, SolidAngleIsTheRectanglesAndPointsSplitItByU)
{
    for (const Light& light : {turnedLight(1.0, 1.0), turnedLight(2.0, 1.0)})
        for (const Receiver& r : geometricSpots()) {
            SCOPED_TRACE(r.name);
            const Vec3 spot = light.at(r.spot);
            SphericalRectangle spherical;
            ASSERT_TRUE(prepareSphericalRectangle(spherical, spot, light.centre, light.right, light.up));
            const Vec3 corner = light.centre - light.right * 0.5 - light.up * 0.5;
            const double omega = rectangleSolidAngle(spot, corner, light.right, light.up);
            EXPECT_NEAR(spherical.solidAngle, omega, 1e-9 * omega);

            constexpr int kSteps = 8;
            for (int a = 0; a <= kSteps; ++a)
                for (int b = 0; b <= kSteps; ++b) {
                    const double u = double(a) / kSteps, v = double(b) / kSteps;
                    const SphericalPoint point = sphericalRectanglePoint(spherical, u, v);
                    ASSERT_TRUE(point.valid);
                    EXPECT_GE(point.s, 0.0);
                    EXPECT_LE(point.s, 1.0);
                    EXPECT_GE(point.t, 0.0);
                    EXPECT_LE(point.t, 1.0);
                    const Vec3 onLight = corner + light.right * point.s + light.up * point.t;
                    const double squared = dot(onLight - spot, onLight - spot);
                    EXPECT_NEAR(point.squaredDistance, squared, 1e-9 * squared);
                    // The square's edges are the rectangle's: u = 0 is its -right edge, v = 1
                    // its upper one.
                    if (a == 0 || a == kSteps) {
                        EXPECT_NEAR(point.s, u, 1e-8);
                    }
                    if (b == 0 || b == kSteps) {
                        EXPECT_NEAR(point.t, v, 1e-8);
                    }
                    // The part left of the point's line subtends u Omega.
                    const double left = rectangleSolidAngle(spot, corner, light.right * point.s, light.up);
                    EXPECT_NEAR(left, u * omega, 1e-8 * omega) << "u " << u;
                }
        }
}

// The weight is the area the square's element covers on the rectangle, over A: the change of
// variables that makes the weighted sum estimate (1/A) integral f dA. Measured by central
// differences of the map, in both measures, under each falloff, with the surface (so with the
// warp, and the part above the horizon where it cuts the light) and without.
TEST(ImportanceSamplerTest, WeightIsTheMapsAreaElementOverTheArea)
{
    const Light light = turnedLight(2.0, 1.0);
    constexpr double kDelta = 1e-5;
    for (const Receiver& r : geometricSpots())
        for (const Falloff& falloff : kFalloffs)
            for (Sampling sampling : {Sampling::ByArea, Sampling::BySolidAngle})
                for (bool withNormal : {false, true}) {
                    SCOPED_TRACE(std::string(r.name) + ", " + falloff.name + ", " +
                                 samplingName(sampling) + (withNormal ? ", with its normal" : ""));
                    const ImportanceSampler sampler = samplerFor(light, r, falloff, sampling, withNormal);
                    if (sampler.base == SamplingBase::Grid) continue; // nothing above the horizon
                    // Off the warp's middle knots, where the density's slope steps.
                    for (double u : {0.1, 0.37, 0.62, 0.83})
                        for (double v : {0.12, 0.45, 0.71, 0.9}) {
                            auto at = [&](double du, double dv) {
                                return importanceSample(sampler, u + du, v + dv).point;
                            };
                            const Vec3 alongU = (at(kDelta, 0.0) - at(-kDelta, 0.0)) * (0.5 / kDelta);
                            const Vec3 alongV = (at(0.0, kDelta) - at(0.0, -kDelta)) * (0.5 / kDelta);
                            const double element = length(cross(alongU, alongV)) / light.area();
                            const double weight = importanceSample(sampler, u, v).weight;
                            EXPECT_NEAR(weight, element, 1e-4 * element) << "u " << u << ", v " << v;
                        }
                }
}

// Where the spot's horizon cuts the light along one of its edges' directions, every sample lies
// above it: the part below is not sampled at all.
TEST(ImportanceSamplerTest, WhereTheHorizonCutsTheLightOnlyThePartAboveIsSampled)
{
    const Light light = turnedLight(1.0, 1.0);
    const Receiver cuts[] = {
        {"a wall under the light", {0.0, 0.1, 0.3}, {1.0, 0.0, 0.0}},
        {"tilted 80 degrees", {0.1, 0.0, 0.5}, tiltedTowardRight(80.0)},
        {"a floor seeing a quarter", {0.25, 0.0, 0.3}, {-1.0, 0.0, 0.0}},
    };
    for (const Receiver& r : cuts)
        for (const Falloff& falloff : kFalloffs)
            for (Sampling sampling : {Sampling::ByArea, Sampling::BySolidAngle}) {
                SCOPED_TRACE(std::string(r.name) + ", " + falloff.name + ", " + samplingName(sampling));
                const ImportanceSampler sampler = samplerFor(light, r, falloff, sampling);
                ASSERT_NE(sampler.base, SamplingBase::Grid);
                EXPECT_LT(sampler.part.sSpan * sampler.part.tSpan, 0.9);
                const Vec3 spot = light.at(r.spot), normal = light.direction(r.normal);
                for (double u = 0.0; u <= 1.0; u += 0.125)
                    for (double v = 0.0; v <= 1.0; v += 0.125)
                        EXPECT_GE(dot(importanceSample(sampler, u, v).point - spot, normal), -1e-12)
                            << "u " << u << ", v " << v;
            }
}

// ---- Unbiased ----

// Under the inverse square falloff the mean is the closed form, for area sampling and the
// sampler in either measure.
TEST(ImportanceSamplerTest, UnderTheInverseSquareEachMeanIsTheClosedForm)
{
    uint32_t firstSeed = 1;
    for (const Light& light : {turnedLight(1.0, 1.0), turnedLight(2.0, 1.0)})
        for (const Receiver& r : kReceivers)
            for (Sampling sampling : {Sampling::Area, Sampling::ByArea, Sampling::BySolidAngle}) {
                const double exact = closedForm(light, r);
                const Statistics s = estimates(light, r, kInverseSquare, sampling, kSeeds, firstSeed);
                firstSeed += kSeeds; // fresh seeds for every case
                const double tolerance = kStandardErrors * s.standardError + kRelativeFloor * exact;
                EXPECT_NEAR(s.mean, exact, tolerance)
                    << r.name << ", " << samplingName(sampling) << ", light " << length(light.right)
                    << " x " << length(light.up) << ": standard error " << s.standardError;
            }
}

// Under the other falloffs there is no closed form: the sampler's mean and area sampling's are
// two independent estimates of the same integral, so their difference over its standard error
// (the root of the sum of their squares) is again beyond +-4 with probability about 1e-4.
TEST(ImportanceSamplerTest, UnderEachFalloffTheMeanIsAreaSamplings)
{
    uint32_t firstSeed = 500000;
    const Light light = turnedLight(2.0, 1.0);
    for (const Receiver& r : kReceivers)
        for (const Falloff& falloff : kFalloffs) {
            const Statistics area = estimates(light, r, falloff, Sampling::Area, kSeeds, firstSeed);
            firstSeed += kSeeds;
            for (Sampling sampling : kSamplers) {
                const Statistics s = estimates(light, r, falloff, sampling, kSeeds, firstSeed);
                firstSeed += kSeeds;
                const double error = std::hypot(area.standardError, s.standardError);
                EXPECT_NEAR(s.mean, area.mean, kStandardErrors * error + kRelativeFloor * area.mean)
                    << r.name << ", " << falloff.name << ", " << samplingName(sampling);
            }
        }
}

} // namespace
