// The scene file through the command line: hand-edited light settings read strictly, one source
// for a node network, the warnings before a render, the suggestions for a mistyped name, and the
// image backdrop the camera sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ProgramRun;

class SceneCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testFolder("orvs_scene_cli_test");
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Writes `scene` as scene.json and runs layout-sim with `arguments`, in which SCENE stands
    // for the scene's path and OUT for the folder's "out" (OUT.json, OUT.ppm).
    ProgramRun run(const std::string& scene, std::string arguments)
    {
        std::ofstream(folder / "scene.json") << scene;
        replace(arguments, "SCENE", quoted(folder / "scene.json"));
        replace(arguments, "OUT", quoted(folder / "out"));
        return testing_support::runProgram(testing_support::layoutSimProgram(),
                                           testing_support::commandWords(arguments), folder);
    }

    nlohmann::json saved() const
    {
        std::ifstream in(folder / "out.json");
        return nlohmann::json::parse(in);
    }

    static std::string quoted(const fs::path& file) { return "'" + file.string() + "'"; }
    static void replace(std::string& text, const std::string& word, const std::string& by)
    {
        const size_t at = text.find(word);
        if (at != std::string::npos) text.replace(at, word.size(), by);
    }

    fs::path folder;
};

// A scene of one Nodal Area Light, "Panel", with `settings` as its settings blocks.
std::string nodalScene(const std::string& settings)
{
    return R"({"items": [{"name": "Panel", "type": "light", "position": [0, 2, 0], "rotation": [0, 90, 0],
                "light": {"server": "OrvNodalAreaLight", "settings": )" + settings + "}}]}";
}

