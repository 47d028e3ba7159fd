// The host: activations with real handler records, the built module's lights through a render,
// and the light-access record a light's evaluate is given.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <variant>

#include "layout/host.h"
#include "scene/ray_cast.h"
#include "rules/guards.h"
#include "rules/host_rules.h"
#include "services/render/render_threads.h"
#include "support/module_lookups.h"
#include "support/host_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace host_fixture;

// ---- the built module ----

// Names from files as they are printed and drawn: every control character, C1 control and
// right-to-left mark, and every byte of broken UTF-8, escaped; real characters kept.
TEST(PrintableTextTest, EscapesWhatCouldDriveATerminalAndKeepsCharacters)
{
    // Some literals are split, as in "\xc2\x9b" "31m", because a hex escape takes in all hex
    // digits that follow it: unsplit, the 31 would become part of the escape.
    const struct {
        std::string text;
        std::string printable;
    } cases[] = {
        {"Area 1", "Area 1"},
        {"a\tb\x1b[2J\x7f", "a\\x09b\\x1b[2J\\x7f"},
        {"two\nlines", "two\nlines"},
        {"caf\xc3\xa9 \xf0\x9f\x92\xa1", "caf\xc3\xa9 \xf0\x9f\x92\xa1"}, // é and a four-byte character
        {"\xc2\x9b" "31m", "\\u009b31m"},                                         // C1's control sequence introducer
        {"\xe2\x80\xae" "evil\xe2\x81\xa6", "\\u202eevil\\u2066"},
        {"\xff\xc3(\xc0\xaf\xed\xa0\x80", "\\xff\\xc3(\\xc0\\xaf\\xed\\xa0\\x80"}, // broken, overlong, a surrogate
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.printable);
        EXPECT_EQ(sim::printableText(each.text), each.printable);
        // The last case is the only one with broken UTF-8 and the only one with the byte ff, so
        // that byte tells which answer to expect. Control characters and marks may need escaping
        // and still be valid UTF-8.
        EXPECT_EQ(sim::isUtf8(each.text), each.text.find('\xff') == std::string::npos);
    }
    // printableText keeps a line break, as a case above shows. terminalSafe is for text that must
    // stay on one line, so the line feed and the carriage return both become spaces.
    EXPECT_EQ(sim::terminalSafe("one\ntwo\r"), "one two ");
}

TEST_F(HostTest, ModuleLightHandlersFillTheirRecords)
{
    sim::Host host(binFile("OrvsLights.p"));
    // The default tables are the yardstick: an entry that differs from them was replaced by the
    // module, and an equal one was left as the host gave it.
    const sim::LightHandlerActivation& defaults = sim::defaultLightHandlerActivation();
    for (const char* name : {"OrvExitPortalLight", "OrvNodalAreaLight"}) {
        SCOPED_TRACE(name);
        auto activation = host.activateLightHandler(name);
        ASSERT_EQ(activation->result, kActivationOk);
        EXPECT_NE(activation->instance.create, defaults.instance.create);
        EXPECT_NE(activation->instance.save, defaults.instance.save);
        EXPECT_NE(activation->render.init, defaults.render.init);
        EXPECT_NE(activation->record.newFrame, defaults.record.newFrame);
        EXPECT_NE(activation->record.evaluate, defaults.record.evaluate);
        EXPECT_EQ(activation->item.useItems, defaults.item.useItems); // left as the host gave it
        // The record points into the activation itself, so the activation must stay alive and in
        // place for as long as the record is used.
        EXPECT_EQ(activation->record.inst, &activation->instance);
        // Both clean up after a render: the portal releases its Sky-Guided tables.
        EXPECT_NE(activation->render.cleanup, defaults.render.cleanup);
    }
    // The gizmo is found under the same name as the light but in a class of its own. The module
    // replaces draw and leaves help to the host.
    auto gizmo = host.activateLightGizmo("OrvNodalAreaLight", nullptr);
    EXPECT_EQ(gizmo->result, kActivationOk);
    EXPECT_NE(gizmo->gizmo.draw, sim::defaultLightGizmoActivation().gizmo.draw);
    EXPECT_EQ(gizmo->gizmo.help, sim::defaultLightGizmoActivation().gizmo.help);
    auto node = host.activateNodeHandler("OrvsAreaLightNode");
    EXPECT_EQ(node->result, kActivationOk);
    EXPECT_NE(node->record.evaluate, sim::defaultNodeHandlerActivation().record.evaluate);
    EXPECT_THROW(host.activate("LightHandler", "NoSuchLight", 1, nullptr), sim::SimError);
    // The name exists, as the node activated above, but not in this class: class and name must
    // both match.
    EXPECT_THROW(host.activate("NodeInterface", "OrvsAreaLightNode", 1, nullptr), sim::SimError);
}

