// The host's strict render life, through a fake module of misbehaving lights: evaluates on render
// threads, what they return, placing the light in time, and saving what a load did not know.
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

// ---- the fake module ----

TEST_F(HostTest, EvaluateRunsOnRenderThreadsWithSeededStreams)
{
    sim::Host host(binFile("fake_lights.p"));
    // The fake light reads its sample count from CNT, a 16-bit integer, and its intensity from
    // GAIN, a double. Both differ from what the checks would see without a load: the light gives 4
    // samples when it has no settings.
    sim::BlockTree settings{{sim::Block::leafBlock("CNT ", {int16_t(3)}), sim::Block::leafBlock("GAIN", {0.5})}};
    sim::LightInstance& light = fakeLight(host, "FakeLight", settings);
    host.beginRender();
    host.startFrame(0);
    // The maximum is read after startFrame because it belongs to the frame: the light answers new
    // frame with the 3 it loaded from CNT.
    EXPECT_EQ(light.maxIlluminations, 3);

    constexpr int32_t threads = 4;
    // All vectors get their full size before the threads start. Each thread then writes to the
    // slot of its own index and nowhere else, so no lock is needed and no slot moves while another
    // is written.
    std::vector<std::vector<IlluminationSample>> results(threads);
    std::vector<int32_t> counts(threads), countsSeen(threads);
    sim::runOnRenderThreads(threads, [&](int32_t index) {
        countsSeen[size_t(index)] = sim::renderThreadCount();
        // The threads all seed from pixel (5, 7), sample 0. The numbers must depend on this seed
        // and not on the thread, which the comparison with thread 0 checks after the render.
        sim::seedRandomStream(sim::pixelSampleSeed(5, 7, 0));
        counts[size_t(index)] = host.evaluate(light, {{0, 0, 0}, {0, 1, 0}, 0.0}, results[size_t(index)]);
    });
    host.endRender();
    // The checks wait until the threads are done and the render has ended, so they read finished
    // results from a single thread.
    for (int32_t index = 0; index < threads; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(counts[size_t(index)], 3);
        EXPECT_EQ(countsSeen[size_t(index)], threads);
        const IlluminationSample& first = results[size_t(index)][0];
        EXPECT_EQ(first.color[0], index);   // the thread index the module saw
        EXPECT_EQ(first.intensity, 0.5);    // loaded from the settings
        // The light stands 2 units above the spot: its direction points from the light down to the
        // spot, so y is -1 and the distance is 2.
        EXPECT_EQ(first.direction[1], -1.0);
        EXPECT_EQ(first.distance, 2.0);
        // The same pixel sample draws the same numbers on every thread.
        EXPECT_EQ(first.color[1], results[0][0].color[1]);
        EXPECT_EQ(results[size_t(index)][2].color[2], results[0][2].color[2]);
        EXPECT_GE(first.color[1], 0.0);
        EXPECT_LT(first.color[1], 1.0);
    }
    // Two draws within one sample must differ. A stream that gave the same number again and again
    // would pass the checks in the loop above.
    EXPECT_NE(results[0][0].color[1], results[0][0].color[2]);
    EXPECT_TRUE(violations().empty());
}

TEST_F(HostTest, IlluminationArraysThatWouldNotFitAreRefusedBeforeTheRender)
{
    // 32767 samples of sizeof(IlluminationSample) bytes per render thread, against 1 GiB.
    const uint64_t each = sizeof(IlluminationSample);
    // With eleven doubles, or 88 bytes, in a sample, 32767 samples take 2,883,496 bytes per
    // thread. One thread and 64 threads (184,543,744 bytes) stay below 1 GiB, while 1024 threads
    // need 2,952,699,904 and are refused. The last case shows that 1024 threads alone are no
    // reason to refuse: 4 samples each need 360,448 bytes.
    const struct {
        int16_t count;
        int32_t threads;
    } cases[] = {{32767, 1}, {32767, 64}, {32767, 1024}, {4, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " samples, " + std::to_string(c.threads) + " threads");
        sim::Host host(binFile("fake_lights.p"));
        fakeLight(host, "FakeLight", sim::BlockTree{{sim::Block::leafBlock("CNT ", {c.count})}});
        host.beginRender();
        // The frame has to start before the check, since the sample count is the one the light
        // gives for its new frame.
        host.startFrame(0);
        // The product is formed in 64 bits. The refused case comes to 2,952,699,904, more than a
        // signed 32-bit integer can hold, and a wrapped value could pass for a small one.
        const uint64_t bytes = uint64_t(c.count) * each * uint64_t(c.threads);
        if (bytes <= sim::kMaxIlluminationBytes) {
            EXPECT_NO_THROW(host.checkIlluminationArrays(c.threads));
        } else {
            // EXPECT_THROW would show just the type of the error. Catching it here lets the test
            // read the message; a call that returns normally reaches ADD_FAILURE.
            try {
                host.checkIlluminationArrays(c.threads);
                ADD_FAILURE() << "accepted";
            } catch (const sim::SimError& error) {
                const std::string message = error.what();
                EXPECT_NE(message.find("light \"Lamp\": asks for " + std::to_string(c.count) + " samples"),
                          std::string::npos) << message;
                // The exact number of bytes is part of the message, so this also checks the
                // multiplication in the host, not just its decision.
                EXPECT_NE(message.find(std::to_string(bytes) + " bytes, more than the 1073741824"),
                          std::string::npos) << message;
            }
        }
        // The render is ended after a refusal too, so beginRender has its partner in all four
        // cases.
        host.endRender();
    }
}