long lines(const std::string& text)
{
    return long(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(SceneCliTest, SettingsBlocksAreReadStrictly)
{
    struct Case {
        std::string settings;
        int exitCode;
        std::string message; // on standard error; empty: nothing there
    };
    const Case cases[] = {
        // What Python's json writes for a whole number is that number.
        {R"([{"id": "QLTY", "values": [16.0]}])", 0, ""},
        {R"([{"id": "QLTY", "values": ["8"]}])", 1,
         "light \"Panel\": settings block \"QLTY\": value 1 is the text \"8\"; the light reads an integer from "
         "-32768 to 32767 there\n"},
        {R"([{"id": "QLTY", "values": [16.5]}])", 1,
         "settings block \"QLTY\": value 1 is the number 16.5; the light reads an integer"},
        {R"([{"id": "qlty", "values": [16]}])", 1,
         "light \"Panel\": settings block \"qlty\" is not one the light reads (did you mean \"QLTY\"?)\n"},
        {R"([{"id": "QLTX", "values": [16]}])", 1, "settings block \"QLTX\" is not one the light reads (did you mean \"QLTY\"?)"},
        // Two neighbouring letters swapped are one edit, as in every other name the user gives.
        {R"([{"id": "QTLY", "values": [16]}])", 1, "settings block \"QTLY\" is not one the light reads (did you mean \"QLTY\"?)"},
        // A block the light does not read is kept, and named.
        {R"([{"id": "QLTY", "values": [16]}, {"id": "ABCD", "values": [1]}])", 0,
         "light \"Panel\": settings block \"ABCD\" is not one the light reads; kept in the file as it is\n"},
        // What the light keeps otherwise than written is told on resave.
        {R"([{"id": "QLTY", "values": [0]}])", 0,
         "light \"Panel\": settings block \"QLTY\" [0] is saved as [1] (what the light keeps)\n"},
        {R"([{"id": "QLTY", "values": [4]}, {"id": "SMPL", "values": [0]}])", 0,
         "settings block \"SMPL\" [0] is not saved again (the light wrote no such block)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ProgramRun result = run(nodalScene(c.settings), "resave SCENE -o OUT.json");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.message.empty()) EXPECT_EQ(result.err, "");
        else EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_LE(lines(result.err), 1) << result.err;
    }

    ProgramRun whole = run(nodalScene(R"([{"id": "QLTY", "values": [16.0]}, {"id": "ABCD", "values": [1, "x"]}])"),
                           "resave SCENE -o OUT.json");
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const nlohmann::json settings = saved()["items"][0]["light"]["settings"];
    EXPECT_EQ(settings[0], nlohmann::json::parse(R"({"id": "QLTY", "values": [16]})"));
    EXPECT_EQ(settings.back(), nlohmann::json::parse(R"({"id": "ABCD", "values": [1, "x"]})"));

    // --quiet silences warnings, never errors.
    EXPECT_EQ(run(nodalScene(R"([{"id": "ABCD", "values": [1]}])"), "--quiet resave SCENE -o OUT.json").err, "");
    EXPECT_EQ(run(nodalScene(R"([{"id": "QLTY", "values": ["8"]}])"), "resave SCENE -o OUT.json --quiet").exitCode, 1);
}

// A block written in the other shape than the light reads (values where it reads blocks, or the
// other way) is told as a value of the wrong type is, naming the block and the shape; it was
// once dropped in silence, the light keeping its default. Two blocks the light keeps as written
// are no change on resave.
TEST_F(SceneCliTest, SettingsBlocksOfTheWrongShapeAreToldWithTheShapeTheLightReads)
{
    struct Case {
        const char* server;
        std::string settings;
        int exitCode;
        std::string message; // on standard error
    };
    const char* const nodal = "OrvNodalAreaLight";
    const char* const portal = "OrvExitPortalLight";
    const Case cases[] = {
        {nodal, R"([{"id": "QLTY", "blocks": [{"id": "QLTY", "values": [8]}]}])", 1,
         "light \"Panel\": settings block \"QLTY\" holds blocks; the light reads values there\n"},
        {portal, R"([{"id": "SMPL", "blocks": []}])", 1,
         "light \"Panel\": settings block \"SMPL\" holds blocks; the light reads values there\n"},
        {portal, R"([{"id": "ANGF", "values": [45.0]}])", 1,
         "light \"Panel\": settings block \"ANGF\" holds values; the light reads blocks there\n"},
        {portal, R"([{"id": "ANGB", "values": ["x"]}])", 1,
         "light \"Panel\": settings block \"ANGB\" holds values; the light reads blocks there\n"},
        {portal, R"([{"id": "ANGF", "blocks": [{"id": "VALU", "blocks": []}]}])", 1,
         "light \"Panel\": settings block \"ANGF/VALU\" holds blocks; the light reads values there\n"},
        {portal, R"([{"id": "IMGF", "blocks": [{"id": "IREF", "blocks": []}]}])", 1,
         "light \"Panel\": settings block \"IMGF/IREF\" holds blocks; the light reads values there\n"},
        {portal, R"([{"id": "ANGF", "blocks": [{"id": "VALU", "values": ["x"]}]}])", 1,
         "light \"Panel\": settings block \"ANGF/VALU\": value 1 is the text \"x\"; the light reads a number there\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const std::string scene = R"({"items": [{"name": "Panel", "type": "light", "light": {"server": ")" +
                                  std::string(c.server) + R"(", "settings": )" + c.settings + "}}]}";
        ProgramRun result = run(scene, "resave SCENE -o OUT.json");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(lines(result.err), 1) << result.err;
    }

    // Two unknown blocks of one id are both kept as they are: each is told as kept, neither as changed.
    ProgramRun twice = run(nodalScene(R"([{"id": "ABCD", "values": [1]}, {"id": "ABCD", "values": [2]}])"),
                           "resave SCENE -o OUT.json");
    ASSERT_EQ(twice.exitCode, 0) << twice.err;
    EXPECT_EQ(lines(twice.err), 2) << twice.err;
    EXPECT_NE(twice.err.find("settings block \"ABCD\" is not one the light reads; kept in the file as it is"),
              std::string::npos)
        << twice.err;
    EXPECT_EQ(twice.err.find("is saved as"), std::string::npos) << twice.err;
    const nlohmann::json settings = saved()["items"][0]["light"]["settings"];
    EXPECT_EQ(settings[settings.size() - 2], nlohmann::json::parse(R"({"id": "ABCD", "values": [1]})"));
    EXPECT_EQ(settings.back(), nlohmann::json::parse(R"({"id": "ABCD", "values": [2]})"));
    // A known block written twice: the light reads one, and the other is told as not saved again.
    ProgramRun known = run(nodalScene(R"([{"id": "QLTY", "values": [4]}, {"id": "QLTY", "values": [6]}])"),
                           "resave SCENE -o OUT.json");
    EXPECT_NE(known.err.find("settings block \"QLTY\" [6] is not saved again (the light wrote one such block)"),
              std::string::npos)
        << known.err;
}

} // namespace

namespace {

// A room: a window portal, a nodal softbox with an info node, a floor.
std::string room(const std::string& portalServer = "OrvExitPortalLight", const std::string& infoOutput = "U",
                 const std::string& rampKey = R"({"position": 0, "color": [1, 1, 1]})")
{
    return R"({"items": [
        {"name": "Window", "type": "light", "position": [0, 2, 3], "rotation": [180, 0, 0],
         "light": {"server": ")" + portalServer + R"("}},
        {"name": "Softbox", "type": "light", "position": [0, 3, 0], "rotation": [0, 90, 0],
         "light": {"server": "OrvNodalAreaLight", "network": {
             "nodes": [{"name": "Info", "type": "OrvsAreaLightNode"},
                       {"name": "Ramp", "type": "ColorRamp", "keys": [)" + rampKey + R"(]}],
             "connections": [{"from": "Info.)" + infoOutput + R"(", "to": "Ramp.Input"},
                             {"from": "Ramp.Color", "to": "Root.Color"}]}}},
        {"name": "Floor", "type": "object", "geometry": {"plane": {"size": [4, 4]}}}]})";
}

} // namespace

