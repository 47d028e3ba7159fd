#include "loading/module_file.h"

#include <cstdio>
#include <filesystem>

#include "rules/host_rules.h"

#if defined(ORVS_SIM_WINDOWS)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>
#endif

namespace sim {

namespace {

// A server list longer than this has lost its end record.
constexpr size_t kMaxServers = 4096;

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(value));
    return text;
}

std::string firstLine(std::string text)
{
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

std::vector<ModuleServer> readServers(const std::string& path, const ServerRecord* record);

#if defined(ORVS_SIM_WINDOWS)
// Under wine a Unix path is reached through the Z: drive.
std::string nativePath(const std::string& path)
{
    if (path.empty() || path[0] != '/') return path;
    std::string converted = "Z:" + path;
    for (char& c : converted)
        if (c == '/') c = '\\';
    return converted;
}

std::string lastError()
{
    DWORD code = GetLastError();
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

void* loadLibrary(const std::string& path, std::string& error)
{
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) error = lastError();
    return reinterpret_cast<void*>(library);
}

void* findSymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unloadLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
std::string nativePath(const std::string& path) { return path; }

// What keeps an ELF file from being mapped whole: the loader maps its segments from the file as
// the headers place them, and touching a page past the file's end raises SIGBUS. A cut file
// (a copy broken off, a full disk) is refused here, before the loader sees it. Empty when the
// headers and every segment lie within the file, or the file is no 64-bit ELF (the loader then
// says what it is).
std::string elfProblem(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    Elf64_Ehdr header = {};
    if (!in || error || !in.read(reinterpret_cast<char*>(&header), sizeof header)) return {};
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    auto within = [size](uint64_t offset, uint64_t length) {
        return offset <= size && length <= size - offset;
    };
    const std::string cut = "the file is cut short (" + std::to_string(size) + " bytes)";
    if (header.e_phentsize != sizeof(Elf64_Phdr) ||
        !within(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr)))
        return cut + ": its program headers lie past its end";
    if (header.e_shnum != 0 && !within(header.e_shoff, uint64_t(header.e_shnum) * header.e_shentsize))
        return cut + ": its section headers lie past its end";
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    in.seekg(std::streamoff(header.e_phoff));
    if (!in.read(reinterpret_cast<char*>(segments.data()), std::streamsize(segments.size() * sizeof(Elf64_Phdr))))
        return cut;
    for (const Elf64_Phdr& segment : segments)
        if (!within(segment.p_offset, segment.p_filesz)) return cut + ": a segment lies past its end";
    return {};
}

// What opening and closing a module runs without a host, run in a child process: the loader's
// relocations and the module's own constructors, the descriptor and its server list read,
// startup called, the file unloaded (its destructors). Shutdown is left out: what it does
// (writing a file, say) is the module's to do once. The child ends without a word; an error it
// meets is left for the real load to tell.
[[noreturn]] void openInChild(const std::string& path)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto* descriptor =
        library != nullptr ? static_cast<const ModuleDescriptor*>(dlsym(library, kModuleDescriptorSymbol)) : nullptr;
    if (descriptor != nullptr && descriptor->sysSync == kModuleSyncWord &&
        descriptor->sysVersion == kModuleDescriptorVersion && descriptor->sysMachine == kModuleMachineWord &&
        descriptor->startup != nullptr) {
        try {
            readServers(path, descriptor->serverDefs);
            descriptor->startup();
        } catch (...) {
        }
    }
    if (library != nullptr) dlclose(library);
    _exit(0);
}

// A module file damaged so that loading it crashes the loader or the module (a byte changed in
// its relocations, say) would take layout-sim down with it: the file is opened in a child
// process first (a fork, which costs a few milliseconds), and a child that did not come through
// is the damage told in one line. Empty when it came through.
std::string damageProblem(const std::string& path)
{
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {};
    }
    if (child == 0) {
        ::close(channel[0]);
        dup2(channel[1], 2); // what the loader says of the damage comes back to the parent
        openInChild(path);
    }
    ::close(channel[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t count; (count = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) break;
        if (said.size() < 4096) said.append(buffer, size_t(count));
    }
    ::close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string loaderSaid = said.empty() ? std::string() : ": " + firstLine(said);
    if (WIFSIGNALED(status))
        return "the file is damaged: opening it crashed (" + std::string(strsignal(WTERMSIG(status))) + ")" +
               loaderSaid;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "the file is damaged: the loader gave up on it (exit " + std::to_string(WEXITSTATUS(status)) + ")" +
               loaderSaid;
    return {};
}

void* loadLibrary(const std::string& path, std::string& error)
{
    error = elfProblem(path);
    if (error.empty()) error = damageProblem(path);
    if (!error.empty()) return nullptr;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        error = text != nullptr ? text : "unknown error";
    }
    return library;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void unloadLibrary(void* library) { dlclose(library); }
