// The Exit Portal through the host: its instance and seam angles, its samples coloured by the
// backdrop or a spherical image along each sample's ray, automatic intensity, and finite samples
// whatever the spot, the scale and the sky.
#include <cmath>
#include <limits>

#include "services/nodes/node_utility.h"
#include "layout/panel_light.h"
#include "support/portal_fixture.h"

namespace {

using fixture::shortSettings;
using namespace portal_fixture;

TEST_F(PortalTest, NewPortalHasItsDefaultsAndTwoSeamAngles)
{
    sim::LightInstance& portal = portalLight();
    EXPECT_EQ(portal.handler->record.flags(portal.instance), 3u);
    EXPECT_STREQ(portal.handler->instance.descln(portal.instance), "Exit Portal");
    EXPECT_NE(host->channelGroups().findPath("Portal/Exit Portal Light"), nullptr);
    for (const char* side : {"Front", "Back"}) {
        SCOPED_TRACE(side);
        sim::AnimatedValue& angle = seamAngle(side);
        EXPECT_EQ(angle.type, kVParmAngle);
        EXPECT_EQ(angle.textureType, kVParmNoTexture);
        EXPECT_EQ(angle.value, 0.0);
        EXPECT_EQ(angle.group, host->channelGroups().findPath("Portal/Exit Portal Light")->handle());
    }
    solidBackdrop({0.2, 0.4, 0.6});
    startRender();
    EXPECT_EQ(portal.maxIlluminations, 16);
    std::vector<IlluminationSample> samples = evaluate(portal, {0.0, 0.0, 3.0});
    for (const IlluminationSample& s : samples) {
        EXPECT_EQ(rgb(s), (sim::Rgb{0.2, 0.4, 0.6})) << "the backdrop by default";
        EXPECT_EQ(s.intensity, 1.0 / 16);
    }
    host->endRender();

    PreviewLight* preview = portal.handler->record.preview(portal.instance);
    EXPECT_EQ(preview[0].type, kPreviewSpot);
    EXPECT_EQ(preview[0].intensity, 1.0);
    EXPECT_EQ(preview[1].type, kPreviewEnd);
}

TEST_F(PortalTest, AnyAutomaticIntensityMakesTheLightComputeItsOwnFalloff)
{
    for (int automatic : {1, 2, -1}) {
        host->newScene();
        sim::LightInstance& portal = portalLight(shortSettings({{"AUTO", automatic}}));
        EXPECT_EQ(portal.handler->record.flags(portal.instance), 35u) << automatic;
    }
}

TEST_F(PortalTest, AutomaticIntensityFollowsTheAreaAndTheInverseSquareDistance)
{
    solidBackdrop({1, 1, 1});
    sim::LightInstance& automatic = portalLight(shortSettings({{"AUTO", 1}}));
    automatic.item->scale.value = {2.0, 3.0, 1.0};
    sim::LightInstance& plain = portalLight({}, "Plain");
    plain.item->scale.value = {2.0, 3.0, 1.0};
    startRender();
    for (double z : {0.5, 3.0}) {
        for (const IlluminationSample& s : evaluate(automatic, {0.0, 0.0, z}))
            EXPECT_NEAR(s.intensity, 6.0 / 16 * std::pow(kReference / s.distance, 2), 1e-12);
        for (const IlluminationSample& s : evaluate(plain, {0.0, 0.0, z})) EXPECT_EQ(s.intensity, 1.0 / 16);
    }
    host->endRender();

    startRender(kLightAccessSampledRay);
    IlluminationSample single = evaluate(automatic, {0.0, 0.0, 2.0}).at(0);
    EXPECT_NEAR(single.intensity, 6.0 * std::pow(kReference / single.distance, 2), 1e-12);
    host->endRender();

    PreviewLight* preview = automatic.handler->record.preview(automatic.instance);
    EXPECT_DOUBLE_EQ(preview[0].intensity, 6.0);
    EXPECT_EQ(preview[0].range, kReference);
    EXPECT_EQ(preview[0].falloff, kFalloffInverseSquare);
}

TEST_F(PortalTest, RayDirectionPicksWhichWayTheBackdropIsSeen)
{
    // A horizontal portal facing down (pitch 90 turns +z to -y); the spot lies below it. Looking
    // from the spot through the portal sees the zenith; looking from the portal to the spot sees
    // the nadir.
    sim::Backdrop backdrop;
    backdrop.kind = sim::Backdrop::Kind::Gradient;
    backdrop.zenith.value = {0, 0, 1};
    backdrop.sky.value = {0, 1, 0};
    backdrop.ground.value = {1, 1, 0};
    backdrop.nadir.value = {1, 0, 0};
    host->backdrop().setBackdrop(backdrop);
    for (auto [ray, expected] : {std::pair{0, sim::Rgb{0, 0, 1}}, std::pair{1, sim::Rgb{1, 0, 0}}}) {
        SCOPED_TRACE(ray);
        host->newScene();
        sim::LightInstance& portal = portalLight(shortSettings({{"QLTY", 1}, {"RAYF", ray}}));
        portal.item->rotation.value = {0.0, 90.0, 0.0};
        startRender();
        IlluminationSample s = centreSample(portal, {0.0, -10.0, 0.0});
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.color[c], expected[c], 1e-9) << c;
        EXPECT_NEAR(s.direction[1], -1.0, 1e-12) << "direction always runs from the portal to the spot";
        EXPECT_NEAR(s.attenuation[0], 0.0, 1e-12);
        host->endRender();
    }
}

