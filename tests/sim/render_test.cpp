// layout-sim's renderer: where rays meet shapes, how lights and shadows make a pixel, images that
// do not depend on the thread count, and the lights of the module at work in a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <regex>
#include <system_error>
#if !defined(_WIN32)
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef ORVS_SIM_IMAGE_FILES
#include <OpenImageIO/imageio.h>
#endif

#include "render/image_output.h"
#include "services/images/image_files.h"
#include "render/renderer.h"
#include "scene/shapes.h"
#include "support/light_fixture.h"
#include "support/program_run.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using fixture::LightTest;
using sim::Vec3;

// The middle component stays 0 because a plane has only two extents. The scene loader makes the
// same triple from a two-number size: [4, 6] is read as {4, 0, 6}.
sim::Geometry plane(double width, double depth)
{
    sim::Geometry g;
    g.shape = sim::Geometry::Shape::Plane;
    g.size = {width, 0.0, depth};
    return g;
}

// The size holds full edge lengths, not half ones: a box of size 2 centred at z = 5 has its front
// face at z = 4.
sim::Geometry box(Vec3 size)
{
    sim::Geometry g;
    g.shape = sim::Geometry::Shape::Box;
    g.size = size;
    return g;
}

// Only the radius is set; an ellipsoid comes from the scale of the item that carries the sphere.
sim::Geometry sphere(double radius)
{
    sim::Geometry g;
    g.shape = sim::Geometry::Shape::Sphere;
    g.radius = radius;
    return g;
}

// ---- rays and shapes ----