#endif

void checkWord(const std::string& path, const char* what, uint32_t seen, uint32_t expected)
{
    if (seen != expected)
        throw SimError(path + ": wrong " + what + " " + hex(seen) + " (expected " + hex(expected) +
                       ")");
}

std::vector<ModuleServer> readServers(const std::string& path, const ServerRecord* record)
{
    if (record == nullptr) throw SimError(path + ": the descriptor has no server list");
    std::vector<ModuleServer> servers;
    for (; record->className != nullptr || record->name != nullptr || record->activate != nullptr ||
           record->tagInfo != nullptr;
         ++record) {
        if (servers.size() == kMaxServers)
            throw SimError(path + ": the server list has no end record within " +
                           std::to_string(kMaxServers) + " servers");
        size_t index = servers.size() + 1;
        if (record->className == nullptr || record->name == nullptr)
            throw SimError(path + ": server " + std::to_string(index) + " has no " +
                           (record->className == nullptr ? "class" : "name"));
        ModuleServer server;
        server.className = record->className;
        server.name = record->name;
        server.activate = record->activate;
        for (const ServerTag* tag = record->tagInfo; tag != nullptr && tag->string != nullptr; ++tag)
            server.tags.emplace_back(tag->string, tag->tag);
        servers.push_back(std::move(server));
    }
    return servers;
}

} // namespace

std::unique_ptr<ModuleFile> ModuleFile::open(const std::string& path)
{
    std::string native = nativePath(path);
    std::error_code ignored;
    if (!std::filesystem::exists(native, ignored))
        throw SimError(path + ": no such module file");
    if (std::filesystem::is_directory(native, ignored))
        throw SimError(path + ": is a folder, not a module file");
    // A pipe or a device would keep the loader waiting, or reading, without end.
    if (!std::filesystem::is_regular_file(native, ignored))
        throw SimError(path + ": is not a regular file (a device, a pipe or a socket), not a module file");

    std::unique_ptr<ModuleFile> module(new ModuleFile);
    module->path_ = path;
    std::string error;
    // By absolute path: a bare file name would send the loader searching the library paths
    // instead of the folder it names.
    std::filesystem::path absolute = std::filesystem::absolute(native, ignored);
    module->library_ = loadLibrary(absolute.empty() ? native : absolute.string(), error);
    if (module->library_ == nullptr)
        throw SimError(path + ": not a loadable module (" + firstLine(error) + ")");

    module->descriptor_ =
        static_cast<const ModuleDescriptor*>(findSymbol(module->library_, kModuleDescriptorSymbol));
    if (module->descriptor_ == nullptr)
        throw SimError(path + ": exports no " + kModuleDescriptorSymbol);
    const ModuleDescriptor& descriptor = *module->descriptor_;
    checkWord(path, "synchronisation word", descriptor.sysSync, kModuleSyncWord);
    checkWord(path, "descriptor version", descriptor.sysVersion, kModuleDescriptorVersion);
    checkWord(path, "machine word", descriptor.sysMachine, kModuleMachineWord);
    if (descriptor.startup == nullptr) throw SimError(path + ": the descriptor has no startup");

    module->servers_ = readServers(path, descriptor.serverDefs);
    module->serverData_ = descriptor.startup();
    if (module->serverData_ == nullptr) throw SimError(path + ": startup returned null");
    return module;
}

ModuleFile::~ModuleFile() { close(); }

void ModuleFile::close()
{
    if (library_ == nullptr) return;
    if (serverData_ != nullptr && descriptor_->shutdown != nullptr) descriptor_->shutdown(serverData_);
    serverData_ = nullptr;
    unloadLibrary(library_);
    library_ = nullptr;
}

const ModuleServer* ModuleFile::findServer(const std::string& className,
                                           const std::string& name) const
{
    for (const ModuleServer& server : servers_)
        if (server.className == className && server.name == name) return &server;
    return nullptr;
}

// The folder of the running program; empty when the system does not tell.
std::filesystem::path programFolder()
{
#if defined(ORVS_SIM_WINDOWS)
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return {};
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
#else
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
#endif
}

std::string defaultModulePath()
{
    const std::filesystem::path folder = programFolder();
    if (folder.empty()) return "OrvsLights.p";
    // Beside the program (a build folder, a Windows installation), else where an installation
    // puts it (lib/orvslights/ beside bin/); named beside the program when neither holds it.
    const std::filesystem::path beside = folder / "OrvsLights.p";
    const std::filesystem::path installed = (folder / ORVS_MODULE_FROM_PROGRAM / "OrvsLights.p").lexically_normal();
    std::error_code error;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) return installed.string();
    return beside.string();
}

} // namespace sim
