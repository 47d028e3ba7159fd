// The layout-sim program's working commands: render's progress, network, set and draw.
#include <gtest/gtest.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/cli_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace cli_fixture;
using testing_support::ProgramRun;

// Runs command lines of the layout-sim program and judges them by exit code, output text and the
// files they leave. The tests start from the fixture's scene.json, from an example or from a scene
// written on the spot; variants are made by editing the parsed JSON and saving it under another
// name in the test folder. A refused command must end with exit code 1 and a message on the error
// stream, and where a file was asked for, it must not appear. Within a test, later steps lean on
// earlier ones, through a file to compare with or an output path used again, so their order
// matters.
TEST_F(CliTest, RenderShowsProgressFromTheStartOverTheWholeRange)
{
    auto lines = [](const std::string& text) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    };
    // Takes the three characters after "] " as the number: "]   0%" gives "  0", and std::stoi
    // skips the spaces. Any line that is not progress throws and fails the test, which is why the
    // runs that are measured use --quiet.
    auto percent = [](const std::string& line) {
        const size_t bar = line.find("] ");
        if (line.rfind("rendering ", 0) != 0 || bar == std::string::npos) throw std::runtime_error("not a progress line: " + line);
        return std::stoi(line.substr(bar + 2, 3));
    };

    // --quiet: the fixture's scene keeps a block the light does not read, which is warned about.
    ProgramRun single = run("render " + scene() + " --width 8 --height 6 --progress --quiet -o " + quoted(folder / "one.ppm"));
    ASSERT_EQ(single.exitCode, 0) << single.err;
    std::vector<std::string> said = lines(single.err);
    // At least a first and a last line are needed, for the checks at 0% and at 100%.
    ASSERT_GE(said.size(), 2u) << single.err;
    // The first line can be compared whole, since no time has passed and the time left is still
    // unknown. The last one contains a measured time, so only the parts around it are checked.
    EXPECT_EQ(said.front(), "rendering [----------------------------------------]   0%  0:00 elapsed, --:-- left");
    EXPECT_EQ(said.back().rfind("rendering [########################################] 100%  ", 0), 0u) << said.back();
    EXPECT_NE(said.back().find(" elapsed, 0:00 left"), std::string::npos) << said.back();

    // Three frames of a light that moves: numbered files, each its own picture.
    nlohmann::json moving = nlohmann::json::parse(readFile(folder / "scene.json"));
    // In nlohmann's brace lists, pairs that all begin with a string make an object and others an
    // array. This therefore gives {"keys": [[0, [-2,2,0]], [0.1, [2,2,0]]]}, a time and a place
    // for each key. The times lie close together so that neighbouring frames see the light in
    // clearly different places.
    moving["items"][0]["position"] = {{"keys", {{0, {-2, 2, 0}}, {0.1, {2, 2, 0}}}}};
    // The floor gives the moving light something to fall on; without a lit surface the three
    // pictures could come out alike.
    moving["items"].push_back({{"name", "Floor"}, {"type", "object"}, {"geometry", {{"plane", {{"size", {8, 8}}}}}}});
    moving["items"].push_back({{"name", "Camera"}, {"type", "camera"}, {"position", {0, 3, -5}}, {"rotation", {0, 30, 0}}});
    std::ofstream(folder / "moving.json") << moving.dump();
    ProgramRun range = run("render " + quoted(folder / "moving.json") +
                           " --width 8 --height 6 --frames 1-3 --progress --quiet -o " + quoted(folder / "shot-###.ppm"));
    ASSERT_EQ(range.exitCode, 0) << range.err;
    said = lines(range.err);
    ASSERT_GE(said.size(), 2u) << range.err;
    EXPECT_EQ(said.front().rfind("rendering frames 1-3, frame 1 [-----", 0), 0u) << said.front();
    EXPECT_EQ(said.back().rfind("rendering frames 1-3, frame 3 [#####", 0), 0u) << said.back();
    // The percentage covers the whole range, so it may stand still but not fall. A bar counted for
    // each frame by itself would drop back when frame 2 begins.
    for (size_t k = 1; k < said.size(); ++k) EXPECT_LE(percent(said[k - 1]), percent(said[k])) << range.err;
    // A set keeps equal contents once, so three entries mean that all three files differ.
    std::set<std::string> pictures;
    for (const char* name : {"shot-001.ppm", "shot-002.ppm", "shot-003.ppm"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(folder / name));
        pictures.insert(readFile(folder / name));
    }
    EXPECT_EQ(pictures.size(), 3u) << "the frames are not the light's three places";
    // Frame 2 of the range is the frame 2 that --frame renders; a name without '#' takes four digits.
    ASSERT_EQ(run("render " + quoted(folder / "moving.json") + " --width 8 --height 6 --frame 2 -o " +
                  quoted(folder / "two.ppm")).exitCode, 0);
    // Equal byte for byte: a frame's picture must not depend on whether it was rendered alone or
    // within a range.
    EXPECT_EQ(readFile(folder / "two.ppm"), readFile(folder / "shot-002.ppm"));
    // FIRST is -1 and LAST is 0, so the dash that parts them is the second one. In take-0001.ppm
    // the dash is the sign of frame -1 and not a separator, as take0000.ppm for frame 0 shows; the
    // sign comes on top of the four digits.
    ASSERT_EQ(run("render " + quoted(folder / "moving.json") + " --width 8 --height 6 --frames=-1-0 -o " +
                  quoted(folder / "take.ppm")).exitCode, 0);
    EXPECT_TRUE(fs::exists(folder / "take-0001.ppm"));
    EXPECT_TRUE(fs::exists(folder / "take0000.ppm"));

    // The range 1-200000 has 200000 frames, twice the limit. --frame and --time each pick a single
    // moment, so neither can stand beside a range.
    const std::pair<std::string, std::string> refused[] = {
        {"--frames 3-1", "--frames: expected FIRST-LAST, whole numbers with FIRST at most LAST (\"1-24\"), got \"3-1\""},
        {"--frames 1-x", "--frames: expected FIRST-LAST"},
        {"--frames 1-200000", "--frames: 1-200000 is more than 100000 frames"},
        {"--frames 1-2 --frame 1", "--frame excludes --frames"},
        {"--frames 1-2 --time 0", "--time excludes --frames"},
    };
    for (const auto& [options, expected] : refused) {
        SCOPED_TRACE(options);
        ProgramRun result = run("render " + scene() + " " + options + " -o " + quoted(folder / "x-#.ppm"));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
        // With a single '#', frame 1 would go to x-1.ppm, so that is the file a run that began
        // rendering too early would leave.
        EXPECT_FALSE(fs::exists(folder / "x-1.ppm"));
    }
    // The run is given the test folder so that the last check knows where to look: taken as a
    // plain file name, "-" would get four digits added and become "-0001".
    ProgramRun streamed = run("render " + scene() + " --frames 1-2 -o -", folder);
    EXPECT_EQ(streamed.exitCode, 1);
    EXPECT_EQ(streamed.err, "layout-sim: --frames: each frame goes to a file of its own: name one, with '#' for the frame number\n");
    EXPECT_FALSE(fs::exists(folder / "-0001"));
}

