// The host: activations with real handler records, the scene's light instances, and the strict
// render life, through the built module and a fake module of misbehaving lights.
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

namespace {

namespace fs = std::filesystem;

std::string binFile(const std::string& name) { return std::string(ORVS_BINARY_DIR) + "/bin/" + name; }

std::vector<std::string> violations() { return sim::HostRules::instance().violations(); }

bool anyViolationHas(const std::string& text)
{
    for (const std::string& v : violations())
        if (v.find(text) != std::string::npos) return true;
    return false;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::HostRules::instance().clear();
        sim::scriptRandomNumbers({});
    }
    void TearDown() override
    {
        sim::HostRules::instance().clear();
        sim::scriptRandomNumbers({});
    }

    // A scene of one light item using `server` of the fake module, with `settings`.
    sim::LightInstance& fakeLight(sim::Host& host, const std::string& server, sim::BlockTree settings = {})
    {
        host.newScene();
        sim::Item& lamp = host.scene().items.add("Lamp", kItemLight);
        lamp.position.value = {0, 2, 0};
        lamp.light.server = server;
        lamp.light.settings = std::move(settings);
        host.addItemGroups();
        host.createLightInstances();
        return *host.lightInstance("Lamp");
    }
};

// ---- the built module ----

// Names from files as they are printed and drawn: every control character, C1 control and
// right-to-left mark, and every byte of broken UTF-8, escaped; real characters kept.
TEST(PrintableTextTest, EscapesWhatCouldDriveATerminalAndKeepsCharacters)
{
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
        EXPECT_EQ(sim::isUtf8(each.text), each.text.find('\xff') == std::string::npos);
    }
    EXPECT_EQ(sim::terminalSafe("one\ntwo\r"), "one two ");
}

TEST_F(HostTest, ModuleLightHandlersFillTheirRecords)
{
    sim::Host host(binFile("OrvsLights.p"));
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
        EXPECT_EQ(activation->record.inst, &activation->instance);
        // Both clean up after a render: the portal releases its Sky-Guided tables.
        EXPECT_NE(activation->render.cleanup, defaults.render.cleanup);
    }
    auto gizmo = host.activateLightGizmo("OrvNodalAreaLight", nullptr);
    EXPECT_EQ(gizmo->result, kActivationOk);
    EXPECT_NE(gizmo->gizmo.draw, sim::defaultLightGizmoActivation().gizmo.draw);
    EXPECT_EQ(gizmo->gizmo.help, sim::defaultLightGizmoActivation().gizmo.help);
    auto node = host.activateNodeHandler("OrvsAreaLightNode");
    EXPECT_EQ(node->result, kActivationOk);
    EXPECT_NE(node->record.evaluate, sim::defaultNodeHandlerActivation().record.evaluate);
    EXPECT_THROW(host.activate("LightHandler", "NoSuchLight", 1, nullptr), sim::SimError);
    EXPECT_THROW(host.activate("NodeInterface", "OrvsAreaLightNode", 1, nullptr), sim::SimError);
}

