// Scene files: what a file holds after loading, a save and load round trip, and the one-line
// errors for bad files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "rules/host_rules.h"
#include "scene/scene_file.h"
#include "support/test_folder.h"
#include "rules/name_hints.h"
#include "scene/readable_json.h"

namespace {

namespace fs = std::filesystem;

class SceneFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testFolder("orvs_scene_test");
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& name, const std::string& content)
    {
        fs::path file = folder / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    fs::path folder;
};

const char* sampleScene = R"({
  "fps": 24, "frameRange": [1, 48], "time": 0.5,
  "render": {"width": 320, "height": 200, "threads": 8, "antialiasing": 4, "motionBlur": true, "shutter": 0.5},
  "items": [
    {"name": "Key", "type": "light", "parent": "Rig",
     "position": {"keys": [[0, [0, 1, 0]], [1, [2, 1, 0]]]},
     "light": {"color": [1, 0.5, 0.25], "intensity": {"value": 2, "keys": [[0, 1], [2, 3]]},
               "range": 4, "falloff": "inverseSquare", "server": "OrvNodalAreaLight",
               "settings": [{"id": "QLTY", "values": [6]}, {"id": "ZZZZ", "values": [1.5, "x"]}],
               "network": {"nodes": []}}},
    {"name": "Rig", "type": "null", "rotation": [90, 0, 0], "scale": [2, 2, 2], "extras": {"geometry": {"box": 1}}},
    {"name": "Empty", "type": "object"}
  ],
  "images": [{"name": "sky"}],
  "backdrop": {"solid": [0, 0, 1]},
  "extras": {"camera": {"zoom": 3.2}, "notes": ["kept", {"as": "is"}]}
})";

TEST_F(SceneFileTest, LoadsItemsLightsAndSceneFields)
{
    sim::Scene scene;
    sim::loadSceneFile(write("s.json", sampleScene), scene);
    EXPECT_EQ(scene.framesPerSecond, 24.0);
    EXPECT_EQ(scene.firstFrame, 1);
    EXPECT_EQ(scene.lastFrame, 48);
    EXPECT_EQ(scene.currentFrame(), 12);
    EXPECT_EQ(scene.render.threads, 8);
    EXPECT_DOUBLE_EQ(scene.shutterDuration(), 0.5 / 24.0);

    sim::Item* key = scene.items.find("Key");
    sim::Item* rig = scene.items.find("Rig");
    ASSERT_TRUE(key && rig);
    EXPECT_EQ(key->parent, rig); // a parent may come later in the file
    EXPECT_EQ(key->type, kItemLight);
    EXPECT_EQ(rig->type, kItemObject); // a null is an object marked as a null
    EXPECT_TRUE(rig->null);
    EXPECT_EQ(key->position.at(0.5)[0], 1.0);
    EXPECT_EQ(key->light.intensity.at(1.0), 2.0);
    EXPECT_EQ(key->light.falloff, kFalloffInverseSquare);
    EXPECT_EQ(key->light.server, "OrvNodalAreaLight");
    ASSERT_EQ(key->light.settings.blocks.size(), 2u);
    EXPECT_EQ(key->light.settings.blocks[0].values[0], sim::BlockValue(int16_t(6)));
    EXPECT_EQ(key->light.network, nlohmann::json::parse(R"({"nodes": []})"));
    EXPECT_EQ(rig->extras["geometry"]["box"], 1);
    EXPECT_EQ(scene.images[0]["name"], "sky");
    EXPECT_EQ(scene.backdrop["solid"][2], 1);
    EXPECT_EQ(scene.extras["camera"]["zoom"], 3.2);
    EXPECT_EQ(scene.extras["notes"], nlohmann::ordered_json::parse(R"(["kept", {"as": "is"}])"));
}

TEST_F(SceneFileTest, SaveAndLoadGiveTheSameScene)
{
    sim::Scene first;
    sim::loadSceneFile(write("s.json", sampleScene), first);
    fs::path saved = folder / "saved.json";
    sim::saveSceneFile(saved, first);
    sim::Scene second;
    sim::loadSceneFile(saved, second);
    EXPECT_EQ(sim::sceneToJson(second), sim::sceneToJson(first));
    // A null and an object without geometry are both objects, yet each keeps its type.
    const nlohmann::json items = sim::sceneToJson(second)["items"];
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1]["type"], "null");
    EXPECT_EQ(items[2]["type"], "object");
    for (const auto& entry : fs::directory_iterator(folder)) // no temporary left behind
        EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
}

