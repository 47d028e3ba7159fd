// Loading module files: the built module's descriptor and server list, and the errors for files
// that are not modules or whose descriptor is wrong.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <iterator>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "loading/module_file.h"
#include "rules/host_rules.h"

namespace {

// Gives the path as a string because the tests compare error messages with exactly the text they
// passed to open.
std::string binFile(const std::string& name) { return std::string(ORVS_BINARY_DIR) + "/bin/" + name; }

using Tags = std::vector<std::pair<std::string, uint32_t>>;

TEST(ModuleFileTest, BuiltModuleHasItsDescriptorAndEightServers)
{
    auto module = sim::ModuleFile::open(binFile("OrvsLights.p"));
    EXPECT_EQ(module->syncWord(), 0x04121994u);
    EXPECT_EQ(module->version(), 3u);
    EXPECT_EQ(module->machineWord(), 0x300u);
    EXPECT_NE(module->serverData(), nullptr);

    const Tags portal = {{"Exit Portal", 0}};
    const Tags nodal = {{"Nodal Area Light", 0}};
    const Tags info = {{"Nodal Area Light Info", 0}, {"Orv's Lights", 0x70000}};
    struct Expected {
        const char* className;
        const char* name;
        bool hasActivation;
        Tags tags;
    };
    // Compared index by index, so the order in which the module lists its servers counts as well
    // as their content. The last row has no activation function, which is allowed and must be kept
    // as null.
    const Expected expected[] = {
        {"LightHandler", "OrvExitPortalLight", true, portal},
        {"LightInterface", "OrvExitPortalLight", true, portal},
        {"LightGizmo", "OrvExitPortalLight", true, portal},
        {"LightHandler", "OrvNodalAreaLight", true, nodal},
        {"LightInterface", "OrvNodalAreaLight", true, nodal},
        {"LightGizmo", "OrvNodalAreaLight", true, nodal},
        {"NodeHandler", "OrvsAreaLightNode", true, info},
        {"NodeInterface", "OrvsAreaLightNode", false, info},
    };
    // ASSERT, because the loop indexes the module's list by the length of the expected one.
    ASSERT_EQ(module->servers().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const sim::ModuleServer& server = module->servers()[i];
        EXPECT_EQ(server.className, expected[i].className);
        EXPECT_EQ(server.name, expected[i].name);
        EXPECT_EQ(server.activate != nullptr, expected[i].hasActivation);
        EXPECT_EQ(server.tags, expected[i].tags);
    }
    // The result must point into the module's own list, not at a copy. The next line pairs a class
    // and a name that both exist, but not in one server, so matching just one of them is not
    // enough.
    EXPECT_EQ(module->findServer("LightGizmo", "OrvNodalAreaLight"), &module->servers()[5]);
    EXPECT_EQ(module->findServer("LightGizmo", "OrvsAreaLightNode"), nullptr);
}

// A module named without a folder is the file in the current folder, not one the loader would
// look for along its library paths.
TEST(ModuleFileTest, ModuleNamedWithoutAFolderLoadsFromTheCurrentFolder)
{
    // The current folder belongs to the whole process, so it must be put back or later tests would
    // resolve relative paths elsewhere.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(std::string(ORVS_BINARY_DIR) + "/bin");
    std::string error;
    // An error is kept as text and checked only after the folder is restored. For the same reason
    // the check inside is EXPECT: a failed ASSERT would return at once and leave the folder
    // changed.
    try {
        auto module = sim::ModuleFile::open("OrvsLights.p");
        EXPECT_EQ(module->servers().size(), 8u);
    } catch (const sim::SimError& failure) {
        error = failure.what();
    }
    std::filesystem::current_path(before);
    EXPECT_EQ(error, "");
}

TEST(ModuleFileTest, BadFilesGiveOneLineErrorsNamingTheFile)
{
    std::filesystem::path text = std::filesystem::temp_directory_path() / "orvs_not_a_module.p";
    std::ofstream(text) << "just some text\n";
    struct Case {
        std::string path;
        std::string expected;
    };
    // Each case reaches a different refusal: no file, a file that is not a library, no descriptor,
    // one wrong descriptor word at a time, and a startup that returns null. The expected words are
    // those the built module shows in the first test.
    const Case cases[] = {
        {binFile("no_such_module.p"), "no such module file"},
        {text.string(), "not a loadable module ("},
        {binFile("fake_no_descriptor.p"), "exports no _mod_descrip"},
        {binFile("fake_bad_sync.p"), "wrong synchronisation word 0x12345678 (expected 0x04121994)"},
        {binFile("fake_bad_version.p"), "wrong descriptor version 0x00000002 (expected 0x00000003)"},
        {binFile("fake_bad_machine.p"), "wrong machine word 0x00000200 (expected 0x00000300)"},
        {binFile("fake_null_startup.p"), "startup returned null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            sim::ModuleFile::open(c.path);
            // Reached only when open does not throw; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "opened";
        } catch (const sim::SimError& error) {
            std::string message = error.what();
            // rfind with position 0 can match only at the start, so this checks that the message
            // begins with the path as it was given.
            EXPECT_EQ(message.rfind(c.path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    std::filesystem::remove(text);
}

// A module file cut short (a broken copy, a full disk) is refused before the system's loader
// maps it (it once died of SIGBUS there), and a path that is a pipe is refused before anything
// waits on it.
TEST(ModuleFileTest, ACutModuleFileOrAPipeIsRefused)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the ELF loader and pipes in the file system are the native build's";
#else
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvs_cut_module";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ifstream whole(binFile("OrvsLights.p"), std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as the declaration
    // of a function.
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // Makes sure that the fixed lengths below really cut the file. It also catches a file that
    // could not be read, where bytes.size() - 1 would wrap round to a huge number.
    ASSERT_GT(bytes.size(), 30000u);
    // The cuts go from a file of 100 bytes to one that lacks only its last byte, so a check of the
    // first bytes alone would not be enough.
    for (size_t length : {size_t(100), size_t(23684), bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(length);
        const std::filesystem::path cut = folder / ("cut" + std::to_string(length) + ".p");
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, length);
        try {
            sim::ModuleFile::open(cut.string());
            ADD_FAILURE() << "opened";
        } catch (const sim::SimError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(cut.string() + ": not a loadable module (", 0), 0u) << error.what();
        }
    }
    const std::filesystem::path pipe = folder / "pipe.p";
    // Nothing opens the writing end, so an ordinary blocking open for reading would hang the test
    // rather than fail it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    try {
        sim::ModuleFile::open(pipe.string());
        ADD_FAILURE() << "opened";
    } catch (const sim::SimError& error) {
        EXPECT_NE(std::string(error.what()).find("is not a regular file"), std::string::npos) << error.what();
    }
    std::filesystem::remove_all(folder);
#endif
}

TEST(ModuleFileTest, AModuleFileDamagedInItsFirstPageIsRefusedInOneLineAndNeverCrashesTheHost)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no fork: the Windows build loads a module file in its own process";
#else
    // One byte changed in the first 4 KB (headers, dynamic symbols, relocations): before a
    // module was first opened in a child process, about a third of these copies crashed the
    // loader (SIGSEGV, or ld.so's assertion and exit 127) and layout-sim with it.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("orvs_damaged_module_" + std::to_string(getpid()));
    // The process id in the folder's name keeps test runs at the same time from deleting each
    // other's copies.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ifstream whole(binFile("OrvsLights.p"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // The changed offsets run up to 4095, so the file must be longer than that for the index to
    // stay in range.
    ASSERT_GT(bytes.size(), 4096u);
    int opened = 0, damaged = 0;
    for (uint64_t copy = 0; copy < 150; ++copy) {
        std::string changed = bytes;
        // Spreads the changes over the first 4096 bytes in the same way on every run: copies 0, 1
        // and 2 change bytes 0, 2481 and 866. The multiplier is odd, so no two of the 150 copies
        // change the same byte.
        const size_t at = size_t(copy * 2654435761u % 4096);
        // The mask runs from 1 to 255 and is never 0, so the byte really changes. For copy 7 it is
        // 1 + 259 % 255 = 5.
        changed[at] = char(changed[at] ^ char(1 + copy * 37 % 255));
        const std::filesystem::path file = folder / ("copy" + std::to_string(copy) + ".p");
        std::ofstream(file, std::ios::binary) << changed;
        SCOPED_TRACE("byte " + std::to_string(at) + " of " + file.string());
        try {
            sim::ModuleFile::open(file.string());
            // Opening is a valid outcome too, as not every changed byte matters to loading. A
            // refusal must be one line that starts with the file's name.
            ++opened;
        } catch (const sim::SimError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(file.string() + ": ", 0), 0u) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            damaged += message.find("the file is damaged") != std::string::npos;
        }
    }
    // Without this, a loader that refused every copy would pass.
    EXPECT_GT(opened, 0);
    EXPECT_GT(damaged, 0); // the copies that crashed before, now told
    std::filesystem::remove_all(folder);
#endif
}