TEST_F(HostTest, RegistryRecordsTheActivationsLookups)
{
    sim::Host host(binFile("OrvsLights.p"));
    // Loading the module may have looked services up already. Clearing the log leaves what the
    // activations below do.
    host.registry().clearLookups();
    // The module refuses version 2 before it asks for any service, so the log must still be empty.
    EXPECT_EQ(host.activateLightHandler("OrvExitPortalLight", 2)->result, kActivationBadVersion);
    EXPECT_TRUE(host.registry().lookups().empty());

    EXPECT_EQ(host.activateLightHandler("OrvExitPortalLight")->result, kActivationOk);
    // Compares names and order, so an added, missing or moved lookup in the light's activation
    // fails here.
    EXPECT_EQ(host.registry().lookupNames(), fixture::portalLightLookups);
    for (const sim::ServiceLookup& lookup : host.registry().lookups()) {
        EXPECT_EQ(lookup.useMode, 0) << lookup.name;
        EXPECT_TRUE(lookup.found) << lookup.name;
    }

    // One service is taken away that the nodal light needs and the portal light does not, so only
    // the first fails. After the service is restored the same activation succeeds: the failure is
    // not remembered.
    host.registry().leaveOut("NodeDrawFuncs");
    EXPECT_EQ(host.activateLightHandler("OrvNodalAreaLight")->result, kActivationMissingService);
    EXPECT_EQ(host.activateLightHandler("OrvExitPortalLight")->result, kActivationOk);
    host.registry().restore("NodeDrawFuncs");
    EXPECT_EQ(host.activateLightHandler("OrvNodalAreaLight")->result, kActivationOk);

    // A long session keeps only the latest lookups: the log stays bounded, in order.
    for (int k = 0; k < 1000; ++k) host.activateLightHandler("OrvExitPortalLight");
    // The nodal light is activated last, so that its lookups stand at the end of the log and can
    // be told from the portal light's.
    host.activateLightHandler("OrvNodalAreaLight");
    const std::deque<sim::ServiceLookup>& log = host.registry().lookups();
    // The size is exactly the limit: the log has filled up, and older lookups have been dropped to
    // make room.
    EXPECT_EQ(log.size(), sim::kLookupLogLength);
    // The nodal light's nine (its shared "NodeFuncs" slot is filled already) come last.
    std::vector<std::string> nodal = fixture::nodalLightLookups;
    std::erase(nodal, "NodeFuncs");
    std::vector<std::string> last;
    // Copies the names of the last entries, as many as the nodal light looks up, in the order they
    // were logged.
    for (size_t k = log.size() - nodal.size(); k < log.size(); ++k) last.push_back(log[k].name);
    EXPECT_EQ(last, nodal);
    // The entry just before them still belongs to the last portal activation, so entries were
    // dropped from the front and none were lost in between.
    EXPECT_EQ(log[log.size() - nodal.size() - 1].name, "Animation Envelopes") << "the portal's last";
}