std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A saved file keeps the fields it was read with, in their order (a default among them too), and
// leaves out the other fields that hold their defaults; a field given a value since comes where
// the documented order puts it among them.
TEST_F(SceneFileTest, SavedFilesKeepTheFieldsAndOrderWrittenWithoutDefaultsAndShortColours)
{
    sim::Scene scene;
    sim::loadSceneFile(write("s.json", R"({"items": [
        {"type": "light", "name": "Key", "viewColor": [0.3, 0.85, 0.1, 1],
         "extras": {"zeta": 1, "alpha": {"y": 2, "b": 3}}},
        {"name": "Floor", "type": "object", "geometry": {"albedo": [0.5, 0.5, 0.5], "plane": {"size": [1, 1]}}},
        {"name": "Cam", "type": "camera", "camera": {"exposure": 2}}],
      "render": {"antialiasing": 1, "width": 20},
      "extras": {"b": 1, "a": 2},
      "fps": 24})"), scene);
    scene.items.find("Key")->position.value = {1.0, 2.0, 3.0};
    scene.items.find("Key")->light.intensity.value = 2.0;
    scene.time = 0.5;
    fs::path saved = folder / "saved.json";
    sim::saveSceneFile(saved, scene);
    const std::string text = fileText(saved);
    // Each pair in the order it must appear in the file.
    const std::pair<const char*, const char*> before[] = {
        {"\"items\"", "\"render\""}, {"\"render\"", "\"extras\": {\"b\""}, {"\"b\": 1", "\"a\": 2"},
        {"\"a\": 2", "\"fps\""}, {"\"time\"", "\"items\""}, {"\"antialiasing\"", "\"width\""},
        {"\"type\": \"light\"", "\"name\": \"Key\""}, {"\"name\": \"Key\"", "\"position\""},
        {"\"position\"", "\"viewColor\""}, {"\"viewColor\"", "\"light\": {"}, {"\"light\": {", "\"zeta\""},
        {"\"zeta\"", "\"alpha\""}, {"\"y\"", "\"b\": 3"}, {"\"albedo\"", "\"plane\""},
    };
    for (const auto& [first, second] : before) {
        const size_t a = text.find(first), b = text.find(second);
        EXPECT_NE(a, std::string::npos) << first << "\n" << text;
        EXPECT_NE(b, std::string::npos) << second << "\n" << text;
        EXPECT_LT(a, b) << first << " before " << second << "\n" << text;
    }
    for (const char* left : {"\"frameRange\"", "\"height\"", "\"shutter\"", "\"rotation\"", "\"scale\"", "\"fov\"",
                             "\"color\"", "\"range\"", "\"falloff\""})
        EXPECT_EQ(text.find(left), std::string::npos) << left << " holds its default\n" << text;
    sim::Scene again;
    sim::loadSceneFile(saved, again);
    EXPECT_EQ(sim::sceneToJson(again), sim::sceneToJson(scene)) << "what is left out loads as its default";
    EXPECT_NE(text.find("\"viewColor\": [0.3, 0.85, 0.1, 1.0]"), std::string::npos) << text;
    EXPECT_EQ(text.find("0.30000001"), std::string::npos) << text;

    const float floats[] = {0.3f, 0.85f, 0.1f, 1e-7f, 123456.79f, 0.18f, 3.4028235e38f};
    for (float value : floats) {
        const double stored = sim::shortestDouble(value);
        EXPECT_EQ(float(stored), value) << "round trip of " << value;
        EXPECT_LE(nlohmann::json(stored).dump().size(), 15u) << nlohmann::json(stored).dump();
    }
    EXPECT_EQ(sim::shortestDouble(0.3f), 0.3);
}