TEST_F(PortalTest, BackdropIsSeenAtTheScenesCurrentTime)
{
    sim::Backdrop backdrop;
    backdrop.solid.keys = {{0.0, {0, 0, 0}}, {1.0, {1, 1, 1}}};
    host->backdrop().setBackdrop(backdrop);
    sim::LightInstance& portal = portalLight(shortSettings({{"QLTY", 1}}));
    startRender(); // new time at 0
    host->sceneTime().setTime(0.5);
    EXPECT_NEAR(centreSample(portal, {0.0, 0.0, 2.0}).color[0], 0.5, 1e-12);
    host->endRender();
}

TEST_F(PortalTest, BackSideEmitsOnlyWhenEnabled)
{
    solidBackdrop({0.3, 0.3, 0.3});
    struct Case {
        const char* what;
        sim::Vec3 spot;
        int backEnabled;
        double color;       // through the back side: its own mode, "Spherical Map" without image
        double attenuation;
    };
    const Case cases[] = {
        {"front", {0, 0, 4}, 0, 0.3, 0.0},
        {"behind, back off", {0, 0, -4}, 0, 0.0, 1.0},
        {"behind, back on", {0, 0, -4}, 1, 0.0, 0.0},
        {"in the plane, back on", {4, 0, 0}, 1, 0.0, 1.0},
        {"in the plane, back off", {4, 0, 0}, 0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->newScene();
        sim::LightInstance& portal = portalLight(shortSettings({{"QLTY", 1}, {"BACK", c.backEnabled}, {"MODB", 1}}));
        startRender();
        IlluminationSample s = centreSample(portal, c.spot);
        EXPECT_EQ(lastCount(), 1);
        EXPECT_NEAR(s.color[1], c.color, 1e-12);
        EXPECT_NEAR(s.attenuation[2], c.attenuation, 1e-12);
        host->endRender();
    }
}

TEST_F(PortalTest, SphericalMapLooksUpThePixelAlongTheRayWithTheSeamAngle)
{
    addCoordinateMap();
    // Facing +x (heading 90); the spot straight ahead, so the default lookup runs along -x.
    sim::BlockTree settings = shortSettings({{"QLTY", 1}, {"MODF", 1}});
    settings.blocks.push_back(imageBlock("IMGF", "Map"));
    sim::LightInstance& portal = portalLight(settings);
    portal.item->rotation.value = {90.0, 0.0, 0.0};
    startRender();
    // -x is a quarter turn before +z (u 0.25): pixel 1 of the row at the horizon (v 0.5: row 1).
    EXPECT_EQ(rgb(centreSample(portal, {10.0, 0.0, 0.0})), (sim::Rgb{1, 1, 1}));

    // A changed seam angle counts from the next new time on.
    seamAngle("Front").value = kPi / 2;
    EXPECT_EQ(rgb(centreSample(portal, {10.0, 0.0, 0.0})), (sim::Rgb{1, 1, 1}));
    host->startFrame(1);
    EXPECT_EQ(rgb(centreSample(portal, {10.0, 0.0, 0.0})), (sim::Rgb{0, 1, 1})) << "now shows -z: u 0";
    host->endRender();

    // Straight down maps to one past the last row; the pixel stays inside the image.
    portal.item->rotation.value = {0.0, -90.0, 0.0}; // facing +y
    startRender();
    EXPECT_EQ(centreSample(portal, {0.0, 10.0, 0.0}).color[1], 1.0) << "last row";
    host->endRender();
}

TEST_F(PortalTest, SphericalMapWithoutAnImageIsBlack)
{
    solidBackdrop({1, 1, 1});
    sim::LightInstance& portal = portalLight(shortSettings({{"MODF", 1}}));
    startRender();
    for (const IlluminationSample& s : evaluate(portal, {0.0, 0.0, 2.0})) {
        EXPECT_EQ(rgb(s), (sim::Rgb{0, 0, 0}));
        EXPECT_LT(s.attenuation[0], 1.0) << "attenuation written";
    }
    host->endRender();
}

TEST_F(PortalTest, ModesBeyondThePanelsChoicesGiveBackdropOrNoLight)
{
    solidBackdrop({0.5, 0.5, 0.5});
    // Stored modes beyond the panel's two load as "Backdrop".
    for (int storedMode : {5, 2, -1, 32767}) {
        SCOPED_TRACE(storedMode);
        host->newScene();
        sim::LightInstance& portal = portalLight(shortSettings({{"QLTY", 1}, {"MODF", storedMode}}));
        startRender();
        EXPECT_EQ(centreSample(portal, {0.0, 0.0, 2.0}).color[0], 0.5);
        host->endRender();
    }
    // A mode only the set callback can store gives no light.
    host->newScene();
    sim::LightInstance& portal = portalLight(shortSettings({{"QLTY", 1}}));
    int32_t mode = 7;
    sim::openLightPanel(*host, portal).callSet(0x8003, &mode);
    startRender();
    EXPECT_EQ(centreSample(portal, {0.0, 0.0, 2.0}).color[0], 0.0);
    host->endRender();
}

TEST_F(PortalTest, QualityBelowOneLoadsAsOneAndZeroSetGivesNoSamples)
{
    for (int stored : {0, -4}) {
        SCOPED_TRACE(stored);
        host->newScene();
        sim::LightInstance& portal = portalLight(shortSettings({{"QLTY", stored}}));
        startRender();
        EXPECT_EQ(portal.maxIlluminations, 1);
        host->endRender();
    }
    host->newScene();
    sim::LightInstance& portal = portalLight();
    int32_t quality = 0;
    sim::openLightPanel(*host, portal).callSet(0x8001, &quality);
    startRender();
    EXPECT_EQ(portal.maxIlluminations, 0);
    evaluate(portal, {0.0, 0.0, 2.0});
    EXPECT_EQ(lastCount(), 0);
    host->endRender();
}

TEST_F(PortalTest, SpotOnTheSamplePointGivesAFiniteSampleOfNoLight)
{
    sim::LightInstance& portal = portalLight(shortSettings({{"QLTY", 1}, {"AUTO", 1}}));
    startRender();
    IlluminationSample s = centreSample(portal, {0.0, 0.0, 0.0});
    EXPECT_EQ(s.color[0], 0.0);
    EXPECT_EQ(s.attenuation[0], 1.0);
    host->endRender();
}

// With automatic intensity a spot all but on the sample point (1e-155 in front of it) makes the
// inverse square overflow: the sample is finite and gives no intensity.
TEST_F(PortalTest, SpotAllButOnTheSamplePointGivesAFiniteSampleOfNoIntensity)
{
    sim::LightInstance& portal = portalLight(shortSettings({{"QLTY", 1}, {"AUTO", 1}}));
    startRender();
    IlluminationSample s = centreSample(portal, {0.0, 0.0, 1e-155});
    const double* values = s.color;
    for (int k = 0; k < 11; ++k) EXPECT_TRUE(std::isfinite(values[k])) << "field " << k;
    EXPECT_EQ(s.intensity, 0.0);
    EXPECT_NEAR(s.distance, 1e-155, 1e-160);
    host->endRender();
}

// With automatic intensity an absurd size or axes that are not numbers make the area infinite
// or NaN; every sample still leaves finite, the ones that give no light (behind a one-sided
// portal) as well as the lit ones.
TEST_F(PortalTest, AbsurdScalesGiveFiniteSamplesOnEitherSide)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (sim::Vec3 scale : {sim::Vec3{1e200, 1e200, 1.0}, sim::Vec3{nan, 1.0, 1.0},
                            sim::Vec3{1.0, nan, nan}}) {
        SCOPED_TRACE(std::to_string(scale[0]) + " " + std::to_string(scale[1]));
        host->newScene();
        sim::LightInstance& portal = portalLight(shortSettings({{"QLTY", 2}, {"AUTO", 1}}));
        portal.item->scale.value = scale;
        startRender();
        for (sim::Vec3 spot : {sim::Vec3{0.0, 0.0, 2.0}, sim::Vec3{0.0, 0.0, -2.0}}) {
            for (const IlluminationSample& s : evaluate(portal, spot)) {
                const double* values = s.color;
                for (int k = 0; k < 11; ++k) EXPECT_TRUE(std::isfinite(values[k])) << "field " << k;
            }
        }
        host->endRender();
        EXPECT_EQ(takeViolations(), std::vector<std::string>{});
    }
}

