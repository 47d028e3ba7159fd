// layout-sim set SCENE --light NAME "LABEL=VALUE" ... -o OUT: changes a light's settings through
// its panel as a user would, then saves the scene.
#include <filesystem>
#include <memory>
#include <vector>

#include "commands.h"
#include "host.h"
#include "output_file.h"
#include "services/panel_light.h"
#include "services/panel_text.h"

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

void runSet(const SetOptions& options, const CommonOptions& common)
{
    checkOutputTarget(options.output); // before the work, not after it
    Host host(common.modulePath());
    common.prepare(host);
    scriptFileAnswers(options, host.fileRequests());
    host.loadScene(options.scene);
    Panel& panel = openLightPanel(host, pluginLight(host, options.light, options.scene));
    for (const std::string& setting : options.settings) {
        applySetting(panel, setting);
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
                        "text, on/off, a number, an angle in degrees, \"press\" for a button")
        ->required();
    command->add_option("-o,--output", options->output, "the scene file to write")->required();
    command->add_option("--file-answer", options->fileAnswers,
                        "the file the file dialog answers with (repeat for several requests, in order)");
    command->add_flag("--file-cancel", options->fileCancel,
                      "the file dialog is cancelled (after the --file-answer files)");
    command->callback([options, &common] { runSet(*options, common); });
}

} // namespace sim::cli
