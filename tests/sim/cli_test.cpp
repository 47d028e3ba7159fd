// The layout-sim program: its commands' output and exit codes, and one-line errors for bad input.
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

#include "support/program_run.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ProgramRun;

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The lines of standard error that are not warnings (the fixture's scene has a block the light
// does not read, which every command warns of).
long errorLines(const std::string& err)
{
    std::istringstream lines(err);
    long count = 0;
    for (std::string line; std::getline(lines, line);) count += line.rfind("layout-sim: warning: ", 0) != 0;
    return count;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testFolder("orvs_cli_test");
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "scene.json") << R"({"items": [
            {"name": "Panel", "type": "light", "position": [0, 2, 0], "rotation": [0, 90, 0],
             "light": {"server": "OrvNodalAreaLight",
                       "settings": [{"id": "QLTY", "values": [2]}, {"id": "ABCD", "values": [1]}]}},
            {"name": "Bulb", "type": "light"}]})";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs layout-sim with the arguments written as a shell command's (single quotes group).
    ProgramRun run(const std::string& arguments, const fs::path& inFolder = {})
    {
        return testing_support::runProgram(testing_support::layoutSimProgram(),
                                           testing_support::commandWords(arguments), folder, inFolder);
    }

    std::string scene() const { return "'" + (folder / "scene.json").string() + "'"; }
    std::string quoted(const fs::path& file) const { return "'" + file.string() + "'"; }

    // A scene whose portal shows the image file `image` (relative to the scene) as its front.
    fs::path portalScene(const std::string& image)
    {
        fs::path file = folder / "portal.json";
        std::ofstream(file) << R"({"items": [
            {"name": "Window", "type": "light", "position": [0, 2, 0],
             "light": {"server": "OrvExitPortalLight",
                       "settings": [{"id": "QLTY", "values": [1]}, {"id": "MODF", "values": [1]},
                                    {"id": "IMGF", "blocks": [{"id": "IREF", "values": [")" + image + R"("]}]}]}},
            {"name": "Floor", "type": "object", "geometry": {"plane": {"size": [4, 4]}}}]})";
        return file;
    }

    fs::path folder;
};

TEST_F(CliTest, ServersListsTheDescriptorAndServers)
{
    ProgramRun result = run("servers");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("synchronisation word  0x04121994"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("machine word          0x00000300"), std::string::npos);
    EXPECT_NE(result.out.find("7  NodeHandler     OrvsAreaLightNode   \"Nodal Area Light Info\" (name 0x0), "
                              "\"Orv's Lights\" (node group 0x70000)"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("8  NodeInterface"), std::string::npos);
}

TEST_F(CliTest, IllumPrintsEverySampleAsJson)
{
    ProgramRun result = run("illum " + scene() + " --light Panel --spot 0,0,0 --seed 9");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    nlohmann::json out = nlohmann::json::parse(result.out);
    ASSERT_EQ(out["count"], 4);
    ASSERT_EQ(out["samples"].size(), 4u);
    for (const auto& sample : out["samples"]) {
        EXPECT_EQ(sample["intensity"], 0.25);
        EXPECT_GT(sample["distance"].get<double>(), 1.9);
        EXPECT_EQ(sample["attenuation"].size(), 3u);
    }
    // The same seed gives the same samples; single-sample flags give one.
    EXPECT_EQ(nlohmann::json::parse(run("illum " + scene() + " --light Panel --spot 0,0,0 --seed 9").out), out);
    EXPECT_EQ(nlohmann::json::parse(run("illum " + scene() + " --light Panel --spot=-1,0,0 --flags 4").out)["count"], 1);
}

TEST_F(CliTest, ResaveWritesTheLightsSettingsAgain)
{
    fs::path output = folder / "again.json";
    ProgramRun result = run("resave " + scene() + " -o '" + output.string() + "'");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    nlohmann::json saved = nlohmann::json::parse(readFile(output));
    const nlohmann::json& settings = saved["items"][0]["light"]["settings"];
    EXPECT_EQ(settings[0], nlohmann::json::parse(R"({"id": "QLTY", "values": [2]})"));
    EXPECT_EQ(settings.back()["id"], "ABCD"); // unknown to the module, kept
}

TEST_F(CliTest, BadInputGivesOneLineAndExitCodeOne)
{
    struct Case {
        std::string arguments;
        std::string expected;
    };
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
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
    }
}