// Sky-Guided sampling under what a scene can throw at it: a black sky, a one-pixel image, a
// 1 x 65535 one, pixels that are not finite, a huge seam angle, portals of no size, of an absurd
// one and not a number, spots on the plane, behind and far: every sample finite, no broken rule,
// the table's fall-back to Solid Angle where it cannot serve.
TEST_F(PortalTest, SkyGuidedSamplingStaysFiniteWhateverTheSkyThePortalAndTheSpot)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Sky {
        const char* name;
        int32_t width, height;
        std::vector<float> pixels;
    };
    std::vector<Sky> skies = {
        {"Black", 4, 2, std::vector<float>(4 * 2 * 3, 0.0f)},
        {"Pixel", 1, 1, {5.0f, 4.0f, 3.0f}},
        {"Tall", 1, 65535, std::vector<float>(65535 * 3, 0.5f)},
        {"Broken", 2, 2, {nan, 1.0f, 1.0f, inf, inf, inf, -inf, 0.0f, 0.0f, 1e30f, 1e30f, 1e30f}},
    };
    const double hugeNumber = 1e300, notANumber = std::numeric_limits<double>::quiet_NaN();
    for (const Sky& sky : skies) {
        SCOPED_TRACE(sky.name);
        for (sim::Vec3 scale : {sim::Vec3{1.0, 1.0, 1.0}, sim::Vec3{0.0, 1.0, 1.0}, sim::Vec3{hugeNumber, hugeNumber, 1.0},
                                sim::Vec3{notANumber, 1.0, 1.0}}) {
            host->newScene();
            host->images().add(sky.name, sky.width, sky.height, sky.pixels);
            sim::LightInstance& portal = portalLight(shortSettings({{"QLTY", 3}, {"AUTO", 1}, {"MODF", 1}, {"SMPL", 2}}));
            portal.item->light.settings.blocks.push_back(imageBlock("IMGF", sky.name));
            host->loadLightSettings(portal);
            portal.item->scale.value = scale;
            seamAngle("Front").value = hugeNumber;
            startRender();
            for (sim::Vec3 spot : {sim::Vec3{0.1, 0.2, 1.0}, sim::Vec3{0.0, 0.0, 0.0}, sim::Vec3{0.3, 0.1, -1.0},
                                   sim::Vec3{1e6, -1e6, 1e-9}, sim::Vec3{0.0, 0.0, 1e300}}) {
                for (const IlluminationSample& s : evaluate(portal, spot)) {
                    const double* values = s.color;
                    for (int k = 0; k < 11; ++k) EXPECT_TRUE(std::isfinite(values[k])) << "field " << k;
                }
            }
            host->endRender();
            EXPECT_EQ(takeViolations(), std::vector<std::string>{});
        }
    }
}

} // namespace
