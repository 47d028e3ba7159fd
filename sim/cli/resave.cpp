// layout-sim resave SCENE -o OUT: loads a scene, has every plug-in light save itself, writes it.
#include "cli/commands.h"
#include "layout/host.h"
#include "output/output_file.h"

#include <utility>
#include <vector>

namespace sim::cli {

namespace {

struct ResaveOptions {
    std::string scene;
    std::string output;
};

void runResave(const ResaveOptions& options, const CommonOptions& common)
{
    checkOutputTarget(options.output); // before the work, not after it
    Host host(common.modulePath());
    common.prepare(host);
    host.loadScene(options.scene);
    host.createLightInstances();
    std::vector<std::pair<const Item*, BlockTree>> read;
    for (const auto& item : host.scene().items.items())
        if (!item->light.server.empty()) read.emplace_back(item.get(), item->light.settings);
    host.saveScene(options.output);
    for (const auto& [light, settings] : read) host.reportSettingChanges(*light, settings);
}

} // namespace

void addResaveCommand(CLI::App& app, CommonOptions& common)
{
    CLI::App* command = app.add_subcommand("resave", "load a scene and save it again through the module");
    auto options = std::make_shared<ResaveOptions>(); // kept by the callback
    command->add_option("SCENE", options->scene, "scene file")->required();
    command->add_option("-o,--output", options->output, "the scene file to write")->required();
    command->callback([options, &common] { runResave(*options, common); });
}

} // namespace sim::cli
