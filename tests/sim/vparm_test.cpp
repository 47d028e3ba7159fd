// Animatable values as a module sees them through "LWVParmFuncs 2": the plain value and keys,
// copy, save and load into the block tree, the JSON form, and the strict handle checks.
#include <cmath>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "rules/guards.h"
#include "rules/host_rules.h"
#include "scene/block_tree.h"
#include "services/items/vparm.h"

namespace {

using nlohmann::json;

// Saving and loading share this identifier, so the branch written by saveInBlock is the one
// loadFromBlock looks for.
constexpr BlockId kAngf{blockIdentifier("ANGF"), "ImageSeamAngleFront"};

// Tests reach the same values by two ways: through the service's function table, as a module
// would, and directly in the store behind it, to set up or inspect what the table does not show.
// Broken rules collect in a process-wide HostRules, which is cleared around each test.
class VParmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The instance is shared by the whole process, so violations left by another test would
        // fail the checks that there are none.
        sim::HostRules::instance().clear();
        sim::provideVParms(registry, values);
        // The registry hands back an untyped pointer, so the cast is right only while the name and
        // the struct belong together. If the assertion below fails, the test body is not run.
        service = static_cast<const VParmService*>(registry.lookup(kVParmService, 0));
        ASSERT_NE(service, nullptr);
    }
    void TearDown() override { sim::HostRules::instance().clear(); }

    static std::vector<std::string> violations() { return sim::HostRules::instance().violations(); }

    // Makes an angle that takes no texture and gives it its channel name, the one findByChannel
    // looks up. The handle stays owned by the store until destroy.
    HostVParmId makeAngle(const char* channel)
    {
        HostVParmId parm = service->create(kVParmAngle, kVParmNoTexture);
        service->setup(parm, channel, nullptr, nullptr, nullptr, nullptr, nullptr);
        return parm;
    }

    // getVal writes all three places: the value, then kUnreadDouble for the components a
    // scalar value does not have; the result is the opacity of a texture there is none of.
    double valueAt(HostVParmId parm, double time) const
    {
        // The -99 filler makes a place that getVal leaves unwritten show up as a wrong value.
        double out[3] = {-99, -99, -99};
        EXPECT_EQ(service->getVal(parm, time, nullptr, out), 0.0);
        EXPECT_EQ(out[1], sim::kUnreadDouble);
        EXPECT_EQ(out[2], sim::kUnreadDouble);
        return out[0];
    }

    // Saves `parm` inside an "ANGF" branch as the portal does.
    sim::BlockTree saveInBlock(HostVParmId parm)
    {
        sim::BlockTree tree;
        sim::BlockWriter writer(tree);
        const SaveState* s = writer.state();
        // beginBlk and endBlk must enclose the save, because save writes its blocks into whichever
        // branch is open. The tree is complete only after finish.
        s->beginBlk(s->writeData, &kAngf, 0);
        EXPECT_EQ(service->save(parm, s), nullptr);
        s->endBlk(s->writeData);
        writer.finish();
        return tree;
    }

    // Enters the "ANGF" branch and loads from inside it. Gives back load's error text, or null on
    // success.
    HostError loadFromBlock(HostVParmId parm, const sim::BlockTree& tree)
    {
        sim::BlockReader reader(tree);
        const LoadState* l = reader.state();
        // The zero identifier ends the list that findBlk searches.
        const BlockId ids[] = {kAngf, {0, nullptr}};
        EXPECT_EQ(l->findBlk(l->readData, ids), kAngf.id);
        HostError error = service->load(parm, l);
        // The branch is closed only after a good load; on an error the reader is simply dropped
        // with the function.
        if (error == nullptr) l->endBlk(l->readData);
        return error;
    }

    sim::ServiceRegistry registry;
    sim::AnimatedValues values;
    const VParmService* service = nullptr;
};

TEST_F(VParmTest, NewValueIsZeroAndTakesItsSetupAndPlainValue)
{
    HostVParmId parm = makeAngle("Image Seam Angle Front");
    ASSERT_NE(parm, nullptr);
    const sim::AnimatedValue* value = values.find(parm);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, kVParmAngle);
    EXPECT_EQ(value->textureType, kVParmNoTexture);
    // Compares addresses: the lookup by channel must reach the very value the handle stands for,
    // not a copy.
    EXPECT_EQ(values.findByChannel("Image Seam Angle Front"), value);
    EXPECT_EQ(valueAt(parm, 0.0), 0.0);

    const double angle = 1.25;
    EXPECT_EQ(service->setVal(parm, &angle), 1);
    EXPECT_EQ(valueAt(parm, 0.0), 1.25);
    // Without keys the plain value holds at whatever time is asked.
    EXPECT_EQ(valueAt(parm, 100.0), 1.25);
    EXPECT_TRUE(violations().empty());
}

