// layout-sim: a stand-in for Layout that loads a module file and drives it as Layout would.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "layout/host.h"
#include "rules/host_rules.h"
#include "loading/module_file.h"
#include "scene/scene_file.h"
#include "rules/name_hints.h"

namespace {

// Every subcommand; append new ones here.
const sim::cli::AddCommand commands[] = {
    sim::cli::addServersCommand,
    sim::cli::addIllumCommand,
    sim::cli::addResaveCommand,
    sim::cli::addMakeSkyCommand,
    sim::cli::addPanelCommand,
    sim::cli::addSetCommand,
    sim::cli::addDrawCommand,
    sim::cli::addRenderCommand,
    sim::cli::addNetworkCommand,
};

// An error is one line, even when a name in it holds a line break, and safe for a terminal.
std::string oneLine(const std::string& message) { return sim::terminalSafe(message); }

} // namespace

namespace sim::cli {

// An empty path, as when --module is not given, selects the default module.
std::string CommonOptions::modulePath() const { return module.empty() ? defaultModulePath() : module; }

// Called before loadScene by the commands, so that loading already follows --keep-going and
// --quiet.
void CommonOptions::prepare(Host& host) const
{
    host.setKeepGoing(keepGoing);
    host.setPrintWarnings(!quiet);
}

// Cuts the text at its first two commas and gives the third number all that is left. An extra
// value therefore fails as trailing text: in "1,2,3,4" the third part is "3,4", of which stod uses
// one character out of three.
std::array<double, 3> parseTriple(const std::string& text, const std::string& option)
{
    std::array<double, 3> values{};
    size_t start = 0;
    for (size_t i = 0; i < 3; ++i) {
        size_t end = i < 2 ? text.find(',', start) : text.size();
        // With a comma missing, the part becomes empty and stod throws, so "1,2" fails at its
        // second number.
        std::string part = end == std::string::npos ? std::string() : text.substr(start, end - start);
        try {
            size_t used = 0;
            values[i] = std::stod(part, &used);
            // stod stops quietly at the first character it cannot use and also accepts "inf" and
            // "nan", hence both tests. Its own exceptions, for no number or one out of range, end
            // in the same message through the catch below.
            if (used != part.size() || !std::isfinite(values[i])) throw std::invalid_argument(part);
        } catch (const std::exception&) {
            throw SimError(option + ": expected X,Y,Z (three numbers), got \"" + text + "\"");
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (text.find(',', start) != std::string::npos && start < text.size())
        throw SimError(option + ": expected X,Y,Z (three numbers), got \"" + text + "\"");
    return values;
}

void addSeedOption(CLI::App& command, uint64_t& seed, const std::string& description)
{
    // Works on the raw text, before CLI11 converts it. from_chars takes no leading space, no plus
    // sign and, for an unsigned type, no minus sign, so "-1" is refused and cannot wrap to a huge
    // seed.
    const CLI::Validator wholeNumber(
        [](std::string& text) -> std::string {
            uint64_t value = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            // An overflowing number sets error, while "12x" parses as 12 but leaves stop short of
            // the end.
            if (text.empty() || error != std::errc() || stop != end)
                return "expected a whole number from 0 to 18446744073709551615, got \"" + text + "\"";
            // An empty string tells CLI11 that the text is valid.
            return {};
        },
        "UINT");
    command.add_option("--seed", seed, description)->check(wholeNumber);
}

void checkTimeOption(const std::optional<double>& time)
{
    // Both limits are allowed and an absent time passes. The negated comparison also refuses NaN.
    if (time && !(std::abs(*time) <= kMaxSceneTime))
        throw SimError("--time: expected a time from -1000000 to 1000000 seconds");
}

} // namespace sim::cli

int main(int argc, char** argv)
{
    CLI::App app{"layout-sim: loads a LightWave Layout plug-in module and drives it as Layout would"};
    // Paths start with "/" on Linux and under wine: never read them as Windows-style options.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    // The subcommand callbacks keep references to this object, so it must outlive app.parse.
    sim::cli::CommonOptions common;
    app.add_option("--module", common.module, "module file (default: OrvsLights.p beside layout-sim)");
    app.add_flag("--keep-going", common.keepGoing,
                 "an image the scene names that will not load is a warning, and its reference is kept");
    app.add_flag("--quiet", common.quiet, "no warnings on standard error (errors are still told)");
    // Lets the global options also stand after the subcommand, as in "panel SCENE --quiet". CLI11
    // subcommands copy this setting from their parent when they are created, so it has to come
    // before the loop that adds them.
    app.fallthrough();
    for (sim::cli::AddCommand add : commands) add(app, common);

    app.set_version_flag("--version", std::string("layout-sim ") + ORVS_VERSION);

    // A first word that is no command is named, with the command it was likely meant to be.
    std::vector<std::string> names;
    // Given an empty filter, get_subcommands returns all the registered commands; without an
    // argument it would return only those already parsed.
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // The value of --module is a word of its own and must be skipped with it, or the path
        // would be reported as an unknown command. The form "--module=PATH" starts with a dash and
        // is passed over below.
        if (word == "--module") {
            ++i;
            continue;
        }
        if (word.empty() || word[0] == '-') continue;
        // Words after a known command are its own arguments, so the search ends here.
        if (std::find(names.begin(), names.end(), word) != names.end()) break;
        const std::string suggestion = sim::closestName(word, names);
        std::string known;
        for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "layout-sim: unknown command \"%s\" (%s)\n", oneLine(word).c_str(),
                     suggestion.empty() ? ("commands: " + known).c_str()
                                        : ("did you mean \"" + suggestion + "\"?").c_str());
        return 1;
    }

#if !defined(ORVS_SIM_WINDOWS)
    // A file that would grow past the run's size limit (ulimit -f) fails its write, told as every
    // failed write is, rather than ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Set before the parse because the chosen command runs inside app.parse, through its callback.
    sim::HostRules::instance().setMode(sim::HostRules::OnViolation::Exit);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        // The help and version requests derive from CLI::ParseError, so their handlers must come
        // before that one; otherwise asking for help would be reported as an error with status 1.
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "layout-sim: %s (see --help)\n", oneLine(error.what()).c_str());
        return 1;
    } catch (const sim::SimError& error) {
        std::fprintf(stderr, "layout-sim: %s\n", oneLine(error.what()).c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "layout-sim: %s\n", oneLine(error.what()).c_str());
        return 1;
    }
    return 0;
}