TEST_F(SceneCliTest, MistypedNamesGetTheNameTheyWereLikelyMeantToBe)
{
    struct Case {
        std::string scene;
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        // Light and item names: the same but for case first.
        {room(), "illum SCENE --light softbox --spot 0,0,0", "no light named \"softbox\" (did you mean \"Softbox\"?)\n"},
        {room(), "illum SCENE --light Nope --spot 0,0,0", "no light named \"Nope\" (lights: \"Window\" or \"Softbox\")\n"},
        {R"({"items": [{"name": "Rig", "type": "null"}, {"name": "Key", "type": "light", "parent": "rig"}]})",
         "resave SCENE -o OUT.json", "items[\"Key\"].parent: unknown parent \"rig\" (did you mean \"Rig\"?)\n"},
        // Server names: the name a user sees is suggested, and the servers are listed.
        {room("Exit Portl"), "resave SCENE -o OUT.json",
         "items[\"Window\"].light.server: no light server \"Exit Portl\" in the module (did you mean \"Exit Portal\"?); "
         "the light servers: \"OrvExitPortalLight\" (\"Exit Portal\"), \"OrvNodalAreaLight\" (\"Nodal Area Light\")\n"},
        // Node outputs and fields of a network.
        {room("OrvExitPortalLight", "u"), "resave SCENE -o OUT.json",
         "items[\"Softbox\"].light.network.connections[0].from: node \"Info\" has no output \"u\" (did you mean \"U\"?)\n"},
        {room("OrvExitPortalLight", "U", R"({"position": 0, "colour": [1, 1, 1]})"), "resave SCENE -o OUT.json",
         "network.nodes[1].keys[0].colour: unknown field (did you mean \"color\"?)\n"},
        // Panel controls, and what enables a disabled one.
        {room(), "set SCENE --light Window Back/Mdoe=Backdrop -o OUT.json",
         "the panel has no control \"Back/Mdoe\" (did you mean \"Back/Mode\"?)\n"},
        {room(), "set SCENE --light Window 'Back/Mode=Spherical Map' -o OUT.json",
         "\"Mode\" is disabled: \"Back/Enable\" must be on first\n"},
        // Places are given by the item's name.
        {R"({"items": [{"name": "Floor", "type": "light", "light": {"range": "far"}}]})", "resave SCENE -o OUT.json",
         "items[\"Floor\"].light.range: expected a number, got string\n"},
        {R"({"items": [], "backdrop": {"soild": [0, 0, 0]}})", "resave SCENE -o OUT.json",
         "backdrop.soild: unknown backdrop field (did you mean \"solid\"?)\n"},
        {R"({"items": [], "images": [{"name": "grey", "width": 1, "height": 1, "fll": [0.5, 0.5, 0.5]}]})",
         "resave SCENE -o OUT.json", "images[0].fll: unknown image field (did you mean \"fill\"?)\n"},
        {nodalScene(R"([{"id": "QLTY", "valeus": [4]}])"), "resave SCENE -o OUT.json",
         "settings[0].valeus: unknown block field (did you mean \"values\"?)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments + "\n" + c.scene);
        ProgramRun result = run(c.scene, c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(lines(result.err), 1) << result.err;
    }

    // The name a user sees is accepted, and saved as the server's name.
    ProgramRun seen = run(room("Exit Portal"), "resave SCENE -o OUT.json");
    ASSERT_EQ(seen.exitCode, 0) << seen.err;
    EXPECT_EQ(saved()["items"][0]["light"]["server"], "OrvExitPortalLight");
}

TEST_F(SceneCliTest, DarkLightsAreToldBeforeRenderingAndTheRunGoesOn)
{
    const std::string floor = R"({"name": "Floor", "type": "object", "geometry": {"plane": {"size": [4, 4]}}},
        {"name": "Camera", "type": "camera", "position": [0, 1.5, -4], "rotation": [0, 15, 0]})";
    // A light above the floor, facing down, with `light` as its own fields and `item` added.
    const auto lamp = [&](const std::string& light, const std::string& item = "") {
        return R"({"items": [{"name": "Lamp", "type": "light", "position": [0, 2, 0], "rotation": [0, 90, 0])" + item +
               R"(, "light": )" + light + "}, " + floor + "]}";
    };
    struct Case {
        std::string scene;
        std::string warning; // empty: none
    };
    const Case cases[] = {
        {lamp(R"({"server": "OrvExitPortalLight"})"), ""},
        {lamp(R"({"server": "OrvNodalAreaLight"})", R"(, "scale": [2, 0, 1])"),
         "light \"Lamp\": it has zero area (its right and up axes, scaled by it and its parents, span no rectangle); "
         "it gives no light\n"},
        {lamp(R"({"server": "OrvExitPortalLight"})", R"(, "scale": {"keys": [[0, [0, 0, 0]], [1, [1, 1, 1]]]})"),
         "light \"Lamp\": it has zero area"},
        // Facing up, away from the floor and the camera; the back side, when on, faces the floor.
        {R"({"items": [{"name": "Lamp", "type": "light", "position": [0, 2, 0], "rotation": [0, -90, 0],
             "light": {"server": "OrvExitPortalLight"}}, )" + floor + "]}",
         "light \"Lamp\": its front side faces away from what the camera sees, so it lights almost none of it"},
        {R"({"items": [{"name": "Lamp", "type": "light", "position": [0, 2, 0], "rotation": [0, -90, 0],
             "light": {"server": "OrvExitPortalLight", "settings": [{"id": "BACK", "values": [1]}]}}, )" + floor + "]}",
         ""},
        {lamp(R"({"server": "OrvExitPortalLight", "settings": [{"id": "MODF", "values": [1]}]})"),
         "light \"Lamp\": its front side is a \"Spherical Map\" without an image, which is black\n"},
        {lamp(R"({"server": "OrvExitPortalLight", "settings": [{"id": "BACK", "values": [1]}, {"id": "MODB", "values": [1]}]})"),
         "light \"Lamp\": its back side is a \"Spherical Map\" without an image, which is black\n"},
        {lamp(R"({"server": "OrvNodalAreaLight", "settings": [{"id": "QLTY", "values": [1000]}]})"),
         "light \"Lamp\": \"Light Quality\" 1000 is beyond the bound of 256; it is sampled at 256 x 256\n"},
        {lamp(R"({"server": "OrvNodalAreaLight", "settings": [{"id": "QLTY", "values": [1000.0]}]})"),
         "\"Light Quality\" 1000 is beyond the bound of 256"},
        {lamp(R"({"server": "OrvNodalAreaLight", "settings": [{"id": "QLTY", "values": [256]}]})"), ""},
        {lamp(R"({"server": "OrvNodalAreaLight", "color": [255, 200, 180]})"),
         "items[\"Lamp\"].light.color: the colour [255, 200, 180] looks written on the 0-255 scale; colours here run "
         "from 0 to 1 (divide by 255: [1, 0.7843, 0.7059])\n"},
        {lamp(R"({"server": "OrvNodalAreaLight", "color": [2, 1, 1]})"), "the colour [2, 1, 1] looks written on the 0-255 scale"},
        // Bright colours that are not whole numbers are meant.
        {lamp(R"({"server": "OrvNodalAreaLight", "color": [2.5, 1, 1]})"), ""},
        {R"({"items": [)" + floor + R"(], "backdrop": {"gradient": {"zenith": [0, 0, 128]}}})",
         "backdrop: the colour [0, 0, 128] looks written on the 0-255 scale"},
        // A window's portal at heading 0 in the far wall faces out; the fix is half a turn.
        {R"({"items": [{"name": "Window", "type": "light", "position": [0, 1, 2],
             "light": {"server": "OrvExitPortalLight"}}, )" + floor + "]}",
         "light \"Window\": its front side faces away from what the camera sees, so it lights almost none of it (the "
         "front emits along the light's forward axis); turn it by 180 degrees of heading (\"rotation\": [180,0,0], or "
         "layout-sim set SCENE --item \"Window\" Rotation=180,0,0 -o SCENE)\n"},
        {R"({"items": [{"name": "Floor", "type": "object", "geometry": {"plane": {"size": [4, 4]}, "albedo": [1.2, 1, 1]}}]})",
         "items[\"Floor\"].geometry.albedo: the albedo [1.2, 1, 1] sends back more light than the surface is given; an "
         "albedo runs from 0 to 1 (white paint is about 0.8)\n"},
        {R"({"items": [{"name": "Camera", "type": "camera", "camera": {"fov": 0.9}}]})",
         "items[\"Camera\"].camera.fov: the field of view 0.9 looks like radians; the field of view is in degrees (0.9 "
         "radians is 51.57 degrees)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        for (const char* command : {"render SCENE -o OUT.ppm --width 8 --height 6",
                                    "illum SCENE --light Lamp --spot 0,0,0"}) {
            if (std::string(command).rfind("illum", 0) == 0 && c.scene.find("Lamp") == std::string::npos) continue;
            ProgramRun result = run(c.scene, command);
            EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
            if (c.warning.empty()) {
                EXPECT_EQ(result.err, "") << command;
                continue;
            }
            EXPECT_NE(result.err.find(c.warning), std::string::npos) << command << "\n" << result.err;
            EXPECT_EQ(lines(result.err), 1) << command << "\n" << result.err;
            EXPECT_EQ(result.err.rfind("layout-sim: warning: ", 0), 0u) << result.err;
            EXPECT_EQ(run(c.scene, "--quiet " + std::string(command)).err, "") << command;
        }
    }
}