TEST_F(CliTest, ASeamAngleThatIsNotFiniteIsTheUsersMistake)
{
    // Before, the light was handed the value and layout-sim blamed the module (exit 3).
    fs::path portal = portalScene("");
    fs::path output = folder / "set.json";
    ProgramRun result =
        run("set " + quoted(portal) + " --light Window 'Front/Image Seam Angle=nan' -o " + quoted(output));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err, "layout-sim: setting \"Front/Image Seam Angle=nan\": \"nan\" is not a finite number\n");
    EXPECT_FALSE(fs::exists(output));
    // The largest finite angles are angles: their radians are finite too (the host's own
    // degrees-to-radians once overflowed, and the module was blamed for the infinity), and so
    // are the degrees the panel shows back (once "inf deg"). A subnormal angle is a number too
    // (1e-320 was once "not a number").
    struct Case {
        const char* degrees;
        const char* shown; // in the panel
    };
    for (const Case& c : {Case{"1e308", "Image Seam Angle   1e+308 deg\n"}, Case{"-1.7e308", "Image Seam Angle   -1.7e+308 deg\n"},
                          Case{"1e-320", "e-321 deg\n"}}) {
        SCOPED_TRACE(c.degrees);
        ProgramRun huge = run("set " + quoted(portal) + " --light Window 'Front/Image Seam Angle=" + c.degrees +
                              "' -o " + quoted(output));
        EXPECT_EQ(huge.exitCode, 0) << huge.err;
        const std::string panel = testing_support::withUnixLineEnds(run("panel " + quoted(output) + " --light Window").out);
        EXPECT_NE(panel.find(c.shown), std::string::npos) << panel;
        EXPECT_EQ(run("render " + quoted(output) + " --width 4 --height 4 -o " + quoted(folder / "huge.ppm")).exitCode, 0);
    }
}

// Sky-Guided portals that see one sky alike share one table: twenty of them are told nothing.
// Turned each a degree from the last, each wants a table of its own, about 4 MB for a 512 x 256
// sky: past the tables' bound of 64 MB, render and illum say so once, before their work.
TEST_F(CliTest, SkyGuidedTablesPastTheirBoundAreToldOnce)
{
#if !defined(ORVS_SIM_IMAGE_FILES)
    GTEST_SKIP() << "this build writes no image files";
#endif
    ASSERT_EQ(run("make-sky -o " + quoted(folder / "sky.hdr") + " --width 512 --height 256").exitCode, 0);
    for (bool turned : {false, true}) {
        std::string items;
        for (int k = 0; k < 20; ++k)
            items += R"({"name": "Window )" + std::to_string(k) + R"(", "type": "light", "position": [0, 2, 0], "rotation": [)" +
                     std::to_string(turned ? k : 0) + R"(, 0, 0], "light": {"server": "OrvExitPortalLight", "settings": [
                         {"id": "QLTY", "values": [1]}, {"id": "AUTO", "values": [1]}, {"id": "SMPL", "values": [2]},
                         {"id": "MODF", "values": [1]}, {"id": "IMGF", "blocks": [{"id": "IREF", "values": ["sky.hdr"]}]}]}},)";
        std::ofstream(folder / "portals.json") << R"({"items": [)" + items +
                                                      R"({"name": "Floor", "type": "object", "geometry": {"plane": {"size": [4, 4]}}}]})";
        const ProgramRun rendered = run("render " + quoted(folder / "portals.json") + " --width 8 --height 6 -o " +
                                        quoted(folder / "portals.pfm"));
        EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
        const std::string told = "layout-sim: warning: " + (folder / "portals.json").string() +
                                 ": its 20 Sky-Guided portal sides want 20 tables of 77 MB, beyond the bound of 64 MB: "
                                 "the sides beyond it sample by Solid Angle\n";
        EXPECT_EQ(rendered.err, turned ? told : "") << (turned ? "turned" : "alike");
    }
}

