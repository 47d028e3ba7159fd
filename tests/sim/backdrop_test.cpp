// What lies beyond an Exit Portal, as the host gives it: the backdrop along a direction
// ("LW Backdrop Info 2"), the spherical mapping of a direction onto an image ("NodeUtilityFuncs")
// and the scene's current time ("LW Time Info").
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "rules/host_rules.h"
#include "services/render/backdrop.h"
#include "services/nodes/node_utility.h"
#include "services/items/time_info.h"

namespace {

using nlohmann::json;
using sim::Rgb;

constexpr double kPi = 3.14159265358979323846;

// Compares component by component, so a failure names the case and the component that is off.
void expectRgb(const Rgb& actual, const Rgb& expected, const std::string& what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], 1e-12)
            << what << ": component " << k << " is " << actual[k] << ", expected " << expected[k];
}

class BackdropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rules object is one instance for the whole process; clearing it before and after
        // each test keeps violations from passing between tests.
        sim::HostRules::instance().clear();
        sim::provideBackdropInfo(registry, info);
        // Looked up once, before any backdrop is set. The tests then change `info` and read
        // through this same pointer, so the record has to follow each change in place.
        service = static_cast<const BackdropInfoService*>(registry.lookup(kBackdropInfoService, 0));
    }
    void TearDown() override { sim::HostRules::instance().clear(); }

    Rgb seen(double time, double x, double y, double z) const
    {
        const double direction[3] = {x, y, z};
        // Starts at -1, which no test expects, so a component the service fails to write shows up
        // as a wrong colour.
        double rgb[3] = {-1, -1, -1};
        service->backdrop(time, direction, rgb);
        return {rgb[0], rgb[1], rgb[2]};
    }

    // A gradient whose four colours are far apart, squeezes 2 (sky) and 1 (ground).
    void useGradient()
    {
        info.setBackdrop(sim::loadBackdropJson(json::parse(R"({"gradient": {
            "zenith": [0, 0, 1], "sky": [1, 1, 1], "ground": [1, 0, 0], "nadir": [0, 1, 0],
            "skySqueeze": 2, "groundSqueeze": 1}})"), "scene.json: backdrop"));
    }

    sim::ServiceRegistry registry;
    sim::BackdropInfo info;
    const BackdropInfoService* service = nullptr;
};

TEST_F(BackdropTest, SolidColourIsTheSameAlongEveryDirection)
{
    // Set first so that the solid backdrop has something to replace: a type or colour left over
    // from the gradient would fail below.
    useGradient();
    info.setBackdrop(
        sim::loadBackdropJson(json::parse(R"({"solid": [0.1, 0.2, 3.5]})"), "scene.json: backdrop"));
    EXPECT_EQ(service->type, kBackdropSolid); // the record's value follows the backdrop set
    for (const auto& d : {Rgb{0, 1, 0}, Rgb{0, -1, 0}, Rgb{1, 0, 0}, Rgb{0.3, -0.2, -0.9}})
        expectRgb(seen(0.0, d[0], d[1], d[2]), {0.1, 0.2, 3.5}, "solid");
    EXPECT_TRUE(sim::HostRules::instance().violations().empty());
}

TEST_F(BackdropTest, KeyedColourIsLinearBetweenKeysAndHeldOutside)
{
    // The keys are given latest first on purpose: the order in the JSON must not matter. At time
    // 1.25, a quarter of the way from key 1 to key 2, red is 0.75 x 1 and blue 0.25 x 4 = 1.
    info.setBackdrop(sim::loadBackdropJson(
        json::parse(R"({"solid": {"keys": [[2, [0, 0, 4]], [1, [1, 0, 0]]]}})"), "scene.json: backdrop"));
    struct Case {
        double time;
        Rgb expected;
    };
    const Case cases[] = {
        {0.0, {1, 0, 0}}, {1.0, {1, 0, 0}}, {1.25, {0.75, 0, 1}}, {2.0, {0, 0, 4}}, {9.0, {0, 0, 4}}};
    for (const Case& c : cases)
        expectRgb(seen(c.time, 0, 0, 1), c.expected, "time " + std::to_string(c.time));
}

