// The layout-sim program with hostile names and failing writes: names from a scene printed so
// that they cannot drive a terminal or break a drawing's XML, file names a scene cannot keep
// refused, outputs checked before the work, and a failed write told with the system's reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/program_run.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ProgramRun;

// A name that tries what a name from a file may try: ring the bell, colour the terminal, and
// turn what follows it right to left (U+202E).
const std::string kHostileName = "Ar\aea\x1b[31m\xe2\x80\xaeX";
// The same as layout-sim prints it.
const std::string kHostileNameShown = "Ar\\x07ea\\x1b[31m\\u202eX";

// The first control character (other than a line break) or right-to-left mark in `text`, as
// "byte N", or empty when there is none.
std::string firstUnprintable(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n' && byte != '\r') || byte == 0x7f || text.compare(i, 3, "\xe2\x80\xae") == 0)
            return "byte " + std::to_string(i);
    }
    return {};
}

class NamesAndWritesCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testFolder("orvs_names_writes_test");
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "scene.json") << R"({"items": [
            {"name": ")" << "Ar\\u0007ea\\u001b[31m\\u202eX" << R"(", "type": "light", "position": [0, 2, 0],
             "rotation": [0, 90, 0], "light": {"server": "OrvNodalAreaLight"}},
            {"name": "Box \u001b]0;title\u0007 & <Co>", "type": "object",
             "geometry": {"box": {"size": [1, 1, 1]}}},
            {"name": "Camera", "type": "camera", "position": [0, 2, -4]}]})";
    }
    void TearDown() override { fs::remove_all(folder); }

    ProgramRun run(const std::string& arguments)
    {
        return testing_support::runProgram(testing_support::layoutSimProgram(),
                                           testing_support::commandWords(arguments), folder);
    }
    std::string quoted(const fs::path& file) const { return "'" + file.string() + "'"; }
    std::string scene() const { return quoted(folder / "scene.json"); }

    fs::path folder;
};

TEST_F(NamesAndWritesCliTest, NamesWithControlCharactersArePrintedEscapedEverywhere)
{
    const struct {
        const char* what;
        std::string arguments;
        int exitCode;
    } cases[] = {
#if !defined(_WIN32) // the Windows layout-sim reads its arguments in the ANSI code page, which has no U+202E
        {"panel", "panel " + scene() + " --light '" + kHostileName + "'", 0},
        {"network", "network " + scene() + " --light '" + kHostileName + "'", 0},
#endif
        {"an error naming the lights", "panel " + scene() + " --light 'nope\x1b'", 1},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        const ProgramRun result = run(each.arguments);
        EXPECT_EQ(result.exitCode, each.exitCode) << result.err;
        const std::string said = result.out + result.err;
        EXPECT_EQ(firstUnprintable(said), "") << said;
        EXPECT_NE(said.find("\"" + kHostileNameShown + "\""), std::string::npos) << said;
    }
}

TEST_F(NamesAndWritesCliTest, ADrawingOfNamesWithControlCharactersIsXml)
{
    const fs::path picture = folder / "view.svg";
    const ProgramRun result = run("draw " + scene() + " --view top -o " + quoted(picture));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string svg = readFile(picture);
    EXPECT_EQ(firstUnprintable(svg), "") << svg; // XML holds no control characters, even as references
    EXPECT_NE(svg.find(">" + kHostileNameShown + "</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">Box \\x1b]0;title\\x07 &amp; &lt;Co&gt;</text>"), std::string::npos) << svg;
}

TEST_F(NamesAndWritesCliTest, MakeSkyRefusesAKindItCannotWriteBeforeTheWork)
{
    // The whole sky was made first (some seconds at this size), then refused naming a hidden
    // temporary.
    const ProgramRun result = run("make-sky -o x.pfm --width 4096 --height 2048");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("layout-sim: x.pfm: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("partial"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(folder / "x.pfm"));
}

TEST_F(NamesAndWritesCliTest, AFileAnswerWhoseNameIsNotUtf8IsRefusedInOneLine)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows file names are UTF-16: every one of them has a UTF-8 form";
#else
    std::ofstream(folder / "portal.json") << R"({"items": [
        {"name": "Window", "type": "light", "light": {"server": "OrvExitPortalLight"}}]})";
    const std::string name = "sky\xff.hdr"; // a legal Linux file name, but no UTF-8 text
    fs::copy_file(fs::path(ORVS_SOURCE_DIR) / "examples" / "sky.hdr", folder / name);
    const fs::path output = folder / "set.json";
    const ProgramRun result = run("set " + quoted(folder / "portal.json") +
                                  " --light Window 'Front/Image=(load Image)' --file-answer " +
                                  quoted(folder / name) + " -o " + quoted(output));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "layout-sim: --file-answer: the file name \"" + (folder / "sky\\xff.hdr").string() +
                              "\" is not UTF-8, which a scene file keeps names in; rename the file\n");
    EXPECT_FALSE(fs::exists(output));
#endif
}

TEST_F(NamesAndWritesCliTest, AWriteThatFailsForTheFileSizeLimitSaysSo)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the limit is set through a POSIX shell";
#elif defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's runtime writes a file of its own before main, which the limit stops";
#else
    // No output fits a limit of 0 bytes; the limit holds in the inner shell only, and what it
    // says goes through a pipe to a file, with its exit status after it.
    const std::string examples = std::string(ORVS_SOURCE_DIR) + "/examples/";
    const std::string render = "render '" + examples + "nodal-plain.json' --width 64 --height 48 --aa 1";
    const struct {
        const char* output;
        std::string command;
    } cases[] = {
        {"out.ppm", render}, {"out.pfm", render}, {"out.png", render},
        {"out.json", "resave '" + examples + "nodal-plain.json'"},
        {"out.svg", "draw '" + examples + "nodal-plain.json'"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.output);
        const std::string command = "( (ulimit -f 0; exec " + testing_support::layoutSimProgram().string() + " " +
                                    each.command + " -o " + quoted(folder / each.output) + "); echo \"exit $?\" ) 2>&1 | cat > " +
                                    quoted(folder / "said.txt");
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string said = readFile(folder / "said.txt");
        EXPECT_EQ(said, "layout-sim: " + (folder / each.output).string() +
                            ": cannot write (the write failed: File too large)\nexit 1\n");
        EXPECT_FALSE(fs::exists(folder / each.output));
    }
#endif
}

} // namespace
