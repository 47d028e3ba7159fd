// Viewport drawing: what the lights' gizmos draw through the custom-drawing access, where their
// figures land in world space, and the viewport pictures layout-sim writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>

#ifdef ORVS_SIM_DRAWING
#include <cairo.h>
#endif

#include "rules/guards.h"
#include "scene/scene_file.h"
#include "layout/custom_draw_gizmo.h"
#include "services/drawing/custom_draw.h"
#include "layout/custom_draw_viewport.h"
#include "layout/viewport_labels.h"
#include "layout/viewport_raster.h"
#include "support/light_fixture.h"

namespace {

namespace fs = std::filesystem;

void expectPoint(const sim::Vec3& actual, const sim::Vec3& expected, const std::string& what)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-12)
            << what << ": (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") instead of ("
            << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
}

class DrawTest : public fixture::LightTest {};

TEST_F(DrawTest, FiguresDrawTheirLinesOrOneFilledQuad)
{
    const struct {
        std::string server;
        std::vector<std::pair<std::string, int>> settings;
        int32_t flags;
        size_t lines, quads;
    } cases[] = {
        {"OrvNodalAreaLight", {}, 0, 15, 0},
        {"OrvNodalAreaLight", {{"BACK", 1}}, 0, 20, 0},
        {"OrvNodalAreaLight", {{"BACK", 1}}, kDrawPicking, 0, 1},
        {"OrvExitPortalLight", {}, 0, 37, 0},
        {"OrvExitPortalLight", {{"BACK", 1}}, 0, 57, 0},
        {"OrvExitPortalLight", {{"BACK", 1}}, kDrawPicking, 0, 1},
    };
    for (const auto& c : cases) {
        host->newScene();
        sim::Item& item = addLight("Lamp", c.server, fixture::shortSettings(c.settings));
        item.viewColor = {0.25f, 0.5f, 0.75f, 1.0f};
        sim::GizmoDrawing drawing = sim::drawLightGizmo(*host, create("Lamp"), c.flags);
        const std::string what = c.server + " with " + testing::PrintToString(c.settings) + ", flags " +
                                 std::to_string(c.flags);
        EXPECT_EQ(drawing.activation, kActivationOk) << what;
        EXPECT_EQ(drawing.lines.size(), c.lines) << what;
        ASSERT_EQ(drawing.quads.size(), c.quads) << what;
        for (const sim::DrawnLine& line : drawing.lines) {
            EXPECT_EQ(line.coordinates, kDrawItemCoordinates) << what;
            EXPECT_EQ(line.item, item.handle()) << what;
            EXPECT_EQ(line.color, item.viewColor) << what;
        }
        if (c.quads == 1) {
            expectPoint(drawing.quads[0].corners[0], {-0.5, 0.5, 0.0}, what + ", first corner");
            expectPoint(drawing.quads[0].corners[2], {0.5, -0.5, 0.0}, what + ", third corner");
        }
    }
}

TEST_F(DrawTest, FiguresFollowTheScaleOfTheLightsAncestors)
{
    // The grandparent's (0.5, 1, 1) and the parent's (2, 3, 4) make (1, 3, 4); the light's own
    // scale does not enter.
    sim::Item& grandparent = host->scene().items.addNull("Grandparent");
    grandparent.scale.value = {0.5, 1.0, 1.0};
    sim::Item& parent = host->scene().items.addNull("Parent", &grandparent);
    parent.scale.value = {2.0, 3.0, 4.0};
    for (const std::string server : {"OrvNodalAreaLight", "OrvExitPortalLight"}) {
        sim::Item& lamp = addLight(server, server);
        lamp.parent = &parent;
        lamp.scale.value = {5.0, 5.0, 5.0};
    }
    host->createLightInstances();

    const std::vector<sim::DrawnLine> nodal = sim::drawLightGizmo(*host, *host->lightInstance("OrvNodalAreaLight")).lines;
    ASSERT_EQ(nodal.size(), 15u);
    expectPoint(nodal[0].from, {-0.5, 1.5, 0.0}, "nodal rectangle corner P0");
    expectPoint(nodal[4].to, {0.0, 0.0, 1.6}, "nodal forward tip");
    expectPoint(nodal[10].to, {0.3, 0.15, 0.0}, "nodal right barb");
    expectPoint(nodal[13].to, {0.05, 0.9, 0.0}, "nodal up barb");

    const std::vector<sim::DrawnLine> portal = sim::drawLightGizmo(*host, *host->lightInstance("OrvExitPortalLight")).lines;
    ASSERT_EQ(portal.size(), 37u);
    expectPoint(portal[8].from, {-0.4, 1.2, 1.0}, "portal first arrow's tail");
    expectPoint(portal[8].to, {-0.4, 1.2, 0.0}, "portal first arrow's tip");
    expectPoint(portal[9].to, {-0.4, 1.35, 0.2}, "portal first arrow's barb");
}