TEST_F(HostTest, RegistryRecordsTheActivationsLookups)
{
    sim::Host host(binFile("OrvsLights.p"));
    host.registry().clearLookups();
    EXPECT_EQ(host.activateLightHandler("OrvExitPortalLight", 2)->result, kActivationBadVersion);
    EXPECT_TRUE(host.registry().lookups().empty());

    EXPECT_EQ(host.activateLightHandler("OrvExitPortalLight")->result, kActivationOk);
    EXPECT_EQ(host.registry().lookupNames(), fixture::portalLightLookups);
    for (const sim::ServiceLookup& lookup : host.registry().lookups()) {
        EXPECT_EQ(lookup.useMode, 0) << lookup.name;
        EXPECT_TRUE(lookup.found) << lookup.name;
    }

    host.registry().leaveOut("NodeDrawFuncs");
    EXPECT_EQ(host.activateLightHandler("OrvNodalAreaLight")->result, kActivationMissingService);
    EXPECT_EQ(host.activateLightHandler("OrvExitPortalLight")->result, kActivationOk);
    host.registry().restore("NodeDrawFuncs");
    EXPECT_EQ(host.activateLightHandler("OrvNodalAreaLight")->result, kActivationOk);

    // A long session keeps only the latest lookups: the log stays bounded, in order.
    for (int k = 0; k < 1000; ++k) host.activateLightHandler("OrvExitPortalLight");
    host.activateLightHandler("OrvNodalAreaLight");
    const std::deque<sim::ServiceLookup>& log = host.registry().lookups();
    EXPECT_EQ(log.size(), sim::kLookupLogLength);
    // The nodal light's nine (its shared "NodeFuncs" slot is filled already) come last.
    std::vector<std::string> nodal = fixture::nodalLightLookups;
    std::erase(nodal, "NodeFuncs");
    std::vector<std::string> last;
    for (size_t k = log.size() - nodal.size(); k < log.size(); ++k) last.push_back(log[k].name);
    EXPECT_EQ(last, nodal);
    EXPECT_EQ(log[log.size() - nodal.size() - 1].name, "Animation Envelopes") << "the portal's last";
}

TEST_F(HostTest, ModuleLightsLiveThroughARender)
{
    fs::path folder = fs::temp_directory_path() / "orvs_host_test_scene";
    fs::create_directories(folder);
    fs::path scene = folder / "lights.json";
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
        int32_t quality = std::string(name) == "Nodal" ? 3 : 4;
        EXPECT_EQ(count, quality * quality);
        EXPECT_EQ(light.maxIlluminations, quality * quality);
        for (int32_t k = 0; k < count; ++k) {
            EXPECT_DOUBLE_EQ(samples[size_t(k)].intensity, 1.0 / (quality * quality));
            EXPECT_LT(samples[size_t(k)].direction[1], 0.0); // from the light above down to the spot
        }
    }
    host.endRender();
    EXPECT_TRUE(violations().empty()) << violations().front();

    fs::path saved = folder / "saved.json";
    host.saveScene(saved);
    sim::Scene again;
    sim::loadSceneFile(saved, again);
    const sim::BlockTree& settings = again.items.find("Nodal")->light.settings;
    ASSERT_NE(settings.find("QLTY"), nullptr);
    EXPECT_EQ(settings.find("QLTY")->values, std::vector<sim::BlockValue>{int16_t(3)});
    ASSERT_NE(settings.find("ZZZZ"), nullptr); // unknown to the module, kept after its blocks
    EXPECT_EQ(settings.blocks.back().id, "ZZZZ");
    fs::remove_all(folder);
}

// ---- the fake module ----

TEST_F(HostTest, EvaluateRunsOnRenderThreadsWithSeededStreams)
{
    sim::Host host(binFile("fake_lights.p"));
    sim::BlockTree settings{{sim::Block::leafBlock("CNT ", {int16_t(3)}), sim::Block::leafBlock("GAIN", {0.5})}};
    sim::LightInstance& light = fakeLight(host, "FakeLight", settings);
    host.beginRender();
    host.startFrame(0);
    EXPECT_EQ(light.maxIlluminations, 3);

    constexpr int32_t threads = 4;
    std::vector<std::vector<IlluminationSample>> results(threads);
    std::vector<int32_t> counts(threads), countsSeen(threads);
    sim::runOnRenderThreads(threads, [&](int32_t index) {
        countsSeen[size_t(index)] = sim::renderThreadCount();
        sim::seedRandomStream(sim::pixelSampleSeed(5, 7, 0));
        counts[size_t(index)] = host.evaluate(light, {{0, 0, 0}, {0, 1, 0}, 0.0}, results[size_t(index)]);
    });
    host.endRender();
    for (int32_t index = 0; index < threads; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(counts[size_t(index)], 3);
        EXPECT_EQ(countsSeen[size_t(index)], threads);
        const IlluminationSample& first = results[size_t(index)][0];
        EXPECT_EQ(first.color[0], index);   // the thread index the module saw
        EXPECT_EQ(first.intensity, 0.5);    // loaded from the settings
        EXPECT_EQ(first.direction[1], -1.0);
        EXPECT_EQ(first.distance, 2.0);
        // The same pixel sample draws the same numbers on every thread.
        EXPECT_EQ(first.color[1], results[0][0].color[1]);
        EXPECT_EQ(results[size_t(index)][2].color[2], results[0][2].color[2]);
        EXPECT_GE(first.color[1], 0.0);
        EXPECT_LT(first.color[1], 1.0);
    }
    EXPECT_NE(results[0][0].color[1], results[0][0].color[2]);
    EXPECT_TRUE(violations().empty());
}

