// Writing outputs: whole or not at all, through links, into devices, keeping permissions.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "output/output_file.h"
#include "rules/host_rules.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// Gives every test a folder of its own that starts empty, so that a test can write outputs there
// and then judge them by what is on disk: the contents, the kind of file, and how many entries
// remain. The count matters because output goes through a temporary beside the target, and one
// left behind shows as an extra entry. The device tests write outside the folder and look at the
// device or the error instead.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testFolder("orvs_output_test");
        // A run that died before TearDown may have left files here, and they would upset the entry
        // counts. Removing a folder that does not exist is no error.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string read(const fs::path& file)
    {
        // Binary, so that line ends are compared as written. A file that cannot be opened reads as
        // an empty string, which fails a comparison with any expected text.
        std::ifstream in(file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    size_t entries() const
    {
        // Counts direct children only, hidden ones included; a subfolder counts as one whatever it
        // holds.
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
        return count;
    }

    fs::path folder;
};

TEST_F(OutputFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    const fs::path target = folder / "image.ppm";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // next step starts.
    std::ofstream(target) << "old";
    try {
        sim::writeOutputFile(target, [](const fs::path& path) {
            EXPECT_EQ(path.extension(), ".ppm") << "writers go by the extension";
            // The half-written file is closed before the throw, so there is a real temporary to
            // clean up.
            std::ofstream(path) << "half";
            throw sim::SimError("the disc is full");
        });
        ADD_FAILURE() << "no error";
    } catch (const sim::SimError& error) {
        // The error names the target, not the temporary the writer was given, and carries the
        // writer's reason in brackets.
        EXPECT_EQ(std::string(error.what()), target.string() + ": cannot write (the disc is full)");
    }
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(entries(), 1u) << "a temporary was left";
}

TEST_F(OutputFileTest, TargetsThatCannotBeWrittenAreRefusedBeforeTheWork)
{
    fs::create_directories(folder / "sub");
    const struct {
        fs::path target;
        std::string message;
    } cases[] = {
        {folder / "sub", ": cannot write (it is a folder)"},
        {folder / "none" / "x.json", ": cannot write: no folder \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        try {
            sim::checkOutputTarget(c.target);
            ADD_FAILURE() << "accepted";
        } catch (const sim::SimError& error) {
            // rfind from position 0 can match only at the start, so this is a prefix test; the
            // second message stops at the opening quote.
            EXPECT_EQ(std::string(error.what()).rfind(c.target.string() + c.message, 0), 0u) << error.what();
        }
        // The write must refuse by itself too, for a caller that skipped the check.
        EXPECT_THROW(sim::writeOutputText(c.target, "x"), sim::SimError);
    }
    EXPECT_NO_THROW(sim::checkOutputTarget("-"));
    EXPECT_TRUE(fs::is_directory(folder / "sub"));
    EXPECT_FALSE(fs::exists(folder / "none"));
}

TEST_F(OutputFileTest, ReplacingAFileKeepsItsPermissions)
{
#if defined(ORVS_SIM_WINDOWS)
    GTEST_SKIP() << "Windows files have no POSIX permission bits to keep";
#endif
    const fs::path target = folder / "private.json";
    std::ofstream(target) << "old";
    // Modes 0600, 0740 and 0604: under the common umask of 022 a new file gets 0644, so a
    // replacement that took default permissions would fail each of them.
    const fs::perms modes[] = {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_all | fs::perms::group_read,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read};
    for (fs::perms mode : modes) {
        fs::permissions(target, mode, fs::perm_options::replace);
        sim::writeOutputText(target, "new");
        EXPECT_EQ(read(target), "new");
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, mode);
    }
}

TEST_F(OutputFileTest, ALinkIsWrittenThroughToItsTarget)
{
#if defined(ORVS_SIM_WINDOWS)
    GTEST_SKIP() << "symbolic links are not made by ordinary users on Windows";
#endif
    fs::create_directories(folder / "real");
    const fs::path target = folder / "real" / "scene.json";
    std::ofstream(target) << "old";
    // A relative link is resolved from the folder holding the link, not from the working
    // directory, so this one leads to real/scene.json.
    fs::create_symlink(fs::path("real") / "scene.json", folder / "link.json");
    fs::create_symlink(folder / "real" / "new.json", folder / "dangling.json"); // its target is still to come

    sim::writeOutputText(folder / "link.json", "through the link");
    sim::writeOutputText(folder / "dangling.json", "made at the target");
    // Renaming a finished file onto the link's own path would turn the link into a plain file
    // while the contents still read correctly.
    EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.json"));
    EXPECT_EQ(read(target), "through the link");
    EXPECT_EQ(read(folder / "real" / "new.json"), "made at the target");
    // entries() sees only the top folder, so the real one is counted here: scene.json and new.json
    // make 2.
    size_t inReal = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder / "real")) ++inReal;
    EXPECT_EQ(inReal, 2u) << "a temporary was left beside the real target";
}