TEST_F(DrawTest, FigureLandsOnTheRectangleTheLightSpans)
{
    // A light under a turned and unevenly scaled parent: its figure's rectangle in world space is
    // the one its world right and up axes span, which is where it lights from.
    sim::Item& parent = host->scene().items.addNull("Rig");
    parent.scale.value = {2.0, 3.0, 1.0};
    parent.rotation.value = {30.0, 20.0, 0.0};
    parent.position.value = {1.0, 2.0, 3.0};
    sim::Item& lamp = addLight("Lamp", "OrvNodalAreaLight");
    lamp.parent = &parent;
    lamp.position.value = {0.5, 0.0, 0.0};
    lamp.scale.value = {1.5, 1.0, 1.0};
    sim::LightInstance& light = create("Lamp");

    const sim::WorldFigure figure = sim::worldFigure(*host, sim::drawLightGizmo(*host, light), 0.0);
    ASSERT_EQ(figure.segments.size(), 15u);
    const sim::WorldFrame frame = sim::worldFrame(lamp, 0.0);
    auto corner = [&](double x, double y) {
        sim::Vec3 p = frame.position;
        for (size_t i = 0; i < 3; ++i) p[i] += x * frame.right[i] + y * frame.up[i];
        return p;
    };
    expectPoint(figure.segments[0].from, corner(-0.5, 0.5), "P0");
    expectPoint(figure.segments[1].from, corner(0.5, 0.5), "P1");
    expectPoint(figure.segments[2].from, corner(0.5, -0.5), "P2");
}

TEST_F(DrawTest, DrawingBreaksNoRulesOrReportsThem)
{
    sim::DrawRecorder recorder(0, &host->scene().items);
    const CustomDrawAccess& access = recorder.access();
    const double origin[3] = {0.0, 0.0, 0.0};
    const double bad[3] = {0.0, std::numeric_limits<double>::quiet_NaN(), 0.0};
    access.line(access.dispData, origin, origin, kDrawItemCoordinates);
    access.line(access.dispData, origin, origin, 7);
    access.setCSysItem(access.dispData, reinterpret_cast<HostItemId>(&recorder));
    access.line(access.dispData, origin, bad, kDrawWorldCoordinates);
    access.line(access.dispData, origin, origin, kDrawWorldCoordinates);
    EXPECT_EQ(recorder.lines().size(), 1u);
    EXPECT_EQ(takeViolations(), (std::vector<std::string>{
                                    "custom draw line in item coordinates before any setCSysItem",
                                    "custom draw line with the unknown coordinate code 7",
                                    "custom draw setCSysItem with an item not in the scene",
                                    "custom draw line with a point that is not finite"}));
}

// The access a gizmo draws through: what it does not read holds unread values, and what it may
// not call is a guard.
TEST_F(DrawTest, AccessGuardsWhatAFigureDoesNotUse)
{
    sim::DrawRecorder recorder(kDrawPicking, &host->scene().items);
    const CustomDrawAccess& access = recorder.access();
    EXPECT_TRUE(sim::everyEntryFilled(access));
    EXPECT_EQ(access.flags, kDrawPicking);
    EXPECT_EQ(access.view, sim::kUnreadInt);
    EXPECT_EQ(access.viewPos[1], sim::kUnreadDouble);
    EXPECT_EQ(access.viewDir[2], sim::kUnreadDouble);
    const double centre[3] = {0.0, 0.0, 0.0};
    access.circle(access.dispData, centre, 1.0, kDrawWorldCoordinates);
    access.setPattern(access.dispData, kLineDash);
    access.disk(access.dispData, centre, 1.0, kDrawWorldCoordinates);
    EXPECT_EQ(takeViolations(), (std::vector<std::string>{"module called CustomDrawAccess entry 11 (circle)",
                                                          "module called CustomDrawAccess entry 4 (setPattern)",
                                                          "module called CustomDrawAccess entry 19 (disk)"}));
    EXPECT_TRUE(recorder.lines().empty());
}

