// The layout-sim program: its commands' output and exit codes, one-line errors for bad input,
// and the conventions of its command line.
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

// The expected pieces are matched with their exact column spacing, so a change in the table's
// layout fails here as well as a change in its content. The exit code is asserted first, since the
// text of a failed run says nothing about the listing.
TEST_F(CliTest, ServersListsTheDescriptorAndServers)
{
    ProgramRun result = run("servers");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("synchronisation word  0x04121994"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("machine word          0x00000300"), std::string::npos);
    // The adjacent literals join into one string, so number, kind, internal name, shown name and
    // node group must all stand on one line in this order.
    EXPECT_NE(result.out.find("7  NodeHandler     OrvsAreaLightNode   \"Nodal Area Light Info\" (name 0x0), "
                              "\"Orv's Lights\" (node group 0x70000)"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("8  NodeInterface"), std::string::npos);
}

// Runs illum on the fixture's scene and reads its standard output as one JSON document, so any
// stray line printed there would make the parse throw and fail the test.
TEST_F(CliTest, IllumPrintsEverySampleAsJson)
{
    ProgramRun result = run("illum " + scene() + " --light Panel --spot 0,0,0 --seed 9");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    nlohmann::json out = nlohmann::json::parse(result.out);
    ASSERT_EQ(out["count"], 4);
    // Asserted, not merely expected: the loop below would pass without checking a thing if the
    // array were empty.
    ASSERT_EQ(out["samples"].size(), 4u);
    for (const auto& sample : out["samples"]) {
        // Four samples share the light evenly, 1 / 4 = 0.25. That fraction is exact in binary, so
        // plain equality is enough.
        EXPECT_EQ(sample["intensity"], 0.25);
        EXPECT_GT(sample["distance"].get<double>(), 1.9);
        EXPECT_EQ(sample["attenuation"].size(), 3u);
    }
    // The same seed gives the same samples; single-sample flags give one.
    EXPECT_EQ(nlohmann::json::parse(run("illum " + scene() + " --light Panel --spot 0,0,0 --seed 9").out), out);
    // The spot is joined to its option with an equals sign because its value begins with a minus,
    // which could otherwise be read as another option.
    EXPECT_EQ(nlohmann::json::parse(run("illum " + scene() + " --light Panel --spot=-1,0,0 --flags 4").out)["count"], 1);
}

// The saved file is parsed and compared as JSON, so its spacing and key order do not matter, but
// the order of the settings does.
TEST_F(CliTest, ResaveWritesTheLightsSettingsAgain)
{
    fs::path output = folder / "again.json";
    ProgramRun result = run("resave " + scene() + " -o '" + output.string() + "'");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    nlohmann::json saved = nlohmann::json::parse(readFile(output));
    const nlohmann::json& settings = saved["items"][0]["light"]["settings"];
    // The whole block is compared, so an extra key or a second value would fail too.
    EXPECT_EQ(settings[0], nlohmann::json::parse(R"({"id": "QLTY", "values": [2]})"));
    // Looking at the last block also checks that a setting the module does not know keeps its
    // place at the end.
    EXPECT_EQ(settings.back()["id"], "ABCD"); // unknown to the module, kept
}

// Each row is a full command line and a piece of the message it must give. To cover a new kind of
// bad input, add a row: the loop checks exit code, message, line count and control characters for
// them all.
TEST_F(CliTest, BadInputGivesOneLineAndExitCodeOne)
{
    struct Case {
        std::string arguments;
        std::string expected;
    };
    // Two rows test what a name may do to the message. A line break inside it comes out as a
    // space, which keeps the error to one line. In the escape row the C++ literal \x1b stops at
    // the bracket, which is no hex digit, so the program gets the single byte 27; the expected
    // text has a doubled backslash and so wants four printable characters. The last seed is 2^64,
    // one more than the largest accepted.
    const Case cases[] = {
        {"illum " + scene() + " --light Nope --spot 0,0,0", "no light named \"Nope\""},
        {"illum " + scene() + " --light Bulb --spot 0,0,0", "light \"Bulb\" uses no plug-in server"},
        {"illum " + scene() + " --light Panel --spot 0,zero,0", "--spot: expected X,Y,Z"},
        {"illum " + scene() + " --light Panel", "--spot is required"},
        {"illum " + scene() + " --light Panel --spot 0,inf,0", "--spot: expected X,Y,Z"},
        {"illum " + scene() + " --light Panel --spot 0,0,0 --normal 0,0,0", "--normal: a normal cannot have zero length"},
        {"illum " + scene() + " --light Panel --spot 0,0,0 --fraction 1.5", "--fraction: expected a number from 0 to 1"},
        {"illum " + scene() + " --light Panel --spot 0,0,0 --time 1e300", "--time: expected a time"},
        {"illum " + scene() + " --light 'Line\nbreak' --spot 0,0,0", "no light named \"Line break\""},
        // A control character in a name reaches the terminal written out, never as itself.
        {"illum " + scene() + " --light '\x1b[2JRed' --spot 0,0,0", "no light named \"\\x1b[2JRed\""},
        {"illum missing.json --light Panel --spot 0,0,0", "missing.json: cannot open the scene file"},
        {"resave " + scene() + " -o '" + (folder / "no" / "x.json").string() + "'", "cannot write"},
        {"servers '" + (folder / "scene.json").string() + "'", "not a loadable module"},
        {"--module nowhere.p resave " + scene() + " -o x.json", "nowhere.p: no such module file"},
        {"", "A subcommand is required"},
        // A number that is not finite is the user's, named with its setting.
        {"set " + scene() + " --light Panel 'Light Quality=nan' -o x.json", "setting \"Light Quality=nan\""},
        {"illum " + scene() + " --light Panel --spot 0,0,0 --normal 0,nan,1", "--normal: expected X,Y,Z"},
        {"illum " + scene() + " --light Panel --spot 0,0,0 --fraction nan", "--fraction: expected a number from 0 to 1"},
        {"illum " + scene() + " --light Panel --spot 0,0,0 --time nan", "--time: expected a time"},
        {"render " + scene() + " -o x.ppm --time inf", "--time: expected a time"},
        // A seed outside 0 to 2^64 - 1 is refused, not clamped to its end.
        {"render " + scene() + " -o x.ppm --seed -1", "--seed: expected a whole number from 0 to 18446744073709551615"},
        {"illum " + scene() + " --light Panel --spot 0,0,0 --seed 18446744073709551616", "--seed: expected a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
        EXPECT_EQ(errorLines(result.err), 1) << result.err;
        // Checked for every row, not just the one with the escape: the raw byte must not appear
        // anywhere in the message.
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    }
}

TEST_F(CliTest, ASeamAngleThatIsNotFiniteIsTheUsersMistake)
{
    // Before, the light was handed the value and layout-sim blamed the module (exit 3).
    fs::path portal = portalScene("");
    fs::path output = folder / "set.json";
    // The whole setting is quoted for the shell because its name holds spaces.
    ProgramRun result =
        run("set " + quoted(portal) + " --light Window 'Front/Image Seam Angle=nan' -o " + quoted(output));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // Compared whole, so nothing may be printed before or after this line.
    EXPECT_EQ(result.err, "layout-sim: setting \"Front/Image Seam Angle=nan\": \"nan\" is not a finite number\n");
    EXPECT_FALSE(fs::exists(output));
    // The largest finite angles are angles: their radians are finite too (the host's own
    // degrees-to-radians once overflowed, and the module was blamed for the infinity), and so
    // are the degrees the panel shows back (once "inf deg"). A subnormal angle is a number too
    // (1e-320 was once "not a number").
    struct Case {
        // The text goes into the command as written, so the program's own number parsing is tested
        // and not a conversion made here.
        const char* degrees;
        const char* shown; // in the panel
    };
    // 1e308 times pi is about 3.1e308, past a double's largest 1.8e308, so multiplying before
    // dividing by 180 gives infinity, though the answer is only about 1.7e306. The last row leaves
    // out the leading digits: the nearest subnormal to 1e-320 is about 9.99989e-321, so only its
    // exponent is matched.
    for (const Case& c : {Case{"1e308", "Image Seam Angle   1e+308 deg\n"}, Case{"-1.7e308", "Image Seam Angle   -1.7e+308 deg\n"},
                          Case{"1e-320", "e-321 deg\n"}}) {
        SCOPED_TRACE(c.degrees);
        ProgramRun huge = run("set " + quoted(portal) + " --light Window 'Front/Image Seam Angle=" + c.degrees +
                              "' -o " + quoted(output));
        EXPECT_EQ(huge.exitCode, 0) << huge.err;
        // The panel is read from the saved file, so the angle must survive being written to JSON
        // and read again. Line ends are made alike first because the expected pieces end in a
        // newline.
        const std::string panel = testing_support::withUnixLineEnds(run("panel " + quoted(output) + " --light Window").out);
        EXPECT_NE(panel.find(c.shown), std::string::npos) << panel;
        // Rendering hands the angle to the light itself, which saving and showing it need not do.
        EXPECT_EQ(run("render " + quoted(output) + " --width 4 --height 4 -o " + quoted(folder / "huge.ppm")).exitCode, 0);
    }
}

// Sky-Guided portals that see one sky alike share one table: twenty of them are told nothing.
// Turned each a degree from the last, each wants a table of its own, about 4.8 MB for a 512 x 256
// sky: past the tables' bound of 64 MB, render and illum say so once, before their work.
TEST_F(CliTest, SkyGuidedTablesPastTheirBoundAreToldOnce)
{
#if !defined(ORVS_SIM_IMAGE_FILES)
    GTEST_SKIP() << "this build writes no image files";
#endif
    // The sky is written beside the scene, which names it by bare file name. It has to exist
    // before the first render.
    ASSERT_EQ(run("make-sky -o " + quoted(folder / "sky.hdr") + " --width 512 --height 256").exitCode, 0);
    // The same scene is rendered twice, first with all windows facing alike and then with window k
    // turned k degrees, so the rotation is the only difference between silence and the warning.
    for (bool turned : {false, true}) {
        std::string items;
        // Each item ends in a comma, which is valid only because the floor is appended after the
        // last one.
        for (int k = 0; k < 20; ++k)
            items += R"({"name": "Window )" + std::to_string(k) + R"(", "type": "light", "position": [0, 2, 0], "rotation": [)" +
                     std::to_string(turned ? k : 0) + R"(, 0, 0], "light": {"server": "OrvExitPortalLight", "settings": [
                         {"id": "QLTY", "values": [1]}, {"id": "AUTO", "values": [1]}, {"id": "SMPL", "values": [2]},
                         {"id": "MODF", "values": [1]}, {"id": "IMGF", "blocks": [{"id": "IREF", "values": ["sky.hdr"]}]}]}},)";
        std::ofstream(folder / "portals.json") << R"({"items": [)" + items +
                                                      R"({"name": "Floor", "type": "object", "geometry": {"plane": {"size": [4, 4]}}}]})";
        const ProgramRun rendered = run("render " + quoted(folder / "portals.json") + " --width 8 --height 6 -o " +
                                        quoted(folder / "portals.pfm"));
        // The warning does not make the run fail: the picture is still made, with the remaining
        // sides sampled another way.
        EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
        const std::string told = "layout-sim: warning: " + (folder / "portals.json").string() +
                                 ": its 20 Sky-Guided portal sides want 20 tables of 91 MB, beyond the bound of 64 MB: "
                                 "the sides beyond it sample by Solid Angle\n";
        // Equality, not a search, is what proves "once": a repeated warning would differ, and for
        // the windows facing alike standard error must be empty. Twenty tables of about 4.8
        // million bytes make some 96 million, or about 91 MB when a megabyte is 2^20 bytes.
        EXPECT_EQ(rendered.err, turned ? told : "") << (turned ? "turned" : "alike");
    }
}