TEST_F(CliTest, NetworkPrintsALightsNodesAsATree)
{
    // The single quote opened here is closed after .json in the command, which keeps a source path
    // with spaces in one argument.
    const std::string examples = "'" + std::string(ORVS_SOURCE_DIR) + "/examples/";
    ProgramRun ramp = run("network " + examples + "nodal-u-ramp.json' --light Area");
    ASSERT_EQ(ramp.exitCode, 0) << ramp.err;
    // Each level is indented by two more spaces, with a node's inputs below the node and the
    // feeding node below its input. Line ends are evened out first so that the same text fits on
    // Windows.
    EXPECT_EQ(testing_support::withUnixLineEnds(ramp.out),
              "Light \"Area\" (OrvNodalAreaLight): 2 node(s) beside the root\n"
              "Root\n"
              "  Color [Color] <- Ramp.Color\n"
              "    Ramp (ColorRamp), keys [{\"color\":[0.0,0.2,1.0],\"position\":-0.5},{\"color\":[1.0,0.1,0.0],\"position\":0.5}]\n"
              "      Input [Scalar] <- Info.U\n"
              "        Info (OrvsAreaLightNode)\n"
              "  Intensity [Scalar]: not connected\n"
              "  Attenuation [Color]: not connected\n");

    // A node that feeds two inputs is shown once; a host node's unconnected input shows its
    // value; a node that feeds nothing is listed after the tree.
    nlohmann::json shared = nlohmann::json::parse(readFile(folder / "scene.json"));
    // Half feeds both Times.A and the root's Attenuation. The root's inputs are printed as Color,
    // Intensity, Attenuation, so Half is first met under Intensity, by way of Times, and
    // Attenuation can only point back to it. B has a value but no connection and is printed with
    // "=" in place of "<-". Spare reaches no input and comes last.
    shared["items"][0]["light"]["network"] = nlohmann::json::parse(R"({
        "nodes": [{"name": "Half", "type": "ConstantScalar", "value": 0.5},
                  {"name": "Times", "type": "Multiply", "inputs": {"B": [3, 2, 1]}},
                  {"name": "Spare", "type": "ConstantColor", "color": [1, 0, 0]}],
        "connections": [{"from": "Half.Value", "to": "Times.A"},
                        {"from": "Times.Result", "to": "Root.Intensity"},
                        {"from": "Half.Value", "to": "Root.Attenuation"}]})");
    std::ofstream(folder / "shared.json") << shared.dump();
    ProgramRun tree = run("network " + quoted(folder / "shared.json") + " --light Panel");
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    EXPECT_EQ(testing_support::withUnixLineEnds(tree.out),
              "Light \"Panel\" (OrvNodalAreaLight): 3 node(s) beside the root\n"
              "Root\n"
              "  Color [Color]: not connected\n"
              "  Intensity [Scalar] <- Times.Result\n"
              "    Times (Multiply)\n"
              "      A [Color] <- Half.Value\n"
              "        Half (ConstantScalar), value 0.5\n"
              "      B [Color] = (3.0, 2.0, 1.0)\n"
              "  Attenuation [Color] <- Half.Value (shown above)\n"
              "Not feeding the root:\n"
              "  Spare (ConstantColor), color [1.0,0.0,0.0]\n");

    // A portal light is found by its name but has no node network, so the command fails with a
    // message and does not print an empty tree.
    ProgramRun portal = run("network " + quoted(portalScene("")) + " --light Window");
    EXPECT_EQ(portal.exitCode, 1);
    EXPECT_EQ(portal.err, "layout-sim: light \"Window\" (OrvExitPortalLight) has no node network\n");
}

