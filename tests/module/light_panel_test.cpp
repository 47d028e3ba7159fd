// The lights' settings panels, built by layout-sim's "LWXPanel" model from the module's lists and
// read and changed as a user would: what each light's panel shows, which controls it enables, what
// a change updates, and the user's mistakes named.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "services/panels/panel.h"
#include "layout/panel_light.h"
#include "services/panels/panel_text.h"
#include "services/items/vparm.h"
#include "support/light_fixture.h"

namespace {

// Ids for driving controls directly, below the label text that applySetting takes. They must match
// the ids in the module's panel lists. kQuality addresses the quality control on both lights'
// panels; Edit Nodes and Double Sided are used on the nodal light's panel, the image and angle ids
// on the portal's.
constexpr uint32_t kQuality = 0x8001;
constexpr uint32_t kEditNodes = 0x8002;
constexpr uint32_t kDoubleSided = 0x8003;
constexpr uint32_t kFrontImage = 0x8005;
constexpr uint32_t kFrontAngle = 0x8006;
constexpr uint32_t kBackAngle = 0x800b;

class PanelTest : public fixture::LightTest {
protected:
    sim::Panel& open(const sim::LightInstance& light) { return sim::openLightPanel(*host, light); }

    // Hands over the logged updates and empties the log, so a call whose result is ignored marks a
    // starting point: what the next call returns happened after it.
    std::vector<sim::InstanceUpdateCall> takeUpdates()
    {
        // Copied out before the clear below, so the returned list outlives the emptied log.
        std::vector<sim::InstanceUpdateCall> calls = host->instanceUpdates().calls();
        host->instanceUpdates().clear();
        return calls;
    }
};

// ---- Nodal Area Light ----

TEST_F(PanelTest, NewNodalLightShowsItsDefaults)
{
    // Comparing the whole text fixes the controls' order, labels, defaults and choices at once; an
    // added or renamed control fails here.
    sim::Panel& panel = open(nodalLight());
    EXPECT_EQ(sim::panelText(panel),
              "Light Quality  4\n"
              "Sampling       Area      choices: Area | Solid Angle | Emission-Guided\n"
              "Edit Nodes     (button)\n"
              "Double Sided   off\n");
    // The button holds no value: get gives null, and set gives 0 where the portal's seam angles
    // give 1.
    EXPECT_EQ(panel.callGet(kEditNodes), nullptr);
    int32_t value = 3;
    EXPECT_EQ(panel.callSet(kEditNodes, &value), 0);
}

TEST_F(PanelTest, QualityIsKeptAtItsMinimum)
{
    sim::Panel& panel = open(nodalLight());
    // 0 and -7 are both raised to 1, 1 itself is left alone, and 9 shows that larger entries pass
    // unchanged.
    const struct {
        int32_t entered, kept;
    } cases[] = {{0, 1}, {-7, 1}, {1, 1}, {9, 9}};
    for (const auto& c : cases) {
        panel.setByUser(kQuality, c.entered);
        EXPECT_EQ(panel.intValue(kQuality), c.kept) << "entered " << c.entered;
    }
}

// Both lights hold their quality from below only: a maximum to enforce, with none given, would be
// the host's own to choose.
TEST_F(PanelTest, QualityIsHeldFromBelowOnly)
{
    for (sim::LightInstance* light : {&nodalLight(), &portalLight()}) {
        const sim::PanelControlModel* quality = open(*light).control(kQuality);
        // Asserted rather than expected, since the lines below dereference it.
        ASSERT_NE(quality, nullptr) << light->item->name;
        EXPECT_EQ(quality->minimum, 1) << light->item->name;
        EXPECT_TRUE(quality->clampLow) << light->item->name;
        EXPECT_FALSE(quality->clampHigh) << light->item->name;
    }
}

TEST_F(PanelTest, SwitchingDoubleSidedUpdatesTheLightThenItsNodes)
{
    sim::LightInstance& light = nodalLight();
    sim::Panel& panel = open(light);
    // Drops whatever making the light and opening its panel logged; otherwise the exact comparison
    // below would count it.
    takeUpdates();
    EXPECT_EQ(sim::applySetting(panel, "Double Sided=on"), 2);
    // The vectors compare element by element, so the order is checked too: the light's handler
    // first, then the node handler, both for the same instance.
    EXPECT_EQ(takeUpdates(), (std::vector<sim::InstanceUpdateCall>{{"LightHandler", light.instance},
                                                                     {"NodeHandler", light.instance}}));
    EXPECT_EQ(sim::shownValue(panel, kDoubleSided), "on");
}

TEST_F(PanelTest, DraggingUpdatesTheRootPreviewOnly)
{
    sim::LightInstance& light = nodalLight();
    sim::Panel& panel = open(light);
    sim::NodeNetwork* network = host->lightNetwork(light);
    ASSERT_NE(network, nullptr);
    // The root may have been previewed before the drag, so the test counts from here and expects
    // exactly one more.
    const int32_t before = network->root().previewUpdates;
    takeUpdates();
    EXPECT_EQ(panel.dragByUser(kQuality, 6), 0);
    EXPECT_EQ(network->root().previewUpdates, before + 1);
    EXPECT_TRUE(takeUpdates().empty());
    // The dragged value is already stored although no instance update was sent.
    EXPECT_EQ(panel.intValue(kQuality), 6);
}

TEST_F(PanelTest, EditNodesOpensThatLightsNetwork)
{
    // Two lights of the same kind, with the second one's button pressed: a handler that opened the
    // first light's network would fail the comparison, as would one that opened both.
    addLight("First", "OrvNodalAreaLight");
    addLight("Second", "OrvNodalAreaLight");
    host->createLightInstances();
    sim::LightInstance& second = *host->lightInstance("Second");
    sim::applySetting(open(second), "Edit Nodes=press");
    EXPECT_EQ(host->nodeServices().openedNetworks(), std::vector<sim::NodeNetwork*>{host->lightNetwork(second)});
}

// ---- Exit Portal ----

TEST_F(PanelTest, NewPortalShowsTabsPopupsAndDisabledControls)
{
    // The defaults explain the disabled rows: Front's mode is Backdrop, which leaves its image and
    // angle without use, and Back is off, which disables everything on its tab but Enable.
    sim::Panel& panel = open(portalLight());
    EXPECT_EQ(sim::panelText(panel),
              "Light Quality        4\n"
              "Sampling             Area                     choices: Area | Solid Angle | Sky-Guided\n"
              "Automatic Intensity  off\n"
              "[Front]\n"
              "  Mode               Backdrop                 choices: Backdrop | Spherical Map\n"
              "  Ray Direction      Spot -> Light            choices: Spot -> Light | Light -> Spot\n"
              "  Image              (none)         disabled  choices: (none) | (load Image)\n"
              "  Image Seam Angle   0 deg          disabled\n"
              "[Back]\n"
              "  Enable             off\n"
              "  Mode               Backdrop       disabled  choices: Backdrop | Spherical Map\n"
              "  Ray Direction      Spot -> Light  disabled  choices: Spot -> Light | Light -> Spot\n"
              "  Image              (none)         disabled  choices: (none) | (load Image)\n"
              "  Image Seam Angle   0 deg          disabled\n");
}

TEST_F(PanelTest, PortalEnableRulesFollowModeAndBackSwitch)
{
    // Enabled in every case below. The tab prefix keeps the two Mode and two Ray Direction
    // controls apart.
    const std::vector<std::string> always = {"Light Quality", "Sampling", "Automatic Intensity", "Front/Mode",
                                             "Front/Ray Direction", "Back/Enable"};
    const struct {
        // Applied in order, and the order matters: Back/Mode is refused as disabled until
        // Back/Enable is on. The last case switches Back off again after choosing Spherical Map,
        // so the mode left behind must not keep the image and angle enabled.
        std::vector<std::string> settings;
        std::vector<std::string> alsoEnabled;
    } cases[] = {
        {{}, {}},
        {{"Front/Mode=Spherical Map"}, {"Front/Image", "Front/Image Seam Angle"}},
        {{"Back/Enable=on"}, {"Back/Mode", "Back/Ray Direction"}},
        {{"Back/Enable=on", "Back/Mode=Spherical Map"},
         {"Back/Mode", "Back/Ray Direction", "Back/Image", "Back/Image Seam Angle"}},
        {{"Back/Enable=on", "Back/Mode=Spherical Map", "Back/Enable=off"}, {}},
    };
    for (const auto& c : cases) {
        // Each case starts from a new portal's defaults, not from the previous case's settings.
        host->newScene();
        sim::Panel& panel = open(portalLight());
        for (const std::string& setting : c.settings) sim::applySetting(panel, setting);
        std::set<std::string> expected(always.begin(), always.end());
        expected.insert(c.alsoEnabled.begin(), c.alsoEnabled.end());
        std::set<std::string> enabled;
        for (const sim::PanelControlModel& control : panel.controls())
            if (panel.enabled(control.id)) enabled.insert(sim::controlPath(panel, control.id));
        // Equality of the full sets catches a control wrongly enabled as well as one wrongly
        // disabled.
        EXPECT_EQ(enabled, expected) << "after " << testing::PrintToString(c.settings);
    }
}

TEST_F(PanelTest, QualityChangeUpdatesThePortalOnlyAndRequestsNoFile)
{
    sim::LightInstance& portal = portalLight();
    sim::Panel& panel = open(portal);
    takeUpdates();
    EXPECT_EQ(sim::applySetting(panel, "Light Quality=0"), 2);
    EXPECT_EQ(panel.intValue(kQuality), 1);
    // One update only, with no NodeHandler call as the nodal light's Double Sided gives. Taking it
    // also empties the log, so the check after the drag sees the drag alone.
    EXPECT_EQ(takeUpdates(), (std::vector<sim::InstanceUpdateCall>{{"LightHandler", portal.instance}}));
    EXPECT_TRUE(host->fileRequests().calls().empty());
    EXPECT_EQ(panel.dragByUser(kQuality, 3), 0);
    EXPECT_TRUE(takeUpdates().empty());
}

TEST_F(PanelTest, SeamAngleShowsItsAnimatedValueInDegrees)
{
    sim::Panel& panel = open(portalLight());
    void* front = panel.callGet(kFrontAngle);
    // The pointer that get returns is itself the handle, looked up here among the host's animated
    // values.
    const sim::AnimatedValue* value = host->animatedValues().find(static_cast<HostVParmId>(front));
    ASSERT_NE(value, nullptr) << "get of the seam angle gives its animated value's handle";
    // Each tab has an animated value of its own.
    EXPECT_NE(front, panel.callGet(kBackAngle));
    double unused = 1.0;
    EXPECT_EQ(panel.callSet(kFrontAngle, &unused), 1);
    EXPECT_EQ(panel.callSet(kBackAngle, &unused), 1);
    for (uint32_t noValue : {0x800cu, 0x800du, 0x800eu}) {
        EXPECT_EQ(panel.callGet(noValue), nullptr);
        EXPECT_EQ(panel.callSet(noValue, &unused), 0);
    }

    // Front's mode is still Backdrop here, so the angle refuses the change until the next line
    // enables it.
    EXPECT_THROW(sim::applySetting(panel, "Front/Image Seam Angle=30"), sim::SimError) << "disabled";
    sim::applySetting(panel, "Front/Mode=Spherical Map");
    EXPECT_EQ(sim::applySetting(panel, "Front/Image Seam Angle=30"), 2);
    // The panel takes and shows degrees while the stored value is in radians: 30 becomes about
    // 0.5236. The pointer found before the change is read again, so the setting must alter that
    // same value and not replace it.
    EXPECT_NEAR(value->value, 30.0 * std::numbers::pi / 180.0, 1e-12);
    EXPECT_EQ(sim::shownValue(panel, kFrontAngle), "30 deg");
}

TEST_F(PanelTest, LoadImageEntryAsksForAFile)
{
    const std::string sky = std::string(ORVS_SOURCE_DIR) + "/examples/sky.hdr";
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    struct Case {
        bool answered;
        size_t images;
        int32_t choice;
        std::string shown;
    };
    // A cancelled request leaves the one grey image and the choice at 0, "(none)".
    std::vector<Case> cases = {{false, 1, 0, "(none)"}};
#ifdef ORVS_SIM_READS_IMAGE_FILES
    // With the file loaded there are two images: entry 0 is "(none)", 1 is grey and 2 the new one,
    // which becomes the choice. This case needs a simulator that can read image files.
    cases.push_back({true, 2, 2, "sky.hdr"});
#endif
    for (const Case& c : cases) {
        host->newScene();
        host->images().clear();
        host->images().addFilled("grey", 2, 2, grey);
        sim::Panel& panel = open(portalLight());
        sim::applySetting(panel, "Front/Mode=Spherical Map");
        // Counted just before the press, so that exactly one new request is expected whatever came
        // earlier.
        const size_t requestsBefore = host->fileRequests().calls().size();
        // The reply has to be in place before the entry is chosen, because the request is made and
        // answered within applySetting.
        if (c.answered) host->fileRequests().answer(sky);
        else host->fileRequests().cancel();

        EXPECT_EQ(sim::applySetting(panel, "Front/Image=(load Image)"), 2);
        ASSERT_EQ(host->fileRequests().calls().size(), requestsBefore + 1);
        EXPECT_EQ(host->fileRequests().calls().back().title, "Load Clip or Still");
        EXPECT_EQ(host->fileRequests().calls().back().fileType, "Images");
        EXPECT_EQ(host->images().images().size(), c.images);
        EXPECT_EQ(panel.intValue(kFrontImage), c.choice);
        EXPECT_EQ(sim::shownValue(panel, kFrontImage), c.shown);
    }
}

TEST_F(PanelTest, UserMistakesAreNamed)
{
    sim::Panel& panel = open(portalLight());
    // Each message part names a different mistake. "Mode" alone fits both tabs, Back/Mode is
    // disabled because Back is off by default, and the last entry has no "=VALUE" at all.
    const struct {
        std::string setting, message;
    } cases[] = {
        {"Mode=Backdrop", "several controls"},
        {"Front/Mode=Sky", "no entry \"Sky\""},
        {"Automatic Intensity=yes", "on or off"},
        {"Light Quality=many", "not a whole number"},
        {"Colour=red", "no control \"Colour\""},
        {"Back/Mode=Backdrop", "is disabled"},
        {"Light Quality", "LABEL=VALUE"},
    };
    for (const auto& c : cases) {
        try {
            sim::applySetting(panel, c.setting);
            // Reached only if nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.setting << " was accepted";
        } catch (const sim::SimError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            // The message must also quote the setting as the user typed it.
            EXPECT_NE(std::string(error.what()).find(c.setting), std::string::npos) << error.what();
        }
    }

    // A number that is not finite is the user's mistake, refused before the light sees it.
    sim::applySetting(panel, "Front/Mode=Spherical Map");
    // C's strtod reads all of these spellings as numbers, so a check that the text parses would
    // not stop them.
    const std::string numbers[] = {"nan", "inf", "-infinity", "NAN(1)"};
    for (const std::string& number : numbers) {
        const std::string setting = "Front/Image Seam Angle=" + number;
        try {
            sim::applySetting(panel, setting);
            ADD_FAILURE() << setting << " was accepted";
        } catch (const sim::SimError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "setting \"" + setting + "\": \"" + number + "\" is not a finite number");
        }
    }
    // Still the default after all four refusals: none of them reached the stored angle.
    EXPECT_EQ(sim::shownValue(panel, kFrontAngle), "0 deg");
}

} // namespace
