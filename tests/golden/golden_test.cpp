// What the example scenes give today, kept in tests/golden/: each example saved again, samples of
// each of its lights at two spots, and a small render. A change that alters what a stored scene
// means or how its lights shine shows here, sample for sample, in both builds.
//
// The files are written, not compared, when ORVS_WRITE_GOLDEN is set; ORVS_LAYOUT_SIM names the
// layout-sim to run instead of this build's (the build of the commit whose results are kept):
//
//     ORVS_WRITE_GOLDEN=1 ORVS_LAYOUT_SIM=/path/to/old/bin/layout-sim build/native/bin/golden_test
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/program_run.h"
#include "support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramRun;

// The Windows build's mathematics library rounds a few functions differently in the last bit
// (seen in the gradient backdrop's colours), so there the numbers agree to a tolerance and the
// render's bytes to one level; natively everything is the same to the last bit.
#if defined(_WIN32)
constexpr double kRelativeTolerance = 1e-12;
constexpr int kLevelTolerance = 1;
#else
constexpr double kRelativeTolerance = 0.0;
constexpr int kLevelTolerance = 0;
#endif

struct Example {
    const char* scene;
    std::vector<const char*> lights;
    bool readsImages; // a portal showing an image file: the Windows build reads none
};

void PrintTo(const Example& example, std::ostream* out) { *out << example.scene; }

const Example kExamples[] = {
    {"nodal-plain.json", {"Area"}, false},
    {"nodal-light-side.json", {"Area"}, false},
    {"nodal-u-ramp.json", {"Area"}, false},
    {"portal-gradient.json", {"Skylight", "Skylight Reversed"}, false},
    {"portal-sky.json", {"Window"}, true},
    {"nodal-close-solid-angle.json", {"Area"}, false},
    {"room-portal-softbox.json", {"Window", "Softbox"}, true},
};

// Two spots per light: below it on a floor facing up, and one off to the side with no surface.
const std::vector<std::vector<std::string>> kSpots = {
    {"--spot", "0,0,0", "--normal", "0,1,0", "--seed", "7"},
    {"--spot", "0.4,0.5,-0.3", "--seed", "11"},
};

const std::vector<std::string> kRenderOptions = {"--width", "40", "--height", "30", "--aa", "2", "--seed", "5"};

void writeFile(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::string stem(const char* scene) { return fs::path(scene).stem().string(); }

bool writingGolden() { return std::getenv("ORVS_WRITE_GOLDEN") != nullptr; }

fs::path program()
{
    const char* named = std::getenv("ORVS_LAYOUT_SIM");
    return named != nullptr ? fs::path(named) : testing_support::layoutSimProgram();
}

// Numbers equal within the tolerance, everything else equal; `where` names the first difference.
bool sameJson(const nlohmann::json& a, const nlohmann::json& b, std::string& where, const std::string& path = "")
{
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        if (std::abs(x - y) <= kRelativeTolerance * std::max(std::abs(x), std::abs(y))) return true;
        where = path + ": " + a.dump() + " against " + b.dump();
        return false;
    }
    if (a.type() != b.type() || a.size() != b.size()) {
        where = path + ": " + a.dump().substr(0, 80) + " against " + b.dump().substr(0, 80);
        return false;
    }
    if (a.is_array()) {
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameJson(a[i], b[i], where, path + "[" + std::to_string(i) + "]")) return false;
        return true;
    }
    if (a.is_object()) {
        for (auto it = a.begin(); it != a.end(); ++it)
            if (!b.contains(it.key()) || !sameJson(it.value(), b[it.key()], where, path + "." + it.key())) {
                if (where.empty()) where = path + "." + it.key() + ": missing";
                return false;
            }
        return true;
    }
    if (a == b) return true;
    where = path + ": " + a.dump() + " against " + b.dump();
    return false;
}

// The largest difference between two binary PPM images of the same header, in levels; -1 when
// their headers differ.
int largestLevelDifference(const std::string& a, const std::string& b)
{
    const std::string header = "P6\n40 30\n255\n";
    if (a.size() != b.size() || a.rfind(header, 0) != 0 || b.rfind(header, 0) != 0) return -1;
    int largest = 0;
    for (size_t i = header.size(); i < a.size(); ++i)
        largest = std::max(largest, std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]))));
    return largest;
}

