// The item model: keyed tracks, rotation order and axes, the hierarchy, and how the entries of
// "LW Item Info 5", "LW Light Info 4", "LW Interface Info 6" and "Animation Envelopes" that a
// module calls answer from it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "loading/registry.h"
#include "rules/host_rules.h"
#include "rules/live_handles.h"
#include "scene/items.h"
#include "services/items/envelopes.h"
#include "services/items/item_info.h"

namespace {

using sim::Vec3;

// Compares component by component with an absolute tolerance of 1e-9. EXPECT rather than ASSERT
// lets the loop go on after a miss, and each miss prints both whole vectors, so a swapped or
// negated axis shows at once.
void expectNear(const Vec3& actual, const Vec3& expected, const char* what)
{
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9)
            << what << "[" << i << "]: got (" << actual[0] << ", " << actual[1] << ", " << actual[2]
            << "), expected (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
}

TEST(ItemsTest, TracksInterpolateBetweenKeysAndHoldOutside)
{
    // The 5.0 is what the track answers while it has no keys; once the first key is set, the keys
    // alone decide.
    sim::ScalarTrack track{5.0, {}};
    EXPECT_EQ(track.at(3.0), 5.0); // no keys: the plain value
    // The later key goes in first, so the answers below come out right only if keys are taken by
    // time and not by the order of the calls. The third call hits an existing time and must leave
    // two keys, not three.
    track.setKey(2.0, 30.0);
    track.setKey(1.0, 10.0);
    track.setKey(2.0, 20.0); // replaces
    ASSERT_EQ(track.keys.size(), 2u);
    EXPECT_EQ(track.at(0.0), 10.0);
    // A quarter of the way from 10 at time 1 to 20 at time 2 is 10 + 0.25 * 10 = 12.5. Had the
    // replaced 30 still counted, this would be 15.
    EXPECT_DOUBLE_EQ(track.at(1.25), 12.5);
    EXPECT_EQ(track.at(9.0), 20.0);
}

