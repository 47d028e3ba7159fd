// The layout-sim program and files: images that do not load, outputs it cannot write, and what
// saving keeps.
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

} // namespace
