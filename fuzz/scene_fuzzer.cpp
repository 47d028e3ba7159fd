// Fuzzes layout-sim's scene reader with the lights in it. The input is a scene file:
//   1. it is loaded (Host::loadScene) and its plug-in lights get their instances;
//   2. the scene is saved, the saved file loaded with its lights and saved again;
//   3. the two saved files must be byte for byte the same, and a saved scene must load;
//   4. a short render life of every plug-in light of the reloaded scene at fixed spots.
// A scene refused with an error (SimError) is fine. Any broken host rule, a failed round trip or
// a crash ends the run.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "fuzz_host.h"
#include "rules/host_rules.h"

namespace {

void writeFile(const std::filesystem::path& file, const uint8_t* data, size_t size)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) fuzz::fail("setup", "cannot write " + file.string());
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void loadWithLights(sim::Host& host, const std::filesystem::path& file)
{
    host.loadScene(file);
    host.createLightInstances();
}

// A scene whose lights loaded must save.
void save(sim::Host& host, const std::filesystem::path& file, const std::string& stage)
{
    try {
        host.saveScene(file);
    } catch (const sim::SimError& error) {
        fuzz::fail(stage, std::string("a loaded scene does not save: ") + error.what());
    }
    fuzz::checkRules(stage);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path& folder = fuzz::workFolder();
    const std::filesystem::path input = folder / "input.json";
    const std::filesystem::path first = folder / "first.json";
    const std::filesystem::path second = folder / "second.json";
    writeFile(input, data, size);

    fuzz::beginInput();
    sim::Host& host = fuzz::host();
    try {
        loadWithLights(host, input);
    } catch (const sim::SimError&) {
        fuzz::checkRules("load");
        fuzz::beginInput();
        fuzz::checkRules("destroy");
        return 0;
    }
    fuzz::checkRules("load");

    save(host, first, "save");
    try {
        loadWithLights(host, first);
    } catch (const sim::SimError& error) {
        fuzz::fail("reload", std::string("a saved scene does not load: ") + error.what() +
                                 "\nsaved:\n" + readFile(first));
    }
    fuzz::checkRules("reload");
    save(host, second, "second save");
    const std::string firstText = readFile(first), secondText = readFile(second);
    if (firstText != secondText)
        fuzz::fail("round trip", "a reloaded scene saves another file\nfirst:\n" + firstText +
                                     "\nsecond:\n" + secondText);

    try {
        fuzz::renderLife();
    } catch (const sim::SimError&) {
        fuzz::checkRules("render");
    }
    fuzz::beginInput();
    fuzz::checkRules("destroy");
    return 0;
}
