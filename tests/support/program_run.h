// Runs a program of the build as a user would from a shell, without a shell in between: the
// arguments go to it as they are, its standard output and error are caught in files, and its
// exit code comes back. The same on Linux and, for the Windows build, under wine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
    int exitCode;    // the program's exit code; -1 when it did not end by itself (a signal)
    std::string out; // as written, byte for byte (it may be an image)
    std::string err; // text, with Windows' line ends ("\r\n") read as "\n"
};

// `text` with each "\r\n" read as "\n": a Windows program's text output compared with "\n" lines.
std::string withUnixLineEnds(std::string text);

// The words of a command line written as a POSIX shell reads it, for the quoting tests use:
// blanks separate words, and single quotes keep what they hold as it is (blanks, line breaks,
// backslashes). `'a b'c` is one word.
std::vector<std::string> commandWords(const std::string& command);

// Runs `program` with `arguments` in `workingFolder` (the caller's when empty), its standard
// input empty; `scratchFolder` receives the files that catch its output.
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& scratchFolder,
                      const std::filesystem::path& workingFolder = {});

// layout-sim of this build.
std::filesystem::path layoutSimProgram();

} // namespace testing_support
