// The node library through the command line: `network --types` lists every node type with its
// inputs' defaults, and a mistyped node type in a scene gets the one meant and the types.
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing_support::ProgramRun;

// Gives each test an empty folder for its scene files and runs the built program with that folder,
// so the tests see what a user sees: exit code, output and error text.
class NodeCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A run that broke off before TearDown may have left files here, so the folder is emptied
        // before it is made. remove_all takes a missing folder as nothing to do.
        folder = testFolder("orvs_node_cli_test");
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    ProgramRun run(const std::vector<std::string>& arguments)
    {
        return testing_support::runProgram(testing_support::layoutSimProgram(), arguments, folder);
    }

    fs::path folder;
};

TEST_F(NodeCliTest, NetworkTypesListsEveryNodeWithItsDefaults)
{
    ProgramRun types = run({"network", "--types"});
    ASSERT_EQ(types.exitCode, 0) << types.err;
    // The expected lines end in a bare \n, which the program's output need not do on Windows.
    const std::string out = testing_support::withUnixLineEnds(types.out);
    EXPECT_THAT(out, HasSubstr("  Divide: \"A\" [Color] = (1.0, 1.0, 1.0), \"B\" [Color] = (1.0, 1.0, 1.0) -> \"Result\" [Color]\n"));
    // What follows the semicolon names a setting that is not an input: keys here, image and value
    // below.
    EXPECT_THAT(out, HasSubstr("  Gradient: \"Input\" [Scalar] = 0.0, \"Start\" [Scalar] = -0.5, \"End\" [Scalar] = 0.5 -> "
                               "\"Color\" [Color]; keys\n"));
    EXPECT_THAT(out, HasSubstr("  Image: \"U\" [Scalar] = 0.0, \"V\" [Scalar] = 0.0 -> \"Color\" [Color]; image\n"));
    EXPECT_THAT(out, HasSubstr("  ConstantScalar: -> \"Value\" [Scalar]; value\n"));
    EXPECT_THAT(out, HasSubstr("Module nodes (outputs):\n  OrvsAreaLightNode: \"Quality\" [Integer], "));

    ProgramRun neither = run({"network"});
    EXPECT_EQ(neither.exitCode, 1);
    EXPECT_EQ(neither.err, "layout-sim: network needs SCENE and --light NAME (or --types alone)\n");
}

TEST_F(NodeCliTest, MistypedNodeTypeInASceneGetsTheOneMeantAndTheTypes)
{
    for (const std::string type : {"ColourRamp", "ColorRmp"}) {
        // The stream is a temporary, so it is closed and the file complete at the end of this
        // statement, before the program reads it.
        std::ofstream(folder / "scene.json") << R"({"items": [{"name": "Softbox", "type": "light",
            "light": {"server": "OrvNodalAreaLight", "network": {"nodes": [{"name": "Ramp", "type": ")"
                                             << type << R"("}]}}}]})";
        ProgramRun resave = run({"resave", (folder / "scene.json").string(), "-o", (folder / "out.json").string()});
        EXPECT_EQ(resave.exitCode, 1);
        EXPECT_THAT(resave.err, HasSubstr("scene.json: items[\"Softbox\"].light.network.nodes[0].type: unknown node type \"" +
                                          type + "\" (did you mean \"ColorRamp\"?); the node types are \"ConstantColor\", "));
        // A module's node ends the list, after the host's own.
        EXPECT_THAT(resave.err, HasSubstr(", \"Image\" or \"OrvsAreaLightNode\"\n"));
    }
}

} // namespace