TEST_F(CliTest, ModuleNamedWithoutAFolderIsTheOneInTheCurrentFolder)
{
    ProgramRun result = run("servers OrvsLights.p", fs::path(ORVS_BINARY_DIR) / "bin");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string listed = testing_support::withUnixLineEnds(result.out);
    EXPECT_NE(listed.find("OrvsLights.p\n  synchronisation word  0x04121994"), std::string::npos) << listed;
}

TEST_F(CliTest, AnImageThatDoesNotLoadIsReportedOrKeptWithKeepGoing)
{
    fs::path portal = portalScene("gone.hdr");
    const std::string before = readFile(portal);
    struct Case {
        std::string command; // the scene follows, then the options
        std::string options;
        fs::path output;
    };
    const Case cases[] = {
        {"resave", "", folder / "resaved.json"},
        {"set", "--light Window 'Light Quality=2'", folder / "set.json"},
        {"render", "--width 4 --height 4", folder / "image.ppm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Refused: one line with the file, the light, the image and why; nothing written.
        ProgramRun refused = run(c.command + " " + quoted(portal) + " " + c.options + " -o " + quoted(c.output));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err.rfind("layout-sim: " + portal.string() + ": light \"Window\": cannot load image \"", 0), 0u)
            << refused.err;
        EXPECT_NE(refused.err.find("gone.hdr"), std::string::npos) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_FALSE(fs::exists(c.output));

        // Kept going: a warning, and a saved scene keeps the reference as it was written.
        ProgramRun kept =
            run(c.command + " " + quoted(portal) + " " + c.options + " -o " + quoted(c.output) + " --keep-going");
        EXPECT_EQ(kept.exitCode, 0) << kept.err;
        EXPECT_EQ(kept.err.rfind("layout-sim: warning: " + portal.string() + ": light \"Window\": cannot load image", 0), 0u)
            << kept.err;
        EXPECT_TRUE(fs::exists(c.output));
        if (c.output.extension() == ".json") {
            nlohmann::json saved = nlohmann::json::parse(readFile(c.output));
            nlohmann::json reference;
            for (const auto& block : saved["items"][0]["light"]["settings"])
                if (block["id"] == "IMGF") reference = block["blocks"][0];
            EXPECT_EQ(reference, nlohmann::json::parse(R"({"id": "IREF", "values": ["gone.hdr"]})")) << saved.dump();
        }
    }
    EXPECT_EQ(readFile(portal), before);
}

// What no image file is, named as one, is refused at once with why: reading a device or a pipe
// would never end, and a folder once made the image library ask for memory without bound. A
// header that declares more pixels than the file can hold is refused before any memory is taken,
// and what the image library throws is a reason like any other, with the file and the place.
TEST_F(CliTest, AnImageThatIsNoRegularFileOrDeclaresTooMuchIsRefusedAtOnce)
{
#if defined(_WIN32)
    GTEST_SKIP() << "devices and pipes in the file system, and image files, are the native build's";
#else
    const fs::path pipe = folder / "pipe.hdr";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(folder / "folder.exr");
    std::ofstream(folder / "huge.ppm", std::ios::binary) << "P6\n16384 8192\n255\n" << std::string(16, 'x');
    std::ofstream(folder / "huge.pfm", std::ios::binary) << "PF\n16384 8192\n-1.0\n" << std::string(16, 'x');
    fs::create_symlink("/dev/zero", folder / "zero.hdr");
    // A GIF of 65535 x 65535 pixels, in 35 bytes: the image library makes its whole screen while
    // opening it (and threw "vector::_M_default_append"); its size is bounded first.
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff, 0xff, 0xf0, 0, 0,
                                 0, 0, 0, 0xff, 0xff, 0xff, ',', 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff,
                                 0, 2, 2, 0x44, 1, 0, ';'};
    std::ofstream(folder / "huge.gif", std::ios::binary).write(reinterpret_cast<const char*>(gif), sizeof gif);
    // A PNG cut short: the PNG library's own line on standard error is not let through.
    ASSERT_EQ(run("render " + quoted(portalScene("")) + " --width 64 --height 48 -o " + quoted(folder / "whole.png")).exitCode, 0);
    std::ofstream(folder / "cut.png", std::ios::binary) << readFile(folder / "whole.png").substr(0, 100);
    struct Case {
        std::string image;
        std::string why;
    };
    const Case cases[] = {
        {"cut.png", "cut.png\": "},
        {"/dev/zero", "it is not a regular file"},
        {"/dev/urandom", "it is not a regular file"},
        {"zero.hdr", "it is not a regular file"},
        {"pipe.hdr", "it is not a regular file"},
        {"folder.exr", "it is a folder, not an image file"},
        {"huge.ppm", "its header declares 16384 x 8192 pixels, which take at least 402653184 bytes, but the file has"},
        {"huge.pfm", "its header declares 16384 x 8192 pixels, which take at least 1610612736 bytes, but the file has"},
        {"huge.gif", "huge.gif\": 65535 x 65535 pixels are more than the 134217728 an image may have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        fs::path portal = portalScene(c.image);
        ProgramRun refused = run("render " + quoted(portal) + " --width 4 --height 4 -o " + quoted(folder / "out.ppm"));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("cannot load image"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(c.why), std::string::npos) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }
#endif
}