// A key the reader knows but the guide does not describe, or the fuzzer never tries, is a gap.
TEST(SceneFileKeysTest, EveryKeyIsInTheGuideAndTheFuzzersDictionary)
{
    const std::string guide = fileText(fs::path(ORVS_SOURCE_DIR) / "docs" / "scene-format.md");
    const std::string dictionary = fileText(fs::path(ORVS_SOURCE_DIR) / "fuzz" / "scene.dict");
    ASSERT_FALSE(guide.empty());
    ASSERT_FALSE(dictionary.empty());
    for (const sim::SceneFileObject& object : sim::sceneFileObjects()) {
        ASSERT_FALSE(object.keys.empty()) << object.name;
        for (const std::string& key : object.keys) {
            // In the guide as a field (`key`, `render.key`) or in an example ("key": ...).
            const bool described = guide.find("`" + key + "`") != std::string::npos ||
                                   guide.find("." + key + "`") != std::string::npos ||
                                   guide.find("\"" + key + "\":") != std::string::npos;
            EXPECT_TRUE(described) << object.name << " key \"" << key << "\" is not in docs/scene-format.md";
            EXPECT_NE(dictionary.find("=\"\\\"" + key + "\\\":\""), std::string::npos)
                << object.name << " key \"" << key << "\" is not in fuzz/scene.dict";
        }
    }
}

