// Writing a command's output: scene files, images, drawings and the sky, all one way.
//
// The target may be "-" (standard output), a symbolic link (written through to its real target),
// something that is not a regular file (a pipe, a device: written straight into), or a regular
// file, new or existing. A regular file is written whole or not at all: the content goes to a
// hidden temporary beside the real target, takes the target's permissions when it exists, and
// is renamed over it once complete; a failure removes the temporary and leaves the target as it
// was.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The name that means standard output.
inline constexpr const char* kStandardOutput = "-";

// Writes a complete file at the path given (a temporary with the target's extension); throws
// SimError with the reason (without the file name) when it cannot.
using FileWriter = std::function<void(const std::filesystem::path& path)>;

// Checks before any work that `target` can be written: not a folder, its folder exists, and
// (where the system tells) it or its folder may be written. SimError naming the target otherwise.
void checkOutputTarget(const std::filesystem::path& target);

// Writes `target` through `write` as described above. `extension` names the kind for a target
// without one ("-"): the temporary gets it, so that a writer going by extensions finds it.
// SimError naming the target when it cannot be written.
void writeOutputFile(const std::filesystem::path& target, const FileWriter& write,
                     const std::string& extension = {});

// The same for content held in memory.
void writeOutputText(const std::filesystem::path& target, const std::string& content);

// Writes `parts`, one after the other, as the whole of a new file at `path` (for a FileWriter).
// SimError with the system's reason when the file cannot be made or a write fails (a full disk,
// a limit on file sizes).
void writeFileBytes(const std::filesystem::path& path, const std::vector<std::string_view>& parts);

} // namespace sim
