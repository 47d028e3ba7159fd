#include "output/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include <fcntl.h>
#if defined(ORVS_SIM_WINDOWS)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "rules/host_rules.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

bool isStandardOutput(const fs::path& target) { return target == kStandardOutput; }

// What a name stands for: a link followed to its real target, which may not exist yet.
fs::path realTarget(const fs::path& target)
{
    // The name's own links are followed one by one, so that a link whose target is still to be
    // made leads there too (weakly_canonical alone stops at it); the folders are resolved after.
    std::error_code error;
    fs::path name = target;
    for (int hops = 0; hops < 40 && fs::is_symlink(name, error); ++hops) {
        fs::path next = fs::read_symlink(name, error);
        if (error) break;
        name = next.is_absolute() ? next : name.parent_path() / next;
    }
    fs::path real = fs::weakly_canonical(name, error);
    return error || real.empty() ? name : real;
}

// A regular file (or a name for a new one) is replaced whole; anything else that exists (a
// pipe, a device) is written straight into.
// A name for an open file descriptor of this process ("/dev/stdout", "/dev/fd/3",
// "/proc/self/fd/1"): its number, else -1. Such a name is written through the descriptor, as
// the shell set it up (a pipe, a file opened for appending), never reopened or replaced.
int descriptorOf(const fs::path& target)
{
#if defined(ORVS_SIM_WINDOWS)
    (void)target;
    return -1;
#else
    const std::string name = target.lexically_normal().generic_string();
    if (name == "/dev/stdout") return 1;
    if (name == "/dev/stderr") return 2;
    for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string prefix = folder;
        if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) continue;
        const std::string number = name.substr(prefix.size());
        if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 6) return -1;
        return std::stoi(number);
    }
    return -1;
#endif
}

bool isReplaceable(const fs::path& real)
{
    std::error_code error;
    fs::file_status status = fs::status(real, error);
    return status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular;
}

// The name part a temporary adds after the target's stem, before its random digits and the target's extension.
constexpr const char* kTemporaryMark = ".partial";

fs::path temporaryIn(const fs::path& folder, const std::string& stem, const std::string& extension)
{
    // Hidden, with the target's extension (writers go by it); the random part keeps two runs
    // writing the same target apart.
    return folder / ("." + stem + kTemporaryMark + std::to_string(std::random_device{}() % 1000000) + extension);
}

std::string reasonOf(int error) { return std::strerror(error); }

// A temporary held for as long as this run writes it, reads it back and renames it: a run
// clearing away what killed runs left beside the same target leaves a held file alone, and a
// hold ends with the process that took it, so a killed run's file is free. On POSIX systems the
// hold is a lock on the open file; on Windows the file is kept open without leave to delete it,
// and let go just before the rename (which needs that leave).
class TemporaryHold {
public:
    TemporaryHold() = default;
    TemporaryHold(const TemporaryHold&) = delete;
    TemporaryHold& operator=(const TemporaryHold&) = delete;
    ~TemporaryHold() { release(); }

    // Makes the file, new, and holds it; false (with errno) when it cannot (the name is taken).
    bool take(const fs::path& file)
    {
#if defined(ORVS_SIM_WINDOWS)
        file_ = CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
        return file_ != INVALID_HANDLE_VALUE;
#else
        descriptor_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor_ >= 0 && flock(descriptor_, LOCK_EX) == 0) return true;
        release();
        return false;
#endif
    }
    void release()
    {
#if defined(ORVS_SIM_WINDOWS)
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
#else
        const int error = errno;
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = -1;
        errno = error;
#endif
    }

private:
#if defined(ORVS_SIM_WINDOWS)
    HANDLE file_ = INVALID_HANDLE_VALUE;
#else
    int descriptor_ = -1;
#endif
};

// Whether a live process holds `file` as above. On Windows its removal fails instead.
bool isHeld([[maybe_unused]] const fs::path& file)
{
#if defined(ORVS_SIM_WINDOWS)
    return false;
#else
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return false;
    const bool held = flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
#endif
}

// A new temporary in `folder`, made and held; SimError naming the target when none can be made.
fs::path heldTemporary(TemporaryHold& hold, const fs::path& folder, const std::string& stem,
                       const std::string& extension, const fs::path& target)
{
    for (int tries = 0;; ++tries) {
        const fs::path temporary = temporaryIn(folder, stem, extension);
        if (hold.take(temporary)) return temporary;
        if (errno != EEXIST || tries == 16)
            throw SimError(target.string() + ": cannot write (cannot create a file in its folder: " +
                           reasonOf(errno) + ")");
    }
}

// Sends a finished temporary's bytes to the disk before it is renamed over the target, so that
// a crash or a power cut after the rename cannot leave an empty or partial file in its place.
// False (with errno) when the system cannot.
bool syncToDisk(const fs::path& file)
{
#if defined(ORVS_SIM_WINDOWS)
    const int descriptor = _open(file.string().c_str(), _O_RDWR | _O_BINARY);
    const bool synced = descriptor >= 0 && _commit(descriptor) == 0;
    const int error = errno;
    if (descriptor >= 0) _close(descriptor);
#else
    const int descriptor = ::open(file.c_str(), O_RDONLY);
    const bool synced = descriptor >= 0 && fsync(descriptor) == 0;
    const int error = errno;
    if (descriptor >= 0) ::close(descriptor);
#endif
    errno = error;
    return synced;
}