TEST_F(DrawTest, ViewportPictureShowsGridItemsAndFigures)
{
    sim::Item& lamp = addLight("Lamp", "OrvNodalAreaLight");
    lamp.viewColor = {1.0f, 0.0f, 0.0f, 1.0f};
    host->scene().items.add("Box", kItemObject).position.value = {2.0, 0.0, 0.0};
    host->scene().items.addNull("Rig").position.value = {-2.0, 0.0, 0.0}; // an object, marked as a null
    create("Lamp");

    const std::string svg = sim::viewportSvg(sim::drawViewport(*host, sim::ViewKind::Front));
    auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = svg.find(text); at != std::string::npos; at = svg.find(text, at + 1)) ++n;
        return n;
    };
    // The figure's 15 lines and the light's cross in the light's colour; the object's box, and
    // no box for the null.
    EXPECT_EQ(count("stroke=\"rgb(255,0,0)\""), 17u);
    EXPECT_EQ(count("<polygon"), 1u);
    EXPECT_NE(svg.find(">Rig</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Lamp</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Box</text>"), std::string::npos);
    EXPECT_GT(count("stroke=\"rgb(82,82,84)\""), 4u) << "grid lines";

    const fs::path folder = fs::temp_directory_path() / "orvs_draw_test";
    fs::create_directories(folder);
    EXPECT_THROW(sim::writeViewport(sim::drawViewport(*host, sim::ViewKind::Top), folder / "view.gif"), sim::SimError);
    EXPECT_FALSE(fs::exists(folder / "view.gif"));
#if defined(ORVS_SIM_DRAWING) || defined(ORVS_SIM_IMAGE_WRITER_STB) // cairo's PNG, or the Windows build's own
    sim::writeViewport(sim::drawViewport(*host, sim::ViewKind::Perspective, 320, 240), folder / "view.png");
    std::ifstream png(folder / "view.png", std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    png.close(); // Windows removes no open file
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
#endif
    fs::remove_all(folder);
}

} // namespace

namespace {

struct Extent {
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

// Where the strokes of one colour lie in the picture.
Extent strokesExtent(const sim::ViewportPicture& picture, const sim::DrawColor& color)
{
    Extent e;
    for (const sim::PictureStroke& s : picture.strokes)
        if (s.color == color)
            for (const sim::PicturePoint& p : s.points)
                e.x0 = std::min(e.x0, p[0]), e.x1 = std::max(e.x1, p[0]), e.y0 = std::min(e.y0, p[1]),
                e.y1 = std::max(e.y1, p[1]);
    return e;
}

// The box a label's text covers in the picture: measured with the font the PNG is drawn with
// where the build draws PNG, else at half an em a letter (a sans-serif face's mean in running
// text) and the height of capitals and descenders.
Extent textBox(const sim::PictureLabel& label)
{
#ifdef ORVS_SIM_DRAWING
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11.0);
    cairo_text_extents_t ink;
    cairo_text_extents(cr, label.text.c_str(), &ink);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return {label.at[0] + std::min(0.0, ink.x_bearing), label.at[0] + std::max(ink.x_advance, ink.x_bearing + ink.width),
            label.at[1] + ink.y_bearing, label.at[1] + ink.y_bearing + ink.height};
#else
    return {label.at[0], label.at[0] + 5.5 * double(label.text.size()), label.at[1] - 8.5, label.at[1] + 2.5};
#endif
}

} // namespace

