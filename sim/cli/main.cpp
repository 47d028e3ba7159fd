// layout-sim: a stand-in for Layout that loads a module file and drives it as Layout would.
#include <cstdio>
#include <exception>

#include "commands.h"
#include "host_rules.h"
#include "module_file.h"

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
};

} // namespace

namespace sim::cli {

std::string CommonOptions::modulePath() const { return module.empty() ? defaultModulePath() : module; }

std::array<double, 3> parseTriple(const std::string& text, const std::string& option)
{
    std::array<double, 3> values{};
    size_t start = 0;
    for (size_t i = 0; i < 3; ++i) {
        size_t end = i < 2 ? text.find(',', start) : text.size();
        std::string part = end == std::string::npos ? std::string() : text.substr(start, end - start);
        try {
            size_t used = 0;
            values[i] = std::stod(part, &used);
            if (used != part.size()) throw std::invalid_argument(part);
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

} // namespace sim::cli

int main(int argc, char** argv)
{
    CLI::App app{"layout-sim: loads a LightWave Layout plug-in module and drives it as Layout would"};
    // Paths start with "/" on Linux and under wine: never read them as Windows-style options.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    sim::cli::CommonOptions common;
    app.add_option("--module", common.module, "module file (default: OrvsLights.p beside layout-sim)");
    app.fallthrough();
    for (sim::cli::AddCommand add : commands) add(app, common);

    sim::HostRules::instance().setMode(sim::HostRules::OnViolation::Exit);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "layout-sim: %s (see --help)\n", error.what());
        return 1;
    } catch (const sim::SimError& error) {
        std::fprintf(stderr, "layout-sim: %s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "layout-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
