// layout-sim set SCENE --light NAME "LABEL=VALUE" ... -o OUT: changes a light's settings through
// its panel as a user would, then saves the scene.
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/commands.h"
#include "layout/host.h"
#include "output/output_file.h"
#include "scene/scene_file.h"
#include "layout/panel_light.h"
#include "services/panels/panel_text.h"

namespace sim::cli {

namespace {

struct SetOptions {
    std::string scene;
    std::string light;
    std::vector<std::string> settings;
    std::string output;
    std::vector<std::string> fileAnswers;
    bool fileCancel = false;
};

bool asksForAFile(const std::string& setting)
{
    const size_t equals = setting.find('=');
    return equals != std::string::npos && setting.find("(load Image)", equals) != std::string::npos;
}

// The file dialog's answers, in order: the files given, then a cancel.
void scriptFileAnswers(const SetOptions& options, FileRequests& requests)
{
    size_t asked = 0;
    for (const std::string& setting : options.settings) asked += asksForAFile(setting) ? 1 : 0;
    if (asked > 0 && options.fileAnswers.empty() && !options.fileCancel)
        throw SimError("\"(load Image)\" asks for a file: give --file-answer PATH or --file-cancel");
    for (const std::string& answer : options.fileAnswers) {
        if (!std::filesystem::is_regular_file(answer)) throw SimError("--file-answer: no file \"" + answer + "\"");
        requests.answer(std::filesystem::absolute(answer).lexically_normal().string());
    }
    if (options.fileCancel) requests.cancel();
}

// The light item's own properties, which every light has, plug-in or not: set by these labels
// rather than through the panel. A keyed property is refused (set would drop its keys).
struct ItemProperty {
    const char* label;
    void (*apply)(LightProperties& light, const std::string& value, const std::string& setting);
};

double finiteNumber(const std::string& value, const std::string& setting, bool positive)
{
    try {
        size_t used = 0;
        const double number = std::stod(value, &used);
        if (used == value.size() && std::isfinite(number) && (!positive || number > 0.0)) return number;
    } catch (const std::exception&) {
    }
    throw SimError("setting \"" + setting + "\": expected " + (positive ? "a number above 0" : "a finite number") +
                   ", got \"" + value + "\"");
}

template <typename T>
void requireUnkeyed(const Track<T>& track, const std::string& setting)
{
    if (!track.keys.empty())
        throw SimError("setting \"" + setting + "\": the value has " + std::to_string(track.keys.size()) +
                       " key(s); edit them in the scene file");
}

const ItemProperty kItemProperties[] = {
    {"Intensity",
     [](LightProperties& light, const std::string& value, const std::string& setting) {
         requireUnkeyed(light.intensity, setting);
         light.intensity.value = finiteNumber(value, setting, false);
     }},
    {"Color",
     [](LightProperties& light, const std::string& value, const std::string& setting) {
         requireUnkeyed(light.color, setting);
         const auto color = parseTriple(value, "setting \"" + setting + "\"");
         for (double component : color)
             if (component < 0.0) throw SimError("setting \"" + setting + "\": a colour's components are 0 or more");
         light.color.value = color;
     }},
    {"Range",
     [](LightProperties& light, const std::string& value, const std::string& setting) {
         requireUnkeyed(light.range, setting);
         light.range.value = finiteNumber(value, setting, true);
     }},
    {"Falloff",
     [](LightProperties& light, const std::string& value, const std::string& setting) {
         for (int32_t kind = 0; kind < 4; ++kind)
             if (value == kFalloffNames[kind]) {
                 light.falloff = kind;
                 return;
             }
         throw SimError("setting \"" + setting + "\": expected none, linear, inverseDistance or inverseSquare");
     }},
};

// The item property a setting names ("Intensity=2"), or none: then it is a panel control's.
const ItemProperty* itemProperty(const std::string& setting)
{
    const std::string label = setting.substr(0, setting.find('='));
    for (const ItemProperty& property : kItemProperties)
        if (label == property.label && label.size() < setting.size()) return &property;
    return nullptr;
}

void runSet(const SetOptions& options, const CommonOptions& common)
{
    checkOutputTarget(options.output); // before the work, not after it
    Host host(common.modulePath());
    common.prepare(host);
    scriptFileAnswers(options, host.fileRequests());
    host.loadScene(options.scene);
    Item* item = host.scene().items.find(options.light);
    if (item == nullptr || item->type != kItemLight)
        throw SimError(options.scene + ": no light named \"" + options.light + "\"");
    Panel* panel = nullptr;
    for (const std::string& setting : options.settings) {
        if (const ItemProperty* property = itemProperty(setting)) {
            property->apply(item->light, setting.substr(setting.find('=') + 1), setting);
            continue;
        }
        if (panel == nullptr) panel = &openLightPanel(host, pluginLight(host, options.light, options.scene));
        applySetting(*panel, setting);
        // A file the dialog answered with that is not an image sets nothing: say so.
        std::vector<std::string> failures = host.images().takeFailures();
        if (!failures.empty()) throw SimError("setting \"" + setting + "\": " + failures.front());
    }
    host.saveScene(options.output);
}

} // namespace

void addSetCommand(CLI::App& app, CommonOptions& common)
{
    CLI::App* command = app.add_subcommand(
        "set", "change a light's settings through its panel as a user would, then save the scene");
    auto options = std::make_shared<SetOptions>(); // kept by the callback
    command->add_option("SCENE", options->scene, "scene file")->required();
    command->add_option("--light", options->light, "the plug-in light's name")->required();
    command->add_option("SETTINGS", options->settings,
                        "\"LABEL=VALUE\" in order; LABEL within a tab as \"Front/Mode\"; a popup's entry "
                        "text, on/off, a number, an angle in degrees, \"press\" for a button; the light "
                        "item's own Intensity, Color (R,G,B), Range and Falloff")
        ->required();
    command->add_option("-o,--output", options->output, "the scene file to write")->required();
    command->add_option("--file-answer", options->fileAnswers,
                        "the file the file dialog answers with (repeat for several requests, in order)");
    command->add_flag("--file-cancel", options->fileCancel,
                      "the file dialog is cancelled (after the --file-answer files)");
    command->callback([options, &common] { runSet(*options, common); });
}

} // namespace sim::cli