// set changes a light item's own intensity, colour, range and falloff as well as its panel's
// controls, on a plug-in light or a plain one; a keyed value is not flattened.
TEST_F(CliTest, SetChangesALightItemsOwnProperties)
{
    const fs::path output = folder / "set.json";
    // Two kinds of setting go through one command: intensity, colour, range and falloff land in
    // the light's own fields, while Light Quality, a panel control quoted for its space, lands in
    // the QLTY block under "settings".
    ProgramRun both = run("set " + scene() + " --light Panel Intensity=2.5 Color=1,0.5,0.25 'Light Quality=3' "
                          "Range=4 Falloff=inverseSquare -o " + quoted(output));
    ASSERT_EQ(both.exitCode, 0) << both.err;
    nlohmann::json light = nlohmann::json::parse(readFile(output))["items"][0]["light"];
    EXPECT_EQ(light["intensity"], 2.5);
    EXPECT_EQ(light["color"], nlohmann::json::parse("[1.0, 0.5, 0.25]"));
    EXPECT_EQ(light["range"], 4.0);
    EXPECT_EQ(light["falloff"], "inverseSquare");
    EXPECT_EQ(light["settings"][0], nlohmann::json::parse(R"({"id": "QLTY", "values": [3]})"));
    // This starts again from the fixture's scene and overwrites set.json, so nothing of the first
    // run carries over. Bulb is the second item, hence index 1.
    ProgramRun plain = run("set " + scene() + " --light Bulb Intensity=0.5 -o " + quoted(output));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(nlohmann::json::parse(readFile(output))["items"][1]["light"]["intensity"], 0.5);

    nlohmann::json keyed = nlohmann::json::parse(readFile(folder / "scene.json"));
    // Intensity goes from 1 at time 0 to 2 at time 1. This scene is not for the list of refusals
    // that follows but for the last run of the test.
    keyed["items"][1]["light"] = {{"intensity", {{"value", 1}, {"keys", {{0, 1}, {1, 2}}}}}};
    std::ofstream(folder / "keyed.json") << keyed.dump();
    // The cases mark the edges: a range of 0 is already refused, while a colour's component may be
    // 0 but not below, and "inf" is refused although it reads as a number. Bulb has no plug-in
    // server, so a panel control has nowhere to go.
    const std::pair<std::string, std::string> refused[] = {
        {"--light Bulb 'Light Quality=2'", "light \"Bulb\" uses no plug-in server"},
        {"--light Panel Intensity=bright", "setting \"Intensity=bright\": expected a finite number, got \"bright\""},
        {"--light Panel Intensity=inf", "setting \"Intensity=inf\": expected a finite number"},
        {"--light Panel Range=0", "setting \"Range=0\": expected a number above 0, got \"0\""},
        {"--light Panel Color=1,2", "setting \"Color=1,2\": expected X,Y,Z (three numbers), got \"1,2\""},
        {"--light Panel Color=1,-1,0", "setting \"Color=1,-1,0\": a colour's components are 0 or more"},
        {"--light Panel Falloff=square",
         "setting \"Falloff=square\": no falloff \"square\" (expected \"none\", \"linear\", \"inverseDistance\" or "
         "\"inverseSquare\")"},
        {"--light Nope Intensity=2", "no light named \"Nope\""},
    };
    for (const auto& [arguments, expected] : refused) {
        SCOPED_TRACE(arguments);
        // The runs above left a set.json behind. Unless it is removed each time, the check that a
        // refused command writes nothing would find that old file.
        fs::remove(output);
        ProgramRun result = run("set " + scene() + " " + arguments + " -o " + quoted(output));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(output));
    }
    // Writing 3 over the whole value would throw both keys away, so the command asks for a time to
    // say which key is meant.
    ProgramRun flattened = run("set " + quoted(folder / "keyed.json") + " --light Bulb Intensity=3 -o " + quoted(output));
    EXPECT_EQ(flattened.exitCode, 1);
    EXPECT_EQ(flattened.err, "layout-sim: setting \"Intensity=3\": the value has 2 key(s): give --time T to set the key at "
                             "T, or edit them in the scene file\n");
}

