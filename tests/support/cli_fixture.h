// A fixture for tests of the layout-sim program: a scratch folder holding a small scene (a
// Nodal Area Light with a block it does not read, and a plain light), layout-sim run with
// arguments written as a shell command's, and small readers of what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/program_run.h"
#include "support/test_folder.h"

namespace cli_fixture {

namespace fs = std::filesystem;

using testing_support::ProgramRun;

// The lines of standard error that are not warnings (the fixture's scene has a block the light
// does not read, which every command warns of).
inline long errorLines(const std::string& err)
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

} // namespace cli_fixture
