// A plug-in light's settings by their panel names ("controls") through the command line: the same
// render as the blocks they stand for, one copy of each setting through resave and set, and the
// messages for what a scene gets wrong in them; and set and resave keeping a file as it was
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ProgramRun;

// Runs the real program in a folder made afresh for each test. Scenes, pictures and saved files
// are named without a path and live there, so the helpers can hand one command's output to the
// next by its bare name.
class LightControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testFolder("orvs_light_controls_test");
        // Clears what a run that was stopped before TearDown may have left; a folder that does not
        // exist is no error.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The scenes name the image as plain "sky.hdr", so it has to lie in the same folder as
        // they do.
        fs::copy_file(fs::path(ORVS_SOURCE_DIR) / "examples" / "sky.hdr", folder / "sky.hdr");
    }
    void TearDown() override { fs::remove_all(folder); }

    ProgramRun run(const std::vector<std::string>& arguments)
    {
        return testing_support::runProgram(testing_support::layoutSimProgram(), arguments, folder, folder);
    }

    // A floor lit from above by the light "Lamp" with `light` as its light fields, saved as `name`.
    std::string scene(const std::string& name, const json& light)
    {
        // Pitch 90 points the lamp straight down at the floor from a height of 2. It must stay the
        // first item, because light() reads items[0].
        json lamp = {{"name", "Lamp"}, {"type", "light"}, {"position", {0, 2, 0}}, {"rotation", {0, 90, 0}},
                     {"light", light}};
        // The nested braces decide the JSON type: nlohmann makes an object of a list whose entries
        // are all pairs starting with a string, and an array of other lists. Dropping one pair of
        // braces around the single image could therefore change its shape without a compile error.
        json file = {{"render", {{"width", 12}, {"height", 9}, {"threads", 2}}},
                     {"items",
                      {lamp,
                       {{"name", "Floor"}, {"type", "object"}, {"geometry", {{"plane", {{"size", {4, 4}}}}}}},
                       {{"name", "Camera"}, {"type", "camera"}, {"position", {0, 1.5, -4}}, {"rotation", {0, 15, 0}}}}},
                     {"images", {{{"name", "sky.hdr"}, {"file", "sky.hdr"}}}}};
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the program reads the file.
        std::ofstream(folder / name) << file.dump();
        return name;
    }

    std::string render(const std::string& sceneFile)
    {
        // The picture's name comes from the scene's, so the renders of one case do not overwrite
        // each other. Time 0.5 falls between the keys at 0 and 1 of the keyed angle.
        const std::string image = sceneFile + ".pfm";
        ProgramRun result = run({"render", sceneFile, "-o", image, "--time", "0.5"});
        // ASSERT cannot be used in a function that returns a value, so a failed render goes on and
        // usually returns an empty string; callers have to check for that. Standard error must be
        // empty, so a warning fails the test too.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return read(image);
    }

    std::string read(const std::string& name) const
    {
        // Binary mode keeps the picture's bytes as they are, so that two pictures can be compared
        // exactly. A file that cannot be opened reads as empty.
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    json light(const std::string& sceneFile) const { return json::parse(read(sceneFile))["items"][0]["light"]; }

    fs::path folder;
};

// A leaf block holds a list of values, even for a single one, while a branch holds further blocks.
// The two build the nested form that a scene keeps under "settings".
json block(const char* id, json values) { return {{"id", id}, {"values", values}}; }
json branch(const char* id, json blocks) { return {{"id", id}, {"blocks", blocks}}; }

