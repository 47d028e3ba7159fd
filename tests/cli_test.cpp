// The layout-sim program: its commands' output and exit codes, and one-line errors for bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

// Holds what one run of the program left behind. CliTest::run fills it by sending the program's
// two output streams to files and reading them back as text, so a test can search the output or
// parse it as JSON after the files have been overwritten by a later run.
struct ProgramRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error, so
// a missing output shows up later as a failed search or a JSON parse error.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(ORVS_SIM_WINDOWS)
        // Skipping here returns from SetUp at once and the test body is not run.
        GTEST_SKIP() << "the program is run through a POSIX shell";
#endif
        folder = fs::temp_directory_path() / "orvs_cli_test";
        // The folder has the same name in every run, and a test that was killed never reached
        // TearDown, so leftovers are cleared first.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The unnamed stream is closed at the end of this statement, so the scene is complete on
        // disk before the program opens it. Bulb has no "light" entry, which is what makes it the
        // light without a server.
        std::ofstream(folder / "scene.json") << R"({"items": [
            {"name": "Panel", "type": "light", "position": [0, 2, 0], "rotation": [0, 90, 0],
             "light": {"server": "OrvNodalAreaLight",
                       "settings": [{"id": "QLTY", "values": [2]}, {"id": "ABCD", "values": [1]}]}},
            {"name": "Bulb", "type": "light"}]})";
    }
    void TearDown() override { fs::remove_all(folder); }

    // The arguments go to the shell as they stand, so callers must quote whatever holds spaces or
    // line breaks. Both redirections truncate their file, so each result holds the output of its
    // own run only.
    ProgramRun run(const std::string& arguments)
    {
        std::string program = std::string(ORVS_BINARY_DIR) + "/bin/layout-sim";
        std::string command = "'" + program + "' " + arguments + " >'" + (folder / "out").string() +
                              "' 2>'" + (folder / "err").string() + "'";
        int status = std::system(command.c_str());
#if defined(_WIN32)
        int code = status;
#else
        // A normal exit status lies between 0 and 255, so -1 cannot be mistaken for one.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
        return {code, readFile(folder / "out"), readFile(folder / "err")};
    }

    // Already quoted for the shell; it must not be quoted again.
    std::string scene() const { return "'" + (folder / "scene.json").string() + "'"; }

    fs::path folder;
};

TEST_F(CliTest, ServersListsTheDescriptorAndServers)
{
    ProgramRun result = run("servers");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("synchronisation word  0x04121994"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("machine word          0x00000300"), std::string::npos);
    // The info node's servers come last in the module's list, so rows 7 and 8 also pin the number
    // of servers ahead of them: adding one there shifts both.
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
        // Panel's four samples share the light equally, 1 / 4 = 0.25, which a double holds
        // exactly, so plain equality works.
        EXPECT_EQ(sample["intensity"], 0.25);
        // The light stands 2 above the spot; the bound lies just under that.
        EXPECT_GT(sample["distance"].get<double>(), 1.9);
        EXPECT_EQ(sample["attenuation"].size(), 3u);
    }
    // The same seed gives the same samples; single-sample flags give one.
    EXPECT_EQ(nlohmann::json::parse(run("illum " + scene() + " --light Panel --spot 0,0,0 --seed 9").out), out);
    // The = ties the value to its option, as -1,0,0 on its own could be taken for another option.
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
    // The expected text needs to be only a part of the error line.
    struct Case {
        std::string arguments;
        std::string expected;
    };
    // Some inputs are less plain than they look. "inf" is refused although number parsers commonly
    // accept it. The \n is a real line break inside the shell's quotes, and the message must show
    // it as a space to stay on one line. The folder "no" is not created, so x.json cannot be
    // opened for writing.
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
        {"illum missing.json --light Panel --spot 0,0,0", "missing.json: cannot open the scene file"},
        {"resave " + scene() + " -o '" + (folder / "no" / "x.json").string() + "'", "cannot write"},
        {"servers '" + (folder / "scene.json").string() + "'", "not a loadable module"},
        {"--module nowhere.p resave " + scene() + " -o x.json", "nowhere.p: no such module file"},
        {"", "A subcommand is required"},
    };
    // The checks are EXPECTs so that one failing case does not hide the ones after it; the trace
    // names the arguments that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST_F(CliTest, IllumOnTheExamplesShowsTheLightsAtWork)
{
    // The quote opened here is closed by each use after its file name, as in nodal-plain.json'.
    const std::string examples = "'" + std::string(ORVS_SOURCE_DIR) + "/examples/";
    nlohmann::json plain = nlohmann::json::parse(
        run("illum " + examples + "nodal-plain.json' --light Area --spot 0,0,0 --normal 0,1,0").out);
    ASSERT_EQ(plain["count"], 16);
    double total = 0.0;
    for (const auto& sample : plain["samples"]) total += sample["intensity"].get<double>();
    // The intensities add up to 1 whatever the sample count: 16 samples here, as with Panel's 4 x
    // 0.25.
    EXPECT_DOUBLE_EQ(total, 1.0);

    // Light Side picks each side's colour; U runs a ramp across the light.
    nlohmann::json front = nlohmann::json::parse(
        run("illum " + examples + "nodal-light-side.json' --light Area --spot 0,0,0").out);
    // The light faces down between the two spots, so height 0 sees its front and height 4 its
    // back.
    nlohmann::json back = nlohmann::json::parse(
        run("illum " + examples + "nodal-light-side.json' --light Area --spot 0,4,0").out);
    EXPECT_NE(front["samples"][0]["color"], back["samples"][0]["color"]);
    nlohmann::json ramp = nlohmann::json::parse(
        run("illum " + examples + "nodal-u-ramp.json' --light Area --spot 0,0,0").out);
    // Samples 0 and 3 are the two ends of the first row of four, where u falls from +0.5 to -0.5
    // and red falls with it.
    EXPECT_GT(ramp["samples"][0]["color"][0].get<double>(), ramp["samples"][3]["color"][0].get<double>());

    // The skylight's colours change with its ray direction.
    nlohmann::json up = nlohmann::json::parse(
        run("illum " + examples + "portal-gradient.json' --light Skylight --spot 0,0,0").out);
    nlohmann::json down = nlohmann::json::parse(
        run("illum " + examples + "portal-gradient.json' --light 'Skylight Reversed' --spot 0,0,0").out);
    // Both lights are in one scene and lit for the same spot, so the difference in blue (index 2)
    // comes from the lights: sky through one, ground through the other.
    EXPECT_GT(up["samples"][0]["color"][2].get<double>(), down["samples"][0]["color"][2].get<double>());
}

} // namespace
