// set on an item itself through the command line: placed, turned, scaled, parented, aimed at
// another item and keyed at --time; and the messages set gives for what it will not do, with the
// name likely meant or what is saved instead.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "scene/scene_file.h"
#include "support/program_run.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ProgramRun;

// A rig turned and scaled, the softbox under it, a ball, a camera and a plain bulb.
const char* const kScene = R"({"items": [
    {"name": "Rig", "type": "null", "position": [1, 2, 0], "rotation": [30, 0, 10], "scale": [2, 1, 1]},
    {"name": "Softbox", "type": "light", "parent": "Rig", "position": [0.5, 0.5, 0],
     "light": {"server": "OrvNodalAreaLight"}},
    {"name": "Ball", "type": "object", "position": [-1, 0.5, 2], "geometry": {"sphere": {"radius": 0.5}}},
    {"name": "Camera", "type": "camera", "position": [0, 1, -4]},
    {"name": "Bulb", "type": "light", "position": [0, 3, 0]}]})";

class SetItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testFolder("orvs_set_item_test");
        // Clears what an interrupted run may have left, since TearDown does not run after a crash.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The temporary stream closes at the end of the statement, so the scene is fully on disk
        // before a program reads it.
        std::ofstream(folder / "scene.json") << kScene;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs the program on the scene with the case's words in the middle: {"--item", "Ball",
    // "Parent=Rig"} becomes set scene.json --item Ball Parent=Rig -o out.json. The vector is taken
    // by value because it is extended here.
    ProgramRun set(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"set", "scene.json"});
        arguments.insert(arguments.end(), {"-o", "out.json"});
        // Without this, the output of an earlier case could pass for this one's. The check that a
        // refused command writes nothing relies on it.
        fs::remove(folder / "out.json");
        return testing_support::runProgram(testing_support::layoutSimProgram(), arguments, folder, folder);
    }

    // Gives a copy of the saved item with that name, or JSON null if there is none, which callers
    // must test for. If out.json was not written the parse throws, so check the exit code first.
    json item(const std::string& name) const
    {
        std::ifstream in(folder / "out.json");
        const json saved = json::parse(in);
        for (const json& entry : saved["items"])
            if (entry["name"] == name) return entry;
        return nullptr;
    }

    fs::path folder;
};

TEST_F(SetItemTest, SetPlacesTurnsScalesParentsAndKeysAnyItem)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* item;
        const char* field;
        // Null means the field must be absent from the saved item, not that it is saved as null.
        json expected;
    };
    // A braced list becomes a JSON object when each element is a pair starting with a string, and
    // an array otherwise. In the keyed Position row the Ball's old place stays as "value" and the
    // new one becomes the key [2, [0, 1, 2]]. The Bulb has no intensity in the scene, so its row
    // expects keys and no "value".
    const Case cases[] = {
        {{"--item", "Ball", "Position=0,1,2"}, "Ball", "position", {0.0, 1.0, 2.0}},
        {{"--item", "Camera", "Rotation=10,20,-5"}, "Camera", "rotation", {10.0, 20.0, -5.0}},
        {{"--item", "Ball", "Scale=2,2,0.5"}, "Ball", "scale", {2.0, 2.0, 0.5}},
        {{"--item", "Ball", "Parent=Rig"}, "Ball", "parent", "Rig"},
        {{"--item", "Softbox", "Parent=(none)"}, "Softbox", "parent", nullptr},
        {{"--item", "Ball", "Position=0,1,2", "--time", "2"}, "Ball", "position",
         {{"value", {-1.0, 0.5, 2.0}}, {"keys", {{2.0, {0.0, 1.0, 2.0}}}}}},
        {{"--light", "Bulb", "Intensity=3", "--time", "1"}, "Bulb", "light", {{"intensity", {{"keys", {{1.0, 3.0}}}}}}},
        // The light item's own properties by --item too, beside its placement.
        {{"--item", "Softbox", "Range=4", "Position=0,0,1"}, "Softbox", "position", {0.0, 0.0, 1.0}},
    };
    for (const Case& c : cases) {
        std::string arguments;
        for (const std::string& word : c.arguments) arguments += word + " ";
        SCOPED_TRACE(arguments);
        ProgramRun result = set(c.arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Exit code 0 is not enough, because a setting that is changed or doubted also exits with
        // 0 and only warns.
        EXPECT_EQ(result.err, "");
        const json saved = item(c.item);
        // Has to stop the test here: contains() is false on a null value too, so the Parent=(none)
        // row would pass for an item that was lost.
        ASSERT_TRUE(saved.is_object()) << c.item;
        if (c.expected.is_null()) EXPECT_FALSE(saved.contains(c.field)) << saved.dump();
        else EXPECT_EQ(saved[c.field], c.expected) << saved.dump();
    }
}