TEST_F(HostTest, ModuleLightsLiveThroughARender)
{
    fs::path folder = fs::temp_directory_path() / "orvs_host_test_scene";
    fs::create_directories(folder);
    fs::path scene = folder / "lights.json";
    // The unknown block ZZZZ stands before QLTY in the file, so its place after saving shows that
    // it was moved. The third light names no server, and no instance is made for it.
    std::ofstream(scene) << R"({"items": [
        {"name": "Nodal", "type": "light", "position": [0, 2, 0], "rotation": [0, 90, 0],
         "light": {"server": "OrvNodalAreaLight",
                   "settings": [{"id": "ZZZZ", "values": [7]}, {"id": "QLTY", "values": [3]}]}},
        {"name": "Portal", "type": "light", "position": [0, 2, 0], "rotation": [0, 90, 0],
         "light": {"server": "OrvExitPortalLight"}},
        {"name": "Plain", "type": "light"}]})";
    sim::Host host(binFile("OrvsLights.p"));
    host.loadScene(scene);
    host.createLightInstances();
    // Nodal and Portal get an instance; Plain does not. The assert also guards the lookups by name
    // that follow.
    ASSERT_EQ(host.lightInstances().size(), 2u);
    EXPECT_NE(host.channelGroups().findPath("Nodal/Nodal Area Light"), nullptr);
    EXPECT_NE(host.lightNetwork(*host.lightInstance("Nodal")), nullptr);

    host.beginRender();
    host.startFrame(0);
    for (const char* name : {"Nodal", "Portal"}) {
        SCOPED_TRACE(name);
        sim::LightInstance& light = *host.lightInstance(name);
        std::vector<IlluminationSample> samples;
        int32_t count = host.evaluate(light, {{0, 0, 0}, {0, 1, 0}, 0.0}, samples);
        // The quality is the number of samples along one side of a square grid. Nodal loads 3 from
        // QLTY and gives 9 samples, while Portal has no settings and gives 4 * 4 = 16.
        int32_t quality = std::string(name) == "Nodal" ? 3 : 4;
        EXPECT_EQ(count, quality * quality);
        EXPECT_EQ(light.maxIlluminations, quality * quality);
        for (int32_t k = 0; k < count; ++k) {
            // The samples share the light equally, 1/9 or 1/16 each, so they add up to 1 whatever
            // the quality is.
            EXPECT_DOUBLE_EQ(samples[size_t(k)].intensity, 1.0 / (quality * quality));
            EXPECT_LT(samples[size_t(k)].direction[1], 0.0); // from the light above down to the spot
        }
    }
    host.endRender();
    EXPECT_TRUE(violations().empty()) << violations().front();

    fs::path saved = folder / "saved.json";
    host.saveScene(saved);
    // The saved file is read into a scene of its own, so the checks below see what was written to
    // disk and not what the host still holds in memory.
    sim::Scene again;
    sim::loadSceneFile(saved, again);
    const sim::BlockTree& settings = again.items.find("Nodal")->light.settings;
    ASSERT_NE(settings.find("QLTY"), nullptr);
    EXPECT_EQ(settings.find("QLTY")->values, std::vector<sim::BlockValue>{int16_t(3)});
    ASSERT_NE(settings.find("ZZZZ"), nullptr); // unknown to the module, kept after its blocks
    // ZZZZ was first in the file that was loaded and is last here, after the blocks the module
    // wrote itself.
    EXPECT_EQ(settings.blocks.back().id, "ZZZZ");
    fs::remove_all(folder);
}


// ---- the light-access record ----

// The doubles of a leaf block the probe light saved.
std::vector<double> probeValues(const sim::BlockTree& settings, const char* id)
{
    std::vector<double> values;
    // A block that is missing gives an empty vector, which then fails the comparison in the test.
    // A value that is not a double makes std::get throw.
    if (const sim::Block* block = settings.find(id))
        for (const sim::BlockValue& value : block->values) values.push_back(std::get<double>(value));
    return values;
}

// A floor (a plane at y = 0) and a box of side 1 around (0, 1, 0): a cast straight down meets
// the box's top at y = 1.5 over it and the floor elsewhere.
void addFloorAndBox(sim::Host& host)
{
    sim::Item& floor = host.scene().items.add("Floor", kItemObject);
    // The plane keeps the default position, so it lies at y = 0.
    floor.geometry.shape = sim::Geometry::Shape::Plane;
    floor.geometry.size = {10.0, 0.0, 10.0};
    sim::Item& box = host.scene().items.add("Box", kItemObject);
    box.geometry.shape = sim::Geometry::Shape::Box;
    box.geometry.size = {1.0, 1.0, 1.0};
    // The position is the box's centre: with side 1 it reaches from y = 0.5 to y = 1.5 and from
    // -0.5 to 0.5 in x and z.
    box.position.value = {0.0, 1.0, 0.0};
}