// When this run began, less the coarsest time step file systems keep (some keep whole seconds,
// FAT two): temporaries last written before it were left by earlier runs that were killed, and
// one of this run's own is never taken for one.
const fs::file_time_type kRunStart = fs::file_time_type::clock::now() - std::chrono::seconds(2);

// Removes what earlier, killed runs left beside the target: hidden files named as this program
// names its temporaries for the target (".<stem>.partial<digits><extension>"), last written
// before this run began and held by no live run (one may write for longer than that). Anything
// else in the folder is left alone.
void removeStaleTemporaries(const fs::path& folder, const std::string& stem, const std::string& extension)
{
    const std::string prefix = "." + stem + kTemporaryMark;
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.size() <= prefix.size() + extension.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ignored;
        if (!entries->is_regular_file(ignored) || entries->is_symlink(ignored)) continue;
        const fs::file_time_type written = entries->last_write_time(ignored);
        if (!ignored && written < kRunStart && !isHeld(entries->path())) fs::remove(entries->path(), ignored);
    }
}

// Copies a finished file's bytes into an open stream; false when a write fails.
bool copyBytes(const fs::path& from, std::FILE* to)
{
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        const size_t count = size_t(in.gcount());
        if (count > 0 && std::fwrite(buffer.data(), 1, count, to) != count) return false;
    }
    return std::fflush(to) == 0;
}

// A writer's reason with the temporary's name (which a library may quote) put back to the
// user's.
std::string reasonFor(const fs::path& target, const fs::path& temporary, std::string reason)
{
    for (const std::string& name : {temporary.string(), temporary.filename().string()}) {
        const std::string shown = name == temporary.string() ? target.string() : target.filename().string();
        for (size_t at = reason.find(name); !name.empty() && at != std::string::npos;
             at = reason.find(name, at + shown.size()))
            reason.replace(at, name.size(), shown);
    }
    return reason;
}

// Has the writer make the whole file at `temporary`; on its failure the temporary is removed and
// the error names the target.
void writeTemporary(const fs::path& temporary, TemporaryHold& hold, const fs::path& target, const FileWriter& write)
{
    std::error_code ignored;
    try {
        write(temporary);
    } catch (const SimError& failure) {
        hold.release();
        fs::remove(temporary, ignored);
        throw SimError(target.string() + ": cannot write (" + reasonFor(target, temporary, failure.what()) + ")");
    } catch (...) {
        hold.release();
        fs::remove(temporary, ignored);
        throw;
    }
}

// Standard output or a device: the writer makes the whole file in the temporary folder first,
// so that a failing writer sends nothing, then its bytes go to the target.
void writeThrough(const fs::path& target, const fs::path& real, const FileWriter& write,
                  const std::string& extension)
{
    std::error_code ignored;
    TemporaryHold hold;
    const fs::path temporary = heldTemporary(hold, fs::temp_directory_path(ignored), "layout-sim", extension, target);
    writeTemporary(temporary, hold, target, write);
    std::FILE* out = nullptr;
    bool opened = true;
    const int descriptor = descriptorOf(target);
    if (isStandardOutput(target) || descriptor == 1) {
        out = stdout;
#if defined(ORVS_SIM_WINDOWS)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
    } else if (descriptor >= 0) {
#if !defined(ORVS_SIM_WINDOWS)
        const int copy = dup(descriptor);
        out = copy >= 0 ? fdopen(copy, "wb") : nullptr;
        if (out == nullptr && copy >= 0) close(copy);
#endif
        opened = out != nullptr;
    } else {
        out = std::fopen(real.string().c_str(), "wb");
        opened = out != nullptr;
    }
    const int openError = errno;
    const bool copied = opened && copyBytes(temporary, out);
    const int copyError = errno;
    if (out != nullptr && out != stdout) std::fclose(out);
    hold.release();
    fs::remove(temporary, ignored);
    if (!opened) throw SimError(target.string() + ": cannot write (" + reasonOf(openError) + ")");
    if (!copied) throw SimError(target.string() + ": cannot write (" + reasonOf(copyError) + ")");
}

#if defined(ORVS_SIM_WINDOWS)
// Why Windows refused to open or replace a file, in the user's words.
std::string windowsReason(DWORD error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "in use by another program";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_PATH_NOT_FOUND: return "No such file or directory";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    default: return "Windows error " + std::to_string(error);
    }
}

// Proves before the work that the rename at its end can replace `real`: that needs the file
// opened for deletion, which Windows refuses while another program holds it open without
// sharing it for deletion (an image viewer, an editor), or when it is read-only. A file that
// does not exist yet is fine.
void checkReplaceable(const fs::path& target, const fs::path& real)
{
    const DWORD attributes = GetFileAttributesW(real.wstring().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_READONLY) throw SimError(target.string() + ": cannot write (the file is read-only)");
    HANDLE file = CreateFileW(real.wstring().c_str(), DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return;
        throw SimError(target.string() + ": cannot write (" + windowsReason(error) + ")");
    }
    CloseHandle(file);
}