TEST_F(CliTest, ModuleNamedWithoutAFolderIsTheOneInTheCurrentFolder)
{
    // The second argument is the folder the program runs in. A name without a slash matters
    // because a POSIX loader looks for such a name on its library search path and not in the
    // current folder.
    ProgramRun result = run("servers OrvsLights.p", fs::path(ORVS_BINARY_DIR) / "bin");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string listed = testing_support::withUnixLineEnds(result.out);
    EXPECT_NE(listed.find("OrvsLights.p\n  synchronisation word  0x04121994"), std::string::npos) << listed;
}


// The page is the test's data: its commands are run in order and their output compared with what
// the page shows, so editing either the page or the program's wording can fail this test.
TEST_F(CliTest, TheFirstSceneWalkthroughRunsAsWritten)
{
#if !defined(ORVS_SIM_DRAWING) && !defined(ORVS_SIM_IMAGE_WRITER_STB)
    GTEST_SKIP() << "the walkthrough writes PNG pictures, which this build does not draw";
#else
    // Without options the copy takes the folder's own files but does not descend into subfolders.
    // The steps work on this copy, so the source tree is not written to.
    fs::copy(fs::path(ORVS_SOURCE_DIR) / "examples", folder / "examples");
    struct Step {
        std::string command, shown;
    };
    std::vector<Step> steps;
    std::istringstream page(readFile(fs::path(ORVS_SOURCE_DIR) / "docs" / "first-scene.md"));
    // True from a command until the next line of unindented text, so that indented blocks
    // elsewhere on the page are not taken for output.
    bool inOutput = false;
    for (std::string line; std::getline(page, line);) {
        // Four spaces, a dollar sign and a space are six characters, hence the substr(6) that
        // leaves the bare command.
        if (line.rfind("    $ ", 0) == 0) {
            steps.push_back({line.substr(6), ""});
            inOutput = true;
        } else if (inOutput && line.rfind("    ", 0) == 0) {
            // Only the four spaces of the code block are removed; deeper indentation belongs to
            // the program's output and is compared.
            steps.back().shown += line.substr(4) + "\n";
        } else if (!line.empty()) {
            // A blank line does not end the output, but it is not added to it either, so a command
            // that prints blank lines would not match.
            inOutput = false;
        }
    }
    // Guards the parser: if the page's format changed and no commands were found, the loop would
    // otherwise pass without running one.
    ASSERT_GE(steps.size(), 6u);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_EQ(step.command.rfind("layout-sim ", 0), 0u);
        // "layout-sim " is 11 characters; the rest is passed to the program under test. All steps
        // run in the same folder, so a later one can use the files an earlier one wrote.
        ProgramRun result = run(step.command.substr(11), folder);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // Standard output comes first and standard error after it, whatever order they were
        // printed in, so the page must show a step's warnings below its output.
        EXPECT_EQ(testing_support::withUnixLineEnds(result.out) + result.err, step.shown); // Windows' line ends read as "\n"
    }
    for (const char* written : {"room-top.png", "my-room.json", "my-room.png", "my-room-01.png", "my-room-02.png"})
        EXPECT_TRUE(fs::exists(folder / written)) << written;
