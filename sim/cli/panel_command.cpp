// layout-sim panel SCENE --light NAME: prints a plug-in light's settings panel as a user sees it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <memory>

#include "cli/commands.h"
#include "layout/host.h"
#include "layout/panel_light.h"
#include "services/panels/panel_text.h"

namespace sim::cli {

namespace {

// Loads a scene, opens the settings panel of one plug-in light and prints it as text. runPanel
// sets up the host, finds the light by name and opens its panel. It then prints a heading, the
// light item's own properties evaluated at the scene's time, and the panel's text.
struct PanelOptions {
    std::string scene;
    std::string light;
};

// %g keeps six significant digits, so 0.5 stays "0.5" and 1234567 becomes "1.23457e+06".
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A track with even one key is marked, since the number beside it is only the value at the scene's
// time.
template <typename T>
std::string keyed(const Track<T>& track)
{
    return track.keys.empty() ? "" : " (keyed)";
}

// The light item's own properties, which Layout's light properties show above a plug-in's: by
// the names `set` takes, at the scene time.
std::string lightItemText(const Item& item, double time)
{
    const LightProperties& light = item.light;
    const Vec3 color = light.color.at(time);
    std::string falloffs;
    for (const char* name : kFalloffNames) falloffs += (falloffs.empty() ? "" : " | ") + std::string(name);
    // The clamp keeps the index within the table: a falloff of 7 shows the name at 3, and -1 the
    // name at 0.
    const std::string falloff = kFalloffNames[std::clamp(light.falloff, 0, 3)];
    // The falloff name is padded to 16 columns, so a name of 6 characters gets 10 spaces. Names
    // must not be longer than 16, because the unsigned subtraction would wrap to a huge length.
    return "Intensity  " + number(light.intensity.at(time)) + keyed(light.intensity) + "\n" +
           "Color      " + number(color[0]) + ", " + number(color[1]) + ", " + number(color[2]) + keyed(light.color) +
           "\n" + "Range      " + number(light.range.at(time)) + keyed(light.range) + "\n" + "Falloff    " + falloff +
           std::string(16 - falloff.size(), ' ') + "choices: " + falloffs + "\n" + "--------\n";
}

void runPanel(const PanelOptions& options, const CommonOptions& common)
{
    Host host(common.modulePath());
    common.prepare(host);
    host.loadScene(options.scene);
    LightInstance& light = pluginLight(host, options.light, options.scene);
    Panel& panel = openLightPanel(host, light);
    // Names and panel text go through printableText; the item text holds only formatted numbers
    // and fixed words.
    std::printf("Light \"%s\" (%s)\n%s%s", printableText(light.item->name).c_str(),
                printableText(light.item->light.server).c_str(), lightItemText(*light.item, host.scene().time).c_str(),
                printableText(panelText(panel)).c_str());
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