TEST_F(VParmTest, KeysAreLinearBetweenAndHeldOutside)
{
    HostVParmId parm = makeAngle("a");
    // Keys given out of order; the plain value no longer counts once there are keys.
    values.find(parm)->value = 7.0;
    animatedValueFromJson(json::parse(R"({"value": 7, "keys": [[2, 3], [0, 1], [3, -1]]})"),
                          *values.find(parm), "test");
    struct Case {
        double time, value;
    };
    // Sorted, the keys are (0, 1), (2, 3) and (3, -1). Time 0.5 is a quarter of the way from 1 to
    // 3, giving 1.5; time 2.75 is three quarters of the way from 3 to -1, giving 0. Outside the
    // keys the nearest one holds: 1 before and -1 after. The plain 7 must not appear.
    const Case cases[] = {{-5, 1}, {0, 1}, {0.5, 1.5}, {2, 3}, {2.75, 0}, {3, -1}, {10, -1}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(valueAt(parm, c.time), c.value) << "time " << c.time;
}

TEST_F(VParmTest, CopyTakesValueAndKeysAndLeavesTheSourceIndependent)
{
    HostVParmId source = makeAngle("source");
    HostVParmId destination = makeAngle("destination");
    values.find(source)->value = 0.5;
    values.find(source)->setKey(1.0, 2.0);
    values.find(source)->setKey(2.0, 4.0);
    values.find(destination)->setKey(5.0, 9.0);

    EXPECT_EQ(service->copy(destination, source), nullptr);
    // Halfway between the copied keys (1, 2) and (2, 4).
    EXPECT_EQ(valueAt(destination, 1.5), 3.0);
    EXPECT_EQ(values.find(destination)->value, 0.5);
    // The channel name belongs to the destination and is not part of what copy takes.
    EXPECT_EQ(values.find(destination)->channelName, "destination");

    values.find(source)->setKey(2.0, 100.0);
    // Changing the source afterwards must not reach the destination, so the keys have to be copied
    // and not shared.
    EXPECT_EQ(valueAt(destination, 2.0), 4.0);
    EXPECT_TRUE(violations().empty());
}

TEST_F(VParmTest, SaveWritesValueAndKeysInsideTheModulesBlockAndLoadRestoresThem)
{
    HostVParmId saved = makeAngle("saved");
    animatedValueFromJson(json::parse(R"({"value": 0.25, "keys": [[0, 1.5], [2, -0.5]]})"),
                          *values.find(saved), "test");
    const sim::BlockTree tree = saveInBlock(saved);
    using sim::Block;
    // The plain value comes first, then one VKEY leaf per key holding its time and value, in time
    // order.
    EXPECT_EQ(tree, (sim::BlockTree{{Block::branchBlock(
                        "ANGF", {Block::leafBlock("VALU", {0.25}), Block::leafBlock("VKEY", {0.0, 1.5}),
                                 Block::leafBlock("VKEY", {2.0, -0.5})})}}));

    HostVParmId loaded = makeAngle("loaded");
    values.find(loaded)->setKey(9.0, 9.0); // load replaces what was there
    EXPECT_EQ(loadFromBlock(loaded, tree), nullptr);
    EXPECT_EQ(values.find(loaded)->value, 0.25);
    EXPECT_EQ(values.find(loaded)->keys, values.find(saved)->keys);
    // Halfway between 1.5 at time 0 and -0.5 at time 2.
    EXPECT_EQ(valueAt(loaded, 1.0), 0.5);

    // An unkeyed value comes back without keys, and blocks of others are skipped.
    HostVParmId plain = makeAngle("plain");
    const double angle = -2.0;
    service->setVal(plain, &angle);
    sim::BlockTree plainTree = saveInBlock(plain);
    // The foreign block goes in front of VALU, so load has to pass over it before it finds
    // anything of its own.
    plainTree.blocks[0].blocks.insert(plainTree.blocks[0].blocks.begin(),
                                      Block::leafBlock("XTRA", {int16_t(1)}));
    // Loads into the value that still has two keys from above. If they survived, time 1 would read
    // 0.5 and not -2.
    EXPECT_EQ(loadFromBlock(loaded, plainTree), nullptr);
    EXPECT_TRUE(values.find(loaded)->keys.empty());
    EXPECT_EQ(valueAt(loaded, 1.0), -2.0);
    EXPECT_TRUE(violations().empty());
}

// A short key, or a value or key that is not a finite number, fails the load and leaves the
// value's keys as they were (a key at NaN would break the order the lookups rely on).
TEST_F(VParmTest, LoadOfAShortOrNonFiniteKeyIsAnError)
{
    using sim::Block;
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        Block block;
        const char* error;
    };
    // Each row is the only block inside the branch, so the error can come from nothing else.
    const Case cases[] = {
        {Block::leafBlock("VKEY", {1.0}), "Animated value key without its time and value."},
        {Block::leafBlock("VKEY", {nan, 1.0}), "Animated value key whose time or value is not a finite number."},
        {Block::leafBlock("VKEY", {0.5, inf}), "Animated value key whose time or value is not a finite number."},
        {Block::leafBlock("VALU", {-inf}), "Animated value that is not a finite number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        HostVParmId parm = makeAngle("a");
        values.find(parm)->setKey(2.0, 0.25);
        const sim::BlockTree tree{{Block::branchBlock("ANGF", {c.block})}};
        HostError error = loadFromBlock(parm, tree);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error, c.error);
        // The key set beforehand must be the only one: a load that cleared first would leave none,
        // and one that added the bad key would leave two.
        EXPECT_EQ(values.find(parm)->keys.size(), 1u);
    }
}