// A PNG the disk cannot take whole (here a file-size limit: the writes fail as on a full disk)
// is a failed render: the old image stays as it was and no temporary is left. The image
// library's PNG writer once reported success and the old image became an empty file.
TEST_F(CliTest, ARenderThatTheDiskCannotTakeFailsAndKeepsTheOldImage)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the limit is set through a POSIX shell";
#else
    const fs::path lit = folder / "lit.json"; // a noisy floor: its PNG takes tens of kilobytes
    std::ofstream(lit) << R"({"items": [
        {"name": "Panel", "type": "light", "position": [0, 1, 0], "rotation": [0, 90, 0],
         "light": {"server": "OrvNodalAreaLight", "settings": [{"id": "QLTY", "values": [1]}]}},
        {"name": "Floor", "type": "object", "geometry": {"plane": {"size": [8, 8]}}},
        {"name": "Camera", "type": "camera", "position": [0, 2, -4], "rotation": [0, 20, 0]}]})";
    const std::string litScene = quoted(lit);
    const fs::path target = folder / "R.png";
    ASSERT_EQ(run("render " + litScene + " --width 160 --height 120 -o " + quoted(target)).exitCode, 0);
    const std::string before = readFile(target);
    ASSERT_GT(before.size(), 4096u);
    for (int kilobytes : {0, 4}) {
        SCOPED_TRACE(kilobytes);
        // The limit holds in the inner shell only; what it says goes through a pipe (which no
        // file-size limit touches) to a file, with its exit status after it.
        const std::string command = "( (trap '' XFSZ; ulimit -f " + std::to_string(kilobytes * 2) + "; exec " +
                                    testing_support::layoutSimProgram().string() + " render " + litScene +
                                    " --width 160 --height 120 --seed 7 -o " + quoted(target) +
                                    "); echo \"exit $?\" ) 2>&1 | cat > " + quoted(folder / "err.txt");
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string said = readFile(folder / "err.txt");
        EXPECT_NE(said.find("R.png: cannot write"), std::string::npos) << said;
        EXPECT_NE(said.find("exit 1"), std::string::npos) << said;
        EXPECT_EQ(readFile(target), before);
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".R.partial"), std::string::npos) << entry.path();
    }
#endif
}

TEST_F(CliTest, LoadImageAnsweredWithAFileThatIsNoImageIsNamed)
{
    fs::path portal = portalScene("");
    fs::path notes = folder / "notes.txt";
    std::ofstream(notes) << "not an image\n";
    fs::path output = folder / "set.json";
    ProgramRun result = run("set " + quoted(portal) + " --light Window 'Front/Image=(load Image)' --file-answer " +
                            quoted(notes) + " -o " + quoted(output));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err.rfind("layout-sim: setting \"Front/Image=(load Image)\": cannot load image \"" +
                                   notes.generic_string() + "\": ", 0),
              0u)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(output));
}