TEST_F(HostTest, LightAccessHoldsRealValuesAndUnreadOnes)
{
    sim::Host host(binFile("fake_lights.p"));
    sim::LightInstance& light = fakeLight(host, "FakeAccessProbe");
    addFloorAndBox(host);
    // The light moves along +x: 0.3 at the frame's start (time 0.1), 0.35 at the shutter's close.
    light.item->position.setKey(0.0, {0.0, 2.0, 0.0});
    light.item->position.setKey(1.0, {3.0, 2.0, 0.0});
    host.scene().render.motionBlur = true;
    // The shutter is open for half a frame, 1/60 second at 30 frames per second, in which the
    // light moves 3 / 60 = 0.05 units.
    host.scene().render.shutter = 0.5;
    // A script of one number gives that number at each draw. 0.375 is exact in a float, so it can
    // be compared for equality later.
    sim::scriptRandomNumbers({0.375f});

    host.beginRender();
    host.startFrame(3, kLightAccessSampledRay);
    std::vector<IlluminationSample> samples;
    // The fraction 1.0 asks for the shutter's close. The spot stands 0.75 above the floor at x =
    // 2, well beside the box, and its normal has length 1.
    const sim::SpotRequest spot{{2.0, 0.75, 0.0}, {0.6, 0.8, 0.0}, 1.0};
    ASSERT_EQ(host.evaluate(light, spot, samples), 4);
    host.endRender();
    // The probe light keeps what it saw during the render and writes it out as blocks when it is
    // saved, so the test can read the record's values from the item's settings.
    host.saveLightSettings(light);
    const sim::BlockTree& seen = light.item->light.settings;
    EXPECT_TRUE(violations().empty()) << violations().front();

    const double duration = 0.5 / 30.0;
    EXPECT_EQ(probeValues(seen, "FRAM"), (std::vector<double>{3.0, 0.1, duration, 30.0, 0.0}));

    // worldPos, toWorld, toLight, maxIlluminations, bounces, flags, surfaceNormal, the ray cast.
    const double unread = sim::kUnreadDouble;
    // The counts are unsigned in the record, and the probe saves them as doubles, so the marker
    // goes through the same two conversions.
    const double unreadCount = double(uint32_t(sim::kUnreadInt));
    // Builds the 28 expected values in the order the probe saves them: 3 for the position, 18
    // unread ones, 2 unread counts, the flags, 3 for the normal and 1 for the ray cast. The parts
    // that differ between new frame and evaluate are the arguments.
    auto expected = [&](double x, double flags, std::array<double, 3> normal, double cast) {
        std::vector<double> values{x, 2.0, 0.0};
        values.insert(values.end(), 18, unread);
        values.insert(values.end(), {unreadCount, unreadCount, flags});
        values.insert(values.end(), normal.begin(), normal.end());
        values.push_back(cast);
        return values;
    };
    struct Case {
        const char* record;
        std::vector<double> values;
    };
    // At new frame the light is at (0.3, 2, 0), over the box, and the cast down to its top at 1.5
    // measures 0.5. In evaluate the light has moved to x = 0.35, and the flags gain the surface
    // bit.
    const Case cases[] = {
        // New frame: no surface, so the normal is unread; the cast meets the box's top.
        {"NACC", expected(0.3, kLightAccessSampledRay, {unread, unread, unread}, 0.5)},
        // Evaluate at the shutter's close: the spot's normal with the surface bit; from the spot
        // the cast meets the floor.
        {"EACC", expected(0.35, kLightAccessSampledRay | kLightAccessHaveSurface,
                          {0.6, 0.8, 0.0}, 0.75)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const std::vector<double> values = probeValues(seen, c.record);
        // The sizes must agree before the loop reads both vectors by the same index.
        ASSERT_EQ(values.size(), c.values.size());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], c.values[i], 1e-9 * (1.0 + std::fabs(c.values[i]))) << "value " << i;
    }
    EXPECT_EQ(probeValues(seen, "RAND"), std::vector<double>{0.375}) << "drawn with the record's randomData";
}

TEST_F(HostTest, RandomFloatDrawsOnlyFromTheCallingThreadsStream)
{
    sim::seedRandomStream(11);
    const float first = sim::randomFloat(sim::threadRandomData());
    // Seeding with the same number puts the stream back to its start, so the next draw must repeat
    // the first one, this time without the datum.
    sim::seedRandomStream(11);
    EXPECT_EQ(sim::nextRandom(), first) << "the datum names the calling thread's own stream";
    EXPECT_TRUE(violations().empty());

    void* otherThreads = nullptr;
    std::thread([&] { otherThreads = sim::threadRandomData(); }).join();
    // If both threads had the same datum, the second case of the loop below would pass the right
    // one and test nothing.
    ASSERT_NE(otherThreads, sim::threadRandomData());
    for (void* wrong : {static_cast<void*>(nullptr), otherThreads}) {
        // Cleared for each wrong datum, so that the count of one violation belongs to this call
        // alone.
        sim::HostRules::instance().clear();
        const float number = sim::randomFloat(wrong);
        // The broken rule is reported, but the caller still gets a number from 0 up to but not
        // including 1, so the render can go on.
        EXPECT_GE(number, 0.0f);
        EXPECT_LT(number, 1.0f);
        ASSERT_EQ(violations().size(), 1u);
        EXPECT_NE(violations()[0].find("randomFloat called without the light-access record's randomData"),
                  std::string::npos)
            << violations()[0];
    }
}

