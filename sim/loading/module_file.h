// A module file loaded into layout-sim: its descriptor checked, started, and its server list read.
//
// Everything layout-sim learns of a module comes through the descriptor and the records its
// activations fill; nothing else of the file is looked at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/module_descriptor.h"

namespace sim {

struct ModuleServer {
    std::string className;
    std::string name;
    ServerActivateFunc activate = nullptr; // null for a server without activation
    std::vector<std::pair<std::string, uint32_t>> tags; // (text, tag), in list order
};

class ModuleFile {
public:
    // Loads the file, checks the descriptor's three words, calls startup once and reads the
    // server list. Throws SimError naming the file and what is wrong.
    static std::unique_ptr<ModuleFile> open(const std::string& path);
    // Calls the module's shutdown with startup's result, then unloads the file.
    ~ModuleFile();
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    const std::string& path() const { return path_; }
    uint32_t syncWord() const { return descriptor_->sysSync; }
    uint32_t version() const { return descriptor_->sysVersion; }
    uint32_t machineWord() const { return descriptor_->sysMachine; }
    void* serverData() const { return serverData_; } // what startup returned
    const ModuleDescriptor& descriptor() const { return *descriptor_; }

    const std::vector<ModuleServer>& servers() const { return servers_; }
    // The server of that class and name, or null.
    const ModuleServer* findServer(const std::string& className, const std::string& name) const;

private:
    ModuleFile() = default;
    void close();

    std::string path_;
    void* library_ = nullptr; // dlopen handle or HMODULE
    const ModuleDescriptor* descriptor_ = nullptr;
    void* serverData_ = nullptr;
    std::vector<ModuleServer> servers_;
};

// `OrvsLights.p` in the folder of the running program.
std::string defaultModulePath();

} // namespace sim