// Proves before the work that the folder takes the temporary: makes one and removes it.
void checkFolderTakesAFile(const fs::path& target, const fs::path& folder)
{
    const fs::path probe = temporaryIn(folder.empty() ? fs::path(".") : folder, "layout-sim-probe", ".tmp");
    HANDLE file = CreateFileW(probe.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw SimError(target.string() + ": cannot write (its folder: " + windowsReason(GetLastError()) + ")");
    CloseHandle(file);
}

// Renames the finished temporary over the target, naming the cause when Windows refuses.
void replaceWith(const fs::path& temporary, const fs::path& real, const fs::path& target)
{
    if (MoveFileExW(temporary.wstring().c_str(), real.wstring().c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return;
    const DWORD error = GetLastError();
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw SimError(target.string() + ": cannot write (" + windowsReason(error) + ")");
}
#else
void replaceWith(const fs::path& temporary, const fs::path& real, const fs::path& target)
{
    std::error_code error;
    fs::rename(temporary, real, error);
    if (!error) return;
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw SimError(target.string() + ": cannot write (" + error.message() + ")");
}
#endif

} // namespace

void checkOutputTarget(const fs::path& target)
{
    if (isStandardOutput(target) || descriptorOf(target) >= 0) return;
    if (target.empty()) throw SimError("no output file named");
    const fs::path real = realTarget(target);
    std::error_code error;
    if (fs::is_directory(real, error)) throw SimError(target.string() + ": cannot write (it is a folder)");
    const fs::path folder = real.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, error)) {
        const fs::path shown = target.parent_path().empty() ? folder : target.parent_path();
        throw SimError(target.string() + ": cannot write: no folder \"" + shown.string() + "\"");
    }
#if !defined(ORVS_SIM_WINDOWS)
    const bool exists = fs::exists(real, error);
    if (exists && access(real.c_str(), W_OK) != 0)
        throw SimError(target.string() + ": cannot write (" + reasonOf(errno) + ")");
    // A regular file is replaced by a rename in its folder, which must take a new file.
    if (isReplaceable(real) && access(folder.empty() ? "." : folder.c_str(), W_OK) != 0)
        throw SimError(target.string() + ": cannot write (its folder: " + reasonOf(errno) + ")");
#else
    if (isReplaceable(real)) {
        checkReplaceable(target, real);
        checkFolderTakesAFile(target, folder);
    }
#endif
}

void writeOutputFile(const fs::path& target, const FileWriter& write, const std::string& extension)
{
    checkOutputTarget(target);
    const std::string kind = extension.empty() ? target.extension().string() : extension;
    if (isStandardOutput(target) || descriptorOf(target) >= 0) {
        writeThrough(target, target, write, kind);
        return;
    }
    const fs::path real = realTarget(target);
    if (!isReplaceable(real)) {
        writeThrough(target, real, write, kind);
        return;
    }

    std::error_code ignored;
    removeStaleTemporaries(real.parent_path(), real.stem().string(), kind);
    TemporaryHold hold;
    const fs::path temporary = heldTemporary(hold, real.parent_path(), real.stem().string(), kind, target);
    writeTemporary(temporary, hold, target, write);
    if (!syncToDisk(temporary)) {
        const int error = errno;
        if (error == ENOENT)
            throw SimError(target.string() + ": cannot write (the file being written, " +
                           temporary.filename().string() + ", was removed by another program before it was complete)");
        hold.release();
        fs::remove(temporary, ignored);
        throw SimError(target.string() + ": cannot write (" + reasonOf(error) + ")");
    }
    // The replacement keeps what the old file allowed (a private file stays private).
    std::error_code error;
    const fs::file_status old = fs::status(real, error);
    if (!error && old.type() == fs::file_type::regular)
        fs::permissions(temporary, old.permissions(), fs::perm_options::replace, ignored);
#if defined(ORVS_SIM_WINDOWS)
    hold.release();
#endif
    replaceWith(temporary, real, target);
}

void writeOutputText(const fs::path& target, const std::string& content)
{
    writeOutputFile(target, [&content](const fs::path& path) { writeFileBytes(path, {content}); });
}

void writeFileBytes(const fs::path& path, const std::vector<std::string_view>& parts)
{
#if defined(ORVS_SIM_WINDOWS)
    std::FILE* out = _wfopen(path.wstring().c_str(), L"wb");
#else
    std::FILE* out = std::fopen(path.c_str(), "wb");
#endif
    if (out == nullptr) throw SimError("cannot create a file in its folder: " + reasonOf(errno));
    int error = 0;
    for (std::string_view part : parts) {
        if (std::fwrite(part.data(), 1, part.size(), out) != part.size()) {
            error = errno;
            break;
        }
    }
    if (std::fclose(out) != 0 && error == 0) error = errno;
    if (error != 0) throw SimError("the write failed: " + reasonOf(error));
}

} // namespace sim
