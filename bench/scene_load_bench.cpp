// How loading a scene file grows with its size: items in one chain of parents, items side by
// side, and keys of the extras, at 25,000, 50,000 and 100,000 each. Linear loading doubles its
// time with the count; the last column is the time per thousand.
//
//     build/native/bin/scene_load_bench
//
// Not a test: run it by hand (scripts/bench runs it last).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "scene/scene_file.h"

namespace {

std::string chainedItems(int count)
{
    std::string items;
    for (int i = 0; i < count; ++i)
        items += (i ? ", " : "") + std::string(R"({"name": "N)") + std::to_string(i) + R"(", "type": "null")" +
                 (i ? R"(, "parent": "N)" + std::to_string(i - 1) + "\"" : std::string()) + "}";
    return R"({"items": [)" + items + "]}";
}

std::string separateItems(int count)
{
    std::string items;
    for (int i = 0; i < count; ++i)
        items += (i ? ", " : "") + std::string(R"({"name": "N)") + std::to_string(i) + R"(", "type": "null"})";
    return R"({"items": [)" + items + "]}";
}

std::string extrasKeys(int count)
{
    std::string keys;
    for (int k = count; k > 0; --k) keys += (k == count ? "" : ", ") + ("\"k" + std::to_string(k) + "\": " + std::to_string(k));
    return R"({"items": [], "extras": {)" + keys + "}}";
}

double loadSeconds(const std::filesystem::path& file)
{
    const auto start = std::chrono::steady_clock::now();
    sim::Scene scene;
    sim::loadSceneFile(file, scene);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "orvs_scene_load_bench.json";
    struct Case {
        const char* name;
        std::string (*make)(int);
    };
    const Case cases[] = {{"items in one chain", chainedItems}, {"items side by side", separateItems},
                          {"keys of the extras", extrasKeys}};
    std::printf("| scene | count | load s | s per 1000 |\n|---|---|---|---|\n");
    for (const Case& c : cases)
        for (int count : {25000, 50000, 100000}) {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << c.make(count);
            double best = 1e30;
            for (int round = 0; round < 3; ++round) best = std::min(best, loadSeconds(file));
            std::printf("| %s | %d | %.3f | %.4f |\n", c.name, count, best, best * 1000.0 / count);
        }
    std::filesystem::remove(file);
    return 0;
}
