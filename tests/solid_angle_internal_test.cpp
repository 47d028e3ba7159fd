// Solid-angle sampling of a rectangular light, driven directly: where its points land, that its
// weights make the host's sum unbiased, how much less noise it gives than area sampling, and
// when it declines.
//
// The estimators. One evaluate of a light of quality N walks the N x N grid; cell (i, j) gets
// (u, v) = ((i + r1) / N, (j + r2) / N) with r1, r2 uniform in [0, 1). Area sampling places the
// sample at centre + (u - 1/2) right + (v - 1/2) up with intensity 1/N^2; solid-angle sampling
// places it where the sampler maps (u, v) with intensity w/N^2. With a double-sided light's
// default attenuation (1 - |cos theta| taken away) and the host's inverse-square falloff of
// range 1, the host's sum for a Lambertian spot with unit normal n is
//
//     E^ = sum_k intensity_k |cos theta_k| max(0, cos phi_k) / d_k^2
//
// (theta at the light, phi at the spot). Both estimators have the expectation
// (1/A) integral |cos theta| cos+ phi / d^2 dA = pi F / A, F the configuration factor of the
// part of the rectangle above the spot's horizon (rectangle_irradiance.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rectangle_irradiance.h"
#include "sampling/solid_angle.h"

namespace {

namespace ri = rectangle_irradiance;

constexpr double kPi = ri::kPi;

ri::Vector toVector(Vec3 a) { return {a.x, a.y, a.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return toVec3(ri::cross(toVector(a), toVector(b)).data()); }
Vec3 unit(Vec3 a) { return a * (1.0 / length(a)); }

// A light's rectangle in a frame turned away from the world axes, so that a swapped or
// mirrored axis shows. Positions of spots are given in the light's own units: along its unit
// right, unit up and forward (right x up) axes, from its centre.
struct Light {
    Vec3 centre, right, up;

    Vec3 x() const { return unit(right); }
    Vec3 y() const { return unit(up); }
    Vec3 forward() const { return cross(x(), y()); }
    Vec3 at(Vec3 local) const { return centre + x() * local.x + y() * local.y + forward() * local.z; }
    Vec3 direction(Vec3 local) const { return x() * local.x + y() * local.y + forward() * local.z; }
    double area() const { return length(right) * length(up); }
    ri::Rectangle rectangle() const { return {toVector(centre), toVector(right), toVector(up)}; }
};

Light turnedLight(double width, double height)
{
    const Vec3 x = unit({1.0, 0.4, -0.3});
    const Vec3 y = unit(cross({0.2, 0.1, 1.0}, x));
    return {{0.3, 2.0, -0.2}, x * width, y * height};
}

// A receiver: where it is and its normal, both in the light's own axes.
struct Receiver {
    const char* name;
    Vec3 spot;
    Vec3 normal;
};

// A unit normal facing the light (-forward) tilted by `degrees` toward +right.
Vec3 tiltedTowardRight(double degrees)
{
    const double a = degrees * kPi / 180.0;
    return {std::sin(a), 0.0, -std::cos(a)};
}

const Vec3 kFacing{0.0, 0.0, -1.0};

// Every kind of place a receiver can be, for a light 1 x 1 or 2 x 1 about its centre.
const Receiver kReceivers[] = {
    {"centre, distance 1", {0.0, 0.0, 1.0}, kFacing},
    {"centre, distance 0.5", {0.0, 0.0, 0.5}, kFacing},
    {"centre, distance 0.2", {0.0, 0.0, 0.2}, kFacing},
    {"centre, distance 0.1", {0.0, 0.0, 0.1}, kFacing},
    {"centre, distance 0.05", {0.0, 0.0, 0.05}, kFacing},
    {"off the centre, inside the footprint", {0.3, -0.2, 0.3}, kFacing},
    {"above a corner, distance 0.1", {0.5, 0.5, 0.1}, kFacing},
    {"outside the footprint", {1.6, -1.1, 0.5}, kFacing},
    {"far: distance 2", {0.2, 0.1, 2.0}, kFacing},
    {"far: distance 10", {0.2, 0.1, 10.0}, kFacing},
    {"centre, distance 1, tilted 30 degrees", {0.0, 0.0, 1.0}, tiltedTowardRight(30.0)},
    {"centre, distance 1, tilted 60 degrees", {0.0, 0.0, 1.0}, tiltedTowardRight(60.0)},
    {"distance 0.5, tilted 60 degrees: horizon cuts", {0.1, 0.0, 0.5}, tiltedTowardRight(60.0)},
    {"distance 0.5, tilted 80 degrees: horizon cuts", {0.1, 0.0, 0.5}, tiltedTowardRight(80.0)},
    {"a wall under the light: sees its right part", {0.0, 0.1, 0.3}, {1.0, 0.0, 0.0}},
    {"behind the light", {0.2, -0.1, -0.4}, {0.0, 0.0, 1.0}},
};

enum class Sampling { Area, SolidAngle, SolidAngleWithCosine };

const char* samplingName(Sampling sampling)
{
    switch (sampling) {
    case Sampling::Area: return "area";
    case Sampling::SolidAngle: return "solid angle";
    default: return "solid angle + cosine";
    }
}

// A jitter in [0, 1): the generator's 32 bits.
double jitter(std::mt19937& random) { return double(random()) * 0x1p-32; }

constexpr int kQuality = 4; // N

// E^ of one evaluate of the light for the receiver (see the top of the file).
double estimate(const Light& light, const Receiver& receiver, Sampling sampling,
                std::mt19937& random)
{
    const Vec3 spot = light.at(receiver.spot);
    const Vec3 normal = light.direction(receiver.normal);
    SolidAngleSampler sampler = {};
    if (sampling != Sampling::Area) {
        sampler = prepareSolidAngleSampler(spot, light.centre, light.right, light.up,
                                           sampling == Sampling::SolidAngleWithCosine ? &normal
                                                                                      : nullptr);
        EXPECT_TRUE(sampler.usable) << receiver.name;
    }
    const double step = 1.0 / kQuality, base = step * step;
    double sum = 0.0;
    for (int j = 0; j < kQuality; ++j)
        for (int i = 0; i < kQuality; ++i) {
            const double u = (i + jitter(random)) * step, v = (j + jitter(random)) * step;
            Vec3 point = light.centre + light.right * (u - 0.5) + light.up * (v - 0.5);
            double weight = 1.0;
            if (sampler.usable) {
                const SolidAngleSample sample = solidAngleSample(sampler, u, v);
                point = sample.point;
                weight = sample.weight;
            }
            const Vec3 toSpot = spot - point;
            const double distance = length(toSpot);
            const Vec3 direction = toSpot * (1.0 / distance);
            const double cosLight = std::abs(dot(direction, light.forward()));
            const double cosSpot = std::max(0.0, -dot(direction, normal));
            sum += base * weight * cosLight * cosSpot / (distance * distance);
        }
    return sum;
}

double closedForm(const Light& light, const Receiver& receiver)
{
    const Vec3 spot = light.at(receiver.spot), normal = light.direction(receiver.normal);
    return ri::irradiance(light.rectangle(), toVector(spot), toVector(normal));
}

struct Statistics {
    double mean;
    double standardError; // of the mean
    double relativeRms;   // root mean square of (estimate - exact) / exact
};

Statistics estimates(const Light& light, const Receiver& receiver, Sampling sampling, int seeds,
                     uint32_t firstSeed)
{
    const double exact = closedForm(light, receiver);
    std::vector<double> values;
    for (int m = 0; m < seeds; ++m) {
        std::mt19937 random(firstSeed + uint32_t(m));
        values.push_back(estimate(light, receiver, sampling, random));
    }
    double mean = 0.0, squaredError = 0.0;
    for (double value : values) {
        mean += value;
        squaredError += (value - exact) * (value - exact);
    }
    mean /= double(seeds);
    double squares = 0.0;
    for (double value : values) squares += (value - mean) * (value - mean);
    return {mean, std::sqrt(squares / double(seeds - 1) / double(seeds)),
            std::sqrt(squaredError / double(seeds)) / exact};
}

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

TEST(SolidAngleSamplerTest, SolidAngleIsTheRectanglesAndPointsLieOnItAtTheirPlace)
{
    for (const Light& light : {turnedLight(1.0, 1.0), turnedLight(2.0, 1.0)})
        for (const Receiver& r : geometricSpots()) {
            SCOPED_TRACE(r.name);
            const Vec3 spot = light.at(r.spot);
            const SolidAngleSampler sampler =
                prepareSolidAngleSampler(spot, light.centre, light.right, light.up, nullptr);
            ASSERT_TRUE(sampler.usable);
            const Vec3 corner = light.centre - light.right * 0.5 - light.up * 0.5;
            const double omega = rectangleSolidAngle(spot, corner, light.right, light.up);
            EXPECT_NEAR(sampler.rectangle.solidAngle, omega, 1e-9 * omega);

            constexpr int kSteps = 8;
            for (int a = 0; a <= kSteps; ++a)
                for (int b = 0; b <= kSteps; ++b) {
                    const double u = double(a) / kSteps, v = double(b) / kSteps;
                    const SolidAngleSample sample = solidAngleSample(sampler, u, v);
                    ASSERT_TRUE(isFinite(sample.point));
                    const Vec3 local = sample.point - light.centre;
                    EXPECT_NEAR(dot(local, light.x()) / length(light.right), sample.s - 0.5, 1e-12);
                    EXPECT_NEAR(dot(local, light.y()) / length(light.up), sample.t - 0.5, 1e-12);
                    EXPECT_NEAR(dot(local, light.forward()), 0.0, 1e-12);
                    EXPECT_GE(sample.s, 0.0);
                    EXPECT_LE(sample.s, 1.0);
                    EXPECT_GE(sample.t, 0.0);
                    EXPECT_LE(sample.t, 1.0);
                    // The square's edges are the rectangle's: u = 0 is its -right edge, v = 1
                    // its upper one.
                    if (a == 0 || a == kSteps) {
                        EXPECT_NEAR(sample.s, u, 1e-8);
                    }
                    if (b == 0 || b == kSteps) {
                        EXPECT_NEAR(sample.t, v, 1e-8);
                    }
                    // The part left of the sample's line subtends u Omega.
                    const double left =
                        rectangleSolidAngle(spot, corner, light.right * sample.s, light.up);
                    EXPECT_NEAR(left, u * omega, 1e-8 * omega) << "u " << u;
                }
        }
}

// The weight is the area the square's element covers on the rectangle, over A: the change of
// variables that makes the weighted sum estimate (1/A) integral f dA. Measured by central
// differences of the map, with the warp and without.
TEST(SolidAngleSamplerTest, WeightIsTheMapsAreaElementOverTheArea)
{
    const Light light = turnedLight(2.0, 1.0);
    constexpr double kDelta = 1e-5;
    for (const Receiver& r : geometricSpots())
        for (bool withNormal : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (withNormal ? ", with its normal" : ""));
            const Vec3 spot = light.at(r.spot), normal = light.direction(r.normal);
            const SolidAngleSampler sampler = prepareSolidAngleSampler(
                spot, light.centre, light.right, light.up, withNormal ? &normal : nullptr);
            ASSERT_TRUE(sampler.usable);
            for (double u : {0.1, 0.37, 0.5, 0.83})
                for (double v : {0.12, 0.5, 0.71, 0.9}) {
                    auto at = [&](double du, double dv) { return solidAngleSample(sampler, u + du, v + dv).point; };
                    const Vec3 alongU = (at(kDelta, 0.0) - at(-kDelta, 0.0)) * (0.5 / kDelta);
                    const Vec3 alongV = (at(0.0, kDelta) - at(0.0, -kDelta)) * (0.5 / kDelta);
                    const double element = length(cross(alongU, alongV)) / light.area();
                    const double weight = solidAngleSample(sampler, u, v).weight;
                    EXPECT_NEAR(weight, element, 1e-4 * element) << "u " << u << ", v " << v;
                }
        }
}

// Straight below the centre of a square light, facing it, the four corners are seen alike but
// the middle straight on: the warp draws the samples toward the middle. A surface turned away
// gives nine equal (floored) values, and the square stays as it is.
TEST(SolidAngleSamplerTest, TheWarpDrawsSamplesWhereTheSurfaceFacesTheLight)
{
    const Light light = turnedLight(1.0, 1.0);
    const Vec3 spot = light.at({0.0, 0.0, 0.4});
    const Vec3 facing = light.direction(kFacing), away = light.direction({0.0, 0.0, 1.0});
    const SolidAngleSampler plain =
        prepareSolidAngleSampler(spot, light.centre, light.right, light.up, nullptr);
    const SolidAngleSampler warped =
        prepareSolidAngleSampler(spot, light.centre, light.right, light.up, &facing);
    const SolidAngleSampler turnedAway =
        prepareSolidAngleSampler(spot, light.centre, light.right, light.up, &away);
    ASSERT_TRUE(plain.usable && warped.usable && turnedAway.usable);
    EXPECT_TRUE(warped.warp.active);
    EXPECT_FALSE(turnedAway.warp.active);
    for (double u : {0.0, 0.1, 0.25, 0.6, 0.9, 1.0})
        for (double v : {0.0, 0.15, 0.3, 0.8, 1.0}) {
            SCOPED_TRACE("u " + std::to_string(u) + ", v " + std::to_string(v));
            const SolidAngleSample a = solidAngleSample(plain, u, v), b = solidAngleSample(warped, u, v);
            EXPECT_LE(std::abs(b.s - 0.5), std::abs(a.s - 0.5) + 1e-12);
            EXPECT_LE(std::abs(b.t - 0.5), std::abs(a.t - 0.5) + 1e-12);
            const SolidAngleSample c = solidAngleSample(turnedAway, u, v);
            EXPECT_NEAR(c.s, a.s, 1e-12);
            EXPECT_NEAR(c.t, a.t, 1e-12);
            EXPECT_NEAR(c.weight, a.weight, 1e-12 * a.weight);
        }
}

// ---- Unbiased ----

// M = 256 independent estimates per case: the mean's error over its estimated standard error
// follows Student's t with 255 degrees of freedom, beyond +-4 with probability 8e-5 per case.
// The seeds are fixed, so the outcome never changes from run to run. 1e-9 of the value covers
// the sums' rounding and the solid angle's precision.
constexpr int kSeeds = 256;
constexpr double kStandardErrors = 4.0;
constexpr double kRelativeFloor = 1e-9;

TEST(SolidAngleSamplerTest, EachSamplingsMeanIsTheClosedForm)
{
    uint32_t firstSeed = 1;
    for (const Light& light : {turnedLight(1.0, 1.0), turnedLight(2.0, 1.0)})
        for (const Receiver& r : kReceivers)
            for (Sampling sampling : {Sampling::Area, Sampling::SolidAngle, Sampling::SolidAngleWithCosine}) {
                const double exact = closedForm(light, r);
                const Statistics s = estimates(light, r, sampling, kSeeds, firstSeed);
                firstSeed += kSeeds; // fresh seeds for every case
                const double tolerance = kStandardErrors * s.standardError + kRelativeFloor * exact;
                EXPECT_NEAR(s.mean, exact, tolerance)
                    << r.name << ", " << samplingName(sampling) << ", light " << length(light.right)
                    << " x " << length(light.up) << ": standard error " << s.standardError;
            }
}

// ---- Less noise ----

// The relative RMS of one evaluate at quality 4 over many seeds, for a 1 x 1 light: area
// sampling against solid-angle sampling, with and without the receiver's cosine. 4096 seeds
// give each RMS to about 2 %; the least gains asked below are some 15 % under those measured.
// Facing the light, what noise solid-angle sampling leaves is mostly the variation of the
// receiver's cosine within each cell, which the warp takes out.
constexpr int kRmsSeeds = 4096;

std::string rmsRow(const Receiver& r, const double rms[3])
{
    char row[200];
    std::snprintf(row, sizeof row, "| %-46s | %8.4g | %8.4g | %8.4g | %6.1f x | %6.1f x |", r.name,
                  rms[0], rms[1], rms[2], rms[0] / rms[1], rms[0] / rms[2]);
    return row;
}

TEST(SolidAngleSamplerTest, SolidAngleSamplingCutsTheNoise)
{
    struct Demand {
        const char* receiver;
        Sampling sampling;
        double leastGain; // area RMS over this sampling's RMS
    };
    const Demand demands[] = {
        {"centre, distance 1", Sampling::SolidAngle, 3.0},
        {"centre, distance 0.2", Sampling::SolidAngle, 5.0},
        {"centre, distance 0.05", Sampling::SolidAngle, 18.0},
        {"above a corner, distance 0.1", Sampling::SolidAngle, 25.0},
        {"far: distance 10", Sampling::SolidAngle, 3.0},
        {"centre, distance 0.2", Sampling::SolidAngleWithCosine, 10.0},
        {"centre, distance 0.05", Sampling::SolidAngleWithCosine, 33.0},
        {"centre, distance 1, tilted 60 degrees", Sampling::SolidAngleWithCosine, 9.0},
        {"outside the footprint", Sampling::SolidAngleWithCosine, 40.0},
        {"distance 0.5, tilted 80 degrees: horizon cuts", Sampling::SolidAngleWithCosine, 2.5},
    };
    const Light light = turnedLight(1.0, 1.0);
    std::ostringstream table;
    table << "| receiver (1 x 1 light, quality 4)              | area     | solid    | + cosine | gain     | gain     |\n";
    for (const Receiver& r : kReceivers) {
        double rms[3];
        for (Sampling sampling : {Sampling::Area, Sampling::SolidAngle, Sampling::SolidAngleWithCosine})
            rms[int(sampling)] = estimates(light, r, sampling, kRmsSeeds, 1000003).relativeRms;
        table << rmsRow(r, rms) << "\n";
        for (const Demand& demand : demands)
            if (std::string(demand.receiver) == r.name) {
                EXPECT_GE(rms[0] / rms[int(demand.sampling)], demand.leastGain)
                    << r.name << ", " << samplingName(demand.sampling);
            }
    }
    std::printf("%s", table.str().c_str());
}

// ---- Declining ----

TEST(SolidAngleSamplerTest, IllConditionedCallsFallBackToAreaSampling)
{
    const Light light = turnedLight(1.0, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double limit = kMinPlaneDistance * std::sqrt(2.0); // of the 1 x 1 light's diagonal
    struct Case {
        const char* what;
        Vec3 spot, centre, right, up;
    };
    const Vec3 c = light.centre, x = light.right, y = light.up;
    const Case cases[] = {
        {"spot in the plane, over the light", light.at({0.1, 0.1, 0.0}), c, x, y},
        {"spot in the plane, beside it", light.at({2.0, 0.1, 0.0}), c, x, y},
        {"spot just below the plane limit", light.at({0.1, 0.1, 0.9 * limit}), c, x, y},
        {"spot behind, just below the limit", light.at({3.0, 0.1, -0.9 * limit}), c, x, y},
        {"far beyond precision", light.at({0.0, 0.0, 1e4}), c, x, y},
        {"no width", light.at({0.0, 0.0, 1.0}), c, {0.0, 0.0, 0.0}, y},
        {"no height", light.at({0.0, 0.0, 1.0}), c, x, y * 0.0},
        {"right along up", light.at({0.0, 0.0, 1.0}), c, y, y},
        {"sheared", light.at({0.0, 0.0, 1.0}), c, x + y * 0.01, y},
        {"NaN spot", {nan, 0.0, 0.0}, c, x, y},
        {"infinite spot", {0.0, inf, 0.0}, c, x, y},
        {"NaN centre", light.at({0.0, 0.0, 1.0}), {0.0, 0.0, nan}, x, y},
        {"NaN right", light.at({0.0, 0.0, 1.0}), c, {nan, 0.0, 0.0}, y},
        {"infinite up", light.at({0.0, 0.0, 1.0}), c, x, {0.0, inf, 0.0}},
        {"huge rectangle", {0.0, 0.0, 1e300}, c, x * 1e300, y * 1e300},
    };
    for (const Case& k : cases)
        EXPECT_FALSE(prepareSolidAngleSampler(k.spot, k.centre, k.right, k.up, nullptr).usable) << k.what;
}

// Just inside the limits every weight is finite and within the stated bound, and the estimate
// stays unbiased; a normal that is no direction leaves the warp out.
TEST(SolidAngleSamplerTest, JustInsideTheLimitsWeightsAreFiniteBoundedAndUnbiased)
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
        for (const Vec3& n : {normal, Vec3{nan, 0.0, 0.0}, Vec3{0.0, 0.0, 0.0}}) {
            const SolidAngleSampler sampler =
                prepareSolidAngleSampler(spot, light.centre, light.right, light.up, &n);
            ASSERT_TRUE(sampler.usable);
            if (!isFinite(n) || length(n) == 0.0) {
                EXPECT_FALSE(sampler.warp.active);
            }
            for (double u : {0.0, 1e-12, 0.5, 1.0 - 1e-12, 1.0, -3.0, 7.0, nan})
                for (double v : {0.0, 1e-12, 0.5, 1.0 - 1e-12, 1.0, -3.0, 7.0, nan}) {
                    const SolidAngleSample sample = solidAngleSample(sampler, u, v);
                    EXPECT_TRUE(isFinite(sample.point) && std::isfinite(sample.s) && std::isfinite(sample.t));
                    EXPECT_GE(sample.weight, 0.0);
                    EXPECT_LE(sample.weight, kMaxSampleWeight);
                }
        }
        for (Sampling sampling : {Sampling::SolidAngle, Sampling::SolidAngleWithCosine}) {
            const double exact = closedForm(light, r);
            const Statistics s = estimates(light, r, sampling, kSeeds, 77);
            EXPECT_NEAR(s.mean, exact, kStandardErrors * s.standardError + 1e-7 * exact)
                << samplingName(sampling);
        }
    }
}

} // namespace