TEST_F(HostTest, IlluminationArraysThatWouldNotFitAreRefusedBeforeTheRender)
{
    // 32767 samples of sizeof(IlluminationSample) bytes per render thread, against 1 GiB.
    const uint64_t each = sizeof(IlluminationSample);
    const struct {
        int16_t count;
        int32_t threads;
    } cases[] = {{32767, 1}, {32767, 64}, {32767, 1024}, {4, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " samples, " + std::to_string(c.threads) + " threads");
        sim::Host host(binFile("fake_lights.p"));
        fakeLight(host, "FakeLight", sim::BlockTree{{sim::Block::leafBlock("CNT ", {c.count})}});
        host.beginRender();
        host.startFrame(0);
        const uint64_t bytes = uint64_t(c.count) * each * uint64_t(c.threads);
        if (bytes <= sim::kMaxIlluminationBytes) {
            EXPECT_NO_THROW(host.checkIlluminationArrays(c.threads));
        } else {
            try {
                host.checkIlluminationArrays(c.threads);
                ADD_FAILURE() << "accepted";
            } catch (const sim::SimError& error) {
                const std::string message = error.what();
                EXPECT_NE(message.find("light \"Lamp\": asks for " + std::to_string(c.count) + " samples"),
                          std::string::npos) << message;
                EXPECT_NE(message.find(std::to_string(bytes) + " bytes, more than the 1073741824"),
                          std::string::npos) << message;
            }
        }
        host.endRender();
    }
}

TEST_F(HostTest, ScriptedRandomNumbersRepeatFromEachSeed)
{
    sim::Host host(binFile("fake_lights.p"));
    sim::LightInstance& light = fakeLight(host, "FakeLight");
    sim::scriptRandomNumbers({0.25f, 0.75f, 0.0f});
    host.beginRender();
    host.startFrame(0);
    std::vector<IlluminationSample> samples;
    sim::seedRandomStream(1);
    ASSERT_EQ(host.evaluate(light, {{0, 0, 0}, {0, 1, 0}, 0.0}, samples), 4);
    EXPECT_EQ(samples[0].color[1], 0.25);
    EXPECT_EQ(samples[0].color[2], 0.75);
    EXPECT_EQ(samples[1].color[1], 0.0);
    EXPECT_EQ(samples[1].color[2], 0.25); // the script starts over
    host.endRender();
}