// In every view of every example scene, at the default size and a small one, each name lies
// inside the picture and covers no other.
TEST_F(DrawTest, TheExamplesLabelsKeepApartAndInsideThePicture)
{
    size_t scenes = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ORVS_SOURCE_DIR) / "examples")) {
        if (entry.path().extension() != ".json") continue;
        ++scenes;
        for (const sim::ViewKind view : {sim::ViewKind::Top, sim::ViewKind::Front, sim::ViewKind::Right,
                                         sim::ViewKind::Perspective})
            for (const auto& [width, height] : {std::pair{800, 600}, std::pair{320, 240}}) {
                host->loadScene(entry.path());
                host->createLightInstances();
                const sim::ViewportPicture picture = sim::drawViewport(*host, view, width, height);
                const std::string what = entry.path().filename().string() + ", view " + std::to_string(int(view)) +
                                         ", " + std::to_string(width) + " x " + std::to_string(height);
                ASSERT_EQ(picture.labels.size(), host->scene().items.items().size()) << what;
                for (size_t i = 0; i < picture.labels.size(); ++i) {
                    const Extent a = textBox(picture.labels[i]);
                    EXPECT_TRUE(a.x0 >= 0.0 && a.y0 >= 0.0 && a.x1 <= width && a.y1 <= height)
                        << what << ": \"" << picture.labels[i].text << "\" at " << a.x0 << "," << a.y0 << " to " << a.x1
                        << "," << a.y1;
                    for (size_t j = 0; j < i; ++j) {
                        const Extent b = textBox(picture.labels[j]);
                        EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                            << what << ": \"" << picture.labels[i].text << "\" covers \"" << picture.labels[j].text << "\"";
                    }
                }
                host->destroyLightInstances();
            }
    }
    EXPECT_GE(scenes, 7u);
}

// A camera is drawn with its view: lines from it to the corners of the picture it takes, as wide
// as its field of view and as high as the render's aspect, pointing along its forward axis.
TEST_F(DrawTest, ACameraShowsItsViewDirectionAndFieldOfView)
{
    const sim::DrawColor color{0.0f, 1.0f, 0.0f, 1.0f};
    enum Side { Right, Up, Down };
    const struct {
        double heading, fov;
        sim::ViewKind view;
        Side side;             // where the figure lies from the camera in the picture
        double acrossPerAlong; // its extent across the view over its extent along it
    } cases[] = {
        {0.0, 90.0, sim::ViewKind::Top, Up, 2.0}, // looks up the picture, along +z
        {0.0, 60.0, sim::ViewKind::Top, Up, 2.0 * std::tan(std::numbers::pi / 6.0)},
        {90.0, 90.0, sim::ViewKind::Top, Right, 2.0}, // heading 90: along +x
        {180.0, 40.0, sim::ViewKind::Top, Down, 2.0 * std::tan(std::numbers::pi / 9.0)},
        // From the right, the height of a 400 x 200 render's picture (half its width) with the
        // up triangle on top (0.3 of the half width): 1.3 of the reach.
        {0.0, 90.0, sim::ViewKind::Right, Right, 1.3},
    };
    for (const auto& c : cases) {
        const std::string what = "heading " + std::to_string(c.heading) + ", fov " + std::to_string(c.fov);
        host->newScene();
        host->scene().render.width = 400, host->scene().render.height = 200;
        sim::Item& camera = host->scene().items.add("Cam", kItemCamera);
        camera.viewColor = color;
        camera.rotation.value = {c.heading, 0.0, 0.0};
        camera.camera.fov = c.fov;
        host->scene().items.add("Far", kItemObject).position.value = {10.0, 0.0, 10.0};
        const sim::ViewportPicture picture = sim::drawViewport(*host, c.view);
        // The figure's lines (the mark's are wider), and the camera's place: where its first
        // line starts.
        Extent e;
        std::optional<sim::PicturePoint> eye;
        for (const sim::PictureStroke& s : picture.strokes)
            if (s.color == color && s.width == 1.0)
                for (const sim::PicturePoint& p : s.points) {
                    if (!eye) eye = p;
                    e.x0 = std::min(e.x0, p[0]), e.x1 = std::max(e.x1, p[0]);
                    e.y0 = std::min(e.y0, p[1]), e.y1 = std::max(e.y1, p[1]);
                }
        ASSERT_TRUE(eye) << what;
        ASSERT_GT(e.width(), 10.0) << what;
        const double along = c.side == Right ? e.width() : e.height();
        const double across = c.side == Right ? e.height() : e.width();
        EXPECT_NEAR(across / along, c.acrossPerAlong, 0.01) << what;
        switch (c.side) {
        case Right: EXPECT_NEAR(e.x0, (*eye)[0], 1e-6) << what; break;
        case Up: EXPECT_NEAR(e.y1, (*eye)[1], 1e-6) << what; break;
        case Down: EXPECT_NEAR(e.y0, (*eye)[1], 1e-6) << what; break;
        }
    }
}