TEST_F(OutputFileTest, ADeviceIsWrittenIntoAndStaysADevice)
{
#if defined(ORVS_SIM_WINDOWS)
    GTEST_SKIP() << "no /dev/null device file on Windows";
#endif
    // A device has to be opened and written to; moving a finished file over its path would replace
    // it.
    sim::writeOutputText("/dev/null", "discarded");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// What killed runs left beside a target (hidden temporaries named for it, from before this run)
// goes when the target is next written; other files stay, and so does a temporary of another
// name or one written since the run began (within the seconds a file system's times may be
// rounded to).
TEST_F(OutputFileTest, TemporariesOfKilledRunsBesideTheTargetAreRemoved)
{
    const fs::path target = folder / "scene.json";
    // Only this file has everything that marks a leftover of scene.json: its stem, digits after
    // "partial" and an old time. The next two each differ in the name, and the last one only in
    // its age.
    const fs::path stale = folder / ".scene.partial123456.json";
    const fs::path otherTarget = folder / ".other.partial123456.json";
    const fs::path notOurs = folder / ".scene.partialnotes.json";
    const fs::path recent = folder / ".scene.partial654321.json";
    for (const fs::path& file : {stale, otherTarget, notOurs}) {
        std::ofstream(file) << "left";
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    sim::writeOutputText(folder / "first.txt", "x"); // the run is under way
    std::ofstream(recent) << "being written";
    sim::writeOutputText(target, "{}");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(otherTarget));
    EXPECT_TRUE(fs::exists(notOurs));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_EQ(read(target), "{}");
}

TEST_F(OutputFileTest, ALiveRunsTemporaryIsLeftAloneByAnotherRunsCleanUp)
{
    // The race held still: the first write stops between writing its temporary and reading it
    // back, its temporary made to look as old as a killed run's; a second write of the same
    // target starts then and clears away what killed runs left. The first must still finish.
    const fs::path target = folder / "frame.ppm";
    fs::path firstTemporary;
    sim::writeOutputFile(target, [&](const fs::path& temporary) {
        std::ofstream(temporary, std::ios::binary) << "first";
        fs::last_write_time(temporary, fs::file_time_type::clock::now() - std::chrono::hours(1));
        firstTemporary = temporary;
        // Runs to its end, clean-up included, inside the first write's callback, so the overlap
        // happens the same way every time without threads.
        sim::writeOutputText(target, "second");
        // Name and age both make this temporary look abandoned, so something other than those must
        // protect it.
        EXPECT_TRUE(fs::exists(temporary));
    });
    // The first write finishes last, so its content replaces "second".
    EXPECT_EQ(read(target), "first");
    EXPECT_FALSE(fs::exists(firstTemporary));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFileTest, ATemporaryRemovedWhileItIsWrittenIsToldSo)
{
#if defined(_WIN32)
    GTEST_SKIP() << "on Windows a temporary being written cannot be removed";
#endif
    const fs::path target = folder / "scene.json";
    try {
        sim::writeOutputFile(target, [](const fs::path& temporary) {
            std::ofstream(temporary) << "{}";
            // The writer then returns normally, so the loss can only be noticed by writeOutputFile
            // afterwards.
            fs::remove(temporary);
        });
        ADD_FAILURE() << "written";
    } catch (const sim::SimError& error) {
        EXPECT_NE(std::string(error.what()).find("was removed by another program before it was complete"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(OutputFileTest, AWriteOntoAFullDiskNamesTheReason)
{
#if defined(_WIN32)
    GTEST_SKIP() << "no /dev/full device on Windows";
#else
    try {
        // On Linux every write to /dev/full fails for lack of space. These 14 bytes fit in an
        // ordinary stream buffer, so the failure may surface only when it is flushed or closed.
        sim::writeFileBytes("/dev/full", {"P6\n1 1\n255\n", "abc"});
        ADD_FAILURE() << "written";
    } catch (const sim::SimError& error) {
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos) << error.what();
    }
#endif
}

} // namespace