class GoldenTest : public ::testing::TestWithParam<Example> {
protected:
    void SetUp() override
    {
#if !defined(ORVS_SIM_READS_IMAGE_FILES)
        if (GetParam().readsImages) GTEST_SKIP() << "the example shows an image file; this build reads none";
#endif
        folder = testFolder("orvs_golden_test");
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        if (!folder.empty()) fs::remove_all(folder);
        if (writingGolden()) GTEST_SKIP() << "golden files written, not compared";
    }

    ProgramRun run(std::vector<std::string> arguments)
    {
        return testing_support::runProgram(program(), arguments, folder);
    }

    static fs::path example(const char* scene) { return fs::path(ORVS_SOURCE_DIR) / "examples" / scene; }
    static fs::path golden(const std::string& name) { return fs::path(ORVS_SOURCE_DIR) / "tests" / "golden" / name; }

    // Writes `made` as the golden file `name`, or compares it with what is kept there.
    void keepOrCompare(const std::string& name, const std::string& made,
                       const std::function<void(const std::string& kept, const std::string& made)>& compare)
    {
        if (writingGolden()) {
            writeFile(golden(name), made);
            return;
        }
        ASSERT_TRUE(fs::exists(golden(name))) << golden(name);
        compare(readFile(golden(name)), made);
    }

    fs::path folder;
};

TEST_P(GoldenTest, SavedAgainIsTheSameFile)
{
    // Saved beside a copy of the examples, so that image references, kept relative to the
    // saved file, read as they do beside the examples themselves.
    const Example& e = GetParam();
    const fs::path copies = folder / "examples";
    fs::copy(fs::path(ORVS_SOURCE_DIR) / "examples", copies);
    const fs::path out = copies / "saved.json";
    ProgramRun result = run({"resave", (copies / e.scene).string(), "-o", out.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    keepOrCompare("resave/" + stem(e.scene) + ".json", readFile(out),
                  [](const std::string& kept, const std::string& made) { EXPECT_EQ(made, kept); });
}

TEST_P(GoldenTest, EachLightsSamplesAreTheSame)
{
    const Example& e = GetParam();
    for (const char* light : e.lights)
        for (size_t spot = 0; spot < kSpots.size(); ++spot) {
            SCOPED_TRACE(std::string(light) + " at spot " + std::to_string(spot));
            std::vector<std::string> arguments = {"illum", example(e.scene).string(), "--light", light};
            arguments.insert(arguments.end(), kSpots[spot].begin(), kSpots[spot].end());
            ProgramRun result = run(arguments);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            std::string name = light;
            for (char& c : name)
                if (c == ' ') c = '-';
            keepOrCompare("illum/" + stem(e.scene) + "-" + name + "-" + std::to_string(spot) + ".json", result.out,
                          [](const std::string& kept, const std::string& made) {
                              std::string where;
                              EXPECT_TRUE(sameJson(nlohmann::json::parse(made), nlohmann::json::parse(kept), where))
                                  << where;
                          });
        }
}

TEST_P(GoldenTest, RendersTheSame)
{
    const Example& e = GetParam();
    const fs::path out = folder / "render.ppm";
    std::vector<std::string> arguments = {"render", example(e.scene).string(), "-o", out.string()};
    arguments.insert(arguments.end(), kRenderOptions.begin(), kRenderOptions.end());
    ProgramRun result = run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    keepOrCompare("render/" + stem(e.scene) + ".ppm", readFile(out), [](const std::string& kept, const std::string& made) {
        const int difference = largestLevelDifference(made, kept);
        EXPECT_GE(difference, 0) << "not the same size of image";
        EXPECT_LE(difference, kLevelTolerance);
    });
}

INSTANTIATE_TEST_SUITE_P(Examples, GoldenTest, ::testing::ValuesIn(kExamples),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             std::string name = stem(info.param.scene);
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

} // namespace