// draw shows objects as their shapes' outlines where they are placed, and keeps the items'
// labels apart, here in the top view (x across, z up the picture).
TEST_F(CliTest, DrawShowsObjectsAsOutlinesAndLabelsApart)
{
    // Pure red, green and blue tell the three shapes apart in the picture, where they return as
    // stroke colours. The lamps share one place, and Rig differs from them only in height, which
    // the top view cannot show, so all three labels compete for the same spot.
    std::ofstream(folder / "shapes.json") << R"({"items": [
        {"name": "Rug", "type": "object", "position": [3, 0, 0], "rotation": [90, 0, 0],
         "viewColor": [1, 0, 0, 1], "geometry": {"plane": {"size": [4, 2]}}},
        {"name": "Crate", "type": "object", "position": [-3, 0.5, 0], "viewColor": [0, 1, 0, 1],
         "geometry": {"box": {"size": [1, 1, 3]}}},
        {"name": "Ball", "type": "object", "position": [0, 1, 3], "viewColor": [0, 0, 1, 1],
         "geometry": {"sphere": {"radius": 1}}},
        {"name": "Lamp", "type": "light", "position": [0, 1, -3]},
        {"name": "Lamp Twin", "type": "light", "position": [0, 1, -3]},
        {"name": "Rig", "type": "null", "position": [0, 2, -3]}]})";
    ProgramRun drawn = run("draw " + quoted(folder / "shapes.json") + " --view top -o -");
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    const std::string svg = drawn.out;

    // Every stroke of a colour, as its points.
    auto strokes = [&svg](const std::string& colour) {
        std::vector<std::vector<std::pair<double, double>>> found;
        for (size_t at = svg.find("<polyline points=\""); at != std::string::npos;
             at = svg.find("<polyline points=\"", at + 1)) {
            // The colour is looked for only up to the end of this tag, so that a stroke of a later
            // element is not taken for this one's.
            const size_t end = svg.find('>', at);
            if (svg.substr(at, end - at).find("stroke=\"" + colour + "\"") == std::string::npos) continue;
            // 18 is the length of <polyline points=" and so leads to the first coordinate; the
            // text runs from there to the next quote. The stream then reads number, comma, number
            // until nothing is left.
            std::istringstream points(svg.substr(at + 18, svg.find('"', at + 18) - at - 18));
            std::vector<std::pair<double, double>> line;
            double x = 0, y = 0;
            char comma = 0;
            while (points >> x >> comma >> y) line.push_back({x, y});
            found.push_back(line);
        }
        return found;
    };
    // Gives the smallest and largest x, then the smallest and largest y. The start values are the
    // wrong way round so that the first point replaces them all. With no strokes they stay that
    // way, and for the rug this makes unit negative, which the ASSERT below catches.
    auto extent = [](const std::vector<std::vector<std::pair<double, double>>>& lines) {
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (const auto& line : lines)
            for (const auto& [x, y] : line)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        return std::array<double, 4>{x0, x1, y0, y1};
    };
    const auto rug = strokes("rgb(255,0,0)"), crate = strokes("rgb(0,255,0)"), ball = strokes("rgb(0,0,255)");
    EXPECT_EQ(rug.size(), 4u) << "a plane's four sides";
    EXPECT_EQ(crate.size(), 12u) << "a box's twelve edges";
    // Every side or segment is a stroke of its own, so the counts are of single lines: three
    // circles of 48 segments give 144.
    EXPECT_EQ(ball.size(), 3u * 48u) << "a sphere's three great circles";
    // Turned by its heading of 90 degrees, the 4 x 2 rug is 2 across and 4 up the picture; the
    // 1 x 3 crate 1 across and 3 up; the ball 2 either way, above the middle (z = 3).
    const auto r = extent(rug), c = extent(crate), b = extent(ball);
    // The turned rug is 2 wide, so half its width in the picture is the length of one scene unit.
    // Dividing by it frees the checks from the drawing's scale: a rug 80 wide gives 40, and its
    // height of 160 then comes to 4.
    const double unit = (r[1] - r[0]) / 2.0;
    ASSERT_GT(unit, 1.0);
    EXPECT_NEAR((r[3] - r[2]) / unit, 4.0, 0.02);
    EXPECT_NEAR((c[1] - c[0]) / unit, 1.0, 0.02);
    EXPECT_NEAR((c[3] - c[2]) / unit, 3.0, 0.02);
    EXPECT_NEAR((b[1] - b[0]) / unit, 2.0, 0.02);
    // The centres are at x -3 and x 3, and -3 - 3 = -6; the sign shows that x is not mirrored.
    EXPECT_NEAR(((c[0] + c[1]) / 2.0 - (r[0] + r[1]) / 2.0) / unit, -6.0, 0.02) << "the crate at x -3, the rug at 3";
    // SVG's y grows downwards, so the ball at z = 3 has the smaller y. The rug's centre is
    // therefore put first, to give +3.
    EXPECT_NEAR(((r[2] + r[3]) / 2.0 - (b[2] + b[3]) / 2.0) / unit, 3.0, 0.02) << "the ball up the picture, at z = 3";

    // Labels: two lights at one place and a null above them keep apart (boxes of 6 pixels a
    // character and 12 high, no smaller than the text they hold).
    struct Label {
        double x, y;
        std::string text;
    };
    std::vector<Label> labels;
    for (size_t at = svg.find("<text x=\""); at != std::string::npos; at = svg.find("<text x=\"", at + 1)) {
        Label label{};
        // Reads both numbers straight from the tag, which works only while x and y are its first
        // two attributes, in this order.
        std::sscanf(svg.c_str() + at, "<text x=\"%lf\" y=\"%lf\"", &label.x, &label.y);
        const size_t open = svg.find('>', at) + 1;
        label.text = svg.substr(open, svg.find("</text>", open) - open);
        labels.push_back(label);
    }
    // One label for each of the six items, so that the labels cannot be kept apart by leaving one
    // out.
    ASSERT_EQ(labels.size(), 6u) << svg;
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j) {
            const Label &a = labels[i], &b = labels[j];
            // One of the three conditions is enough: 12 or more between the lines, or one text
            // ending before the other begins. "Lamp" counts as 4 x 6 = 24 wide, so with its x at
            // 100 a label on the same line must begin at 124 or later, or end by 100.
            const bool apart = std::fabs(a.y - b.y) >= 12.0 || a.x + 6.0 * a.text.size() <= b.x ||
                               b.x + 6.0 * b.text.size() <= a.x;
            EXPECT_TRUE(apart) << a.text << " at " << a.x << "," << a.y << " and " << b.text << " at " << b.x << "," << b.y;
        }
}

// docs/first-scene.md walks through a scene command by command, each with what it prints: the
// commands run here, in a folder that holds the examples as the repository does, and print
// exactly what the page shows.

} // namespace