// Saving writes through a link to its real target, into a device as it is, and keeps a file's
// permissions: what a POSIX file system has.
TEST_F(CliTest, SavingWritesThroughLinksAndDevicesAndKeepsPermissions)
{
#if defined(_WIN32)
    GTEST_SKIP() << "links, devices and permission bits of a POSIX file system";
#else
    fs::path target = folder / "target.json";
    std::ofstream(target) << "old";
    fs::create_symlink(target.filename(), folder / "link.json");
    ProgramRun linked = run("resave " + scene() + " -o " + quoted(folder / "link.json"));
    ASSERT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(folder / "link.json")) << "the link was replaced";
    EXPECT_EQ(nlohmann::json::parse(readFile(target))["items"][0]["name"], "Panel");

    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    ASSERT_EQ(run("resave " + scene() + " -o " + quoted(target)).exitCode, 0);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // /dev/stdout by name: the scene goes there and /dev/stdout stays what it was.
    ProgramRun streamed = run("resave " + scene() + " -o /dev/stdout");
    ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
    EXPECT_EQ(nlohmann::json::parse(streamed.out)["items"][1]["name"], "Bulb");
    EXPECT_TRUE(fs::is_symlink("/dev/stdout") || !fs::is_regular_file("/dev/stdout"));
    // Into a pipe, and onto a file the shell opened for appending: what was there stays.
    const std::string program = "'" + testing_support::layoutSimProgram().string() + "'";
    const fs::path piped = folder / "piped.txt";
    ASSERT_EQ(std::system((program + " resave " + scene() + " -o /dev/stdout | cat >" + quoted(piped)).c_str()), 0);
    EXPECT_EQ(nlohmann::json::parse(readFile(piped))["items"][1]["name"], "Bulb");
    const fs::path appended = folder / "appended.txt";
    std::ofstream(appended) << "first\n";
    ASSERT_EQ(std::system((program + " resave " + scene() + " -o /dev/stdout >>" + quoted(appended)).c_str()), 0);
    const std::string both = readFile(appended);
    EXPECT_EQ(both.rfind("first\n{", 0), 0u) << both.substr(0, 40);
#endif
}