TEST(ShapesTest, RaysMeetPlanesBoxesAndSpheresWherePlaced)
{
    const double r2 = std::sqrt(2.0);
    struct Case {
        const char* name;
        sim::Geometry geometry;
        Vec3 position, rotation, scale;
        // The parent's scale acts on the child's position as well as its size: with 2, a unit
        // sphere at z = 2.5 becomes one of radius 2 at z = 5, first met at z = 3.
        double parentScale; // of a parent null at the origin
        sim::Ray ray;
        // A multiple of the ray's direction, which need not have unit length. The stretched box
        // has its front face at 10 - 3 = 7, and the direction (0, 0, 2) reaches it at t = 3.5.
        std::optional<double> t; // none: a miss
        // Unit length, in world space, and turned against the ray: a ray leaving a box along +x
        // from inside gets (-1, 0, 0).
        Vec3 normal;
    };
    // Two cases worked out. Turned by 45 degrees, the box has its nearest edge at z = 5 - √2, and
    // its face recedes by as much as x grows, which adds 0.3. The ellipsoid is met at x = √2,
    // where x/2 = 1/√2 leaves y = 1/√2. Its normal follows (x/4, y), which is in the ratio 1 : 2,
    // hence the division by √5; scaling the sphere's own normal like a point would give another
    // direction.
    const Case cases[] = {
        {"plane from above", plane(2, 2), {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 1, {{0.5, 3, 0.5}, {0, -1, 0}}, 3.0, {0, 1, 0}},
        {"plane from below faces the ray", plane(2, 2), {0, 1, 0}, {0, 0, 0}, {1, 1, 1}, 1, {{0, -1, 0}, {0, 2, 0}}, 1.0, {0, -1, 0}},
        {"plane beyond its size", plane(2, 2), {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 1, {{1.5, 3, 0}, {0, -1, 0}}, std::nullopt, {}},
        {"plane along the ray", plane(2, 2), {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 1, {{-5, 0, 0}, {1, 0, 0}}, std::nullopt, {}},
        {"plane pitched into a wall", plane(2, 2), {0, 0, 5}, {0, 90, 0}, {1, 1, 1}, 1, {{0, 0.9, 0}, {0, 0, 1}}, 5.0, {0, 0, -1}},
        {"plane scaled wider", plane(2, 2), {0, 0, 0}, {0, 0, 0}, {3, 1, 1}, 1, {{2.5, 1, 0}, {0, -1, 0}}, 1.0, {0, 1, 0}},
        {"box front face", box({2, 2, 2}), {0, 0, 5}, {0, 0, 0}, {1, 1, 1}, 1, {{0, 0, 0}, {0, 0, 1}}, 4.0, {0, 0, -1}},
        {"box from inside", box({2, 2, 2}), {0, 0, 5}, {0, 0, 0}, {1, 1, 1}, 1, {{0, 0, 5}, {1, 0, 0}}, 1.0, {-1, 0, 0}},
        {"box stretched along z", box({2, 2, 2}), {0, 0, 10}, {0, 0, 0}, {1, 1, 3}, 1, {{0, 0, 0}, {0, 0, 2}}, 3.5, {0, 0, -1}},
        {"box turned 45 degrees", box({2, 2, 2}), {0, 0, 5}, {45, 0, 0}, {1, 1, 1}, 1, {{0.3, 0, 0}, {0, 0, 1}}, 5 - r2 + 0.3, {1 / r2, 0, -1 / r2}},
        {"box passed by", box({2, 2, 2}), {0, 0, 5}, {0, 0, 0}, {1, 1, 1}, 1, {{1.5, 0, 0}, {0, 0, 1}}, std::nullopt, {}},
        {"sphere ahead", sphere(1), {0, 0, 5}, {0, 0, 0}, {1, 1, 1}, 1, {{0, 0, 0}, {0, 0, 1}}, 4.0, {0, 0, -1}},
        {"sphere scaled by its parent", sphere(1), {0, 0, 2.5}, {0, 0, 0}, {1, 1, 1}, 2, {{0, 0, 0}, {0, 0, 1}}, 3.0, {0, 0, -1}},
        {"ellipsoid normal", sphere(1), {0, 0, 0}, {0, 0, 0}, {2, 1, 1}, 1, {{r2, 5, 0}, {0, -1, 0}}, 5 - 1 / r2, {1 / std::sqrt(5.0), 2 / std::sqrt(5.0), 0}},
        {"sphere just missed", sphere(1), {0, 0, 5}, {0, 0, 0}, {1, 1, 1}, 1, {{1.01, 0, 0}, {0, 0, 1}}, std::nullopt, {}},
        {"sphere behind the ray", sphere(1), {0, 0, 5}, {0, 0, 0}, {1, 1, 1}, 1, {{0, 0, 0}, {0, 0, -1}}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ItemList items;
        // Each case goes through a parent, so that the placement of a child is tested throughout;
        // at scale 1 the parent changes nothing.
        sim::Item& parent = items.addNull("Parent");
        parent.scale.value = {c.parentScale, c.parentScale, c.parentScale};
        sim::Item& item = items.add("Shape", kItemObject, &parent);
        item.geometry = c.geometry;
        item.position.value = c.position;
        item.rotation.value = c.rotation;
        item.scale.value = c.scale;
        std::optional<sim::PlacedShape> shape = sim::placeShape(item, 0.0);
        ASSERT_TRUE(shape);
        // The interval starts at 0, which rules out the sphere behind the ray: its line meets the
        // sphere only at negative t.
        std::optional<sim::Hit> hit = sim::intersect(*shape, c.ray, 0.0, INFINITY);
        // This must stop the test on a mismatch, since the lines below dereference both optionals.
        ASSERT_EQ(hit.has_value(), c.t.has_value());
        if (!hit) continue;
        EXPECT_NEAR(hit->t, *c.t, 1e-9);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(hit->normal[i], c.normal[i], 1e-9) << "normal " << i;
            // The point is checked against the ray's own equation with the direction as given, so
            // t and the point must agree even for directions of length 2.
            EXPECT_NEAR(hit->point[i], c.ray.origin[i] + *c.t * c.ray.direction[i], 1e-9) << "point " << i;
        }
    }
}

// ---- geometry and cameras in scene files ----

TEST(SceneGeometryTest, ObjectsHaveShapesAndCamerasLensesThatSurviveASave)
{
    const char* text = R"({"items": [
        {"name": "Floor", "type": "object", "geometry": {"plane": {"size": [4, 6]}, "albedo": [0.1, 0.2, 0.3]}},
        {"name": "Crate", "type": "object", "geometry": {"box": {"size": [1, 2, 3]}}, "extras": {"tag": 7}},
        {"name": "Ball", "type": "object", "geometry": {"sphere": {"radius": 0.5}}},
        {"name": "Rig", "type": "null", "extras": {"geometry": {"box": 1}}},
        {"name": "Camera", "type": "camera", "camera": {"fov": 45, "exposure": 2}}]})";
    sim::Scene scene;
    sim::loadSceneJson(nlohmann::json::parse(text), scene, "s.json");
    const sim::Geometry& floor = scene.items.find("Floor")->geometry;
    EXPECT_EQ(floor.shape, sim::Geometry::Shape::Plane);
    EXPECT_EQ(floor.size, (Vec3{4, 0, 6}));
    EXPECT_EQ(floor.albedo, (Vec3{0.1, 0.2, 0.3}));
    EXPECT_EQ(scene.items.find("Crate")->geometry.size, (Vec3{1, 2, 3}));
    // The crate names no albedo, so this is the default grey.
    EXPECT_EQ(scene.items.find("Crate")->geometry.albedo, (Vec3{0.7, 0.7, 0.7}));
    EXPECT_EQ(scene.items.find("Ball")->geometry.radius, 0.5);
    EXPECT_EQ(scene.items.find("Rig")->geometry.shape, sim::Geometry::Shape::None) << "extras are no shape";
    EXPECT_EQ(scene.items.find("Rig")->extras["geometry"]["box"], 1) << "kept as written";
    EXPECT_EQ(scene.items.find("Camera")->camera.fov, 45.0);
    EXPECT_EQ(scene.items.find("Camera")->camera.exposure, 2.0);

    nlohmann::json saved = sim::sceneToJson(scene);
    sim::Scene again;
    sim::loadSceneJson(saved, again, "saved.json");
    // Saving what was loaded from a save must give the same JSON, so any field that the writer and
    // the reader treat differently shows up here. The comparisons below tie the save to the
    // original text, as two saves could agree and both lack a field.
    EXPECT_EQ(sim::sceneToJson(again), saved);
    EXPECT_EQ(saved["items"][1]["extras"]["tag"], 7);
    // The plane is written back with two numbers, without the 0 held in the middle. JSON numbers
    // compare by value, so 4 and 4.0 would count as equal here.
    EXPECT_EQ(saved["items"][0]["geometry"], nlohmann::json::parse(
        R"({"plane": {"size": [4.0, 6.0]}, "albedo": [0.1, 0.2, 0.3]})"));
}