TEST_F(BackdropTest, GradientBlendsFromEachPoleToTheHorizonColour)
{
    useGradient();
    EXPECT_EQ(service->type, kBackdropGradient);
    // Sines and cosines of 45 and 30 degrees, for directions of unit length. At 30 degrees up the
    // weight is (1 - 30/90)^2 = 4/9, so red and green are 4/9 while blue, 1 in both zenith and
    // sky, stays 1.
    const double s = std::sqrt(0.5), e30 = std::sin(kPi / 6), c30 = std::cos(kPi / 6);
    struct Case {
        const char* what;
        Rgb direction;
        Rgb expected;
    };
    // Weight of the horizon colour: (1 - elevation / 90 degrees) ^ squeeze.
    const Case cases[] = {
        {"straight up", {0, 1, 0}, {0, 0, 1}},
        {"straight down", {0, -1, 0}, {0, 1, 0}},
        {"horizon", {1, 0, 0}, {1, 1, 1}},
        {"just below the horizon", {0, -1e-12, 1}, {1, 0, 0}},
        {"45 degrees up, weight 1/4", {0, s, -s}, {0.25, 0.25, 1}},
        {"30 degrees up, weight 4/9", {c30, e30, 0}, {4.0 / 9, 4.0 / 9, 1}},
        {"45 degrees down, weight 1/2", {s, -s, 0}, {0.5, 0.5, 0}},
        {"not of unit length", {0, 7, -7}, {0.25, 0.25, 1}},
        {"zero length sees the sky colour", {0, 0, 0}, {1, 1, 1}},
    };
    // The colour jumps at the horizon: elevation 0 counts as sky, anything below as ground. The
    // case just below it is 1e-12 radians down, which mixes in about 6e-13 of the nadir's green,
    // still within the tolerance of 1e-12.
    for (const Case& c : cases)
        expectRgb(seen(0.0, c.direction[0], c.direction[1], c.direction[2]), c.expected, c.what);
}

TEST_F(BackdropTest, GradientLeavesOutColoursAtLayoutsDefaultsAndKeepsItsJsonForm)
{
    // Only the zenith is given, with both a value and keys; the other colours are left out so that
    // their defaults apply.
    const json scene = json::parse(R"({"gradient": {"zenith": {"value": [0, 0, 1],
        "keys": [[0, [0, 0, 1]], [1, [0, 0, 2]]]}}})");
    const sim::Backdrop backdrop = sim::loadBackdropJson(scene, "scene.json: backdrop");
    expectRgb(backdrop.sky.at(0.0), {120.0 / 255, 180.0 / 255, 240.0 / 255}, "default sky");
    expectRgb(backdrop.zenith.at(0.5), {0, 0, 1.5}, "keyed zenith");
    // A keyed colour must come through saving and loading with its keys intact.
    EXPECT_EQ(sim::loadBackdropJson(sim::saveBackdropJson(backdrop), "again").zenith.keys,
              backdrop.zenith.keys);
    const json solid = json::parse(R"({"solid": [0.5, 0.25, 2]})");
    // A colour without keys is saved back as the plain array it was read from, not in the longer
    // form with keys.
    EXPECT_EQ(sim::saveBackdropJson(sim::loadBackdropJson(solid, "scene.json: backdrop")), solid);
}

TEST_F(BackdropTest, BadBackdropGivesOneLineErrorsNamingThePlace)
{
    // `message` is only the beginning of the expected error, so the text after it may change
    // freely. What is pinned is the path to the faulty field, with array indices from 0: keys[1]
    // is the second key, the first one being valid.
    struct Case {
        const char* backdrop;
        const char* message;
    };
    const Case cases[] = {
        {R"([1, 2, 3])", "scene.json: backdrop: must be"},
        {R"({"solid": [1, 2]})", "scene.json: backdrop.solid: must be an array of three numbers"},
        {R"({"gradient": {"zenith": [0, 0, 1], "horizon": [1, 1, 1]}})",
         "scene.json: backdrop.gradient.horizon: unknown gradient field (expected \"zenith\", \"sky\", \"ground\", \"nadir\", \"skySqueeze\" or \"groundSqueeze\")"},
        {R"({"gradient": {"skySqueeze": 0}})",
         "scene.json: backdrop.gradient.skySqueeze: must be a number greater than 0"},
        {R"({"solid": {"keys": [[0, [1, 1, 1]], ["x", [0, 0, 0]]]}})",
         "scene.json: backdrop.solid.keys[1]: must be [time, [r, g, b]]"},
    };
    for (const Case& c : cases) {
        try {
            sim::loadBackdropJson(json::parse(c.backdrop), "scene.json: backdrop");
            // Reached only if the load did not throw. It records a failure without leaving the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.backdrop;
        } catch (const sim::SimError& error) {
            // rfind with position 0 can match only at the start of the string, so a result of 0
            // means that the error begins with the message.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u)
                << c.backdrop << "\n  gave: " << error.what();
        }
    }
}

// ---- spherical mapping ----

