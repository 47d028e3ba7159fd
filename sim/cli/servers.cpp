// layout-sim servers MODULE: the module's descriptor and its server list.
#include <cstdio>

#include "cli/commands.h"
#include "loading/module_file.h"

namespace sim::cli {

namespace {

// Gives a tag as its quoted text, then its kind and code in parentheses; a code that is neither of
// the two known kinds reads "tag", and its hex value still tells it apart.
std::string tagText(const std::pair<std::string, uint32_t>& tag)
{
    // "0x", at most eight hex digits of a 32-bit code and the ending zero take 11 bytes, so
    // nothing is cut.
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", unsigned(tag.second));
    const char* kind = tag.second == kServerTagUserName    ? "name"
                       : tag.second == kServerTagNodeGroup ? "node group"
                                                           : "tag";
    return "\"" + tag.first + "\" (" + kind + " " + code + ")";
}

void printServers(const std::string& path)
{
    auto module = ModuleFile::open(path);
    std::printf("%s\n", printableText(path).c_str());
    std::printf("  synchronisation word  0x%08x\n", unsigned(module->syncWord()));
    std::printf("  descriptor version    0x%08x\n", unsigned(module->version()));
    std::printf("  machine word          0x%08x\n", unsigned(module->machineWord()));
    std::printf("servers:\n");
    // Widths are measured in a first pass, on the same printableText that is printed, so the
    // columns line up for the longest entry.
    size_t classWidth = 0, nameWidth = 0;
    for (const ModuleServer& server : module->servers()) {
        classWidth = std::max(classWidth, printableText(server.className).size());
        nameWidth = std::max(nameWidth, printableText(server.name).size());
    }
    size_t index = 0;
    for (const ModuleServer& server : module->servers()) {
        std::string tags;
        for (const auto& tag : server.tags) tags += (tags.empty() ? "" : ", ") + tagText(tag);
        if (server.activate == nullptr) tags += tags.empty() ? "no activation" : "; no activation";
        // "%-*s" reads its width as an int, hence the casts from size_t; the index is raised
        // before it is printed, so the list starts at 1.
        std::printf("  %zu  %-*s  %-*s  %s\n", ++index, int(classWidth), printableText(server.className).c_str(),
                    int(nameWidth), printableText(server.name).c_str(), printableText(tags).c_str());
    }
}

} // namespace

void addServersCommand(CLI::App& app, CommonOptions& common)
{
    CLI::App* command = app.add_subcommand("servers", "print the module's descriptor and servers");
    auto path = std::make_shared<std::string>(); // kept by the callback
    command->add_option("MODULE", *path, "module file (default: --module, or the one beside layout-sim)");
    // The path is read when the callback runs, after parsing has filled it; left empty, it gives
    // way to common.modulePath().
    command->callback([path, &common] { printServers(path->empty() ? common.modulePath() : *path); });
}

} // namespace sim::cli
