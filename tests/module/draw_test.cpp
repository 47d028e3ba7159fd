// Viewport drawing: what the lights' gizmos draw through the custom-drawing access, where their
// figures land in world space, and the viewport pictures layout-sim writes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "rules/guards.h"
#include "scene/scene_file.h"
#include "layout/custom_draw_gizmo.h"
#include "services/drawing/custom_draw.h"
#include "layout/custom_draw_viewport.h"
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
#ifdef ORVS_SIM_DRAWING
    sim::writeViewport(sim::drawViewport(*host, sim::ViewKind::Perspective), folder / "view.png");
    std::ifstream png(folder / "view.png", std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
#endif
    fs::remove_all(folder);
}

} // namespace
