// A module whose descriptor is wrong in one way, chosen when it is built:
//   FAKE_SYNC, FAKE_VERSION, FAKE_MACHINE  the descriptor's three words
//   FAKE_NULL_STARTUP                      startup returns null
//   FAKE_NO_DESCRIPTOR                     the descriptor is exported under another name
// Shutdown writes "shutdown" into the file named by ORVS_FAKE_SHUTDOWN_FILE, if set, so that a
// test can see it was called.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/module_descriptor.h"

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

#ifndef FAKE_SYNC
#define FAKE_SYNC kModuleSyncWord
#endif
#ifndef FAKE_VERSION
#define FAKE_VERSION kModuleDescriptorVersion
#endif
#ifndef FAKE_MACHINE
#define FAKE_MACHINE kModuleMachineWord
#endif
#ifdef FAKE_NO_DESCRIPTOR
#define FAKE_SYMBOL mod_descrip_misspelt
#else
#define FAKE_SYMBOL _mod_descrip
#endif

namespace {

const ServerTag tags[] = {{"Fake", kServerTagUserName}, {"Fakes", kServerTagNodeGroup}, {nullptr, 0}};

int32_t activate(int32_t, HostGlobalLookup, void*, void*) { return kActivationOk; }

const ServerRecord servers[] = {
    {kClassLightHandler, "FakeServer", activate, tags},
    {kClassNodeInterface, "FakeNode", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

int started = 0;

void* startModule()
{
#ifdef FAKE_NULL_STARTUP
    return nullptr;
#else
    return &started;
#endif
}

void stopModule(void* data)
{
    const char* file = std::getenv("ORVS_FAKE_SHUTDOWN_FILE");
    if (file == nullptr) return;
    if (FILE* out = std::fopen(file, "w")) {
        std::fputs(data == &started ? "shutdown" : "shutdown with a wrong datum", out);
        std::fclose(out);
    }
}

} // namespace

extern "C" FAKE_EXPORT const ModuleDescriptor FAKE_SYMBOL = {
    FAKE_SYNC, FAKE_VERSION, FAKE_MACHINE, startModule, stopModule, servers,
};