TEST_F(SceneFileTest, BadFilesGiveOneLineErrorsNamingThePlace)
{
    struct Case {
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        // What the JSON reader refuses is told in one line with the line and column, in these
        // words (the reader's own were "[json.exception.parse_error.101] ... line 3, column 3").
        {"{ not json", "s.json: line 1, column 4: not JSON: not a value (true, false, null, a number, a text, an array "
                       "or an object): \"not\""},
        {"{\"items\": [\n  {\"name\": \"A\", \"type\": \"null\"},\n  ]\n}",
         "s.json: line 3, column 3: items[1]: not JSON: a value is missing before \"]\""},
        {"{\"items\": [1 2]}", "s.json: line 1, column 14: items[1]: not JSON: an array's values must be separated by ','"},
        {"{\"items\": []", "s.json: line 1, column 13: items: not JSON: the file ends before its value does"},
        {"{\"items\": [], \"fps\": tru}", "s.json: line 1, column 25: fps: not JSON: not a value (true, false, null, a number, "
                                         "a text, an array or an object): \"tru\""},
        {"{\"items\": \xc3\xa9}", "s.json: line 1, column 11: items: not JSON: not a value (true, false, null, a number, a "
                                 "text, an array or an object): \"\xc3\xa9\""},
        {"{\"items\": [], \"extras\": {\"a\": \"\xff\"}}", "s.json: line 1, column 32: extras.a: not JSON: a text that is not UTF-8"},
        {R"({"items": [], "fps": 1e400})", "s.json: line 1, column 22: fps: the number 1e400 is beyond the range of a double"},
        {"{\"items\": [],\n \"fps\": 1e309}", "s.json: line 2, column 9: fps: the number 1e309 is beyond the range of a double"},
        {R"({"items": [], "time": 1e300})", "s.json: time: expected a time from -1000000 to 1000000 seconds"},
        {"[]", "s.json: expected an object, got array"},
        {R"({"fps": 30})", "s.json: missing \"items\""},
        {R"({"fps": "fast", "items": []})", "s.json: fps: expected a number, got string"},
        {R"({"fps": 0, "items": []})", "s.json: fps: frames per second must be above 0"},
        {R"({"items": [{"type": "null"}]})", "s.json: items[0]: missing \"name\""},
        {R"({"items": [{"name": "A", "type": "lamp"}]})", "s.json: items[\"A\"].type: unknown item type \"lamp\""},
        {R"({"items": [{"name": "A", "type": "null"}, {"name": "A", "type": "null"}]})",
         "s.json: items[1].name: a second item named \"A\""},
        {R"({"items": [{"name": "A", "type": "null", "parent": "B"}]})", "s.json: items[\"A\"].parent: unknown parent \"B\""},
        {R"({"items": [{"name": "A", "type": "null", "parent": "B"}, {"name": "B", "type": "null", "parent": "A"}]})",
         "s.json: items[\"B\"].parent: parent \"A\" makes a loop"},
        {R"({"items": [{"name": "A", "type": "null", "position": [1, 2]}]})",
         "s.json: items[\"A\"].position: expected an array of 3 numbers"},
        {R"({"items": [{"name": "A", "type": "null", "scale": {"keys": [[1, [1, 1, 1]], [0, [1, 1, 1]]]}}]})",
         "s.json: items[\"A\"].scale.keys[1][0]: key times must rise"},
        {R"({"items": [{"name": "A", "type": "null", "light": {}}]})", "s.json: items[\"A\"].light: only a light item"},
        {R"({"items": [{"name": "A", "type": "light", "light": {"falloff": "cubic"}}]})",
         "s.json: items[\"A\"].light.falloff: unknown falloff \"cubic\""},
        {R"({"items": [{"name": "A", "type": "light", "light": {"server": "Nope"}}]})",
         "s.json: items[\"A\"].light.server: no light server \"Nope\""},
        {R"({"items": [{"name": "A", "type": "light", "light": {"server": "Known", "settings": [{"id": "QLTY", "values": [70000]}]}}]})",
         "s.json: items[\"A\"].light.settings[0].values[0]: integer 70000 is out of the 16-bit range"},
        {R"({"items": [], "render": {"threads": 0}})", "s.json: render.threads: expected an integer from 1 to 1024, got 0"},
        {R"({"items": [], "render": {"motionblur": true}})",
         "s.json: render.motionblur: unknown render field (did you mean \"motionBlur\"?)"},
        // A misspelt field is an error wherever it stands, with the field it was likely meant to be.
        {R"({"items": [], "rendr": {}})", "s.json: rendr: unknown scene field (did you mean \"render\"?)"},
        {R"({"items": [{"name": "A", "type": "null", "postion": [0, 1, 0]}]})",
         "s.json: items[\"A\"].postion: unknown item field (did you mean \"position\"?)"},
        {R"({"items": [{"name": "A", "type": "camera", "camer": {"fov": 40}}]})",
         "s.json: items[\"A\"].camer: unknown item field (did you mean \"camera\"?)"},
        {R"({"items": [{"name": "A", "type": "light", "light": {"intensty": 2}}]})",
         "s.json: items[\"A\"].light.intensty: unknown light field (did you mean \"intensity\"?)"},
        {R"({"items": [{"name": "A", "type": "object", "geometry": {"sphere": {"radus": 1}}}]})",
         "s.json: items[\"A\"].geometry.sphere.radus: unknown field (did you mean \"radius\"?)"},
        {R"({"items": [{"name": "A", "type": "null", "position": {"value": [0, 0, 0], "kyes": []}}]})",
         "s.json: items[\"A\"].position.kyes: unknown field (did you mean \"keys\"?)"},
        // Nothing close: the known fields are listed.
        {R"({"items": [], "comment": "x"})",
         "s.json: comment: unknown scene field (expected \"fps\", \"frameRange\", \"time\", \"render\", "
         "\"items\", \"images\", \"backdrop\" or \"extras\")"},
        {R"({"items": [{"name": "A", "type": "null", "tag": 7}]})", "s.json: items[\"A\"].tag: unknown item field (expected"},
        {R"({"items": [{"name": "A", "type": "null", "geometry": {"box": {"size": [1, 1, 1]}}}]})",
         "s.json: items[\"A\"].geometry: only an object item has a geometry"},
        {R"({"items": [{"name": "A", "type": "object", "camera": {}}]})",
         "s.json: items[\"A\"].camera: only a camera item has camera fields"},
        {R"({"items": [], "extras": [1]})", "s.json: extras: expected an object, got array"},
        {R"({"items": [{"name": "A", "type": "null", "extras": 3}]})", "s.json: items[\"A\"].extras: expected an object, got integer"},
        // Each key once: which of two a reader keeps is not for a file to leave open (a second
        // "items" once dropped every item, a second "server" changed a light's kind).
        {R"({"items": [{"name": "A", "type": "null"}], "items": []})",
         "s.json: the key \"items\" appears twice (each key may appear once in an object)"},
        {R"({"items": [{"name": "A", "type": "light", "light": {"server": "Known", "server": "Other"}}]})",
         "s.json: items[0].light: the key \"server\" appears twice"},
        {R"({"items": [{"name": "A", "type": "null", "name": "B"}]})", "s.json: items[0]: the key \"name\" appears twice"},
        {R"({"items": [{"name": "A", "type": "light", "light": {"server": "Known", "settings": [{"id": "QLTY", "values": [99999999999999999999]}]}}]})",
         "s.json: items[0].light.settings[0].values[0]: the whole number 99999999999999999999 is beyond the 64-bit range"},
        {R"({"items": [{"name": "A", "type": "light", "viewColor": [1e39, 0, 0, 1]}]})",
         "s.json: items[\"A\"].viewColor[0]: expected a number within the float range"},
        // No NUL: a path would end at it for the system (and load another file), a message be cut.
        {R"({"items": [{"name": "A\u0000B", "type": "null"}]})", "s.json: items[0].name: a text holds a NUL character"},
        {R"({"items": [], "extras": {"a\u0000": 1}})", "s.json: extras: a key holds a NUL character"},
    };
    // A whole number of 5000 digits is told by its start.
    const std::string manyDigits = R"({"items": [], "fps": )" + std::string(5000, '9') + "}";
    // Nesting beyond the bound, in unknown fields or in a light's settings blocks, is refused
    // as the file is read (100,000 levels once overflowed the stack of a recursive reader).
    const std::string deepExtras = R"({"items": [], "extras": {"notes": )" + std::string(100, '[') +
                                   std::string(100, ']') + "}}";
    const std::string deepBlocks =
        R"({"items": [{"name": "A", "type": "light", "light": {"server": "Known", "settings": )" +
        std::string(100000, '[') + "0" + std::string(100000, ']') + "}}]}";
    // 101 levels: the scene, its extras and 99 arrays.
    const std::string justTooDeep = R"({"items": [], "extras": {"notes": )" + std::string(99, '[') +
                                    std::string(99, ']') + "}}";
    // A settings text longer than a path may be is refused, not cut (cut, it may name another file).
    const std::string longText =
        R"({"items": [{"name": "A", "type": "light", "light": {"server": "Known", "settings": [{"id": "IMGF", "values": [")" +
        std::string(5000, 'a') + R"("]}]}}]})";
    // Its length is counted in bytes, and told so: 1400 characters of three bytes each are too many.
    std::string wideCharacters;
    for (int i = 0; i < 1400; ++i) wideCharacters += "\u20ac";
    const std::string wideText =
        R"({"items": [{"name": "A", "type": "light", "light": {"server": "Known", "settings": [{"id": "IMGF", "values": [")" +
        wideCharacters + R"("]}]}}]})";
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({deepExtras.c_str(), "s.json: nested more than 100 levels deep"});
    all.push_back({justTooDeep.c_str(), "s.json: nested more than 100 levels deep"});
    all.push_back({longText.c_str(), "s.json: items[\"A\"].light.settings[0].values[0]: a text of 5000 bytes is longer "
                                     "than the 4095 bytes a settings text may have (in UTF-8)"});
    all.push_back({wideText.c_str(), "s.json: items[\"A\"].light.settings[0].values[0]: a text of 4200 bytes is longer "
                                     "than the 4095 bytes a settings text may have (in UTF-8)"});
    all.push_back({deepBlocks.c_str(), "s.json: nested more than 100 levels deep"});
    all.push_back({manyDigits.c_str(), "s.json: line 1, column 22: fps: the whole number 99999999999999999999... "
                                       "(5000 characters) is beyond the 64-bit range"});
    const sim::LightServers servers = {{"Known", "Known Light"}};
    for (const Case& c : all) {
        SCOPED_TRACE(std::string(c.content).substr(0, 120));
        fs::path file = write("s.json", c.content);
        try {
            sim::Scene scene;
            sim::loadSceneFile(file, scene, &servers);
            ADD_FAILURE() << "loaded";
        } catch (const sim::SimError& error) {
            std::string message = error.what();
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
        }
    }
    sim::Scene scene;
    EXPECT_THROW(sim::loadSceneFile(folder / "missing.json", scene), sim::SimError);
    // 100 levels load, and a text of 4095 characters.
    const std::string deepest =
        R"({"items": [], "extras": {"notes": )" + std::string(98, '[') + "0" + std::string(98, ']') + "}}";
    EXPECT_NO_THROW(sim::loadSceneFile(write("s.json", deepest), scene));
    const std::string longest =
        R"({"items": [{"name": "A", "type": "light", "light": {"server": "Known", "settings": [{"id": "IMGF", "values": [")" +
        std::string(4095, 'a') + R"("]}]}}]})";
    sim::Scene withText;
    EXPECT_NO_THROW(sim::loadSceneFile(write("s.json", longest), withText, &servers));
}

