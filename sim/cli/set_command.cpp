// layout-sim set SCENE --light NAME | --item NAME "LABEL=VALUE" ... [--time T] -o OUT: changes an
// item (placed, turned, aimed, keyed) or a light's settings through its panel as a user would,
// then saves the scene.
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "cli/commands.h"
#include "cli/set_item.h"
#include "layout/host.h"
#include "output/output_file.h"
#include "scene/scene_file.h"
#include "layout/panel_light.h"
#include "services/panels/panel_text.h"

namespace sim::cli {

namespace {

using json = nlohmann::json;

// Filled by the command line parser and read by runSet, which demands exactly one of `light` and
// `item`. `settings` and `fileAnswers` keep the order they were typed in, since both are used up
// in that order.
struct SetOptions {
    std::string scene;
    std::string light;
    std::string item;
    std::optional<double> time;
    std::vector<std::string> settings;
    std::string output;
    std::vector<std::string> fileAnswers;
    bool fileCancel = false;
};

// Looks for the entry's text only from the '=' on, so a label that contains it does not count:
// "Image=(load Image)" asks for a file, "(load Image)=1" does not.
bool asksForAFile(const std::string& setting)
{
    const size_t equals = setting.find('=');
    return equals != std::string::npos && setting.find("(load Image)", equals) != std::string::npos;
}

// The file dialog's answers, in order: the files given, then a cancel.
void scriptFileAnswers(const SetOptions& options, FileRequests& requests)
{
    // The count is only held against zero: one answer or a cancel satisfies this check, however
    // many settings ask.
    size_t asked = 0;
    for (const std::string& setting : options.settings) asked += asksForAFile(setting) ? 1 : 0;
    if (asked > 0 && options.fileAnswers.empty() && !options.fileCancel)
        throw SimError("\"(load Image)\" asks for a file: give --file-answer PATH or --file-cancel");
    for (const std::string& answer : options.fileAnswers) {
        if (!std::filesystem::is_regular_file(answer)) throw SimError("--file-answer: no file \"" + answer + "\"");
        // Made absolute so that the name does not depend on the directory the command was started
        // in: "a/../b.png" given in /w becomes "/w/b.png". The ".." is removed from the text
        // alone, without following symbolic links.
        const std::string chosen = std::filesystem::absolute(answer).lexically_normal().string();
        // The scene file keeps the image's name as JSON text, which is UTF-8.
        if (!isUtf8(chosen))
            throw SimError("--file-answer: the file name \"" + chosen +
                           "\" is not UTF-8, which a scene file keeps names in; rename the file");
        requests.answer(chosen);
    }
    if (options.fileCancel) requests.cancel();
}

// "LABEL=VALUE" through the panel: an angle with --time gets a key at that time; a value the
// control keeps otherwise (a whole number below its least) is told with what is saved.
void applyPanelSetting(Host& host, Panel& panel, const std::string& setting, const std::optional<double>& time)
{
    // A key does not go through applySetting: this branch finds the control, checks it, parses the
    // number and sets the key itself, then returns.
    if (time) {
        const size_t equals = setting.find('=');
        // Without an '=' the substr takes the whole text as the label, so a wrong label or a
        // control without keys is told before the missing '='.
        const std::string label = setting.substr(0, equals);
        try {
            const uint32_t id = findControl(panel, label);
            if (!panel.control(id)->isAngle())
                throw SimError("\"" + label + "\" has no keys (only an angle does); leave out --time");
            // Has to come before the parse: npos + 1 wraps round to 0, and the whole setting would
            // be read as the value.
            if (equals == std::string::npos) throw SimError("expected LABEL=VALUE");
            // With exceptions turned off, text that is not JSON gives a discarded value, which is
            // no number, so it ends in the same error: "45" and "4.5e1" pass, while "45deg", an
            // empty value and a quoted "45" are refused.
            const json value = json::parse(setting.substr(equals + 1), nullptr, false);
            if (!value.is_number()) throw SimError("expected an angle in degrees");
            panel.setAngleKeyByUser(id, *time, value.get<double>());
            return;
        } catch (const SimError& error) {
            // Thrown again with the setting in front, because the messages above do not say which
            // of several settings they are about.
            throw SimError("setting \"" + setting + "\": " + error.what());
        }
    }
    applySetting(panel, setting);
    // Asked after the setting is applied, as it tells what the control now holds; an empty text
    // means there is nothing to tell.
    const std::string kept = keptOtherwise(panel, setting);
    if (!kept.empty()) host.warn("setting \"" + setting + "\": " + kept + " (that is what is saved)");
}

// Checks the options before the host is made, queues the file answers before any setting can ask
// for one, then applies the settings in the order typed, so a later one works on what the earlier
// ones left. The save comes last: a setting that throws ends the command before it.
void runSet(const SetOptions& options, const CommonOptions& common)
{
    // The two tests are equal both when neither name is given and when both are, so one comparison
    // refuses both cases.
    if (options.light.empty() == options.item.empty()) throw SimError("set: give --light NAME or --item NAME");
    checkOutputTarget(options.output); // before the work, not after it
    checkTimeOption(options.time);
    Host host(common.modulePath());
    common.prepare(host);
    scriptFileAnswers(options, host.fileRequests());
    host.loadScene(options.scene);
    Item& item = options.item.empty() ? namedLight(host.scene().items, options.light, options.scene)
                                      : namedItem(host.scene().items, options.item, options.scene);
    // Opened at the first setting that is not the item's own and kept for the rest. An item
    // without a panel can therefore still take settings such as Position, and is refused only when
    // a setting needs the panel.
    Panel* panel = nullptr;
    for (const std::string& setting : options.settings) {
        if (isItemSetting(setting)) {
            applyItemSetting(host, item, setting, options.time);
            continue;
        }
        if (panel == nullptr) {
            if (item.type != kItemLight || item.light.server.empty())
                throw SimError("setting \"" + setting + "\": " +
                               (item.type == kItemLight ? "light \"" + item.name + "\" uses no plug-in server"
                                                        : "\"" + item.name + "\" is no light") +
                               ", so it has no panel; an item takes Position, Rotation, Scale, Parent and Target" +
                               (item.type == kItemLight ? ", a light Intensity, Color, Range and Falloff" : ""));
            panel = &openLightPanel(host, pluginLight(host, item.name, options.scene));
        }
        applyPanelSetting(host, *panel, setting, options.time);
        // A file the dialog answered with that is not an image sets nothing: say so.
        std::vector<std::string> failures = host.images().takeFailures();
        // Looked at after each setting, so the message names the one that caused the failure; only
        // the first failure is told.
        if (!failures.empty()) throw SimError("setting \"" + setting + "\": " + failures.front());
    }
    host.saveScene(options.output);
}

} // namespace

void addSetCommand(CLI::App& app, CommonOptions& common)
{
    CLI::App* command = app.add_subcommand(
        "set", "change an item, or a light's settings through its panel as a user would, then save the scene");
    auto options = std::make_shared<SetOptions>(); // kept by the callback
    command->add_option("SCENE", options->scene, "scene file")->required();
    command->add_option("--light", options->light, "the light's name");
    command->add_option("--item", options->item, "the item's name (any item: a light, an object, a camera, a null)");
    // Stays without a value when the option is absent, which is how the code below tells a plain
    // value from a key: "--time 0" is a key at 0, not the default.
    command->add_option("--time", options->time, "set each value as a key at this time, seconds");
    command->add_option("SETTINGS", options->settings,
                        "\"LABEL=VALUE\" in order; LABEL within a tab as \"Front/Mode\"; a popup's entry "
                        "text, on/off, a number, an angle in degrees, \"press\" for a button; the light "
                        "item's own Intensity, Color (R,G,B), Range and Falloff; any item's Position (X,Y,Z), "
                        "Rotation (H,P,B degrees), Scale (X,Y,Z), Parent (NAME or \"(none)\") and Target "
                        "(NAME: heading and pitch turned toward it)")
        ->required();
    command->add_option("-o,--output", options->output, "the scene file to write")->required();
    command->add_option("--file-answer", options->fileAnswers,
                        "the file the file dialog answers with (repeat for several requests, in order)");
    command->add_flag("--file-cancel", options->fileCancel,
                      "the file dialog is cancelled (after the --file-answer files)");
    // `options` is shared with the callback and lives as long as it does, but `common` is held by
    // reference and must still exist when the command line is parsed.
    command->callback([options, &common] { runSet(*options, common); });
}

} // namespace sim::cli