TEST(SceneGeometryTest, BadShapesAndLensesGiveOneLineNamingThePlace)
{
    struct Case {
        const char* item;
        // The message after the "s.json: " that the catch block puts in front. Indices count from
        // 0, so the zero in [1, 0, 1] is reported at size[1].
        const char* expected;
    };
    const Case cases[] = {
        {R"({"geometry": {"plane": {"size": [1, 2, 3]}}})", "items[\"Thing\"].geometry.plane.size: expected an array of 2 numbers"},
        {R"({"geometry": {"box": {"size": [1, 0, 1]}}})", "items[\"Thing\"].geometry.box.size[1]: expected a number above 0"},
        {R"({"geometry": {"sphere": {"radius": 1, "centre": 2}}})", "items[\"Thing\"].geometry.sphere.centre: unknown field"},
        {R"({"geometry": {"sphere": {}}})", "items[\"Thing\"].geometry.sphere: missing \"radius\""},
        {R"({"geometry": {"sphere": {"radius": 1}, "box": {"size": [1, 1, 1]}}})", "items[\"Thing\"].geometry.sphere: a geometry has one shape"},
        {R"({"geometry": {"albedo": [1, 1, 1]}})", "items[\"Thing\"].geometry: missing a shape"},
        {R"({"geometry": {"sphere": {"radius": 1}, "albedo": [1, -1, 1]}})", "items[\"Thing\"].geometry.albedo[1]: an albedo cannot be negative"},
        {R"({"geometry": {"cone": {}}})", "items[\"Thing\"].geometry.cone: unknown geometry field"},
        {R"({"type": "camera", "camera": {"fov": 180}})", "items[\"Thing\"].camera.fov: expected degrees above 0 and below 180"},
        {R"({"type": "camera", "camera": {"zoom": 2}})", "items[\"Thing\"].camera.zoom: unknown camera field"},
        {R"({"type": "null", "geometry": {"box": {"size": [1, 1, 1]}}})", "items[\"Thing\"].geometry: only an object item has a geometry"},
        {R"({"type": "light", "camera": {"fov": 40}})", "items[\"Thing\"].camera: only a camera item has camera fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        nlohmann::json item = nlohmann::json::parse(c.item);
        // The errors give the place by the item's name, so each item gets the one that the
        // expected texts contain. The type is filled in only where a case has none, as some cases
        // are about a geometry or a camera block on the wrong type.
        item["name"] = "Thing";
        if (!item.contains("type")) item["type"] = "object";
        sim::Scene scene;
        try {
            // The braces build an object whose "items" is an array holding this one item.
            sim::loadSceneJson({{"items", {item}}}, scene, "s.json");
            ADD_FAILURE() << "no error";
        } catch (const sim::SimError& error) {
            std::string message = error.what();
            EXPECT_NE(message.find(std::string("s.json: ") + c.expected), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// ---- light at a pixel ----

class RenderTest : public LightTest {
protected:
    // A 20 x 20 floor of albedo `albedo` at y = 0 and a camera at (0, 5, 0) looking straight down,
    // so that a 1 x 1 image's only ray meets the floor at the origin.
    void floorUnderCamera(Vec3 albedo)
    {
        sim::Item& floor = host->scene().items.add("Floor", kItemObject);
        floor.geometry = plane(20, 20);
        floor.geometry.albedo = albedo;
        sim::Item& camera = host->scene().items.add("Camera", kItemCamera);
        camera.position.value = {0, 5, 0};
        // Rotation is heading first, then pitch: a pitch of 90 turns the view from +z to straight
        // down.
        camera.rotation.value = {0, 90, 0};
        host->addItemGroups();
    }

    // The light names no server, so these fields alone describe it. The caller adds the floor and
    // the camera first, and each call adds one more bulb to the current scene.
    sim::Item& plainLight(Vec3 position, Vec3 color, double intensity, int32_t falloff, double range)
    {
        sim::Item& light = host->scene().items.add("Bulb", kItemLight);
        light.position.value = position;
        light.light.color.value = color;
        light.light.intensity.value = intensity;
        light.light.falloff = falloff;
        light.light.range.value = range;
        host->addItemGroups();
        return light;
    }

    // The defaults of one thread and one antialiasing sample let the tests with a closed form
    // compare a single known ray per pixel.
    sim::RenderedImage render(int32_t width, int32_t height, int32_t threads = 1, int32_t antialiasing = 1)
    {
        sim::RenderOptions options;
        options.width = width;
        options.height = height;
        options.threads = threads;
        options.antialiasing = antialiasing;
        return sim::renderFrame(*host, options);
    }

    void loadExample(const std::string& name)
    {
        // The path starts at the source folder, so the tests do not depend on the directory they
        // are run from.
        host->loadScene(std::string(ORVS_SOURCE_DIR) + "/examples/" + name);
    }
};

TEST_F(RenderTest, PointLightOnALambertianSpotFollowsTheClosedForm)
{
    // ρ · colour · intensity · f(d) · cos θ at the origin, for a light at (1, 2, 0.5).
    const Vec3 albedo{0.5, 0.6, 0.7}, color{1.0, 0.8, 0.6};
    // Here d = √5.25 ≈ 2.291 and the cosine is about 0.873. For the linear falloff with range 4, f
    // ≈ 0.427, so red is 0.5 · 1 · 2 · 0.427 · 0.873 ≈ 0.373. The albedo is not divided by π.
    const double intensity = 2.0, d = std::sqrt(1.0 + 4.0 + 0.25), cosine = 2.0 / d;
    struct Case {
        int32_t falloff;
        double range;
        double f;
    };
    const Case cases[] = {
        {kFalloffNone, 1.0, 1.0},
        {kFalloffLinear, 4.0, 1.0 - d / 4.0},
        {kFalloffInverseDistance, 1.5, 1.5 / d},
        {kFalloffInverseSquare, 1.5, (1.5 / d) * (1.5 / d)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("falloff " + std::to_string(c.falloff));
        // A new scene for each case, since bulbs left from earlier cases would add to the pixel.
        host->newScene();
        floorUnderCamera(albedo);
        plainLight({1, 2, 0.5}, color, intensity, c.falloff, c.range);
        sim::RenderedImage image = render(1, 1);
        for (size_t k = 0; k < 3; ++k) {
            double expected = albedo[k] * color[k] * intensity * c.f * cosine;
            // The tolerance is relative because pixels are floats: rounding to float alone costs
            // up to about 6e-8 of the value.
            EXPECT_NEAR(image.pixels[k], expected, 1e-6 * expected) << "component " << k;
        }
    }
}

TEST_F(RenderTest, PixelsPastTheFloatRangeAreClampedAndCounted)
{
    // 1e308 is a double but far beyond a float: written as is it would be infinity.
    const struct {
        double intensity;
        // Counts pixels, not components: at 1e308 all three components are too large, yet the
        // count is 1. The bulb hangs straight above the spot without falloff, so a component is
        // 0.7 times the intensity, and 7e29 still fits a float.
        int64_t clamped;
    } cases[] = {{1.0, 0}, {1e30, 0}, {1e308, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intensity);
        host->newScene();
        floorUnderCamera({0.7, 0.7, 0.7});
        plainLight({0, 2, 0}, {1, 1, 1}, c.intensity, kFalloffNone, 1.0);
        sim::RenderedImage image = render(1, 1);
        EXPECT_EQ(image.clampedPixels, c.clamped);
        for (float value : image.pixels) EXPECT_TRUE(std::isfinite(value)) << value;
        if (c.clamped) {
            EXPECT_EQ(image.pixels[0], std::numeric_limits<float>::max());
        }
    }
}

TEST_F(RenderTest, ImagesTooLargeAreRefusedBeforeTheWork)
{
    floorUnderCamera({0.7, 0.7, 0.7});
    try {
        // 65536 · 65536 is 2^32, which would wrap to 0 in 32 bits, so the count in the message
        // also shows that the product is formed in a wider type. The limit is 2^27 pixels; at
        // three 4-byte floats each, that is 1536 MiB.
        render(65536, 65536);
        ADD_FAILURE() << "accepted";
    } catch (const sim::SimError& error) {
        EXPECT_EQ(std::string(error.what()), "render: a 65536 x 65536 image is 4294967296 pixels, more than the "
                                             "134217728 a render may make (1536 MiB of pixels)");
    }
    // A refused render must not leave the host marked as rendering.
    EXPECT_FALSE(host->rendering());
}

TEST_F(RenderTest, ABoxBetweenLightAndSpotCastsAShadow)
{
    floorUnderCamera({0.7, 0.7, 0.7});
    plainLight({2, 2, 0}, {1, 1, 1}, 1.0, kFalloffNone, 1.0);
    sim::Item& blocker = host->scene().items.add("Blocker", kItemObject);
    blocker.geometry = box({0.4, 0.4, 0.4});
    host->addItemGroups();

    blocker.position.value = {1, 1, 0}; // halfway along the shadow ray, clear of the camera's
    // Exactly 0 is expected: the bulb is the only light, and nothing ambient is added to a spot in
    // shadow.
    EXPECT_EQ(render(1, 1).pixels[0], 0.0f);
    blocker.position.value = {1, 1, 3}; // out of the way
    // The light is √8 away and 2 above the floor, so the cosine is about 0.707 and the pixel about
    // 0.495. The blocker is moved without calling addItemGroups again; a render takes the position
    // as it stands.
    EXPECT_NEAR(render(1, 1).pixels[0], 0.7 * (2.0 / std::sqrt(8.0)), 1e-6);
}

TEST_F(RenderTest, RaysThatMeetNothingSeeTheBackdropScaledByTheExposure)
{
    sim::Item& camera = host->scene().items.add("Camera", kItemCamera);
    // With no shapes in the scene, the exposure acts on the backdrop alone: (0.1, 0.2, 0.3)
    // becomes (0.2, 0.4, 0.6) in every pixel.
    camera.camera.exposure = 2.0;
    host->addItemGroups();
    sim::Backdrop backdrop;
    backdrop.solid.value = {0.1, 0.2, 0.3};
    host->backdrop().setBackdrop(backdrop);
    sim::RenderedImage image = render(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(image.pixel(x, y)[k], 0.2 * double(k + 1), 1e-6);
}

// ---- threads ----

TEST_F(RenderTest, ImageIsTheSameForOneAndFourThreads)
{
    // Antialiasing, motion blur and jittered area-light samples all draw random numbers.
    loadExample("nodal-u-ramp.json");
    host->scene().render.motionBlur = true;
    // Motion blur needs something that moves: with a fixed position, samples at different times
    // would see the same scene and the blur would test nothing.
    host->scene().items.find("Ball Left")->position.keys = {{0.0, {-1.5, 0.4, 0.0}}, {0.1, {-0.5, 0.9, 0.0}}};
    sim::RenderedImage one = render(32, 24, 1, 4);
    sim::RenderedImage four = render(32, 24, 4, 4);
    ASSERT_EQ(one.pixels.size(), four.pixels.size());
    size_t differing = 0, lit = 0;
    for (size_t i = 0; i < one.pixels.size(); ++i) {
        // The comparison is exact, with no tolerance, so neither the random numbers nor the order
        // of the sums in a pixel may depend on which thread does the work.
        differing += one.pixels[i] != four.pixels[i];
        lit += one.pixels[i] > 0.05f;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lit, one.pixels.size() / 4) << "a dark image would prove nothing";
}

// ---- the module's lights ----

TEST_F(RenderTest, NodalLightBrightensTheFloorBeneathIt)
{
    // The example's 2 x 1 light, 2 above the floor, facing down, intensity 1.5; looked at from
    // above so that the middle pixel sees the floor right under it.
    loadExample("nodal-plain.json");
    sim::Item* camera = host->scene().items.find("Camera");
    ASSERT_NE(camera, nullptr);
    camera->position.value = {0, 6, 0};
    camera->rotation.value = {0, 90, 0};
    camera->camera = {90.0, 1.0};
    // The odd size gives a middle pixel, (7, 7), with seven on either side; with an even size the
    // view axis would fall on the border between pixels.
    sim::RenderedImage image = render(15, 15);
    double beneath = image.pixel(7, 7)[0], far = image.pixel(0, 0)[0];
    // The samples' intensities add up to 1 and no factor exceeds 1, so beneath ≤ ρ · 1.5; the
    // emission and arrival cosines are above 0.8 over the whole light, so beneath > 0.8² · ρ · 1.5.
    EXPECT_LE(beneath, 0.7 * 1.5 + 1e-6);
    // With the upper bound, this puts the pixel between 0.672 and 1.05.
    EXPECT_GT(beneath, 0.64 * 0.7 * 1.5);
    EXPECT_LT(far, beneath / 4);
    EXPECT_GT(far, 0.0);
}

TEST_F(RenderTest, RenderAsksTheLightsForTheChosenTimeAndDraft)
{
    loadExample("nodal-plain.json");
    sim::RenderOptions options;
    options.width = 2;
    options.height = 2;
    options.time = 0.5;
    options.draft = true;
    // Called directly because the render helper sets neither the time nor the draft flag.
    sim::renderFrame(*host, options);
    // The instance is looked up after the render and still holds what the render last gave it,
    // which is what the checks below read.
    const sim::LightInstance* light = host->lightInstance("Area");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->frame.frame, 15); // 0.5 s at 30 frames per second
    EXPECT_EQ(light->frame.start, 0.5);
    EXPECT_EQ(light->frame.duration, 0.0); // no motion blur
    EXPECT_EQ(light->frame.framesPerSecond, 30.0);
    EXPECT_EQ(light->accessFlags, kLightAccessSampledRay);
    EXPECT_EQ(light->maxIlluminations, 1);
    EXPECT_FALSE(host->rendering());
}

TEST_F(RenderTest, EveryExampleRendersWithinTheHostRules)
{
    for (const char* name : {"nodal-plain.json", "nodal-light-side.json", "nodal-u-ramp.json",
                             "portal-gradient.json", "portal-sky.json"}) {
        SCOPED_TRACE(name);
#if !defined(ORVS_SIM_READS_IMAGE_FILES)
        if (std::string(name) == "portal-sky.json") continue; // its sky is an image file
#endif
        loadExample(name);
        // Two threads, so the lights of the module are also evaluated under a threaded render.
        sim::RenderedImage image = render(16, 12, 2);
        float brightest = 0.0f;
        for (float value : image.pixels) {
            ASSERT_TRUE(std::isfinite(value));
            brightest = std::max(brightest, value);
        }
        EXPECT_GT(brightest, 0.05f);
        // Checked inside the loop so that a violation is reported under its example's name;
        // comparing with an empty list prints the violations themselves when it fails.
        EXPECT_EQ(takeViolations(), std::vector<std::string>{});
    }
}

} // namespace