TEST(ModuleFileTest, ClosingCallsShutdownWithStartupsResult)
{
    std::filesystem::path marker = std::filesystem::temp_directory_path() / "orvs_fake_shutdown.txt";
    // Removes a marker left by an earlier run, which would otherwise look like a shutdown. The
    // variable naming the file is set before the module is opened.
    std::filesystem::remove(marker);
#if defined(_WIN32)
    _putenv_s("ORVS_FAKE_SHUTDOWN_FILE", marker.string().c_str());
#else
    setenv("ORVS_FAKE_SHUTDOWN_FILE", marker.string().c_str(), 1);
#endif
    {
        // The inner braces end the module's life, and that closes it. The marker must be absent
        // while it is open and hold its text afterwards.
        auto module = sim::ModuleFile::open(binFile("fake_good.p"));
        ASSERT_EQ(module->servers().size(), 2u);
        EXPECT_EQ(module->servers()[1].activate, nullptr);
        EXPECT_TRUE(module->servers()[1].tags.empty());
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
    std::ifstream in(marker);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "shutdown");
    // Closed before the removal because Windows does not delete a file that is still open.
    in.close();
    std::filesystem::remove(marker);
}

TEST(ModuleFileTest, DefaultModuleLiesBesideTheProgram)
{
    // Checks both the name and that the file is really there, since a path put together wrongly
    // could still end in the right name.
    std::filesystem::path path = sim::defaultModulePath();
    EXPECT_EQ(path.filename().string(), "OrvsLights.p");
    EXPECT_TRUE(std::filesystem::exists(path)) << path; // tests run from bin/, beside the module
}

} // namespace