// Many keys in the extras keep their order through a load and a save (a file's 40,000 keys
// once took seconds to load: each was looked for among those before it).
TEST_F(SceneFileTest, ManyExtrasKeysKeepTheirOrder)
{
    constexpr int kKeys = 40000;
    std::string content = R"({"items": [], "extras": {)";
    for (int k = kKeys; k > 0; --k) content += (k == kKeys ? "" : ", ") + ("\"k" + std::to_string(k) + "\": " + std::to_string(k));
    content += "}}";
    sim::Scene scene;
    sim::loadSceneFile(write("keys.json", content), scene);
    const nlohmann::json saved = sim::sceneToJson(scene);
    const nlohmann::ordered_json& extras = scene.extras;
    ASSERT_EQ(extras.size(), size_t(kKeys));
    int expected = kKeys;
    for (const auto& [key, value] : extras.items()) {
        ASSERT_EQ(key, "k" + std::to_string(expected));
        ASSERT_EQ(value.get<int>(), expected);
        --expected;
    }
    EXPECT_EQ(saved["extras"].size(), size_t(kKeys));
}

// A chain of parents as long as a file makes it loads in linear time and is placed without a
// recursion as deep (30,000 nulls once overflowed the stack); each null moves its child 0.001
// along x, so the last one stands at 30.
TEST_F(SceneFileTest, ALongChainOfParentsLoadsAndIsPlaced)
{
    constexpr int kChain = 30000;
    std::string content = R"({"items": [{"name": "N0", "type": "null", "position": [0.001, 0, 0]})";
    for (int i = 1; i < kChain; ++i)
        content += R"(, {"name": "N)" + std::to_string(i) + R"(", "type": "null", "parent": "N)" +
                   std::to_string(i - 1) + R"(", "position": [0.001, 0, 0]})";
    content += "]}";
    sim::Scene scene;
    sim::loadSceneFile(write("chain.json", content), scene);
    const sim::Item* last = scene.items.find("N" + std::to_string(kChain - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_NEAR(sim::worldFrame(*last, 0.0).position[0], 0.001 * kChain, 1e-6);
    // A loop closed at the end of a long chain is still found, at the item that closes it.
    std::string looped = content;
    looped.replace(looped.find(R"("name": "N0", "type": "null")"), 28,
                   R"("name": "N0", "type": "null", "parent": "N)" + std::to_string(kChain - 1) + "\"");
    try {
        sim::Scene loop;
        sim::loadSceneFile(write("loop.json", looped), loop);
        ADD_FAILURE() << "loaded";
    } catch (const sim::SimError& error) {
        EXPECT_NE(std::string(error.what()).find("items[\"N29999\"].parent: parent \"N29998\" makes a loop"), std::string::npos)
            << error.what();
    }
}