TEST_F(HostTest, ScriptedRandomNumbersRepeatFromEachSeed)
{
    sim::Host host(binFile("fake_lights.p"));
    sim::LightInstance& light = fakeLight(host, "FakeLight");
    // The light draws two numbers for a sample, into color[1] and color[2]. Three scripted numbers
    // therefore run out in the middle of sample 1: sample 0 takes 0.25 and 0.75, sample 1 takes
    // 0.0 and then 0.25 again. All three are exact in a float, so the checks can ask for equality.
    sim::scriptRandomNumbers({0.25f, 0.75f, 0.0f});
    host.beginRender();
    host.startFrame(0);
    std::vector<IlluminationSample> samples;
    sim::seedRandomStream(1);
    // Without settings the light gives 4 samples. The assert guards the reads of samples[0] and
    // samples[1] below.
    ASSERT_EQ(host.evaluate(light, {{0, 0, 0}, {0, 1, 0}, 0.0}, samples), 4);
    EXPECT_EQ(samples[0].color[1], 0.25);
    EXPECT_EQ(samples[0].color[2], 0.75);
    EXPECT_EQ(samples[1].color[1], 0.0);
    EXPECT_EQ(samples[1].color[2], 0.25); // the script starts over
    host.endRender();
}

TEST_F(HostTest, StrictRenderLifeReportsBrokenRules)
{
    // One way to break the host's rules: the fake light to create, the calls to make on it, and a
    // piece of the text that the reported violation must contain. A broken rule is recorded rather
    // than thrown, so run goes on to its last call.
    struct Case {
        const char* name;
        const char* server;
        std::function<void(sim::Host&, sim::LightInstance&)> run;
        const char* expected;
    };
    // Shared by the cases that evaluate on the interface thread; the case with render threads uses
    // vectors of its own.
    std::vector<IlluminationSample> samples;
    const sim::SpotRequest spot{{0, 0, 0}, {0, 1, 0}, 0.0};
    const Case cases[] = {
        {"evaluate before new frame", "FakeLight",
         [&](sim::Host& host, sim::LightInstance& light) {
             // The render has begun, but startFrame is left out, so the light has no placement and
             // no maximum for this evaluate.
             host.beginRender();
             host.evaluate(light, spot, samples);
             host.endRender();
         },
         "before new time and new frame of this render"},
        {"evaluate in a later render without its new frame", "FakeLight",
         [&](sim::Host& host, sim::LightInstance& light) {
             // The first render is complete and correct. A host that merely remembered that the
             // light once had a new frame would accept the evaluate in the second render; the
             // frame must belong to the render that is running.
             host.beginRender();
             host.startFrame(0);
             host.endRender();
             host.beginRender();
             host.evaluate(light, spot, samples);
             host.endRender();
         },
         "before new time and new frame of this render"},
        {"new frame outside a render", "FakeLight",
         [&](sim::Host& host, sim::LightInstance&) { host.startFrame(0); }, "outside a render"},
        {"count above the maximum", "FakeOverCount",
         [&](sim::Host& host, sim::LightInstance& light) {
             host.beginRender();
             host.startFrame(0);
             EXPECT_EQ(host.evaluate(light, spot, samples), 4); // cut to the maximum
             host.endRender();
         },
         "returned 5 samples, new frame's maximum is 4"},
        {"sample not finite", "FakeNotANumber",
         [&](sim::Host& host, sim::LightInstance& light) {
             host.beginRender();
             host.startFrame(0);
             host.evaluate(light, spot, samples);
             host.endRender();
         },
         "not finite into sample 0"},
        {"interface call from a render thread", "FakeUpdateInRender",
         [&](sim::Host& host, sim::LightInstance& light) {
             host.beginRender();
             host.startFrame(0);
             // The light calls Instance Update from within its evaluate. On a render thread that
             // call comes off the interface thread, which is what breaks the rule; the evaluate
             // itself is allowed there.
             sim::runOnRenderThreads(2, [&](int32_t) {
                 // One vector for each thread: the host fills the vector it is given, so two
                 // threads sharing one would write over each other.
                 std::vector<IlluminationSample> own;
                 host.evaluate(light, spot, own);
             });
             host.endRender();
         },
         "Instance Update called off the interface thread"},
        {"instance callback off the interface thread", "FakeLight",
         [&](sim::Host& host, sim::LightInstance& light) {
             // The thread is joined at once, so the light is never used by two threads at the same
             // time. What is reported is the thread the call comes from, not a clash.
             std::thread([&] { host.saveLightSettings(light); }).join();
         },
         "saving a light called off the interface thread"},
        {"random numbers without the record's randomData", "FakeNullRandom",
         [&](sim::Host& host, sim::LightInstance& light) {
             host.beginRender();
             host.startFrame(0);
             host.evaluate(light, spot, samples);
             host.endRender();
         },
         "randomFloat called without the light-access record's randomData"},
        {"a guarded entry", "FakeCallsGoal",
         [&](sim::Host& host, sim::LightInstance&) {
             // No evaluate is made here: the light calls goal, an entry that layout-sim only
             // guards, somewhere between its creation and the end of this empty render.
             host.beginRender();
             host.startFrame(0);
             host.endRender();
         },
         "module called LW Item Info 5 entry 6 (goal)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Violations are kept in one place for the whole process. Without this a message from the
        // case before could satisfy the check, and clearing before the host is built keeps what
        // the light does during its creation.
        sim::HostRules::instance().clear();
        // A new host for each case: the one before may have been left in the middle of a broken
        // render life.
        sim::Host host(binFile("fake_lights.p"));
        sim::LightInstance& light = fakeLight(host, c.server);
        c.run(host, light);
        // Looks through all violations, because a broken order of calls may be reported more than
        // once or along with others. If the text is missing, the first violation is printed as a
        // hint.
        EXPECT_TRUE(anyViolationHas(c.expected))
            << (violations().empty() ? std::string("no violation") : violations().front());
    }
}

// What the host's check of returned samples sees: a light that writes `count` samples of plain
// values, then one value of one sample (or leaves that field as the host handed it over).
struct WrittenSamples {
    // Also the number the light returns; it must not exceed the maximum of 4 that the host made
    // room for.
    int32_t count = 4;
    // May lie at or past count. The writing loop then never reaches it, and no sample gets the
    // special value.
    int32_t sample = 0;
    size_t field = 0; // of the eleven doubles, in the record's order
    // Takes precedence over value: the field is skipped, and whatever the host put there stays.
    bool leaveUnwritten = false;
    double value = 0.0;
};

// Stands in for a module's evaluate. The instance pointer is the test's WrittenSamples, so the
// test steers the next call by changing that struct; the spot, the normal and the light-access
// record are not used.
int32_t evaluateWrittenSamples(void* instance, const double*, double, IlluminationSample* samples,
                               const LightAccess*)
{
    const WrittenSamples& written = *static_cast<const WrittenSamples*>(instance);
    for (int32_t k = 0; k < written.count; ++k) {
        IlluminationSample& sample = samples[k];
        // Walks the sample as consecutive doubles starting at color[0], so a field number is a
        // position in the record: 0 is color[0] and 10 the last double.
        double* values = &sample.color[0];
        for (size_t i = 0; i < sizeof(IlluminationSample) / sizeof(double); ++i) {
            if (k == written.sample && i == written.field && written.leaveUnwritten) continue;
            // The plain values run from 0.0 to 0.25 * 10 = 2.5, all finite, so the chosen field is
            // the only one that can cause a report.
            values[i] = k == written.sample && i == written.field ? written.value : 0.25 * double(i);
        }
    }
    return written.count;
}

TEST_F(HostTest, EvaluateReportsEveryReturnedValueThatIsUnwrittenOrNotFinite)
{
    sim::Host host(binFile("fake_lights.p"));
    sim::LightInstance& fake = fakeLight(host, "FakeLight"); // new frame's maximum: 4
    host.beginRender();
    host.startFrame(0);
    WrittenSamples written;
    // A second light built by hand around the fake one. It takes over the item, the placement and
    // the frame's state, but answers evaluate with the function above.
    sim::LightInstance light;
    light.item = fake.item;
    // The activation is copied, not shared, so replacing evaluate on the next line leaves the fake
    // light's own record as it was.
    light.handler = std::make_unique<sim::LightHandlerActivation>(*fake.handler);
    light.handler->record.evaluate = evaluateWrittenSamples;
    // The light points at the local struct, so an assignment to written takes effect at the next
    // evaluate without another frame.
    light.instance = &written;
    // These fields are copied after startFrame has set them on the fake light. Without them the
    // host would report an evaluate before the new frame, and the tests for no violations would
    // fail.
    light.frameRender = fake.frameRender;
    light.maxIlluminations = fake.maxIlluminations;
    light.frame = fake.frame;
    light.startPlacement = fake.startPlacement;

    const double infinity = std::numeric_limits<double>::infinity();
    struct Value {
        const char* name;
        bool leaveUnwritten;
        double value;
        bool reported;
    };
    // The finite values sit at the edges of the double's range. A check that used a limit on size,
    // or that added values up before testing them, could wrongly report the largest or the lowest.
    const Value values[] = {
        {"unwritten", true, 0.0, true},
        {"NaN", false, std::numeric_limits<double>::quiet_NaN(), true},
        {"+infinity", false, infinity, true},
        {"-infinity", false, -infinity, true},
        {"largest", false, std::numeric_limits<double>::max(), false},
        {"lowest", false, std::numeric_limits<double>::lowest(), false},
        {"smallest normal", false, std::numeric_limits<double>::min(), false},
        {"subnormal", false, -std::numeric_limits<double>::denorm_min(), false},
        {"-0", false, -0.0, false},
    };
    std::vector<IlluminationSample> samples;
    // Nine values in three samples and eleven fields make 297 combinations. Samples 0, 2 and 3 are
    // the first, an inner one and the last of the four.
    for (const Value& value : values)
        for (int32_t sample : {0, 2, 3})
            for (size_t field = 0; field < sizeof(IlluminationSample) / sizeof(double); ++field) {
                SCOPED_TRACE(std::string(value.name) + " in sample " + std::to_string(sample) +
                             ", field " + std::to_string(field));
                // The spot before wrote every value of every sample: what it left must not pass
                // for a value this one wrote.
                written = {};
                ASSERT_EQ(host.evaluate(light, {}, samples), 4);
                ASSERT_TRUE(violations().empty()) << violations().front();
                // In order: four samples, the sample and the field to treat specially, whether to
                // skip that field, and the value to write otherwise.
                written = {4, sample, field, value.leaveUnwritten, value.value};
                ASSERT_EQ(host.evaluate(light, {}, samples), 4);
                // The messages are copied before the list is cleared, so this combination can be
                // judged and the next one starts from an empty list.
                const std::vector<std::string> seen = violations();
                sim::HostRules::instance().clear();
                if (!value.reported) {
                    EXPECT_TRUE(seen.empty()) << seen.front();
                    continue;
                }
                // One bad value gives exactly one message. An unwritten field is reported in the
                // same words as a NaN or an infinity.
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_NE(seen.front().find("wrote a value that is not finite into sample " +
                                            std::to_string(sample)),
                          std::string::npos)
                    << seen.front();
            }

    // Only the returned samples are the light's: what lies past them is not checked.
    written = {2, 3, 0, true, 0.0};
    // The light writes samples 0 and 1 and returns 2. Its loop ends before sample 3, so samples 2
    // and 3 stay as the host handed them over.
    EXPECT_EQ(host.evaluate(light, {}, samples), 2);
    EXPECT_TRUE(violations().empty()) << violations().front();
    host.endRender();
}

// Each new frame places the light anew: an evaluate at the shutter's opening and one within it
// see the light where its keys put it at that time.
TEST_F(HostTest, EvaluatePlacesTheLightAtTheTimeOfEachFrameAndFraction)
{
    sim::Host host(binFile("fake_lights.p"));
    sim::LightInstance& light = fakeLight(host, "FakeLight");
    light.item->position.setKey(0.0, {0.0, 2.0, 0.0});
    light.item->position.setKey(1.0, {3.0, 2.0, 0.0}); // 3 units a second along +x
    host.scene().render.motionBlur = true;
    // Half a frame: at 30 frames per second the shutter is open for 0.5 / 30 = 1/60 second, and a
    // fraction of 0.5 means 1/120 second after the frame's start.
    host.scene().render.shutter = 0.5;
    const double duration = host.scene().shutterDuration();
    const sim::Vec3 spot = {0.0, -1.0, 0.0};
    std::vector<IlluminationSample> samples;
    host.beginRender();
    // Frame 6 comes again after frame 15, and fraction 0.0 again after 0.5. Going back in time
    // must move the light back, which a placement kept from the latest evaluate would not do.
    for (int32_t frame : {0, 6, 15, 6}) {
        host.startFrame(frame);
        for (double fraction : {0.0, 0.5, 0.0}) {
            SCOPED_TRACE("frame " + std::to_string(frame) + ", fraction " + std::to_string(fraction));
            ASSERT_EQ(host.evaluate(light, {spot, {0, 1, 0}, fraction}, samples), 4);
            const IlluminationSample& s = samples[0];
            const double time = host.scene().frameTime(frame) + fraction * duration;
            // Works back from the sample to the light: the direction runs from light to spot, so
            // the light is at the spot minus direction times distance. At frame 6 (0.2 seconds) x
            // must be 0.6, and at fraction 0.5 it must be 0.625.
            EXPECT_NEAR(spot[0] - s.direction[0] * s.distance, 3.0 * time, 1e-12);
            EXPECT_NEAR(spot[1] - s.direction[1] * s.distance, 2.0, 1e-12);
        }
    }
    host.endRender();
    EXPECT_TRUE(violations().empty()) << violations().front();
}

TEST_F(HostTest, LightsThatCannotStartGiveSceneErrors)
{
    sim::Host host(binFile("fake_lights.p"));
    struct Case {
        const char* server;
        const char* expected;
    };
    // The three cases fail at different steps: in the light's own create, at the activation, and
    // already at the search for the server. The same host serves all three, so a failed start must
    // not spoil the next.
    const Case cases[] = {
        {"FakeFailingCreate", "light \"Lamp\": create failed (fake create failed)"},
        {"FakeNeedsMissing", "did not activate (result 2, a required service is missing)"},
        {"NotInTheModule", "no light server \"NotInTheModule\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        try {
            fakeLight(host, c.server);
            ADD_FAILURE() << "created";
        } catch (const sim::SimError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
}

TEST_F(HostTest, AFailedSaveIsAnErrorEvenWithBlocksLeftOpen)
{
    sim::Host host(binFile("fake_lights.p"));
    sim::LightInstance& light = fakeLight(host, "FakeFailingSave");
    // The module's own failure text has to reach the user together with the light's name, so the
    // message is checked and not just the type of the error.
    try {
        host.saveLightSettings(light);
        ADD_FAILURE() << "saved";
    } catch (const sim::SimError& error) {
        EXPECT_NE(std::string(error.what()).find("light \"Lamp\": save failed (fake save failed)"), std::string::npos)
            << error.what();
    }
    // A save that fails is an error of the light, not a broken host rule: the blocks it left open
    // must not be reported on top of it.
    EXPECT_TRUE(violations().empty()) << violations().front();
}

TEST_F(HostTest, SaveKeepsBlocksTheLoadDidNotKnow)
{
    sim::Host host(binFile("fake_lights.p"));
    // XTRA stands between the two blocks the light knows and has a nested block inside, so keeping
    // it means keeping a whole branch.
    sim::BlockTree settings{{sim::Block::leafBlock("CNT ", {int16_t(2)}),
                             sim::Block::branchBlock("XTRA", {sim::Block::leafBlock("DEEP", {std::string("kept")})}),
                             sim::Block::leafBlock("GAIN", {0.5})}};
    sim::LightInstance& light = fakeLight(host, "FakeLight", settings);
    host.saveLightSettings(light);
    // The blocks the light saves come first, and the unknown one (settings.blocks[1], XTRA) moves
    // behind them unchanged.
    sim::BlockTree expected{{sim::Block::leafBlock("CNT ", {int16_t(2)}), sim::Block::leafBlock("GAIN", {0.5}),
                             settings.blocks[1]}};
    EXPECT_EQ(light.item->light.settings, expected);

    // Copy hands the settings over through the module.
    sim::Item& other = host.scene().items.add("Other", kItemLight);
    // The new item gets a server but no settings, so its light would start with 4 samples. The
    // count of 2 found below can only have come through the copy.
    other.light.server = "FakeLight";
    sim::LightInstance& copy = host.createLightInstance(other);
    host.copyLight(copy, light);
    // The copy changes the light inside the module; saving is what writes its state back to the
    // item, where the test can read it.
    host.saveLightSettings(copy);
    EXPECT_EQ(copy.item->light.settings.find("CNT ")->values, std::vector<sim::BlockValue>{int16_t(2)});
    EXPECT_TRUE(violations().empty());
}

} // namespace