TEST_F(HostTest, RayCastMeetsTheNearestSurfaceAtItsDistance)
{
    sim::Host host(binFile("fake_lights.p"));
    sim::LightInstance& light = fakeLight(host, "FakeLight");
    addFloorAndBox(host);
    sim::Item& ball = host.scene().items.add("Ball", kItemObject);
    ball.geometry.shape = sim::Geometry::Shape::Sphere;
    ball.geometry.radius = 0.5;
    ball.position.setKey(0.0, {4.0, 1.0, 0.0});
    ball.position.setKey(1.0, {4.0, 1.0, 2.0}); // rolls along +z
    host.addItemGroups();
    // The access is taken once, for time 0, and used for all casts. The time at which a cast sees
    // the moving items is set separately, by setRayCastTime.
    const LightAccess access = host.lightAccess(light, 0.0, nullptr);
    // The x and y parts of a diagonal direction of length 1.
    const double s = std::sqrt(0.5);
    struct Case {
        const char* what;
        sim::Vec3 from, direction;
        // A negative distance stands for a cast that meets nothing.
        double time, distance;
    };
    // The slanting ray starts 1.5 to the left of the box's side, meets it after also falling 1.5,
    // at y = 1, and so has gone 1.5 * sqrt(2). A direction of length 4 must still give the
    // distance 3, not 0.75. The ball's near side is at z = -0.5 at time 0, 2.5 from the start;
    // after half a second its centre is at z = 1, and the distance is 3.5.
    const Case cases[] = {
        {"down onto the box", {0.2, 3.0, 0.0}, {0, -1, 0}, 0.0, 1.5},
        {"down onto the floor", {2.0, 3.0, 0.0}, {0, -1, 0}, 0.0, 3.0},
        {"a direction of any length", {2.0, 3.0, 0.0}, {0, -4, 0}, 0.0, 3.0},
        {"slanting onto the box's side", {-2.0, 1.0 + 1.5, 0.0}, {s, -s, 0}, 0.0, 1.5 * std::sqrt(2.0)},
        {"from inside the box", {0.0, 1.0, 0.0}, {1, 0, 0}, 0.0, 0.5},
        {"the ball where it is at time 0", {4.0, 1.0, -3.0}, {0, 0, 1}, 0.0, 2.5},
        {"the ball where it has rolled to", {4.0, 1.0, -3.0}, {0, 0, 1}, 0.5, 3.5},
        {"up into the sky", {2.0, 3.0, 0.0}, {0, 1, 0}, 0.0, -1.0},
        {"under the floor, away from it", {2.0, -1.0, 0.0}, {0, -1, 0}, 0.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The time must be set before the cast, or the ball would be met where the case before had
        // left it.
        sim::setRayCastTime(c.time);
        const double distance = access.rayCast(c.from.data(), c.direction.data());
        // Any negative number counts as a miss; its exact value is not part of the rule.
        if (c.distance < 0.0) EXPECT_LT(distance, 0.0);
        else EXPECT_NEAR(distance, c.distance, 1e-12);
    }
    // Every render thread casts at once.
    sim::setRayCastTime(0.0);
    std::vector<double> distances(4);
    sim::runOnRenderThreads(4, [&](int32_t index) {
        const double from[3] = {2.0, 3.0, 0.0}, down[3] = {0.0, -1.0, 0.0};
        // Each thread repeats the same cast 1000 times to make the calls overlap and keeps the
        // last distance in its own slot.
        for (int i = 0; i < 1000; ++i) distances[size_t(index)] = access.rayCast(from, down);
    });
    EXPECT_EQ(distances, std::vector<double>(4, 3.0));
    EXPECT_TRUE(violations().empty()) << violations().front();
}

} // namespace
