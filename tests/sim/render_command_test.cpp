// layout-sim's image files and its render command: the bytes an image file holds, what a failed
// write leaves, the progress line and the command's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <regex>
#include <system_error>
#if !defined(_WIN32)
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef ORVS_SIM_IMAGE_FILES
#include <OpenImageIO/imageio.h>
#endif

#include "render/image_output.h"
#include "services/images/image_files.h"
#include "render/renderer.h"
#include "scene/shapes.h"
#include "support/light_fixture.h"
#include "support/program_run.h"
#include "support/test_folder.h"


namespace {

namespace fs = std::filesystem;

// ---- image files ----

#ifdef ORVS_SIM_IMAGE_FILES
TEST(ImageOutputTest, FilesHoldSrgbBytesOrLinearFloatsTopRowFirst)
{
    fs::path folder = testFolder("orvs_render_image_test");
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Two rows, so that a file written upside down shows; 2.0 and -1.0 show the clamping.
    sim::RenderedImage image{1, 2, {0.5f, 2.0f, -1.0f, 0.02f, 0.2f, 1.0f}};
    for (const char* extension : {".png", ".ppm", ".exr", ".pfm"}) {
        SCOPED_TRACE(extension);
        fs::path file = folder / (std::string("image") + extension);
        sim::writeImageFile(file, image);
        auto input = OIIO::ImageInput::open(file.string());
        ASSERT_TRUE(input) << OIIO::geterror();
        ASSERT_EQ(input->spec().width, 1);
        ASSERT_EQ(input->spec().height, 2);
        std::vector<float> read(6);
        ASSERT_TRUE(input->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, read.data()));
        bool bytes = extension == std::string(".png") || extension == std::string(".ppm");
        for (size_t i = 0; i < 6; ++i) {
            double expected = bytes ? std::round(sim::srgbFromLinear(image.pixels[i]) * 255.0) / 255.0
                                    : image.pixels[i];
            EXPECT_NEAR(read[i], expected, 1e-6) << "value " << i;
        }
    }
    EXPECT_NEAR(sim::srgbFromLinear(0.5), 0.735357, 1e-6);
    for (const auto& entry : fs::directory_iterator(folder)) // no partial file left
        EXPECT_EQ(entry.path().stem(), "image") << entry.path();
    fs::remove_all(folder);
}
#endif

#if defined(ORVS_SIM_WRITES_PNG) && defined(ORVS_SIM_READS_IMAGE_FILES)
// A PNG holds what a PPM of the image holds: the same 8-bit sRGB values, top row first. (In the
// Windows build the PNG is its own encoder's; both are read back by layout-sim's image reader.)
TEST(ImageOutputTest, APngHoldsTheImagesSrgbBytesAsAPpmDoes)
{
    fs::path folder = testFolder("orvs_render_png_test");
    fs::remove_all(folder);
    fs::create_directories(folder);
    sim::RenderedImage image{3, 2, {0.5f, 2.0f, -1.0f, 0.02f, 0.2f, 1.0f, 0.0f, 0.1f, 0.3f,
                                    0.9f, 0.004f, 0.7f, 0.25f, 0.25f, 0.25f, 1.0f, 0.0f, 0.0f}};
    sim::Image png, ppm;
    sim::writeImageFile(folder / "image.png", image);
    sim::writeImageFile(folder / "image.ppm", image);
    ASSERT_EQ(sim::readImageFile(folder / "image.png", png, 0), "");
    ASSERT_EQ(sim::readImageFile(folder / "image.ppm", ppm, 0), "");
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.height, 2);
    ASSERT_EQ(png.pixels.size(), image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        EXPECT_FLOAT_EQ(png.pixels[i], ppm.pixels[i]) << "value " << i;
        EXPECT_NEAR(png.pixels[i], std::clamp(image.pixels[i], 0.0f, 1.0f), 0.01f) << "value " << i;
    }
    fs::remove_all(folder);
}
#endif

TEST(ImageOutputTest, AFailedMoveTellsWhyAndLeavesNoPartialFile)
{
    fs::path folder = testFolder("orvs_render_move_test");
    fs::remove_all(folder);
    fs::path target = folder / "image.ppm"; // a folder: the finished image cannot replace it
    fs::create_directories(target / "inside");
    sim::RenderedImage image{1, 1, {0.5f, 0.5f, 0.5f}};
    try {
        sim::writeImageFile(target, image);
        ADD_FAILURE() << "written";
    } catch (const sim::SimError& error) {
        std::string message = error.what();
        // Refused with its reason before anything is written.
        EXPECT_EQ(message, target.string() + ": cannot write (it is a folder)");
        EXPECT_EQ(message.find(std::error_code().message()), std::string::npos) << "no reason: " << message;
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1u) << "a partial file was left";
    fs::remove_all(folder);
}

