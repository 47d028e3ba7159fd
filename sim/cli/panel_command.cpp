// layout-sim panel SCENE --light NAME: prints a plug-in light's settings panel as a user sees it.
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "layout/host.h"
#include "layout/panel_light.h"
#include "services/panels/panel_text.h"

namespace sim::cli {

namespace {

struct PanelOptions {
    std::string scene;
    std::string light;
};

void runPanel(const PanelOptions& options, const CommonOptions& common)
{
    Host host(common.modulePath());
    common.prepare(host);
    host.loadScene(options.scene);
    LightInstance& light = pluginLight(host, options.light, options.scene);
    Panel& panel = openLightPanel(host, light);
    std::printf("Light \"%s\" (%s)\n%s", light.item->name.c_str(), light.item->light.server.c_str(),
                panelText(panel).c_str());
}

} // namespace

void addPanelCommand(CLI::App& app, CommonOptions& common)
{
    CLI::App* command = app.add_subcommand("panel", "print a light's settings panel as a user sees it");
    auto options = std::make_shared<PanelOptions>(); // kept by the callback
    command->add_option("SCENE", options->scene, "scene file")->required();
    command->add_option("--light", options->light, "the plug-in light's name")->required();
    command->callback([options, &common] { runPanel(*options, common); });
}

} // namespace sim::cli
