// The settings fuzzer's byte form (block_bytes.h), by hand:
//
//   fuzz_settings_bytes seeds OUT_FOLDER SCENE.json...
//       every plug-in light's settings of the scenes in the byte form, and damaged variants of
//       each (cut short, 16-bit values at their ends, blocks repeated, the first nested block
//       left open), named after the scene, the light and the variant. Scenes come as layout-sim
//       saves them (layout-sim resave), so that their lights' settings are complete.
//   fuzz_settings_bytes show FILE...
//       the block tree each file decodes to, as the scene file's JSON (a NaN or an infinity,
//       which JSON cannot hold, shows as null).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "block_bytes.h"
#include "scene/block_tree.h"

namespace {

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void write(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string safeName(std::string name)
{
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    return name;
}

// Every 16-bit value of the tree set to `value`.
void setShorts(std::vector<sim::Block>& blocks, int16_t value)
{
    for (sim::Block& block : blocks) {
        for (sim::BlockValue& v : block.values)
            if (std::holds_alternative<int16_t>(v)) v = value;
        setShorts(block.blocks, value);
    }
}

void writeVariants(const std::filesystem::path& out, const std::string& stem, const sim::BlockTree& tree)
{
    const std::vector<uint8_t> whole = fuzz::encodeBlockTree(tree);
    if (!(fuzz::decodeBlockTree(whole.data(), whole.size()) == tree))
        throw std::runtime_error(stem + ": the byte form does not decode to the same tree");
    write(out / (stem + ".bin"), whole);
    write(out / (stem + "-cut.bin"), std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
    for (int16_t extreme : {int16_t(32767), int16_t(-32768)}) {
        sim::BlockTree changed = tree;
        setShorts(changed.blocks, extreme);
        write(out / (stem + (extreme > 0 ? "-max.bin" : "-min.bin")), fuzz::encodeBlockTree(changed));
    }
    sim::BlockTree twice = tree;
    twice.blocks.insert(twice.blocks.end(), tree.blocks.begin(), tree.blocks.end());
    write(out / (stem + "-twice.bin"), fuzz::encodeBlockTree(twice));
    // The first close token dropped: a branch left open swallows what follows.
    std::vector<uint8_t> unclosed = whole;
    for (size_t i = 0; i < unclosed.size(); ++i)
        if (unclosed[i] == uint8_t(2 << 6)) {
            unclosed.erase(unclosed.begin() + std::ptrdiff_t(i));
            break;
        }
    if (unclosed != whole) write(out / (stem + "-unclosed.bin"), unclosed);
}

int seeds(int argc, char** argv)
{
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    for (int i = 3; i < argc; ++i) {
        const std::filesystem::path scene = argv[i];
        const nlohmann::json json = nlohmann::json::parse(readFile(scene));
        for (const nlohmann::json& item : json.at("items")) {
            if (!item.contains("light") || !item["light"].contains("settings")) continue;
            const sim::BlockTree tree = sim::blockTreeFromJson(item["light"]["settings"], scene.string());
            writeVariants(out, safeName(scene.stem().string() + "-" + item["name"].get<std::string>()), tree);
        }
    }
    return 0;
}

int show(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i) {
        const std::string bytes = readFile(argv[i]);
        const sim::BlockTree tree =
            fuzz::decodeBlockTree(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::printf("%s:\n%s\n", argv[i], sim::blockTreeToJson(tree).dump(2, ' ', false,
                                                                       nlohmann::json::error_handler_t::replace).c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (!((command == "seeds" && argc >= 4) || (command == "show" && argc >= 3))) {
        std::fprintf(stderr, "usage: fuzz_settings_bytes seeds OUT_FOLDER SCENE.json...\n"
                             "       fuzz_settings_bytes show FILE...\n");
        return 2;
    }
    try {
        return command == "seeds" ? seeds(argc, argv) : show(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz_settings_bytes: %s\n", error.what());
        return 1;
    }
}