#endif
}

// Covers unknown commands, the version line, what resave does with the thread count, and
// make-sky's two ways of naming its output.
TEST_F(CliTest, CommandLineConventions)
{
    // An unknown command is named, with the one it was likely meant to be.
    const std::pair<std::string, std::string> unknown[] = {
        {"rendr " + scene() + " -o x.ppm", "layout-sim: unknown command \"rendr\" (did you mean \"render\"?)\n"},
        {"--module x.p resav " + scene(), "layout-sim: unknown command \"resav\" (did you mean \"resave\"?)\n"},
        {"pnael " + scene(), "layout-sim: unknown command \"pnael\" (did you mean \"panel\"?)\n"},
        {"bake " + scene(),
         "layout-sim: unknown command \"bake\" (commands: servers, illum, resave, make-sky, panel, set, draw, render, network)\n"},
    };
    // The row with --module checks that the option's value is not mistaken for the command. "bake"
    // is close to no command, so the whole list is given instead of a suggestion; adding a command
    // means changing that text.
    for (const auto& [arguments, expected] : unknown) {
        ProgramRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_EQ(result.err, expected);
    }

    ProgramRun version = run("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("layout-sim ", 0), 0u) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;

    // A scene that names no thread count renders on the machine's cores; a saved scene keeps
    // leaving it out, and one that gives it keeps it.
    fs::path output = folder / "again.json";
    ASSERT_EQ(run("resave " + scene() + " -o " + quoted(output)).exitCode, 0);
    // Holds also when the saved scene has no render block at all: indexing the parsed object then
    // yields null, which contains nothing.
    EXPECT_FALSE(nlohmann::json::parse(readFile(output))["render"].contains("threads")) << readFile(output);
    nlohmann::json withThreads = nlohmann::json::parse(readFile(folder / "scene.json"));
    // The nested braces make an object with one key, and the assignment replaces any render block
    // the scene had.
    withThreads["render"] = {{"threads", 3}};
    std::ofstream(folder / "threads.json") << withThreads.dump();
    ASSERT_EQ(run("resave " + quoted(folder / "threads.json") + " -o " + quoted(output)).exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(readFile(output))["render"]["threads"], 3);

#if defined(ORVS_SIM_IMAGE_FILES)
    // make-sky takes -o like every command, and its one argument as before.
    ProgramRun dashO = run("make-sky -o " + quoted(folder / "a.hdr") + " --width 8 --height 4");
    EXPECT_EQ(dashO.exitCode, 0) << dashO.err;
    ProgramRun positional = run("make-sky " + quoted(folder / "b.hdr") + " --width 8 --height 4");
    EXPECT_EQ(positional.exitCode, 0) << positional.err;
    EXPECT_EQ(readFile(folder / "a.hdr").size(), readFile(folder / "b.hdr").size());
    // Without this, two missing or empty files would also count as equal in size.
    EXPECT_GT(readFile(folder / "a.hdr").size(), 0u);
    // With neither -o nor an argument there is nowhere to write, which is an error and not a
    // default name.
    EXPECT_EQ(run("make-sky --width 8 --height 4").exitCode, 1);
    EXPECT_EQ(run("make-sky -o - --width 8 --height 4").err,
              "layout-sim: make-sky: cannot write to standard output (name an image file, .hdr or .exr)\n");
#endif
}

TEST_F(CliTest, IllumOnTheExamplesShowsTheLightsAtWork)
{
    // The opening quote is part of this prefix and each command closes it after the file name, so
    // a source path with spaces stays one shell word.
    const std::string examples = "'" + std::string(ORVS_SOURCE_DIR) + "/examples/";
    nlohmann::json plain = nlohmann::json::parse(
        run("illum " + examples + "nodal-plain.json' --light Area --spot 0,0,0 --normal 0,1,0").out);
    ASSERT_EQ(plain["count"], 16);
    // The 16 samples' intensities are shares of one light and must add up to 1. The comparison
    // allows a few units in the last place for rounding in the sum.
    double total = 0.0;
    for (const auto& sample : plain["samples"]) total += sample["intensity"].get<double>();
    EXPECT_DOUBLE_EQ(total, 1.0);

    // Light Side picks each side's colour; U runs a ramp across the light.
    nlohmann::json front = nlohmann::json::parse(
        run("illum " + examples + "nodal-light-side.json' --light Area --spot 0,0,0").out);
    nlohmann::json back = nlohmann::json::parse(
        run("illum " + examples + "nodal-light-side.json' --light Area --spot 0,4,0").out);
    // The two spots, at heights 0 and 4, see the light from opposite sides; the first sample of
    // each is enough to tell the colours apart.
    EXPECT_NE(front["samples"][0]["color"], back["samples"][0]["color"]);
    nlohmann::json ramp = nlohmann::json::parse(
        run("illum " + examples + "nodal-u-ramp.json' --light Area --spot 0,0,0").out);
    // Compares red in samples 0 and 3, so it relies on the samples being listed in a fixed order
    // across the light.
    EXPECT_GT(ramp["samples"][0]["color"][0].get<double>(), ramp["samples"][3]["color"][0].get<double>());

    // The skylight's colours change with its ray direction.
    nlohmann::json up = nlohmann::json::parse(
        run("illum " + examples + "portal-gradient.json' --light Skylight --spot 0,0,0").out);
    nlohmann::json down = nlohmann::json::parse(
        run("illum " + examples + "portal-gradient.json' --light 'Skylight Reversed' --spot 0,0,0").out);
    // Index 2 is blue: the skylight must be bluer than its reversed twin in the same scene, seen
    // from the same spot.
    EXPECT_GT(up["samples"][0]["color"][2].get<double>(), down["samples"][0]["color"][2].get<double>());
}

} // namespace