TEST(ClosestNameTest, SuggestsOnlyOneCloseName)
{
    const std::vector<std::string> known = {"position", "rotation", "scale", "light", "camera", "name", "type"};
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"postion", "position"}, {"Position", "position"}, {"rotatoin", "rotation"}, {"camer", "camera"},
        {"lihgt", "light"},      {"scael", "scale"},       {"scalee", "scale"},
        {"zoom", ""},            // nothing close
        {"nam", "name"},         {"tpye", "type"},         {"ligth", "light"},
        {"ab", ""},              // two letters: any two edits would do
        {"nope", ""},            // "name" and "type" are both far; "nope" is not within two of one alone
    };
    for (const auto& c : cases) EXPECT_EQ(sim::closestName(c.name, known), c.expected) << c.name;
}

TEST_F(SceneFileTest, ReadableJsonParsesBackToTheSameValue)
{
    nlohmann::json value = nlohmann::json::parse(
        R"({"a": [1, 2.5, "x,y", "q\"\\,", []], "b": {"c": [[1, [2]], {}], "d": null}, "e": {}})");
    std::string text = sim::readableJson(value);
    EXPECT_EQ(nlohmann::json::parse(text), value) << text;
    EXPECT_NE(text.find(R"("a": [1, 2.5, "x,y", "q\"\\,", []])"), std::string::npos) << text;
}

TEST_F(SceneFileTest, FailedWriteLeavesWhatWasThereAndTellsWhy)
{
    sim::Scene scene;
    // The target is a folder: the finished file cannot be moved onto it.
    fs::path target = folder / "s.json";
    fs::create_directories(target);
    write("s.json/old.txt", "old");
    try {
        sim::saveSceneFile(target, scene);
        ADD_FAILURE() << "saved";
    } catch (const sim::SimError& error) {
        std::string message = error.what();
        EXPECT_NE(message.find("s.json: cannot write ("), std::string::npos) << message;
        EXPECT_EQ(message.find(std::error_code().message()), std::string::npos) << "no reason: " << message;
    }
    std::ifstream in(target / "old.txt");
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "old");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left";

    fs::path noFolder = folder / "no_such_folder" / "s.json";
    EXPECT_THROW(sim::saveSceneFile(noFolder, scene), sim::SimError);
    EXPECT_FALSE(fs::exists(folder / "no_such_folder"));
}

} // namespace