TEST_F(SceneCliTest, ANodeNetworkHasOneSourceInASavedScene)
{
    // A scene saved when both forms were written: the network in its light's "NODE" block and
    // in its readable "network".
    std::ifstream in(fs::path(ORVS_SOURCE_DIR) / "fuzz" / "corpus" / "scene" / "nodal-u-ramp-saved.json");
    const nlohmann::json both = nlohmann::json::parse(in);
    const nlohmann::json network = both["items"][1]["light"]["network"];
    ASSERT_EQ(both["items"][1]["name"], "Area");
    ASSERT_FALSE(network.is_null());
    nlohmann::json blockOnly = both;
    blockOnly["items"][1]["light"].erase("network");
    nlohmann::json editedNetwork = both;
    editedNetwork["items"][1]["light"]["network"]["nodes"][1]["keys"][0]["color"] = {1.0, 1.0, 1.0};
    nlohmann::json editedBlock = both;
    for (nlohmann::json& block : editedBlock["items"][1]["light"]["settings"])
        if (block["id"] == "NODE") block["blocks"][0]["blocks"][1]["blocks"][3]["values"] = {-0.5, 1.0, 1.0, 1.0};
    nlohmann::json networkOnly = editedNetwork;
    nlohmann::json& settings = networkOnly["items"][1]["light"]["settings"];
    settings.erase(settings.begin() + 1);
    ASSERT_EQ(settings[1]["id"], "BACK");

    const std::string refused = "light \"Area\": its \"network\" and its \"NODE\" settings block hold different node "
                                "networks; keep one (a saved scene keeps the readable \"network\" only)\n";
    struct Case {
        const nlohmann::json& scene;
        int exitCode;
        std::string message;
        const nlohmann::json* savedNetwork;
    };
    const nlohmann::json editedKeys = editedNetwork["items"][1]["light"]["network"];
    const Case cases[] = {
        {both, 0, "light \"Area\": settings block \"NODE\" is saved as the readable \"network\"", &network},
        {blockOnly, 0, "settings block \"NODE\" is saved as the readable \"network\"", &network},
        {editedNetwork, 1, refused, nullptr},
        {editedBlock, 1, refused, nullptr},
        {networkOnly, 0, "", &editedKeys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun result = run(c.scene.dump(), "resave SCENE -o OUT.json");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.message.empty()) EXPECT_EQ(result.err, "");
        else EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        if (c.savedNetwork == nullptr) continue;
        const nlohmann::json light = saved()["items"][1]["light"];
        EXPECT_EQ(light["network"], *c.savedNetwork);
        for (const nlohmann::json& block : light["settings"]) EXPECT_NE(block["id"], "NODE");
    }
}