// Each light's controls and the blocks they stand for: a plain and a keyed angle (30 and 90
// degrees are 0.5235987755982988 and 1.5707963267948966 radians), an image by name, popups,
// switches and numbers.
TEST_F(LightControlsTest, ControlsRenderAsTheirBlocksAndStayOneCopyThroughResaveAndSet)
{
    struct Case {
        const char* server;
        json controls;
        json blocks;
    };
    // The first two rows name the same light in two ways, by its server name and by the name in
    // its tags, and both must work. json sorts its keys, so "Front/Image Seam Angle" is written
    // before the "Front/Mode" that enables it: the program cannot rely on the order in the file.
    const Case cases[] = {
        {"OrvExitPortalLight",
         {{"Light Quality", 3}, {"Sampling", "Sky-Guided"}, {"Automatic Intensity", "on"}, {"Front/Mode", "Spherical Map"},
          {"Front/Image", "sky.hdr"}, {"Front/Image Seam Angle", 30}},
         {block("QLTY", {3}), block("AUTO", {1}), block("MODF", {1}), branch("IMGF", {block("IREF", {"sky.hdr"})}),
          branch("ANGF", {block("VALU", {0.5235987755982988})}), block("SMPL", {2})}},
        {"Exit Portal",
         {{"Front/Mode", "Spherical Map"}, {"Front/Image", "sky.hdr"},
          {"Front/Image Seam Angle", {{"keys", {{0, 0}, {1, 90}}}}}, {"Back/Enable", "on"}},
         {block("MODF", {1}), branch("IMGF", {block("IREF", {"sky.hdr"})}),
          branch("ANGF", {block("VALU", {0.0}), block("VKEY", {0.0, 0.0}), block("VKEY", {1.0, 1.5707963267948966})}),
          block("BACK", {1})}},
        {"OrvNodalAreaLight", {{"Light Quality", 5}, {"Sampling", "Solid Angle"}, {"Double Sided", "on"}},
         {block("QLTY", {5}), block("BACK", {1}), block("SMPL", {1})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controls.dump());
        const std::string byControls = render(scene("controls.json", {{"server", c.server}, {"controls", c.controls}}));
        const std::string byBlocks = render(scene("blocks.json", {{"server", c.server}, {"settings", c.blocks}}));
        // Two failed renders would both be empty and so equal; this check keeps them from passing
        // as the same picture.
        ASSERT_FALSE(byControls.empty());
        EXPECT_EQ(byControls, byBlocks) << "the same settings, the same picture";
        // The same light without settings must look different, or the equality above would also
        // hold if both forms were ignored.
        EXPECT_NE(byControls, render(scene("plain.json", {{"server", c.server}}))) << "the controls change the light";

        ASSERT_EQ(run({"resave", "controls.json", "-o", "resaved.json"}).exitCode, 0);
        EXPECT_EQ(light("resaved.json")["controls"], c.controls);
        EXPECT_FALSE(light("resaved.json").contains("settings")) << "one copy of each setting";
        EXPECT_EQ(render("resaved.json"), byControls);

        // Starts from the resaved file, which holds controls, so the change must land among the
        // controls. The second row has no "Light Quality" yet, so there set has to add it.
        ProgramRun set = run({"set", "resaved.json", "--light", "Lamp", "Light Quality=7", "-o", "set.json"});
        ASSERT_EQ(set.exitCode, 0) << set.err;
        EXPECT_EQ(light("set.json")["controls"]["Light Quality"], 7);
        EXPECT_FALSE(light("set.json").contains("settings"));
        // Writes over the set.json checked just above, so those checks must stay before this line.
        ASSERT_EQ(run({"set", "blocks.json", "--light", "Lamp", "Light Quality=7", "-o", "set.json"}).exitCode, 0);
        EXPECT_FALSE(light("set.json").contains("controls")) << "a scene of blocks stays one";
        // Where the blocks already begin with QLTY its value is replaced. The second row has no
        // such block, and the new one must come first, ahead of MODF.
        EXPECT_EQ(light("set.json")["settings"][0], block("QLTY", {7}));
    }
}

TEST_F(LightControlsTest, ControlMistakesAreToldWithTheControlAndWhereSettingsLive)
{
    // The message needs only to occur somewhere in standard error, so one mistake can take several
    // rows, each looking for another part of what is said.
    struct Case {
        json light;
        int exitCode;
        std::string message; // a part of standard error
    };
    // Only a value out of range is forgiven: quality 0 becomes 1 with a warning and the render
    // still succeeds with exit code 0. The other mistakes stop it with exit code 1.
    const Case cases[] = {
        {{{"server", "OrvNodalAreaLight"}, {"quality", 8}}, 1,
         "items[\"Lamp\"].light.quality: unknown light field (expected \"color\""},
        {{{"server", "OrvNodalAreaLight"}, {"quality", 8}}, 1,
         "a plug-in light's own settings go in \"controls\", by the names its panel shows (`layout-sim panel SCENE "
         "--light NAME`): \"controls\": {\"Light Quality\": 8}"},
        {{{"server", "OrvNodalAreaLight"}, {"controls", {{"Light Qualty", 8}}}}, 1,
         "items[\"Lamp\"].light.controls: the panel has no control \"Light Qualty\" (did you mean \"Light Quality\"?)"},
        {{{"server", "OrvNodalAreaLight"}, {"controls", {{"Sampling", "Sky-Guided"}}}}, 1,
         "has no entry \"Sky-Guided\" (entries: \"Area\", \"Solid Angle\", \"Emission-Guided\")"},
        {{{"server", "OrvNodalAreaLight"}, {"controls", {{"Light Quality", {{"keys", {{0, 2}}}}}}}}, 1,
         "controls[\"Light Quality\"]: setting \"Light Quality=(keys)\": only an angle takes keys"},
        {{{"server", "OrvExitPortalLight"}, {"controls", {{"Front/Image Seam Angle", 30}}}}, 1,
         "\"Image Seam Angle\" is disabled: \"Front/Mode\" must be \"Spherical Map\" first"},
        {{{"server", "OrvNodalAreaLight"}, {"controls", {{"Light Quality", 0}}}}, 0,
         "layout-sim: warning: controls.json: items[\"Lamp\"].light.controls[\"Light Quality\"]: \"Light Quality\" "
         "keeps 1 (its least value is 1), not 0\n"},
        {{{"controls", {{"Light Quality", 4}}}}, 1, "light.controls: controls are a plug-in light's: they need a \"server\""},
        {{{"server", "OrvNodalAreaLight"}, {"controls", {4}}}, 1, "expected an object of panel controls by their names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light.dump());
        ProgramRun result = run({"render", scene("controls.json", c.light), "-o", "out.pfm"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

// set and resave write the file as it was written, with only what changed: nothing is added that
// holds its default, and the fields keep their order.
TEST_F(LightControlsTest, SetAndResaveKeepTheFileAsWritten)
{
    const fs::path example = fs::path(ORVS_SOURCE_DIR) / "examples" / "room-portal-softbox.json";
    fs::copy_file(example, folder / "room.json");
    const json written = json::parse(read("room.json"));
    ASSERT_EQ(run({"resave", "room.json", "-o", "resaved.json"}).exitCode, 0);
    // This equality ignores spacing and the order of keys, since plain json keeps keys sorted;
    // order is checked separately at the end.
    EXPECT_EQ(json::parse(read("resaved.json")), written);

    // Sets two kinds of value in one call: the quality belongs to the plug-in and ends up in its
    // first settings block, while the intensity is a field of the light itself.
    ProgramRun set = run({"set", "room.json", "--light", "Softbox", "Light Quality=6", "Intensity=0.06", "-o", "set.json"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    json expected = written;
    // Index 2 is the Softbox in the example scene, so reordering the example's items breaks this
    // test. The braces make a list of one value, not a bare 6.
    expected["items"][2]["light"]["settings"][0]["values"] = {6};
    expected["items"][2]["light"]["intensity"] = 0.06;
    EXPECT_EQ(json::parse(read("set.json")), expected);
    // ordered_json keeps the keys as they stand in the file. Plain json would give them sorted,
    // starting with light, whatever the program wrote.
    const nlohmann::ordered_json saved = nlohmann::ordered_json::parse(read("set.json"));
    std::string keys;
    for (auto field = saved["items"][2].begin(); field != saved["items"][2].end(); ++field) keys += field.key() + " ";
    EXPECT_EQ(keys, "name type position rotation scale light ");
}

} // namespace
