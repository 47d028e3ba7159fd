// layout-sim draw on the command line: the time it draws at, and its refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_run.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ProgramRun;

// Runs the layout-sim draw command on a small scene file and judges it by exit code, output and
// error text. Before a test the fixture writes the scene into a folder of its own, and afterwards
// it removes that folder. The draw helper puts the extra options behind a fixed command line, so
// the runs differ in those options alone.
class DrawCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testFolder("orvs_draw_command_test");
        // A run that was stopped before TearDown can leave the folder behind, so it is emptied
        // before the scene is written.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // A light that moves from x 0 to x 4 over the first second (frame 30 at 30 fps), beside a
        // null that stays.
        std::ofstream(folder / "moving.json") << R"({"fps": 30, "items": [
            {"name": "Lamp", "type": "light", "light": {"server": "OrvNodalAreaLight"},
             "position": {"keys": [[0, [0, 0, 0]], [1, [4, 0, 0]]]}},
            {"name": "Rig", "type": "null", "position": [-4, 0, 0]}]})";
    }
    void TearDown() override { fs::remove_all(folder); }

    ProgramRun draw(const std::string& options)
    {
        return testing_support::runProgram(testing_support::layoutSimProgram(),
                                           testing_support::commandWords("draw '" + (folder / "moving.json").string() +
                                                                         "' --view front -o - " + options),
                                           folder);
    }

    fs::path folder;
};

TEST_F(DrawCommandTest, TimeAndFrameDrawTheSceneWhereItIsThen)
{
    // At 30 frames per second frame 30 starts at 30 / 30 = 1 second, the lamp's last key; 0.5
    // seconds falls between its two keys.
    const ProgramRun now = draw(""), atOne = draw("--time 1"), atThirty = draw("--frame 30"), half = draw("--time 0.5");
    // The outputs are worth comparing only if the runs succeeded: two failed runs could both print
    // nothing and so look equal.
    for (const ProgramRun* run : {&now, &atOne, &atThirty, &half}) ASSERT_EQ(run->exitCode, 0) << run->err;
    EXPECT_EQ(atOne.out, atThirty.out) << "frame 30 starts at time 1";
    EXPECT_NE(atOne.out, now.out);
    EXPECT_NE(half.out, now.out);
    EXPECT_NE(half.out, atOne.out);
    EXPECT_EQ(draw("--time 0").out, now.out) << "the scene's own time is 0";

    // 1e7 seconds is ten times the limit. Frame 2000000000 still fits a 32-bit integer but starts
    // at about 66.7 million seconds, so it is refused for its time.
    const std::pair<std::string, std::string> refused[] = {
        {"--time 1 --frame 30", "--frame excludes --time"},
        {"--time 1e7", "--time: expected a time from -1000000 to 1000000 seconds"},
        {"--frame 2000000000", "--frame: frame 2000000000 is beyond the scene's times (from -1000000 to 1000000 seconds)"},
    };
    for (const auto& [options, expected] : refused) {
        SCOPED_TRACE(options);
        const ProgramRun result = draw(options);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
        // A refusal leaves the output empty, so a reader of the pipe gets no part of a drawing.
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