// Target turns the forward axis toward the other item's position, through a parent that is
// turned and scaled, at the scene's time or as a key at --time, and keeps the bank.
TEST_F(SetItemTest, TargetPointsTheForwardAxisAtTheOtherItem)
{
    for (const char* time : {"", "1.5"}) {
        SCOPED_TRACE(time);
        // Rotation supplies a bank of 25 in the same command, so there is something other than
        // zero for Target to keep.
        std::vector<std::string> arguments = {"--item", "Softbox", "Rotation=0,0,25", "Target=Ball"};
        if (*time != '\0') arguments.insert(arguments.end(), {"--time", time});
        ProgramRun result = set(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        sim::Scene scene;
        sim::loadSceneFile(folder / "out.json", scene);
        const double at = *time != '\0' ? std::stod(time) : 0.0;
        // The frames are worked out from the saved file at the time that was set, so Rig's turn
        // and scale count in the light's position and direction.
        const sim::WorldFrame light = sim::worldFrame(*scene.items.find("Softbox"), at);
        const sim::Vec3 ball = sim::worldFrame(*scene.items.find("Ball"), at).position;
        sim::Vec3 toward{}, forward = light.forward;
        double towardLength = 0.0, forwardLength = 0.0;
        // Sums squared lengths only; the root is taken once below. The forward axis is not assumed
        // to have unit length.
        for (size_t i = 0; i < 3; ++i) {
            toward[i] = ball[i] - light.position[i];
            towardLength += toward[i] * toward[i];
            forwardLength += forward[i] * forward[i];
        }
        double cosine = 0.0;
        for (size_t i = 0; i < 3; ++i) cosine += toward[i] * forward[i] / std::sqrt(towardLength * forwardLength);
        // A cosine of 1 means the same direction, while aiming exactly away would give -1. The
        // tolerance allows an angle of about 1.4e-6 radians, as 1 - cos a is about a * a / 2.
        EXPECT_NEAR(cosine, 1.0, 1e-12);
        EXPECT_DOUBLE_EQ(scene.items.find("Softbox")->rotation.at(at)[2], 25.0) << "the bank is kept";
        // Rotation and Target in one command share a single key at 1.5. Without --time the plain
        // value changes and no key appears.
        EXPECT_EQ(scene.items.find("Softbox")->rotation.keys.size(), *time != '\0' ? 1u : 0u);
    }
}

TEST_F(SetItemTest, WhatSetWillNotDoIsToldWithTheLikelyNameOrWhatIsSaved)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message; // the whole of standard error
    };
    // Rows with exit code 1 are refusals, and the last two are warnings after which the file is
    // still saved. Names match by case, so "softbox" is not found. Rig cannot go under Softbox
    // because Softbox is already its child. In the colour row the suggestion is each part over
    // 255: 200 / 255 = 0.7843 and 180 / 255 = 0.7059.
    const Case cases[] = {
        {{"--light", "softbox", "Intensity=2"}, 1,
         "layout-sim: scene.json: no light named \"softbox\" (did you mean \"Softbox\"?)\n"},
        {{"--item", "Bal", "Position=0,0,0"}, 1, "layout-sim: scene.json: no item named \"Bal\" (did you mean \"Ball\"?)\n"},
        {{"--item", "Ball", "Target=Camra"}, 1,
         "layout-sim: setting \"Target=Camra\": no item named \"Camra\" (did you mean \"Camera\"?)\n"},
        {{"--item", "Rig", "Parent=Softbox"}, 1,
         "layout-sim: setting \"Parent=Softbox\": \"Softbox\" is \"Rig\" or below it: a loop\n"},
        {{"--item", "Ball", "Target=Ball"}, 1,
         "layout-sim: setting \"Target=Ball\": \"Ball\" is where \"Ball\" is: there is no way to turn\n"},
        {{"--item", "Ball", "Intensity=2"}, 1, "layout-sim: setting \"Intensity=2\": \"Ball\" is not a light\n"},
        {{"--item", "Ball", "Light Quality=2"}, 1,
         "layout-sim: setting \"Light Quality=2\": \"Ball\" is no light, so it has no panel; an item takes Position, "
         "Rotation, Scale, Parent and Target\n"},
        {{"--light", "Softbox", "Light Quality=3", "--time", "1"}, 1,
         "layout-sim: setting \"Light Quality=3\": \"Light Quality\" has no keys (only an angle does); leave out --time\n"},
        {{"--light", "Bulb", "Falloff=linear", "--time", "1"}, 1,
         "layout-sim: setting \"Falloff=linear\": a falloff has no keys; leave out --time\n"},
        {{"--item", "Ball"}, 1, ""},
        {{"--light", "Softbox", "Light Quality=0"}, 0,
         "layout-sim: warning: setting \"Light Quality=0\": \"Light Quality\" keeps 1 (its least value is 1), not 0 "
         "(that is what is saved)\n"},
        {{"--light", "Softbox", "Color=255,200,180"}, 0,
         "layout-sim: warning: setting \"Color=255,200,180\": the colour [255, 200, 180] looks written on the 0-255 "
         "scale; colours here run from 0 to 1 (divide by 255: [1, 0.7843, 0.7059])\n"},
    };
    for (const Case& c : cases) {
        std::string arguments;
        for (const std::string& word : c.arguments) arguments += word + " ";
        SCOPED_TRACE(arguments);
        ProgramRun result = set(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        // An empty message leaves the text unchecked; the row that names an item but no setting
        // asks only for the exit code and no file.
        if (!c.message.empty()) {
            EXPECT_EQ(result.err, c.message);
        }
        // Holds in both directions: a refusal leaves no out.json, and a warning still saves one.
        EXPECT_EQ(fs::exists(folder / "out.json"), c.exitCode == 0);
    }
}

} // namespace