// ---- the command ----

class RenderCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testFolder("orvs_render_command_test");
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs layout-sim with the arguments written as a shell command's (single quotes group);
    // what it writes to standard output is dropped.
    int run(const std::string& arguments, std::string& err)
    {
        testing_support::ProgramRun result = testing_support::runProgram(
            testing_support::layoutSimProgram(), testing_support::commandWords(arguments), folder);
        err = result.err;
        return result.exitCode;
    }

    static std::string example(const std::string& name)
    {
        return "'" + std::string(ORVS_SOURCE_DIR) + "/examples/" + name + "'";
    }

    fs::path folder;
};

TEST_F(RenderCommandTest, WritesTheImageAndNothingElse)
{
    std::string err;
    fs::path out = folder / "plain.ppm";
    ASSERT_EQ(run("render " + example("nodal-plain.json") + " -o '" + out.string() +
                      "' --width 8 --height 6 --aa 1 --threads 2 --draft",
                  err),
              0)
        << err;
    EXPECT_EQ(err, "") << "no progress bar when stderr is no terminal";
    std::ifstream in(out, std::ios::binary);
    std::string magic, width, height, depth;
    in >> magic >> width >> height >> depth;
    EXPECT_EQ(magic + " " + width + " " + height + " " + depth, "P6 8 6 255");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 1u) << "a partial file was left";
}

#if !defined(_WIN32)
// On a terminal the render shows its progress on one line, rewritten in place, with the time so
// far and the time left.
TEST_F(RenderCommandTest, OnATerminalTheProgressLineShowsElapsedAndRemainingTime)
{
    const std::string program = testing_support::layoutSimProgram().string();
    const std::string scene = std::string(ORVS_SOURCE_DIR) + "/examples/nodal-plain.json";
    const std::string out = (folder / "plain.ppm").string();
    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(program.c_str(), program.c_str(), "render", scene.c_str(), "-o", out.c_str(), "--width", "8",
              "--height", "6", "--aa", "1", "--draft", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
    close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    // A line at the start and at each change, each over the one before; the time left is
    // "--:--" until enough of the work is measured.
    const std::regex line("\rrendering \\[[#-]{40}\\] +(\\d+)%  \\d+:\\d\\d elapsed, (\\d+:\\d\\d|--:--) left");
    std::vector<int> percents;
    for (auto match = std::sregex_iterator(shown.begin(), shown.end(), line); match != std::sregex_iterator(); ++match)
        percents.push_back(std::stoi((*match)[1].str()));
    EXPECT_GE(percents.size(), 2u) << shown;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << shown;
    // The last line ends the render, with blanks over what a longer line before it left.
    EXPECT_TRUE(std::regex_search(shown, std::regex("\rrendering \\[#{40}\\] 100%  \\d+:\\d\\d elapsed, "
                                                    "\\d+:\\d\\d left *\r?\n$")))
        << shown;
    EXPECT_TRUE(fs::exists(out));
}

// A folder the user may not write into is refused before the render, with its reason.
TEST_F(RenderCommandTest, AnOutputFolderThatIsNotWritableIsRefusedBeforeTheWork)
{
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not hold back the superuser";
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    std::string err;
    EXPECT_EQ(run("render " + example("nodal-plain.json") + " -o '" + (locked / "x.ppm").string() + "'", err), 1);
    EXPECT_NE(err.find("x.ppm: cannot write (its folder: "), std::string::npos) << err;
    fs::permissions(locked, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_TRUE(fs::is_empty(locked));
}
#endif

TEST_F(RenderCommandTest, BadOutputsGiveOneLineAndExitCodeOne)
{
    struct Case {
        std::string output;
        std::string expected;
    };
    const Case cases[] = {
        {(folder / "image.bmp").string(), "image.bmp: cannot write \".bmp\" images"},
        {(folder / "image").string(), "cannot write a file without an extension"},
        {(folder / "missing" / "image.ppm").string(), "image.ppm: cannot write: no folder"},
        {(folder / "plain-file" / "image.ppm").string(), "cannot write: no folder"}, // not a folder
    };
    std::ofstream(folder / "plain-file") << "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::string err;
        EXPECT_EQ(run("render " + example("nodal-plain.json") + " -o '" + c.output + "'", err), 1);
        EXPECT_NE(err.find(c.expected), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    std::string err;
    EXPECT_EQ(run("render " + example("nodal-plain.json") + " -o x.ppm --frame 1 --time 2", err), 1);
    EXPECT_NE(err.find("excludes"), std::string::npos) << err;
}

} // namespace
