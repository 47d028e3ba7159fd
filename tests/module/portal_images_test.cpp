// The Exit Portal's images through the host: the image choices resolved against the scene's image
// list, what a copy and a save keep, seam angles, map positions, and the load-image entry.
#include <cmath>
#include <limits>

#include "services/nodes/node_utility.h"
#include "layout/panel_light.h"
#include "support/portal_fixture.h"

namespace {

using fixture::shortSettings;
using namespace portal_fixture;

TEST_F(PortalTest, ImageChoicesResolveAgainstTheListAtRenderInit)
{
    threeImages();
    solidBackdrop({0.5, 0.5, 0.5});
    struct Case {
        const char* what;
        Blocks settings;
        sim::Rgb color;
    };
    // The stored choice is an image; what matters at render init is its place in the list.
    const Case cases[] = {
        {"front: first image", {{"MODF", 1}}, {1, 0, 0}},
        {"front: image mode off", {{"MODF", 0}}, {0.5, 0.5, 0.5}},
        {"back: its own image", {{"BACK", 1}, {"MODB", 1}}, {0, 0, 1}},
        {"back: image mode off", {{"BACK", 1}, {"MODB", 0}}, {0.5, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->newScene();
        threeImages();
        sim::BlockTree settings = shortSettings(c.settings);
        settings.blocks.push_back(imageBlock("IMGF", "Red"));
        settings.blocks.push_back(imageBlock("IMGB", "Blue"));
        sim::LightInstance& portal = portalLight(settings);
        const bool back = c.settings[0].first == "BACK";
        startRender();
        EXPECT_EQ(rgb(centreSample(portal, {0.0, 0.0, back ? -2.0 : 2.0})), c.color);
        host->endRender();
    }
}

TEST_F(PortalTest, ChoicesAreIndexesIntoTheListAsItIsNow)
{
    threeImages();
    sim::BlockTree settings = shortSettings({{"QLTY", 1}, {"MODF", 1}, {"MODB", 1}});
    settings.blocks.push_back(imageBlock("IMGF", "Green"));
    sim::LightInstance& portal = portalLight(settings);
    startRender();
    EXPECT_EQ(rgb(centreSample(portal, {0.0, 0.0, 2.0})), (sim::Rgb{0, 1, 0})) << "choice 2";
    host->endRender();

    // Saved as the image it names; loaded where that image is fourth in the list, it is choice 4.
    host->saveLightSettings(portal);
    const sim::Block* saved = portal.item->light.settings.find("IMGF");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(*saved, imageBlock("IMGF", "Green"));
    EXPECT_EQ(portal.item->light.settings.find("IMGB"), nullptr) << "no back image chosen";

    // Now "Green" stands first: choice 2 names "Red" (an index, not a reference), until the
    // choice is saved and loaded again.
    host->newScene();
    const float white[3] = {1, 1, 1};
    host->images().addFilled("White", 1, 1, white);
    threeImages();
    sim::BlockTree reloaded = shortSettings({{"QLTY", 1}, {"MODF", 1}});
    reloaded.blocks.push_back(imageBlock("IMGF", "Green"));
    sim::LightInstance& again = portalLight(reloaded);
    startRender();
    EXPECT_EQ(rgb(centreSample(again, {0.0, 0.0, 2.0})), (sim::Rgb{0, 1, 0})) << "Green is choice 3 now";
    host->endRender();
    host->saveLightSettings(again);
    EXPECT_EQ(*again.item->light.settings.find("IMGF"), imageBlock("IMGF", "Green"));
}

TEST_F(PortalTest, ChoicesThatNameNoImageResolveToNone)
{
    // An image reference that is not in the list loads as choice 0: no image, black, no block.
    // The host tells its user of the reference it could not resolve.
    threeImages();
    sim::BlockTree settings = shortSettings({{"QLTY", 1}, {"MODF", 1}});
    settings.blocks.push_back(imageBlock("IMGF", "Missing"));
    try {
        portalLight(settings);
        ADD_FAILURE() << "a reference that does not load was accepted";
    } catch (const sim::SimError& error) {
        EXPECT_NE(std::string(error.what()).find("light \"Portal\": cannot load image"), std::string::npos)
            << error.what();
    }
    sim::LightInstance& portal = *host->lightInstance("Portal");
    EXPECT_EQ(portal.item->light.settings.find("IMGF") != nullptr, true);
    startRender();
    EXPECT_EQ(rgb(centreSample(portal, {0.0, 0.0, 2.0})), (sim::Rgb{0, 0, 0}));
    host->endRender();
    host->saveLightSettings(portal);
    EXPECT_EQ(portal.item->light.settings.find("IMGF"), nullptr);
    takeViolations(); // the image list reports the unknown reference to layout-sim's user
}

TEST_F(PortalTest, WithKeepGoingAReferenceThatDoesNotLoadSurvivesASave)
{
    // A missing image stands in: the light shows black and saves the reference as it was.
    threeImages();
    host->setKeepGoing(true);
    sim::BlockTree settings = shortSettings({{"QLTY", 1}, {"MODF", 1}});
    settings.blocks.push_back(imageBlock("IMGF", "Missing"));
    sim::LightInstance& portal = portalLight(settings);
    ASSERT_EQ(host->warnings().size(), 1u);
    EXPECT_NE(host->warnings()[0].find("light \"Portal\": cannot load image"), std::string::npos)
        << host->warnings()[0];
    startRender();
    EXPECT_EQ(rgb(centreSample(portal, {0.0, 0.0, 2.0})), (sim::Rgb{0, 0, 0}));
    host->endRender();
    host->saveLightSettings(portal);
    const sim::Block* reference = portal.item->light.settings.find("IMGF");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(*reference, imageBlock("IMGF", "Missing"));
    EXPECT_TRUE(takeViolations().empty());
}

TEST_F(PortalTest, CopyTakesSettingsAndSeamAnimationButKeepsItsValuesUntilNewTime)
{
    addCoordinateMap();
    auto mapSettings = [](Blocks extra) {
        Blocks all = {{"QLTY", 1}, {"MODF", 1}};
        all.insert(all.end(), extra.begin(), extra.end());
        sim::BlockTree tree = shortSettings(all);
        tree.blocks.push_back(imageBlock("IMGF", "Map"));
        return tree;
    };
    sim::LightInstance& source = portalLight(mapSettings({{"AUTO", 1}, {"BACK", 1}}));
    seamAngle("Front").setKey(0.0, 0.0); // the first made: the source's
    seamAngle("Front").setKey(1.0, kPi / 2);
    sim::LightInstance& destination = portalLight(mapSettings({}), "Copy");
    for (sim::LightInstance* light : {&source, &destination}) light->item->rotation.value = {90.0, 0.0, 0.0};

    host->beginRender();
    host->startFrame(30, 1.0);
    EXPECT_EQ(rgb(centreSample(destination, {10.0, 0.0, 0.0})), (sim::Rgb{1, 1, 1})) << "seam 0";
    host->copyLight(destination, source);
    EXPECT_EQ(destination.handler->record.flags(destination.instance), 35u);
    EXPECT_EQ(destination.handler->record.preview(destination.instance)[0].type, kPreviewPoint);
    EXPECT_EQ(rgb(centreSample(destination, {10.0, 0.0, 0.0})), (sim::Rgb{1, 1, 1}))
        << "its own seam value until the next new time";
    host->startFrame(30, 1.0);
    EXPECT_EQ(rgb(centreSample(destination, {10.0, 0.0, 0.0})), (sim::Rgb{0, 1, 1}))
        << "the source's animation at time 1";
    host->endRender();
}

TEST_F(PortalTest, AChoiceOnTheLoadEntryOrBeyondTheListResolvesToNone)
{
    threeImages();
    sim::BlockTree settings = shortSettings({{"QLTY", 1}, {"MODF", 1}});
    settings.blocks.push_back(imageBlock("IMGF", "Blue")); // choice 3
    sim::LightInstance& portal = portalLight(settings);
    struct Case {
        const char* what;
        std::vector<std::string> images;
        sim::Rgb color;
    };
    const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, blue[3] = {0, 0, 1};
    const Case cases[] = {
        {"third of three", {"Red", "Green", "Blue"}, {0, 0, 1}},
        {"on the load entry of two", {"Red", "Green"}, {0, 0, 0}},
        {"beyond a list of one", {"Red"}, {0, 0, 0}},
        {"third of four", {"Green", "Red", "Blue", "Red"}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->images().clear();
        for (const std::string& name : c.images)
            host->images().addFilled(name, 1, 1, name == "Red" ? red : name == "Green" ? green : blue);
        startRender();
        EXPECT_EQ(rgb(centreSample(portal, {0.0, 0.0, 2.0})), c.color);
        host->endRender();
    }
}

// A host that cannot make animatable values: the portal still works and never hands the host an
// empty handle (the host's own table reports any such call).
TEST_F(PortalTest, SeamAnglesTheHostCouldNotMakeAreNeverHandedBack)
{
    static VParmService failing;
    failing = host->animatedValues().table;
    failing.create = [](int32_t, int32_t) -> HostVParmId { return nullptr; };
    host->registry().provide("LWVParmFuncs 2", &failing);
    sim::LightInstance& portal = portalLight(shortSettings({{"MODF", 1}}));
    sim::LightInstance& other = portalLight({}, "Other");
    EXPECT_EQ(host->animatedValues().liveCount(), 0u);
    host->copyLight(other, portal);
    startRender();
    evaluate(portal, {0.0, 0.0, 2.0});
    host->endRender();
    host->saveLightSettings(portal);
    EXPECT_NE(portal.item->light.settings.find("ANGF"), nullptr);
    host->loadLightSettings(portal);
}

// Map positions from a host that strays outside [0, 1]: x wraps around the image (longitude is
// periodic), y is held to the image, and a position that is not a number gives pixel 0.
double scriptedU = 0.0, scriptedV = 0.0;
void scriptedMap(double, const double*, double* u, double* v)
{
    *u = scriptedU;
    *v = scriptedV;
}

TEST_F(PortalTest, MapPositionsOutsideTheImageStayInside)
{
    static const NodeUtilityService scripted = [] {
        NodeUtilityService table = sim::nodeUtilityTable();
        table.ReflectionMapping = scriptedMap;
        return table;
    }();
    host->registry().provide("NodeUtilityFuncs", const_cast<NodeUtilityService*>(&scripted));
    addCoordinateMap();
    sim::BlockTree settings = shortSettings({{"QLTY", 1}, {"MODF", 1}});
    settings.blocks.push_back(imageBlock("IMGF", "Map"));
    sim::LightInstance& portal = portalLight(settings);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double u, v;
        float x, y;
    };
    const Case cases[] = {{0.6, 0.5, 2, 1},   {1.0, 1.0, 0, 1},  {1.3, 0.2, 1, 0}, {-0.25, 0.7, 3, 1},
                          {-2.0, 9.0, 0, 1},  {nan, nan, 0, 0},  {inf, -inf, 0, 0}, {0.99, -0.5, 3, 0},
                          {1e300, 0.5, 0, 1}};
    startRender();
    for (const Case& c : cases) {
        SCOPED_TRACE("u " + std::to_string(c.u) + " v " + std::to_string(c.v));
        scriptedU = c.u;
        scriptedV = c.v;
        IlluminationSample s = centreSample(portal, {0.0, 0.0, 2.0});
        EXPECT_EQ(s.color[0], c.x);
        EXPECT_EQ(s.color[1], c.y);
    }
    host->endRender();
}

TEST_F(PortalTest, NoImageReferenceLoadsAsNoChoice)
{
    threeImages();
    sim::BlockTree settings = shortSettings({{"QLTY", 1}, {"MODF", 1}});
    settings.blocks.push_back(imageBlock("IMGF", ""));
    sim::LightInstance& portal = portalLight(settings);
    host->saveLightSettings(portal);
    EXPECT_EQ(portal.item->light.settings.find("IMGF"), nullptr);
}

// Picking "(load Image)" asks the host for an image file through the one request record that
// the portal's activation prepared; cancelling leaves no image chosen.
TEST_F(PortalTest, LoadImageEntryUsesThePreparedImageFileRequest)
{
    threeImages();
    sim::LightInstance& portal = portalLight(shortSettings({{"MODF", 1}}));
    sim::Panel& panel = sim::openLightPanel(*host, portal);
    host->fileRequests().cancel();
    panel.chooseByUser(0x8005, "(load Image)");
    ASSERT_EQ(host->fileRequests().calls().size(), 1u);
    const sim::FileRequestCall& request = host->fileRequests().calls()[0];
    EXPECT_EQ(request.type, 1);
    EXPECT_EQ(request.title, "Load Clip or Still");
    EXPECT_EQ(request.fileType, "Images");
    EXPECT_EQ(request.bufferLength, 512);
    EXPECT_FALSE(request.pickName);
    ASSERT_NE(request.path, nullptr);
    ASSERT_NE(request.baseName, nullptr);
    ASSERT_NE(request.fullName, nullptr);
    EXPECT_GE(std::abs(request.path - request.baseName), 512);
    EXPECT_GE(std::abs(request.baseName - request.fullName), 512);
    EXPECT_GE(std::abs(request.path - request.fullName), 512);
    EXPECT_EQ(panel.intValue(0x8005), 0) << "cancelled: no image";
}

} // namespace