// "-" is standard output, byte for byte; outputs that cannot be written are refused before the
// work, and nothing is left behind.
TEST_F(CliTest, StandardOutputAndOutputsThatCannotBeWritten)
{
    ProgramRun streamed = run("resave " + scene() + " -o -");
    ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
    EXPECT_EQ(nlohmann::json::parse(streamed.out)["items"][1]["name"], "Bulb");
    ProgramRun drawn = run("draw " + scene() + " -o - --width 32 --height 32");
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    EXPECT_EQ(drawn.out.rfind("<svg", 0), 0u) << drawn.out.substr(0, 80);
    ProgramRun rendered = run("render " + scene() + " -o - --width 3 --height 2");
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ(rendered.out.substr(0, 11), "P6\n3 2\n255\n");
    EXPECT_EQ(rendered.out.size(), 11u + 3 * 2 * 3);

    fs::create_directories(folder / "folder.ppm");
    const std::pair<std::string, std::string> refused[] = {
        {"render " + scene() + " -o " + quoted(folder / "folder.ppm"), "folder.ppm: cannot write (it is a folder)"},
        {"resave " + scene() + " -o " + quoted(folder / "folder.ppm"), "folder.ppm: cannot write (it is a folder)"},
        {"render " + scene() + " -o " + quoted(folder / "none" / "x.ppm"), "cannot write: no folder"},
    };
    for (const auto& [arguments, expected] : refused) {
        SCOPED_TRACE(arguments);
        ProgramRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
    }
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

// Another program holding the output open: on Windows the rename at the end would fail, so the
// render is refused before any work, naming the cause, and the file is left as it was; a POSIX
// system replaces an open file (its holder keeps reading the old one), so there the render runs.
TEST_F(CliTest, AnOutputHeldOpenByAnotherProgramIsNamedBeforeTheWork)
{
    const fs::path target = folder / "held.ppm";
    std::ofstream(target, std::ios::binary) << "old";
    const std::string command = "render " + scene() + " --width 3 --height 2 --progress -o " + quoted(target);
#if defined(_WIN32)
    HANDLE held = CreateFileW(target.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ProgramRun refused = run(command);
    CloseHandle(held);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "layout-sim: " + target.string() + ": cannot write (in use by another program)\n");
    EXPECT_EQ(readFile(target), "old");
#else
    std::ifstream held(target, std::ios::binary);
    ASSERT_TRUE(held.is_open());
    ProgramRun replaced = run(command);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    std::string old;
    held >> old;
    EXPECT_EQ(old, "old");
#endif
    // Once let go of, it is written.
    ProgramRun written = run(command);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(readFile(target).rfind("P6\n3 2\n", 0), 0u);
}

// With --progress the line is written also into a file: the first before any pixel is made,
// the last when all are; over a range of frames it counts the whole range.
TEST_F(CliTest, RenderShowsProgressFromTheStartOverTheWholeRange)
{
    auto lines = [](const std::string& text) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    };
    auto percent = [](const std::string& line) {
        const size_t bar = line.find("] ");
        if (line.rfind("rendering ", 0) != 0 || bar == std::string::npos) throw std::runtime_error("not a progress line: " + line);
        return std::stoi(line.substr(bar + 2, 3));
    };

    // --quiet: the fixture's scene keeps a block the light does not read, which is warned about.
    ProgramRun single = run("render " + scene() + " --width 8 --height 6 --progress --quiet -o " + quoted(folder / "one.ppm"));
    ASSERT_EQ(single.exitCode, 0) << single.err;
    std::vector<std::string> said = lines(single.err);
    ASSERT_GE(said.size(), 2u) << single.err;
    EXPECT_EQ(said.front(), "rendering [----------------------------------------]   0%  0:00 elapsed, --:-- left");
    EXPECT_EQ(said.back().rfind("rendering [########################################] 100%  ", 0), 0u) << said.back();
    EXPECT_NE(said.back().find(" elapsed, 0:00 left"), std::string::npos) << said.back();

    // Three frames of a light that moves: numbered files, each its own picture.
    nlohmann::json moving = nlohmann::json::parse(readFile(folder / "scene.json"));
    moving["items"][0]["position"] = {{"keys", {{0, {-2, 2, 0}}, {0.1, {2, 2, 0}}}}};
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
    for (size_t k = 1; k < said.size(); ++k) EXPECT_LE(percent(said[k - 1]), percent(said[k])) << range.err;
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
    EXPECT_EQ(readFile(folder / "two.ppm"), readFile(folder / "shot-002.ppm"));
    ASSERT_EQ(run("render " + quoted(folder / "moving.json") + " --width 8 --height 6 --frames=-1-0 -o " +
                  quoted(folder / "take.ppm")).exitCode, 0);
    EXPECT_TRUE(fs::exists(folder / "take-0001.ppm"));
    EXPECT_TRUE(fs::exists(folder / "take0000.ppm"));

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
        EXPECT_FALSE(fs::exists(folder / "x-1.ppm"));
    }
    ProgramRun streamed = run("render " + scene() + " --frames 1-2 -o -", folder);
    EXPECT_EQ(streamed.exitCode, 1);
    EXPECT_EQ(streamed.err, "layout-sim: --frames: each frame goes to a file of its own: name one, with '#' for the frame number\n");
    EXPECT_FALSE(fs::exists(folder / "-0001"));
}

TEST_F(CliTest, NetworkPrintsALightsNodesAsATree)
{
    const std::string examples = "'" + std::string(ORVS_SOURCE_DIR) + "/examples/";
    ProgramRun ramp = run("network " + examples + "nodal-u-ramp.json' --light Area");
    ASSERT_EQ(ramp.exitCode, 0) << ramp.err;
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

    ProgramRun portal = run("network " + quoted(portalScene("")) + " --light Window");
    EXPECT_EQ(portal.exitCode, 1);
    EXPECT_EQ(portal.err, "layout-sim: light \"Window\" (OrvExitPortalLight) has no node network\n");
}