TEST(ItemsTest, RotationTurnsByHeadingThenPitchThenBank)
{
    const double s = std::sqrt(0.5);
    // The angles are in degrees; right, up and forward are where the item's own +x, +y and +z end
    // up.
    struct Case {
        Vec3 hpb;
        Vec3 right, up, forward;
    };
    // Single turns fix the sign of each angle, and the last two rows fix the order. For {90, 45,
    // 0}, pitch takes +z to (0, -s, s) and heading then carries its z part to +x, giving (s, -s,
    // 0). With the two turns about fixed axes swapped, forward would stay at (1, 0, 0).
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{90, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},   // heading turns +z toward +x
        {{0, 90, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // pitch turns the nose down
        {{0, 0, 90}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},   // bank turns +x toward +y
        {{90, 45, 0}, {0, 0, -1}, {s, s, 0}, {s, -s, 0}}, // pitch about the turned x
        {{0, 90, 90}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}, // bank about the pitched z
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hpb " << c.hpb[0] << " " << c.hpb[1] << " " << c.hpb[2]);
        auto axes = sim::rotationAxes(c.hpb);
        expectNear(axes[0], c.right, "right");
        expectNear(axes[1], c.up, "up");
        expectNear(axes[2], c.forward, "forward");
    }
}

// The check behind every handle a module hands back: live objects are found however many are in
// use and whatever their addresses; a removed one is not found even on a thread that found it
// live before, nor one that never was in the set.
TEST(ItemsTest, LiveHandlesFindExactlyTheLiveObjects)
{
    // Each int has its own allocation, so the addresses do not move when the vector grows, and
    // they stay valid after their handles leave the set.
    std::vector<std::unique_ptr<int>> objects;
    for (int n = 0; n < 20; ++n) objects.push_back(std::make_unique<int>(n));
    sim::LiveHandles live;
    sim::LiveHandles other; // another set's handles, checked in between, must not be taken for these
    for (const auto& object : objects) live.add(object.get());
    // A valid address that is never added: a lookup must say no to it as well as to null.
    const int foreign = 0;

    // All 20 objects are in the set throughout; inUse only limits how many are asked about. The
    // later rounds repeat lookups this thread has already made, and asking the other set about the
    // same address in between shows up an answer remembered without regard to its set.
    for (size_t inUse : {size_t(1), size_t(3), size_t(8), size_t(20)}) {
        SCOPED_TRACE(std::to_string(inUse) + " handles in use");
        for (int round = 0; round < 3; ++round)
            for (size_t n = 0; n < inUse; ++n) {
                EXPECT_TRUE(live.contains(objects[n].get())) << "object " << n;
                EXPECT_FALSE(other.contains(objects[n].get())) << "object " << n;
            }
        EXPECT_FALSE(live.contains(&foreign));
        EXPECT_FALSE(live.contains(nullptr));
    }

    // The objects themselves stay allocated, so only the removal can turn the answer to false.
    // Object 1 lies between the two removed ones and has to stay live.
    for (size_t n : {size_t(2), size_t(0)}) {
        live.remove(objects[n].get());
        EXPECT_FALSE(live.contains(objects[n].get())) << "removed object " << n;
        // A new thread has no earlier lookups of its own to go by. The lambda captures by
        // reference, and the join in the same statement keeps those references valid while it
        // runs.
        std::thread([&] { EXPECT_FALSE(live.contains(objects[n].get())) << "removed, other thread"; }).join();
        EXPECT_TRUE(live.contains(objects[1].get()));
    }
    // The last answer for this address on this thread was false, so adding it again must undo that
    // answer too.
    live.add(objects[0].get());
    EXPECT_TRUE(live.contains(objects[0].get()));
    live.clear();
    for (const auto& object : objects) EXPECT_FALSE(live.contains(object.get()));
}

TEST(ItemsTest, TurnedScaledParentedKeyedItemBetweenKeys)
{
    sim::ItemList items;
    sim::Item& rig = items.addNull("Rig");
    // The rig moves, turns and scales at once, so the result shows the order in which a parent's
    // parts apply: scale first, then turn, then move.
    rig.position.value = {10, 0, 0};
    rig.rotation.value = {90, 0, 0};
    rig.scale.value = {2, 2, 2};
    sim::Item& light = items.add("Key", kItemLight, &rig);
    light.position.setKey(0.0, {0, 0, 0});
    light.position.setKey(1.0, {0, 0, 2}); // along the rig's forward, which is world +x
    light.scale.value = {3, 1, 1};

    // Halfway between the keys the light sits at (0, 0, 1) in the rig. Scaled by 2 that is (0, 0,
    // 2), turned by heading 90 it is (2, 0, 0), and the rig's 10 makes x 12. The frame's axes keep
    // their scale and are not unit vectors.
    sim::WorldFrame frame = sim::worldFrame(light, 0.5);
    expectNear(frame.position, {12, 0, 0}, "position"); // 10 + 2 * 1 along +x
    expectNear(frame.right, {0, 0, -6}, "right");       // scale 3 by the rig's 2, turned
    expectNear(frame.up, {0, 2, 0}, "up");
    expectNear(frame.forward, {2, 0, 0}, "forward");
}

// Registers the four services over an empty scene and looks them up by name, so the tests call the
// same tables of functions a module gets. Items and groups added later in a test must show through
// them, so the services have to work on the fixture's own lists and not on copies.
class ItemServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rule record is shared by the whole process. It is cleared before and after each test
        // so that the violations counted in a test are its own.
        sim::HostRules::instance().clear();
        sim::provideItemInfo(registry, items);
        sim::provideLightInfo(registry, items);
        sim::provideInterfaceInfo(registry, items);
        sim::provideEnvelopes(registry, groups);
        // The cast is not checked at run time: the service name and the struct it is cast to must
        // belong together. The lookups come after the provide calls, which put the services in the
        // registry.
        itemInfo = static_cast<const ItemInfoService*>(registry.lookup(kItemInfoService, 0));
        lightInfo = static_cast<const LightInfoService*>(registry.lookup(kLightInfoService, 0));
        interfaceInfo = static_cast<const InterfaceInfoService*>(registry.lookup(kInterfaceInfoService, 0));
        envelopes = static_cast<const EnvelopesService*>(registry.lookup(kEnvelopesService, 0));
    }
    void TearDown() override { sim::HostRules::instance().clear(); }

    sim::ServiceRegistry registry;
    sim::ItemList items;
    sim::ChannelGroups groups;
    const ItemInfoService* itemInfo = nullptr;
    const LightInfoService* lightInfo = nullptr;
    const InterfaceInfoService* interfaceInfo = nullptr;
    const EnvelopesService* envelopes = nullptr;
};

