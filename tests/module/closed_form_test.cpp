// The Nodal Area Light against radiometry: the irradiance its samples deliver, as the host turns
// them into light, compared with the closed form of a rectangle's configuration factor.
//
// With the unconnected network (colour 1, intensity 1/N², attenuation 1 − cos θ) and the light
// item's inverse-square falloff of range r, the light a Lambertian spot S with unit normal n
// receives from one evaluate is
//
//     Ê = Σₖ colorₖ · intensityₖ · max(0, 1 − attenuationₖ) · (r / distanceₖ)² · max(0, −directionₖ · n)
//       = (1/N²) Σₖ r² cos θₖ cos φₖ / dₖ²
//
// (θ at the light, φ at the spot). Each of the N² points is uniform in its own cell of area A/N²,
// so the expectation of Ê is exactly (r²/A) ∫_A cos θ cos φ / d² dA = r² π F / A, F being the
// configuration factor from the spot's differential area to the part of the rectangle above the
// spot's tangent plane (the host's max(0, ·) drops the rest). F comes from Lambert's polygon
// formula over the rectangle clipped by that plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "render/renderer.h"
#include "support/light_fixture.h"

namespace {

using fixture::LightTest;
using fixture::shortSettings;
using sim::Vec3;

constexpr double kPi = 3.14159265358979323846;

Vec3 operator+(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 operator*(Vec3 a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(Vec3 a, Vec3 b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(Vec3 a) { return std::sqrt(dot(a, a)); }

// The configuration factor from a differential area at `spot` with unit normal `n` to a planar
// polygon (vertices in order around it): the polygon is clipped to the half space in front of the
// spot's tangent plane, then F = 1/(2π) Σᵢ γᵢ (n · unit(vᵢ × vᵢ₊₁)) over its edges, vᵢ relative to
// the spot and γᵢ the angle between vᵢ and vᵢ₊₁. The sign follows the winding, hence the |·|.
double polygonFormFactor(const std::vector<Vec3>& polygon, Vec3 spot, Vec3 n)
{
    std::vector<Vec3> visible; // relative to the spot
    for (size_t i = 0; i < polygon.size(); ++i) {
        Vec3 a = polygon[i] - spot, b = polygon[(i + 1) % polygon.size()] - spot;
        double da = dot(n, a), db = dot(n, b);
        if (da >= 0.0) visible.push_back(a);
        if ((da >= 0.0) != (db >= 0.0)) visible.push_back(a + (b - a) * (da / (da - db)));
    }
    double sum = 0.0;
    for (size_t i = 0; i < visible.size(); ++i) {
        Vec3 a = visible[i], b = visible[(i + 1) % visible.size()];
        Vec3 c = cross(a, b);
        double sine = length(c);
        if (sine == 0.0) continue; // a repeated vertex: no edge
        sum += std::atan2(sine, dot(a, b)) * dot(n, c) / sine;
    }
    return std::abs(sum) / (2.0 * kPi);
}

// The light: 2 wide (its right axis scaled by 2) and 1 high, centred at (0.3, 2, −0.2), pitched 90°
// so that it faces straight down (forward −y); its up axis then points along +z. Not square and
// not at the origin, so that swapped axes or a shifted grid change the light a spot receives.
const Vec3 kCentre{0.3, 2.0, -0.2}, kRight{2.0, 0.0, 0.0}, kUp{0.0, 0.0, 1.0}, kForward{0.0, -1.0, 0.0};
constexpr double kArea = 2.0;
constexpr double kRange = 1.5; // r of the inverse-square falloff
constexpr int kQuality = 16;
// The "Sampling" setting's stored values (block SMPL).
constexpr int kSamplingArea = 0, kSamplingSolidAngle = 1, kSamplingSkyGuided = 2;

std::vector<Vec3> lightRectangle()
{
    Vec3 r = kRight * 0.5, u = kUp * 0.5;
    return {kCentre - r - u, kCentre + r - u, kCentre + r + u, kCentre - r + u};
}

// The irradiance a spot receives from a light of area A over `rectangle`, by the closed form:
// r² π F / A.
double closedFormIrradiance(const std::vector<Vec3>& rectangle, double area, Vec3 spot, Vec3 n)
{
    return kRange * kRange * kPi * polygonFormFactor(rectangle, spot, n) / area;
}

double closedFormIrradiance(Vec3 spot, Vec3 n) { return closedFormIrradiance(lightRectangle(), kArea, spot, n); }

// A unit normal turned from +y by `degrees` toward `towards` (a unit vector across y).
Vec3 tilted(double degrees, Vec3 towards)
{
    double a = degrees * kPi / 180.0;
    return Vec3{0.0, std::cos(a), 0.0} + towards * std::sin(a);
}

struct Statistics {
    double mean;
    double standardError; // of the mean
};

Statistics statistics(const std::vector<double>& values)
{
    double mean = 0.0;
    for (double v : values) mean += v;
    mean /= double(values.size());
    double squares = 0.0;
    for (double v : values) squares += (v - mean) * (v - mean);
    double variance = squares / double(values.size() - 1);
    return {mean, std::sqrt(variance / double(values.size()))};
}

// The agreement asked of a seeded mean: within 4 standard errors of the closed form, plus 1e-6 of
// it. For M = 256 independent estimates the mean's error over its estimated standard error
// follows Student's t with 255 degrees of freedom, beyond ±4 with probability 8e-5 per case: a
// correct light passes, and with the seeds fixed the outcome never changes from run to run. The
// 1e-6 covers what no spread shows: the host's random numbers are multiples of 2⁻²⁴, so each
// jitter's mean is 2⁻²⁵ of a cell short of the cell's middle (a bias below 1e-7 of the light), and
// the sums' rounding (about 1e-15).
constexpr int kSeeds = 256;
constexpr double kStandardErrors = 4.0;
constexpr double kRelativeFloor = 1e-6;

std::string report(const std::string& what, double closed, const Statistics& s, double tolerance)
{
    std::ostringstream text;
    text.precision(9);
    text << what << ": closed form " << closed << ", estimate " << s.mean << " (standard error "
         << s.standardError << ", relative error " << (s.mean - closed) / closed << ", tolerance "
         << tolerance << ")";
    return text.str();
}

class ClosedFormTest : public LightTest {
protected:
    // The light item as above, with the given sampling, colour and intensity, inverse-square
    // falloff of range kRange and quality kQuality.
    sim::Item& ceilingLight(const std::string& name = "Area", int sampling = kSamplingArea,
                            Vec3 color = {1.0, 1.0, 1.0}, double intensity = 1.0)
    {
        sim::Item& item =
            addLight(name, "OrvNodalAreaLight", shortSettings({{"QLTY", kQuality}, {"SMPL", sampling}}));
        item.position.value = kCentre;
        item.rotation.value = {0.0, 90.0, 0.0};
        item.scale.value = {2.0, 1.0, 1.0};
        item.light.color.value = color;
        item.light.intensity.value = intensity;
        item.light.falloff = kFalloffInverseSquare;
        item.light.range.value = kRange;
        // The rectangle the closed form integrates is the one the host says the item spans.
        sim::WorldFrame frame = sim::worldFrame(item, 0.0);
        const Vec3 axes[4][2] = {{frame.right, kRight}, {frame.up, kUp}, {frame.forward, kForward},
                                 {frame.position, kCentre}};
        for (const auto& [axis, expected] : axes) EXPECT_LT(length(axis - expected), 1e-12);
        return item;
    }

    // Ê of one evaluate for (spot, n), summed as the host sums a light's samples.
    double irradiance(const sim::LightInstance& light, Vec3 spot, Vec3 n, int quality = kQuality)
    {
        double sum = 0.0;
        for (const IlluminationSample& s : evaluate(light, spot, n)) {
            Vec3 direction{s.direction[0], s.direction[1], s.direction[2]};
            double falloff = (kRange / s.distance) * (kRange / s.distance);
            sum += s.color[0] * s.intensity * std::max(0.0, 1.0 - s.attenuation[0]) * falloff *
                   std::max(0.0, -dot(direction, n));
        }
        EXPECT_EQ(lastCount(), quality * quality);
        return sum;
    }
};

TEST_F(ClosedFormTest, IrradianceFromTheSamplesMatchesTheRectanglesConfigurationFactor)
{
    struct Case {
        const char* name;
        Vec3 spot;
        Vec3 normal;
    };
    const Vec3 up{0.0, 1.0, 0.0};
    const Case cases[] = {
        {"below the centre", {0.3, 0.0, -0.2}, up},
        {"off the centre, inside the footprint", {0.8, 0.0, 0.1}, up},
        {"outside the footprint", {2.3, 0.0, -1.2}, up},
        {"close: 0.1 below, off the centre", {0.6, 1.9, -0.1}, up},
        {"far: 10 below", {0.3, -8.0, -0.2}, up},
        {"tilted 30 degrees toward +x", {0.5, 0.0, -0.3}, tilted(30.0, {1.0, 0.0, 0.0})},
        {"tilted 60 degrees toward -z", {0.5, 0.0, -0.3}, tilted(60.0, {0.0, 0.0, -1.0})},
        {"tilted 80 degrees toward +x: its horizon cuts the light", {0.5, 0.0, -0.3},
         tilted(80.0, {1.0, 0.0, 0.0})},
        {"on a wall facing +x under the light: sees the part with x > 0", {0.0, 1.0, 0.0},
         {1.0, 0.0, 0.0}},
    };
    // Both ways of sampling estimate the same light: each mean within its own error bars.
    const std::pair<const char*, int> samplings[] = {{"Area", kSamplingArea}, {"Solid", kSamplingSolidAngle}};
    for (const auto& [name, sampling] : samplings) ceilingLight(name, sampling);
    std::vector<sim::LightInstance*> lights;
    for (const auto& [name, sampling] : samplings) lights.push_back(&create(name));
    startRender();
    for (size_t l = 0; l < lights.size(); ++l)
        for (size_t index = 0; index < std::size(cases); ++index) {
            const Case& c = cases[index];
            std::vector<double> estimates;
            for (int m = 0; m < kSeeds; ++m) {
                sim::seedRandomStream(sim::pixelSampleSeed(int32_t(index), 0, m)); // fresh jitter
                estimates.push_back(irradiance(*lights[l], c.spot, c.normal));
            }
            Statistics s = statistics(estimates);
            double closed = closedFormIrradiance(c.spot, c.normal);
            double tolerance = kStandardErrors * s.standardError + kRelativeFloor * closed;
            EXPECT_NEAR(s.mean, closed, tolerance)
                << report(std::string(samplings[l].first) + ", " + c.name, closed, s, tolerance);
        }
    host->endRender();
}

// Close to a light, solid-angle sampling is far less noisy than area sampling at the same
// quality: the relative RMS error of one evaluate at quality 4 against the closed form, for a
// 1 x 1 light facing down and receivers below its centre at several distances, and one tilted
// 60 degrees (where the receiver's cosine is what varies most, and the warp by it is what helps).
// The factors asked leave room below what this estimator reaches (measured over these 2048
// seeds: 7.9 at distance 1, 13.1 at 0.2, 47 at 0.05, 11.7 tilted; the area estimate's heavy
// tail close to the light moves the third by some 10 % between seed sets), so that other seeds
// pass too. The table is printed.
TEST_F(ClosedFormTest, SolidAngleSamplingIsLessNoisyCloseToTheLight)
{
    constexpr int kRmsQuality = 4;
    constexpr int kRmsSeeds = 2048;
    const Vec3 centre{0.0, 2.0, 0.0};
    const std::vector<Vec3> square = {centre + Vec3{-0.5, 0.0, -0.5}, centre + Vec3{0.5, 0.0, -0.5},
                                      centre + Vec3{0.5, 0.0, 0.5}, centre + Vec3{-0.5, 0.0, 0.5}};
    const std::pair<const char*, int> samplings[] = {{"Area", kSamplingArea}, {"Solid", kSamplingSolidAngle}};
    for (const auto& [name, sampling] : samplings) {
        sim::Item& item =
            addLight(name, "OrvNodalAreaLight", shortSettings({{"QLTY", kRmsQuality}, {"SMPL", sampling}}));
        item.position.value = centre;
        item.rotation.value = {0.0, 90.0, 0.0};
        item.light.falloff = kFalloffInverseSquare;
        item.light.range.value = kRange;
    }
    sim::LightInstance& area = create("Area");
    sim::LightInstance& solid = create("Solid");
    startRender();

    struct Case {
        const char* name;
        double distance; // below the light's centre
        Vec3 normal;
        double gain;     // at least this much less RMS error with solid-angle sampling
    };
    const Case cases[] = {
        {"centre, distance 1", 1.0, {0.0, 1.0, 0.0}, 6.0},
        {"centre, distance 0.2", 0.2, {0.0, 1.0, 0.0}, 10.0},
        {"centre, distance 0.05", 0.05, {0.0, 1.0, 0.0}, 30.0},
        {"centre, distance 1, tilted 60 degrees", 1.0, tilted(60.0, {1.0, 0.0, 0.0}), 9.0},
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        const Vec3 spot = centre - Vec3{0.0, c.distance, 0.0};
        const double closed = closedFormIrradiance(square, 1.0, spot, c.normal);
        double squares[2] = {0.0, 0.0};
        for (int m = 0; m < kRmsSeeds; ++m)
            for (int l = 0; l < 2; ++l) {
                sim::seedRandomStream(sim::pixelSampleSeed(int32_t(index), 1, m));
                const double e = irradiance(l == 0 ? area : solid, spot, c.normal, kRmsQuality);
                squares[l] += (e - closed) * (e - closed);
            }
        const double areaRms = std::sqrt(squares[0] / kRmsSeeds) / closed;
        const double solidRms = std::sqrt(squares[1] / kRmsSeeds) / closed;
        std::printf("| %-38s | %.4g | %.4g | %.1f x |\n", c.name, areaRms, solidRms, areaRms / solidRms);
        EXPECT_GE(areaRms, c.gain * solidRms)
            << c.name << ": relative RMS " << areaRms << " by area, " << solidRms << " by solid angle ("
            << areaRms / solidRms << " x)";
    }
    host->endRender();
}

// The Exit Portal over the same rectangle, with automatic intensity (each sample A (0.57735 / d)²
// / N², the item's falloff off) and a solid backdrop: Ê = colour · 0.57735² π F for every way of
// sampling, so the solid-angle weight must reach the automatic intensity too. Under an even sky
// Sky-Guided samples as Solid Angle does (there the receiver's cosine alone decides, which Solid
// Angle's warp follows more smoothly than the table): no noisier than 1.3 x Solid Angle.
TEST_F(ClosedFormTest, PortalWithAutomaticIntensityMatchesTheConfigurationFactor)
{
    constexpr double kReference = 0.57735;
    const sim::Rgb sky{0.2, 0.4, 0.8};
    sim::Backdrop backdrop;
    backdrop.solid.value = sky;
    host->backdrop().setBackdrop(backdrop);
    const std::pair<const char*, int> samplings[] = {
        {"Area", kSamplingArea}, {"Solid", kSamplingSolidAngle}, {"Sky-Guided", kSamplingSkyGuided}};
    for (const auto& [name, sampling] : samplings) {
        sim::Item& item = addLight(name, "OrvExitPortalLight",
                                   shortSettings({{"QLTY", kQuality}, {"AUTO", 1}, {"SMPL", sampling}}));
        item.position.value = kCentre;
        item.rotation.value = {0.0, 90.0, 0.0};
        item.scale.value = {2.0, 1.0, 1.0};
        item.light.falloff = kFalloffNone;
    }
    std::vector<sim::LightInstance*> lights;
    for (const auto& [name, sampling] : samplings) lights.push_back(&create(name));
    startRender();
    const std::pair<Vec3, Vec3> receivers[] = {
        {{0.3, 1.5, -0.2}, {0.0, 1.0, 0.0}},              // close below the centre
        {{1.6, 1.0, 0.3}, tilted(60.0, {-1.0, 0.0, 0.0})}, // off to the side, turned toward it
    };
    for (size_t index = 0; index < std::size(receivers); ++index) {
        const auto& [spot, n] = receivers[index];
        const double closed = sky[2] * kReference * kReference * kPi * polygonFormFactor(lightRectangle(), spot, n);
        std::vector<double> deviations;
        for (size_t l = 0; l < lights.size(); ++l) {
            const sim::LightInstance* light = lights[l];
            std::vector<double> estimates;
            for (int m = 0; m < kSeeds; ++m) {
                sim::seedRandomStream(sim::pixelSampleSeed(int32_t(index), 2, m));
                double sum = 0.0;
                for (const IlluminationSample& s : evaluate(*light, spot, n)) {
                    Vec3 direction{s.direction[0], s.direction[1], s.direction[2]};
                    sum += s.color[2] * s.intensity * std::max(0.0, 1.0 - s.attenuation[2]) *
                           std::max(0.0, -dot(direction, n));
                }
                estimates.push_back(sum);
            }
            Statistics s = statistics(estimates);
            double tolerance = kStandardErrors * s.standardError + kRelativeFloor * closed;
            EXPECT_NEAR(s.mean, closed, tolerance)
                << report(std::string(samplings[l].first) + ", receiver " + std::to_string(index), closed, s,
                          tolerance);
            deviations.push_back(s.standardError); // as the seeds are alike, in proportion to the deviation
        }
        EXPECT_LE(deviations[2], 1.3 * deviations[1]) << "Sky-Guided against Solid Angle, receiver " << index;
    }
    host->endRender();
}

TEST_F(ClosedFormTest, FloorPixelBelowTheLightIsAlbedoTimesTheIrradiance)
{
    // A floor at y = 0 and a camera 5 above the light's centre looking straight down with a 0.1°
    // lens, so that the 1 x 1 image's rays meet the floor within 0.0044 of the point below the
    // centre. Item colour and intensity and the albedo differ per component, so the pixel shows
    // each factor the renderer applies.
    const Vec3 albedo{0.5, 0.6, 0.7}, color{1.0, 0.8, 0.6};
    const double intensity = 1.5, fov = 0.1;
    ceilingLight("Area", kSamplingArea, color, intensity);
    sim::Item& floor = host->scene().items.add("Floor", kItemObject);
    floor.geometry.shape = sim::Geometry::Shape::Plane;
    floor.geometry.size = {20.0, 0.0, 20.0};
    floor.geometry.albedo = albedo;
    sim::Item& camera = host->scene().items.add("Camera", kItemCamera);
    camera.position.value = {kCentre[0], 5.0, kCentre[2]};
    camera.rotation.value = {0.0, 90.0, 0.0};
    camera.camera.fov = fov;
    host->addItemGroups();

    // Each render averages 4 camera samples, each with its own light samples; 64 renders with
    // their own seeds give the spread (constants as in the test above, with 63 degrees of
    // freedom: |t| > 4 with probability 2e-4).
    constexpr int kRenders = 64;
    sim::RenderOptions options;
    options.width = 1;
    options.height = 1;
    options.antialiasing = 4;
    std::vector<std::vector<double>> pixels(3);
    for (int seed = 1; seed <= kRenders; ++seed) {
        options.seed = uint64_t(seed);
        sim::RenderedImage image = sim::renderFrame(*host, options);
        for (size_t k = 0; k < 3; ++k) pixels[k].push_back(image.pixels[k]);
    }

    // The spot below the centre receives the most; the rays spread over the pixel's footprint,
    // whose corners receive least, so the pixel may fall short by up to that difference. Pixels are
    // floats: 1e-6 covers their rounding.
    const Vec3 below{kCentre[0], 0.0, kCentre[2]}, n{0.0, 1.0, 0.0};
    const double e = closedFormIrradiance(below, n);
    const double halfWidth = 5.0 * std::tan(fov / 2.0 * kPi / 180.0);
    const double corner = closedFormIrradiance(below + Vec3{halfWidth, 0.0, halfWidth}, n);
    for (size_t k = 0; k < 3; ++k) {
        double factor = albedo[k] * color[k] * intensity;
        Statistics s = statistics(pixels[k]);
        double expected = factor * e;
        double tolerance = kStandardErrors * s.standardError + factor * (e - corner) + 1e-6 * expected;
        EXPECT_NEAR(s.mean, expected, tolerance)
            << report("component " + std::to_string(k), expected, s, tolerance);
    }
}

} // namespace