namespace {

// A 4 x 2 image whose pixels all differ, named "sky".
const char* kSkyImage = R"({"name": "sky", "width": 4, "height": 2, "pixels": [
    0.1, 0, 0,  0.2, 0, 0,  0.3, 0, 0,  0.4, 0, 0,
    0, 0.1, 0,  0, 0.2, 0,  0, 0.3, 0,  0, 0.4, 0]})";

// The first pixel of a PFM file.
std::array<float, 3> firstPixel(const std::string& pfm)
{
    size_t at = 0;
    for (int line = 0; line < 3; ++line) at = pfm.find('\n', at) + 1;
    std::array<float, 3> rgb{};
    std::memcpy(rgb.data(), pfm.data() + at, sizeof rgb);
    return rgb;
}

} // namespace

TEST_F(SceneCliTest, TheCameraSeesTheImageBackdropAsAPortalSideMapsIt)
{
    // A camera at the origin looking along +z sees, through its one pixel, the direction +z: at
    // seam 0 the middle of the map (u = 0.5, v = 0.5: column 2, row 1), at seam 90 u = 0.25.
    const auto view = [](const std::string& seam) {
        return std::string(R"({"items": [{"name": "Camera", "type": "camera", "camera": {"fov": 1}}], "images": [)") +
               kSkyImage + R"(], "backdrop": {"image": {"name": "sky", "seam": )" + seam + "}}}";
    };
    const std::pair<std::string, std::array<float, 3>> seen[] = {{"0", {0.0f, 0.3f, 0.0f}}, {"90", {0.0f, 0.2f, 0.0f}}};
    for (const auto& [seam, rgb] : seen) {
        ProgramRun result = run(view(seam), "render SCENE -o OUT.pfm --width 1 --height 1");
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::ifstream in(folder / "out.pfm", std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_EQ(firstPixel(content.str()), rgb) << "seam " << seam;
    }

    // A portal side lit by the image backdrop brings in what a "Spherical Map" side of that image
    // brings in: the window shows the sky that lights the room.
    const auto portal = [](const std::string& backdrop, const std::string& settings) {
        return std::string(R"({"items": [{"name": "Window", "type": "light", "position": [0, 2, 0],
            "rotation": [0, 90, 0], "light": {"server": "OrvExitPortalLight", "settings": )") + settings +
               R"(}}], "images": [)" + kSkyImage + R"(], "backdrop": )" + backdrop + "}";
    };
    ProgramRun throughBackdrop =
        run(portal(R"({"image": {"name": "sky"}})", R"([{"id": "QLTY", "values": [3]}])"),
            "illum SCENE --light Window --spot 0.2,0,0.1");
    ProgramRun throughMap = run(portal(R"({"solid": [0, 0, 0]})", R"([{"id": "QLTY", "values": [3]},
            {"id": "MODF", "values": [1]}, {"id": "IMGF", "blocks": [{"id": "IREF", "values": ["sky"]}]}])"),
                                "illum SCENE --light Window --spot 0.2,0,0.1");
    ASSERT_EQ(throughBackdrop.exitCode, 0) << throughBackdrop.err;
    ASSERT_EQ(throughMap.exitCode, 0) << throughMap.err;
    const nlohmann::json a = nlohmann::json::parse(throughBackdrop.out), b = nlohmann::json::parse(throughMap.out);
    ASSERT_EQ(a["count"], 9);
    std::set<std::string> colours;
    for (size_t i = 0; i < a["samples"].size(); ++i) {
        EXPECT_EQ(a["samples"][i]["color"], b["samples"][i]["color"]) << "sample " << i;
        colours.insert(a["samples"][i]["color"].dump());
    }
    EXPECT_GT(colours.size(), 1u) << "the samples see more than one pixel of the map";

    // A backdrop image the scene does not have is named.
    ProgramRun missing = run(portal(R"({"image": {"name": "Sky"}})", "[]"), "render SCENE -o OUT.ppm --width 2 --height 2");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("backdrop.image.name: no image named \"Sky\" in the scene's images (did you mean \"sky\"?)"),
              std::string::npos)
        << missing.err;
}