TEST_F(ItemServicesTest, ItemInfoParamCodes)
{
    sim::Item& parent = items.addNull("Parent");
    parent.scale.value = {2, 1, 1};
    sim::Item& light = items.add("Light", kItemLight, &parent);
    light.position.value = {1, 2, 3};
    light.rotation.value = {0, 0, 90};
    light.scale.value = {1, 4, 1};
    struct Case {
        int32_t code;
        Vec3 expected;
    };
    // Half of pi, the 90 degree bank in radians: the item's track holds degrees, but the service
    // answers rotation in radians.
    const double quarter = std::acos(0.0);
    // Position, rotation and scaling are the item's own values, while the axes and the world
    // position include the parent. Up, for example, is 4 long along y, the bank turns it to (-4,
    // 0, 0), and the parent's x scale of 2 makes it -8. World x is likewise 1 * 2.
    const Case cases[] = {
        {kItemPosition, {1, 2, 3}},
        {kItemRight, {0, 1, 0}},  // banked: right along y, parent's x scale does not touch it
        {kItemUp, {-8, 0, 0}},    // own y scale 4, then the parent's x scale 2
        {kItemForward, {0, 0, 1}},
        {kItemRotation, {0, 0, quarter}},
        {kItemScaling, {1, 4, 1}},
        {kItemPivot, {0, 0, 0}},
        {kItemWorldPosition, {2, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // No expected component is -1, so a component the call leaves unwritten fails the
        // comparison.
        double value[3] = {-1, -1, -1};
        itemInfo->param(light.handle(), c.code, 0.0, value);
        expectNear({value[0], value[1], value[2]}, c.expected, "param");
    }
    EXPECT_TRUE(sim::HostRules::instance().violations().empty());
}

TEST_F(ItemServicesTest, ItemInfoGivesParentAndChannelGroup)
{
    // The reference to the rig is used again after another item is added, so the list must not
    // move its items when it grows.
    sim::Item& rig = items.addNull("Rig");
    sim::Item& object = items.add("Ball", kItemObject, &rig);
    EXPECT_EQ(rig.type, kItemObject); // a null is an object, as in LightWave
    EXPECT_TRUE(rig.null);
    EXPECT_FALSE(object.null);
    object.channelGroup = groups.create(nullptr, "Ball").handle();

    EXPECT_EQ(itemInfo->parent(object.handle()), rig.handle());
    // Null is the proper answer for an item at the top of the hierarchy, and it must not be
    // recorded as a violation.
    EXPECT_EQ(itemInfo->parent(rig.handle()), nullptr);
    EXPECT_EQ(itemInfo->chanGroup(object.handle()), object.channelGroup);
    EXPECT_EQ(itemInfo->chanGroup(rig.handle()), nullptr);
    EXPECT_TRUE(sim::HostRules::instance().violations().empty());

    // The address of a local int stands for a handle the host never gave out. The call must still
    // return, with null, and leave one recorded violation.
    int notAnItem = 0;
    EXPECT_EQ(itemInfo->parent(reinterpret_cast<HostItemId>(&notAnItem)), nullptr);
    ASSERT_EQ(sim::HostRules::instance().violations().size(), 1u);
    EXPECT_NE(sim::HostRules::instance().violations()[0].find("Item Info parent with an unknown item"),
              std::string::npos);
}

TEST_F(ItemServicesTest, LightInfoAndViewportColour)
{
    sim::Item& light = items.add("Key", kItemLight);
    // Range is a keyed track like the others: halfway between 2 at time 0 and 4 at time 2 it is 3.
    light.light.range.setKey(0.0, 2.0);
    light.light.range.setKey(2.0, 4.0);
    light.light.falloff = kFalloffInverseSquare;
    light.viewColor = {0.1f, 0.2f, 0.3f, 1.0f};

    EXPECT_DOUBLE_EQ(lightInfo->range(light.handle(), 1.0), 3.0);
    EXPECT_EQ(lightInfo->falloff(light.handle()), kFalloffInverseSquare);
    float rgba[4];
    interfaceInfo->itemColorRgba(light.handle(), rgba);
    EXPECT_EQ(rgba[1], 0.2f);
    EXPECT_EQ(rgba[2], 0.3f);
    EXPECT_EQ(rgba[3], 1.0f);
    EXPECT_TRUE(sim::HostRules::instance().violations().empty());

    // The ball's handle is known but of the wrong type, which is a different mistake from an
    // unknown item and has its own message. Only that message is checked, not the number returned.
    sim::Item& ball = items.add("Ball", kItemObject);
    lightInfo->range(ball.handle(), 0.0);
    ASSERT_EQ(sim::HostRules::instance().violations().size(), 1u);
    EXPECT_NE(sim::HostRules::instance().violations()[0].find("not a light"), std::string::npos);
}

TEST_F(ItemServicesTest, EnvelopesMakeAGroupTree)
{
    sim::ChannelGroup& own = groups.create(nullptr, "Key");
    // The parent goes in as a handle and a handle comes back; the lines below check that it leads
    // to the same group by path, with the names joined by a slash, and by handle.
    HostChannelGroupId made = envelopes->createGroup(own.handle(), "Nodal Area Light");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(groups.findPath("Key/Nodal Area Light")->handle(), made);
    EXPECT_EQ(groups.find(made)->name, "Nodal Area Light");
    EXPECT_EQ(groups.find(made)->parent, &own);
    EXPECT_EQ(own.parent, nullptr);
    // A null parent asks for a group at the top level. That differs from the stale parent further
    // down, which is refused.
    HostChannelGroupId top = envelopes->createGroup(nullptr, "Scene");
    EXPECT_EQ(groups.findPath("Scene")->handle(), top);
    // After this the reference own is dead and must not be used. The handle made is now stale and
    // serves only as a value to look up.
    groups.destroy(own);
    EXPECT_EQ(groups.find(made), nullptr); // went with its parent
    EXPECT_TRUE(sim::HostRules::instance().violations().empty());
    EXPECT_EQ(envelopes->createGroup(made, "Orphan"), nullptr);
    ASSERT_EQ(sim::HostRules::instance().violations().size(), 1u);
    EXPECT_NE(sim::HostRules::instance().violations()[0].find("with an unknown channel group"),
              std::string::npos);
}

} // namespace