// set changes a light item's own intensity, colour, range and falloff as well as its panel's
// controls, on a plug-in light or a plain one; a keyed value is not flattened.
TEST_F(CliTest, SetChangesALightItemsOwnProperties)
{
    const fs::path output = folder / "set.json";
    ProgramRun both = run("set " + scene() + " --light Panel Intensity=2.5 Color=1,0.5,0.25 'Light Quality=3' "
                          "Range=4 Falloff=inverseSquare -o " + quoted(output));
    ASSERT_EQ(both.exitCode, 0) << both.err;
    nlohmann::json light = nlohmann::json::parse(readFile(output))["items"][0]["light"];
    EXPECT_EQ(light["intensity"], 2.5);
    EXPECT_EQ(light["color"], nlohmann::json::parse("[1.0, 0.5, 0.25]"));
    EXPECT_EQ(light["range"], 4.0);
    EXPECT_EQ(light["falloff"], "inverseSquare");
    EXPECT_EQ(light["settings"][0], nlohmann::json::parse(R"({"id": "QLTY", "values": [3]})"));
    ProgramRun plain = run("set " + scene() + " --light Bulb Intensity=0.5 -o " + quoted(output));
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(nlohmann::json::parse(readFile(output))["items"][1]["light"]["intensity"], 0.5);

    nlohmann::json keyed = nlohmann::json::parse(readFile(folder / "scene.json"));
    keyed["items"][1]["light"] = {{"intensity", {{"value", 1}, {"keys", {{0, 1}, {1, 2}}}}}};
    std::ofstream(folder / "keyed.json") << keyed.dump();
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
        fs::remove(output);
        ProgramRun result = run("set " + scene() + " " + arguments + " -o " + quoted(output));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(output));
    }
    ProgramRun flattened = run("set " + quoted(folder / "keyed.json") + " --light Bulb Intensity=3 -o " + quoted(output));
    EXPECT_EQ(flattened.exitCode, 1);
    EXPECT_EQ(flattened.err, "layout-sim: setting \"Intensity=3\": the value has 2 key(s): give --time T to set the key at "
                             "T, or edit them in the scene file\n");
}

// draw shows objects as their shapes' outlines where they are placed, and keeps the items'
// labels apart, here in the top view (x across, z up the picture).
TEST_F(CliTest, DrawShowsObjectsAsOutlinesAndLabelsApart)
{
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
            const size_t end = svg.find('>', at);
            if (svg.substr(at, end - at).find("stroke=\"" + colour + "\"") == std::string::npos) continue;
            std::istringstream points(svg.substr(at + 18, svg.find('"', at + 18) - at - 18));
            std::vector<std::pair<double, double>> line;
            double x = 0, y = 0;
            char comma = 0;
            while (points >> x >> comma >> y) line.push_back({x, y});
            found.push_back(line);
        }
        return found;
    };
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
    EXPECT_EQ(ball.size(), 3u * 48u) << "a sphere's three great circles";
    // Turned by its heading of 90 degrees, the 4 x 2 rug is 2 across and 4 up the picture; the
    // 1 x 3 crate 1 across and 3 up; the ball 2 either way, above the middle (z = 3).
    const auto r = extent(rug), c = extent(crate), b = extent(ball);
    const double unit = (r[1] - r[0]) / 2.0;
    ASSERT_GT(unit, 1.0);
    EXPECT_NEAR((r[3] - r[2]) / unit, 4.0, 0.02);
    EXPECT_NEAR((c[1] - c[0]) / unit, 1.0, 0.02);
    EXPECT_NEAR((c[3] - c[2]) / unit, 3.0, 0.02);
    EXPECT_NEAR((b[1] - b[0]) / unit, 2.0, 0.02);
    EXPECT_NEAR(((c[0] + c[1]) / 2.0 - (r[0] + r[1]) / 2.0) / unit, -6.0, 0.02) << "the crate at x -3, the rug at 3";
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
        std::sscanf(svg.c_str() + at, "<text x=\"%lf\" y=\"%lf\"", &label.x, &label.y);
        const size_t open = svg.find('>', at) + 1;
        label.text = svg.substr(open, svg.find("</text>", open) - open);
        labels.push_back(label);
    }
    ASSERT_EQ(labels.size(), 6u) << svg;
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j) {
            const Label &a = labels[i], &b = labels[j];
            const bool apart = std::fabs(a.y - b.y) >= 12.0 || a.x + 6.0 * a.text.size() <= b.x ||
                               b.x + 6.0 * b.text.size() <= a.x;
            EXPECT_TRUE(apart) << a.text << " at " << a.x << "," << a.y << " and " << b.text << " at " << b.x << "," << b.y;
        }
}