TEST_F(VParmTest, NullUnknownOrDestroyedHandleIsABrokenRule)
{
    HostVParmId destroyed = makeAngle("gone");
    service->destroy(destroyed);
    EXPECT_EQ(values.find(destroyed), nullptr);
    HostVParmId live = makeAngle("live"); // a new value never reuses a destroyed handle
    EXPECT_NE(live, destroyed);
    // A proper destroy and a direct search of the store for a dead handle break no rule, so the
    // calls below start from a clean record.
    ASSERT_TRUE(violations().empty());

    const double one = 1.0;
    double out[3] = {5, 5, 5};
    for (HostVParmId bad : {HostVParmId(nullptr), destroyed}) {
        struct Call {
            const char* what;
            std::function<void()> call;
        };
        // The lambdas capture by reference, which is sound because they run within the same pass
        // of the loop. The save row passes a null state, so the handle must be checked before the
        // state is used.
        const Call calls[] = {
            {"getVal", [&] { EXPECT_EQ(service->getVal(bad, 0.0, nullptr, out), 0.0); }},
            {"setVal", [&] { EXPECT_EQ(service->setVal(bad, &one), 0); }},
            {"copy from", [&] { EXPECT_NE(service->copy(live, bad), nullptr); }},
            {"copy to", [&] { EXPECT_NE(service->copy(bad, live), nullptr); }},
            {"destroy", [&] { service->destroy(bad); }},
            {"setup", [&] { service->setup(bad, "x", nullptr, nullptr, nullptr, nullptr, nullptr); }},
            {"save", [&] { EXPECT_NE(service->save(bad, nullptr), nullptr); }},
        };
        for (const Call& c : calls) {
            // Cleared before each call so that exactly one violation can be asked of it.
            sim::HostRules::instance().clear();
            c.call();
            ASSERT_EQ(violations().size(), 1u) << c.what;
            // The record must tell the two mistakes apart: a null handle is reported as null, and
            // the destroyed one as unknown or destroyed.
            EXPECT_NE(violations()[0].find(bad ? "unknown or destroyed" : "null"), std::string::npos)
                << c.what << ": " << violations()[0];
        }
    }
    EXPECT_EQ(out[0], 0.0); // a bad getVal still writes a defined value
    // Only "live" remains: the refused copy and destroy calls neither removed it nor added a
    // value.
    EXPECT_EQ(values.liveCount(), 1u);
}

TEST_F(VParmTest, JsonFormIsANumberOrValueWithKeys)
{
    sim::AnimatedValue value;
    animatedValueFromJson(json(0.5), value, "test");
    EXPECT_EQ(animatedValueToJson(value), json(0.5));
    const json keyed = json::parse(R"({"value": 1, "keys": [[0, 2], [1.5, 3]]})");
    animatedValueFromJson(keyed, value, "test");
    // The numbers in `keyed` were parsed as integers where written so, but JSON equality compares
    // integers and floating-point numbers by value.
    EXPECT_EQ(animatedValueToJson(value), keyed);

    struct Case {
        const char* json;
        const char* message;
    };
    // The context passed in opens each message, and the path grows to the part at fault, such as
    // .value or .keys[0].
    const Case cases[] = {
        {R"("x")", "scene.json: lights[0].seam: must be a number or"},
        {R"({"value": "x"})", "scene.json: lights[0].seam.value: must be a number"},
        {R"({"keys": [[0]]})", "scene.json: lights[0].seam.keys[0]: must be [time, value]"},
        {R"({"key": []})", "scene.json: lights[0].seam.key: unknown field"},
    };
    for (const Case& c : cases) {
        try {
            animatedValueFromJson(json::parse(c.json), value, "scene.json: lights[0].seam");
            ADD_FAILURE() << "no error for " << c.json;
        } catch (const sim::SimError& error) {
            // rfind from position 0 can match only at the start, so this asks that the message
            // begin with the expected text and leaves its ending free.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u)
                << c.json << "\n  gave: " << error.what();
        }
    }
}

} // namespace