TEST_F(HostTest, StrictRenderLifeReportsBrokenRules)
{
    struct Case {
        const char* name;
        const char* server;
        std::function<void(sim::Host&, sim::LightInstance&)> run;
        const char* expected;
    };
    std::vector<IlluminationSample> samples;
    const sim::SpotRequest spot{{0, 0, 0}, {0, 1, 0}, 0.0};
    const Case cases[] = {
        {"evaluate before new frame", "FakeLight",
         [&](sim::Host& host, sim::LightInstance& light) {
             host.beginRender();
             host.evaluate(light, spot, samples);
             host.endRender();
         },
         "before new time and new frame of this render"},
        {"evaluate in a later render without its new frame", "FakeLight",
         [&](sim::Host& host, sim::LightInstance& light) {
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
             sim::runOnRenderThreads(2, [&](int32_t) {
                 std::vector<IlluminationSample> own;
                 host.evaluate(light, spot, own);
             });
             host.endRender();
         },
         "Instance Update called off the interface thread"},
        {"instance callback off the interface thread", "FakeLight",
         [&](sim::Host& host, sim::LightInstance& light) {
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
             host.beginRender();
             host.startFrame(0);
             host.endRender();
         },
         "module called LW Item Info 5 entry 6 (goal)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::HostRules::instance().clear();
        sim::Host host(binFile("fake_lights.p"));
        sim::LightInstance& light = fakeLight(host, c.server);
        c.run(host, light);
        EXPECT_TRUE(anyViolationHas(c.expected))
            << (violations().empty() ? std::string("no violation") : violations().front());
    }
}

// What the host's check of returned samples sees: a light that writes `count` samples of plain
// values, then one value of one sample (or leaves that field as the host handed it over).
struct WrittenSamples {
    int32_t count = 4;
    int32_t sample = 0;
    size_t field = 0; // of the eleven doubles, in the record's order
    bool leaveUnwritten = false;
    double value = 0.0;
};

int32_t evaluateWrittenSamples(void* instance, const double*, double, IlluminationSample* samples,
                               const LightAccess*)
{
    const WrittenSamples& written = *static_cast<const WrittenSamples*>(instance);
    for (int32_t k = 0; k < written.count; ++k) {
        IlluminationSample& sample = samples[k];
        double* values = &sample.color[0];
        for (size_t i = 0; i < sizeof(IlluminationSample) / sizeof(double); ++i) {
            if (k == written.sample && i == written.field && written.leaveUnwritten) continue;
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
    sim::LightInstance light;
    light.item = fake.item;
    light.handler = std::make_unique<sim::LightHandlerActivation>(*fake.handler);
    light.handler->record.evaluate = evaluateWrittenSamples;
    light.instance = &written;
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
                written = {4, sample, field, value.leaveUnwritten, value.value};
                ASSERT_EQ(host.evaluate(light, {}, samples), 4);
                const std::vector<std::string> seen = violations();
                sim::HostRules::instance().clear();
                if (!value.reported) {
                    EXPECT_TRUE(seen.empty()) << seen.front();
                    continue;
                }
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_NE(seen.front().find("wrote a value that is not finite into sample " +
                                            std::to_string(sample)),
                          std::string::npos)
                    << seen.front();
            }

    // Only the returned samples are the light's: what lies past them is not checked.
    written = {2, 3, 0, true, 0.0};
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
    host.scene().render.shutter = 0.5;
    const double duration = host.scene().shutterDuration();
    const sim::Vec3 spot = {0.0, -1.0, 0.0};
    std::vector<IlluminationSample> samples;
    host.beginRender();
    for (int32_t frame : {0, 6, 15, 6}) {
        host.startFrame(frame);
        for (double fraction : {0.0, 0.5, 0.0}) {
            SCOPED_TRACE("frame " + std::to_string(frame) + ", fraction " + std::to_string(fraction));
            ASSERT_EQ(host.evaluate(light, {spot, {0, 1, 0}, fraction}, samples), 4);
            const IlluminationSample& s = samples[0];
            const double time = host.scene().frameTime(frame) + fraction * duration;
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
    try {
        host.saveLightSettings(light);
        ADD_FAILURE() << "saved";
    } catch (const sim::SimError& error) {
        EXPECT_NE(std::string(error.what()).find("light \"Lamp\": save failed (fake save failed)"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(violations().empty()) << violations().front();
}

TEST_F(HostTest, SaveKeepsBlocksTheLoadDidNotKnow)
{
    sim::Host host(binFile("fake_lights.p"));
    sim::BlockTree settings{{sim::Block::leafBlock("CNT ", {int16_t(2)}),
                             sim::Block::branchBlock("XTRA", {sim::Block::leafBlock("DEEP", {std::string("kept")})}),
                             sim::Block::leafBlock("GAIN", {0.5})}};
    sim::LightInstance& light = fakeLight(host, "FakeLight", settings);
    host.saveLightSettings(light);
    sim::BlockTree expected{{sim::Block::leafBlock("CNT ", {int16_t(2)}), sim::Block::leafBlock("GAIN", {0.5}),
                             settings.blocks[1]}};
    EXPECT_EQ(light.item->light.settings, expected);

    // Copy hands the settings over through the module.
    sim::Item& other = host.scene().items.add("Other", kItemLight);
    other.light.server = "FakeLight";
    sim::LightInstance& copy = host.createLightInstance(other);
    host.copyLight(copy, light);
    host.saveLightSettings(copy);
    EXPECT_EQ(copy.item->light.settings.find("CNT ")->values, std::vector<sim::BlockValue>{int16_t(2)});
    EXPECT_TRUE(violations().empty());
}

// ---- the light-access record ----

// The doubles of a leaf block the probe light saved.
std::vector<double> probeValues(const sim::BlockTree& settings, const char* id)
{
    std::vector<double> values;
    if (const sim::Block* block = settings.find(id))
        for (const sim::BlockValue& value : block->values) values.push_back(std::get<double>(value));
    return values;
}

// A floor (a plane at y = 0) and a box of side 1 around (0, 1, 0): a cast straight down meets
// the box's top at y = 1.5 over it and the floor elsewhere.
void addFloorAndBox(sim::Host& host)
{
    sim::Item& floor = host.scene().items.add("Floor", kItemObject);
    floor.geometry.shape = sim::Geometry::Shape::Plane;
    floor.geometry.size = {10.0, 0.0, 10.0};
    sim::Item& box = host.scene().items.add("Box", kItemObject);
    box.geometry.shape = sim::Geometry::Shape::Box;
    box.geometry.size = {1.0, 1.0, 1.0};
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
    host.scene().render.shutter = 0.5;
    sim::scriptRandomNumbers({0.375f});

    host.beginRender();
    host.startFrame(3, kLightAccessSampledRay);
    std::vector<IlluminationSample> samples;
    const sim::SpotRequest spot{{2.0, 0.75, 0.0}, {0.6, 0.8, 0.0}, 1.0};
    ASSERT_EQ(host.evaluate(light, spot, samples), 4);
    host.endRender();
    host.saveLightSettings(light);
    const sim::BlockTree& seen = light.item->light.settings;
    EXPECT_TRUE(violations().empty()) << violations().front();

    const double duration = 0.5 / 30.0;
    EXPECT_EQ(probeValues(seen, "FRAM"), (std::vector<double>{3.0, 0.1, duration, 30.0, 0.0}));

    // worldPos, toWorld, toLight, maxIlluminations, bounces, flags, surfaceNormal, the ray cast.
    const double unread = sim::kUnreadDouble;
    const double unreadCount = double(uint32_t(sim::kUnreadInt));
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
    sim::seedRandomStream(11);
    EXPECT_EQ(sim::nextRandom(), first) << "the datum names the calling thread's own stream";
    EXPECT_TRUE(violations().empty());

    void* otherThreads = nullptr;
    std::thread([&] { otherThreads = sim::threadRandomData(); }).join();
    ASSERT_NE(otherThreads, sim::threadRandomData());
    for (void* wrong : {static_cast<void*>(nullptr), otherThreads}) {
        sim::HostRules::instance().clear();
        const float number = sim::randomFloat(wrong);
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
    const LightAccess access = host.lightAccess(light, 0.0, nullptr);
    const double s = std::sqrt(0.5);
    struct Case {
        const char* what;
        sim::Vec3 from, direction;
        double time, distance;
    };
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
        sim::setRayCastTime(c.time);
        const double distance = access.rayCast(c.from.data(), c.direction.data());
        if (c.distance < 0.0) EXPECT_LT(distance, 0.0);
        else EXPECT_NEAR(distance, c.distance, 1e-12);
    }
    // Every render thread casts at once.
    sim::setRayCastTime(0.0);
    std::vector<double> distances(4);
    sim::runOnRenderThreads(4, [&](int32_t index) {
        const double from[3] = {2.0, 3.0, 0.0}, down[3] = {0.0, -1.0, 0.0};
        for (int i = 0; i < 1000; ++i) distances[size_t(index)] = access.rayCast(from, down);
    });
    EXPECT_EQ(distances, std::vector<double>(4, 3.0));
    EXPECT_TRUE(violations().empty()) << violations().front();
}

} // namespace