// docs/first-scene.md walks through a scene command by command, each with what it prints: the
// commands run here, in a folder that holds the examples as the repository does, and print
// exactly what the page shows.
TEST_F(CliTest, TheFirstSceneWalkthroughRunsAsWritten)
{
#if !defined(ORVS_SIM_DRAWING) && !defined(ORVS_SIM_IMAGE_WRITER_STB)
    GTEST_SKIP() << "the walkthrough writes PNG pictures, which this build does not draw";
#else
    fs::copy(fs::path(ORVS_SOURCE_DIR) / "examples", folder / "examples");
    struct Step {
        std::string command, shown;
    };
    std::vector<Step> steps;
    std::istringstream page(readFile(fs::path(ORVS_SOURCE_DIR) / "docs" / "first-scene.md"));
    bool inOutput = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind("    $ ", 0) == 0) {
            steps.push_back({line.substr(6), ""});
            inOutput = true;
        } else if (inOutput && line.rfind("    ", 0) == 0) {
            steps.back().shown += line.substr(4) + "\n";
        } else if (!line.empty()) {
            inOutput = false;
        }
    }
    ASSERT_GE(steps.size(), 6u);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_EQ(step.command.rfind("layout-sim ", 0), 0u);
        ProgramRun result = run(step.command.substr(11), folder);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(testing_support::withUnixLineEnds(result.out) + result.err, step.shown); // Windows' line ends read as "\n"
    }
    for (const char* written : {"room-top.png", "my-room.json", "my-room.png", "my-room-01.png", "my-room-02.png"})
        EXPECT_TRUE(fs::exists(folder / written)) << written;
#endif
}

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
    EXPECT_FALSE(nlohmann::json::parse(readFile(output))["render"].contains("threads")) << readFile(output);
    nlohmann::json withThreads = nlohmann::json::parse(readFile(folder / "scene.json"));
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
    EXPECT_GT(readFile(folder / "a.hdr").size(), 0u);
    EXPECT_EQ(run("make-sky --width 8 --height 4").exitCode, 1);
    EXPECT_EQ(run("make-sky -o - --width 8 --height 4").err,
              "layout-sim: make-sky: cannot write to standard output (name an image file, .hdr or .exr)\n");
#endif
}

TEST_F(CliTest, IllumOnTheExamplesShowsTheLightsAtWork)
{
    const std::string examples = "'" + std::string(ORVS_SOURCE_DIR) + "/examples/";
    nlohmann::json plain = nlohmann::json::parse(
        run("illum " + examples + "nodal-plain.json' --light Area --spot 0,0,0 --normal 0,1,0").out);
    ASSERT_EQ(plain["count"], 16);
    double total = 0.0;
    for (const auto& sample : plain["samples"]) total += sample["intensity"].get<double>();
    EXPECT_DOUBLE_EQ(total, 1.0);

    // Light Side picks each side's colour; U runs a ramp across the light.
    nlohmann::json front = nlohmann::json::parse(
        run("illum " + examples + "nodal-light-side.json' --light Area --spot 0,0,0").out);
    nlohmann::json back = nlohmann::json::parse(
        run("illum " + examples + "nodal-light-side.json' --light Area --spot 0,4,0").out);
    EXPECT_NE(front["samples"][0]["color"], back["samples"][0]["color"]);
    nlohmann::json ramp = nlohmann::json::parse(
        run("illum " + examples + "nodal-u-ramp.json' --light Area --spot 0,0,0").out);
    EXPECT_GT(ramp["samples"][0]["color"][0].get<double>(), ramp["samples"][3]["color"][0].get<double>());

    // The skylight's colours change with its ray direction.
    nlohmann::json up = nlohmann::json::parse(
        run("illum " + examples + "portal-gradient.json' --light Skylight --spot 0,0,0").out);
    nlohmann::json down = nlohmann::json::parse(
        run("illum " + examples + "portal-gradient.json' --light 'Skylight Reversed' --spot 0,0,0").out);
    EXPECT_GT(up["samples"][0]["color"][2].get<double>(), down["samples"][0]["color"][2].get<double>());
}

} // namespace