struct Mapped {
    double u, v;
};

// Calls the mapping through the service record, as a user of the service would, and not the
// simulator's function directly.
Mapped mapThroughTable(const NodeUtilityService& service, double seam, double x, double y, double z)
{
    const double direction[3] = {x, y, z};
    // -1 lies outside the image in both coordinates, so a result that was never written cannot
    // pass for a mapped point.
    Mapped m{-1, -1};
    service.ReflectionMapping(seam, direction, &m.u, &m.v);
    return m;
}

class SphericalMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::HostRules::instance().clear();
        sim::provideNodeUtility(registry);
        service = static_cast<const NodeUtilityService*>(registry.lookup(kNodeUtilityService, 0));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to call
        // through a null service.
        ASSERT_NE(service, nullptr);
    }
    // Checks as well as cleans up: each test of this fixture also fails if its calls were recorded
    // as breaking a host rule.
    void TearDown() override { EXPECT_TRUE(sim::HostRules::instance().violations().empty()); }

    Mapped map(double seam, double x, double y, double z) const
    {
        return mapThroughTable(*service, seam, x, y, z);
    }

    sim::ServiceRegistry registry;
    const NodeUtilityService* service = nullptr;
};

TEST_F(SphericalMapTest, AxisDirectionsAtSeamAngleZero)
{
    // The expected values follow u = 0.5 + heading / 2 pi and v = angle from straight up / pi. For
    // +x the heading is a quarter turn, so u = 0.5 + 0.25 = 0.75. Directly behind, 0.5 + 0.5 = 1
    // wraps to 0. At the poles, where no heading exists, u is expected to be 0.5.
    struct Case {
        const char* what;
        double x, y, z;
        double u, v;
    };
    // Forward (+z) is the image's centre; u grows turning right (toward +x); the seam is behind.
    const Case cases[] = {
        {"+z forward", 0, 0, 1, 0.5, 0.5},   {"+x right", 1, 0, 0, 0.75, 0.5},
        {"-x left", -1, 0, 0, 0.25, 0.5},    {"-z behind, on the seam", 0, 0, -1, 0.0, 0.5},
        {"+y up", 0, 1, 0, 0.5, 0.0},        {"-y down", 0, -1, 0, 0.5, 1.0},
        {"longer than unit", 0, 0, 5, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        const Mapped m = map(0.0, c.x, c.y, c.z);
        EXPECT_NEAR(m.u, c.u, 1e-12) << c.what;
        EXPECT_NEAR(m.v, c.v, 1e-12) << c.what;
    }
}

TEST_F(SphericalMapTest, SeamAngleTurnsTheMapByThatHeading)
{
    struct Case {
        double seam;
        double x, z;
        double u;
    };
    // The seam angle is subtracted from the heading before wrapping. With seam -7 pi and a
    // direction behind (heading pi), u = 0.5 + 8 pi / 2 pi = 4.5, which wraps to 0.5.
    const Case cases[] = {
        {kPi / 2, 0, 1, 0.25},       // forward now shows what stood a quarter turn to its left
        {kPi / 2, 1, 0, 0.5},        // and the right now shows the centre
        {-kPi / 2, 0, 1, 0.75},
        {kPi, 0, 1, 0.0},            // a half turn puts the seam in front
        {2 * kPi, 0, 1, 0.5},        // a whole turn changes nothing
        {-7 * kPi, 0, -1, 0.5},
        {1e6 * kPi, 0, 1, 0.5},
    };
    for (const Case& c : cases) {
        const Mapped m = map(c.seam, c.x, 0, c.z);
        // Looser than for v because of the seam at 1e6 pi: a double of that size is only good to a
        // few 1e-10, and the error carries into u.
        EXPECT_NEAR(m.u, c.u, 1e-9) << "seam " << c.seam << " direction (" << c.x << ", 0, " << c.z << ")";
        EXPECT_NEAR(m.v, 0.5, 1e-12);
    }
    // Any direction turned by heading s maps at seam s where it mapped at seam 0.
    const double s = 0.7, heading = 2.1;
    // 0.6 and 0.8 make a direction of unit length above the horizon, so the turn is also checked
    // away from v = 0.5.
    const Mapped before = map(0.0, std::sin(heading) * 0.6, 0.8, std::cos(heading) * 0.6);
    const Mapped after = map(s, std::sin(heading + s) * 0.6, 0.8, std::cos(heading + s) * 0.6);
    EXPECT_NEAR(after.u, before.u, 1e-12);
    EXPECT_NEAR(after.v, before.v, 1e-12);
}

TEST_F(SphericalMapTest, UStaysBelowOneAndVWithinZeroToOneEverywhere)
{
    // Directions around the sphere, including the poles and just either side of the seam, at
    // seam angles that put it on exact multiples of a half turn.
    const double seams[] = {0.0, kPi, -kPi, 3 * kPi, 1e-17, -1e-17, 123.456};
    // So small that the heading rounds to exactly plus or minus pi, one on each side of the seam.
    const double tiny = 1e-300;
    for (double seam : seams) {
        // Both ends are included so that i = 0 and i = 32 give the poles; j stops at 63 because 64
        // would repeat the heading of j = 0.
        for (int i = 0; i <= 32; ++i) {
            for (int j = 0; j < 64; ++j) {
                const double polar = kPi * i / 32, heading = 2 * kPi * j / 64 - kPi;
                const Mapped m = map(seam, std::sin(polar) * std::sin(heading), std::cos(polar),
                                     std::sin(polar) * std::cos(heading));
                ASSERT_GE(m.u, 0.0) << seam << " " << i << " " << j;
                // Strictly below 1: u times the width must stay a valid column, and u = 1 would
                // give one past the last. Wrapping can break this by rounding, as -1e-18 + 1 is
                // exactly 1.0 in a double. v may reach 1, which is straight down.
                ASSERT_LT(m.u, 1.0) << seam << " " << i << " " << j;
                ASSERT_GE(m.v, 0.0);
                ASSERT_LE(m.v, 1.0);
            }
        }
        // The zero vector has no direction at all, yet must still land inside the image.
        for (const Mapped m : {map(seam, -tiny, 0, -1), map(seam, tiny, 0, -1), map(seam, 0, 0, 0)}) {
            EXPECT_GE(m.u, 0.0);
            EXPECT_LT(m.u, 1.0);
        }
    }
}

TEST_F(SphericalMapTest, DirectionThatIsNotANumberMapsInsideTheImage)
{
    // NaN compares false with everything, so it can slip through a range check, and converting it
    // to an integer pixel index is undefined. Hence a fixed place is expected, compared exactly.
    const Mapped m = map(0.0, std::nan(""), 0, 1);
    EXPECT_EQ(m.u, 0.0);
    EXPECT_EQ(m.v, 0.5);
}

TEST_F(SphericalMapTest, SphericalDirectionIsTheInverse)
{
    // Points off the seam and the poles, where the inverse is unique: at a pole every u gives the
    // same direction and could not be recovered. The seam angle is 0 because sphericalDirection
    // takes none.
    for (const Mapped uv : {Mapped{0.1, 0.2}, Mapped{0.5, 0.5}, Mapped{0.9, 0.75}}) {
        double direction[3];
        sim::sphericalDirection(uv.u, uv.v, direction);
        const Mapped m = map(0.0, direction[0], direction[1], direction[2]);
        EXPECT_NEAR(m.u, uv.u, 1e-12);
        EXPECT_NEAR(m.v, uv.v, 1e-12);
    }
}

// ---- scene time ----

TEST(SceneTimeTest, RecordFollowsTheSceneTimeAndFrame)
{
    sim::ServiceRegistry registry;
    sim::SceneTime time(24.0);
    sim::provideTimeInfo(registry, time);
    const auto* record = static_cast<const TimeInfo*>(registry.lookup(kTimeInfoService, 0));
    // The registry hands out the address of the record inside `time`, so what the setters write
    // below is seen without another lookup, and `time` must outlive its readers.
    ASSERT_EQ(record, &time.record);

    // At 24 frames per second frame 12 is 12 / 24 = 0.5 seconds.
    time.setFrame(12);
    EXPECT_DOUBLE_EQ(record->time, 0.5);
    EXPECT_EQ(record->frame, 12);
    time.setTime(1.0 / 24.0 * 7); // a hair below 7/24 in floating point is still frame 7
    EXPECT_EQ(record->frame, 7);
    // -0.01 x 24 = -0.24, which belongs to frame -1: frames round down, not toward zero.
    time.setTime(-0.01);
    EXPECT_EQ(record->frame, -1);
    // Sets both values as given, without deriving one from the other: 2.25 seconds would be frame
    // 54 at this rate, yet the frame stays 3.
    time.set(2.25, 3);
    EXPECT_EQ(record->time, 2.25);
    EXPECT_EQ(record->frame, 3);
    // A rate of zero leaves no time per frame to convert with, so it is refused with an error.
    EXPECT_THROW(time.setFramesPerSecond(0.0), sim::SimError);
}

} // namespace
