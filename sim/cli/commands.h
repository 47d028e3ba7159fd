// layout-sim's subcommands. Each adds itself to the program with its options and a callback;
// main.cpp keeps the table of them. A callback reports bad input by throwing SimError.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "rules/host_rules.h"

namespace sim {
class Host;
}

namespace sim::cli {

// Options every command shares: --module PATH (default: the module beside the program).
struct CommonOptions {
    std::string module;
    bool keepGoing = false; // --keep-going: an image that will not load is a warning
    bool quiet = false;     // --quiet: no warnings on standard error
    std::string modulePath() const;
    // Applies the options that shape the host (keep-going, warnings on standard error).
    void prepare(Host& host) const;
};

using AddCommand = void (*)(CLI::App& app, CommonOptions& common);

void addServersCommand(CLI::App& app, CommonOptions& common);
void addIllumCommand(CLI::App& app, CommonOptions& common);
void addResaveCommand(CLI::App& app, CommonOptions& common);
void addMakeSkyCommand(CLI::App& app, CommonOptions& common);
void addPanelCommand(CLI::App& app, CommonOptions& common);
void addSetCommand(CLI::App& app, CommonOptions& common);
void addDrawCommand(CLI::App& app, CommonOptions& common);
void addRenderCommand(CLI::App& app, CommonOptions& common);
void addNetworkCommand(CLI::App& app, CommonOptions& common);

// "X,Y,Z" as three numbers; SimError naming `option` otherwise.
std::array<double, 3> parseTriple(const std::string& text, const std::string& option);

// Adds --seed to the command: a whole number from 0 to 2^64 - 1, written in decimal digits. A
// number outside that range (a sign, 2^64 or more) is refused, not clamped to the range's end.
void addSeedOption(CLI::App& command, uint64_t& seed, const std::string& description);

// Warns (standard error, unless --quiet) of what would leave the render at `time` dark or wrong:
// see renderWarnings.
void warnBeforeRendering(Host& host, double time, const std::string& sceneFile);

// A --time within the scene's range of times (kMaxSceneTime either way); SimError otherwise.
void checkTimeOption(const std::optional<double>& time);

} // namespace sim::cli