// draw at another time places the items, and the lights' figures, where they are then.
TEST_F(DrawTest, AViewportAtAnotherTimeShowsTheItemsThere)
{
    sim::Item& lamp = addLight("Lamp", "OrvNodalAreaLight");
    lamp.viewColor = {1.0f, 0.0f, 0.0f, 1.0f};
    lamp.position.keys = {{0.0, {0.0, 0.0, 0.0}}, {1.0, {4.0, 0.0, 0.0}}};
    sim::Item& rig = host->scene().items.addNull("Rig");
    rig.position.value = {-4.0, 0.0, 0.0};
    host->scene().items.addNull("Anchor").position.value = {12.0, 0.0, 0.0}; // the same fit at both times
    create("Lamp");
    auto lampAcrossRig = [&] { // the light's figure's middle from the null's mark, in units of the grid
        const sim::ViewportPicture picture = sim::drawViewport(*host, sim::ViewKind::Front);
        const Extent figure = strokesExtent(picture, lamp.viewColor);
        const Extent null = strokesExtent(picture, rig.viewColor); // both nulls' marks, 16 apart
        const double unit = (null.x1 - null.x0 - 2.0 * 5.0) / 16.0;
        const double rigX = null.x0 + 5.0;
        return ((figure.x0 + figure.x1) / 2.0 - rigX) / unit;
    };
    const double atStart = lampAcrossRig();
    host->goToTime(1.0);
    EXPECT_EQ(host->sceneTime().frame(), 30);
    const double atOne = lampAcrossRig();
    // 4 units from the null at the start, 8 at time 1.
    EXPECT_NEAR(atStart, 4.0, 1e-6);
    EXPECT_NEAR(atOne, 8.0, 1e-6);
    EXPECT_TRUE(takeViolations().empty());
}

#ifdef ORVS_SIM_IMAGE_WRITER_STB
// Without cairo, layout-sim draws the picture itself: lines of their width, filled shapes and the
// names, each where the picture puts it and nowhere else.
TEST(ViewportRasterTest, LinesShapesAndNamesLandOnTheirPixels)
{
    const sim::DrawColor red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1}, grey{0.25f, 0.25f, 0.25f, 1};
    sim::ViewportPicture picture;
    picture.width = 80, picture.height = 40;
    picture.background = grey;
    sim::PictureStroke line{{{4.0, 5.5}, {30.0, 5.5}}, false, false, red, 1.0};
    sim::PictureStroke square{{{40.0, 10.0}, {50.0, 10.0}, {50.0, 20.0}, {40.0, 20.0}}, true, true, blue, 1.0};
    picture.strokes = {line, square};
    picture.labels = {{{4.0, 30.0}, "Lamp", green}};
    const std::vector<uint8_t> pixels = sim::rasterizedViewport(picture);
    ASSERT_EQ(pixels.size(), 80u * 40u * 3u);
    auto at = [&](int x, int y) {
        const size_t p = (size_t(y) * 80 + size_t(x)) * 3;
        return std::array<int, 3>{pixels[p], pixels[p + 1], pixels[p + 2]};
    };
    EXPECT_EQ(at(15, 5), (std::array<int, 3>{255, 0, 0})) << "on the line";
    EXPECT_EQ(at(15, 8), (std::array<int, 3>{64, 64, 64})) << "beside it";
    EXPECT_EQ(at(45, 15), (std::array<int, 3>{0, 0, 255})) << "inside the square";
    EXPECT_EQ(at(55, 15), (std::array<int, 3>{64, 64, 64})) << "outside it";
    // The name's letters: green pixels, all within its box, and some in it.
    const sim::LabelBox box = sim::labelBox(picture.labels[0].at, "Lamp");
    size_t inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x) {
            const auto c = at(x, y);
            if (c[1] <= 64 || c[0] > 64 || c[2] > 64) continue; // no green in it
            ++inked;
            EXPECT_TRUE(x >= box.x0 - 1 && x <= box.x1 && y >= box.y0 && y <= box.y1) << x << "," << y;
        }
    EXPECT_GT(inked, 20u);
}
#endif
