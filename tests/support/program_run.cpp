/*
 * Starts a program directly, waits for it to end and returns its exit code together with what it
 * wrote. runProgram names two files in the scratch folder, hands them to the platform's runAndWait
 * as the child's output and error, then reads and deletes them. Since the child writes to files
 * and not pipes, a large output cannot block it while the caller waits. The file names are fixed,
 * so runs that overlap need different scratch folders.
 */
#include "support/program_run.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Binary mode keeps Windows from translating line ends, which would damage image output. A file
// that cannot be opened gives an empty string.
std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

#if defined(_WIN32)

std::wstring wide(const std::string& text)
{
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only measures, the second fills. The explicit length means no terminator is
    // counted.
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
    return result;
}

// One argument as the C runtime's command-line parser gives it back: in double quotes, with the
// backslashes before a quote (or before the closing quote) doubled and each quote escaped.
std::wstring quotedArgument(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    // Backslashes are held back until the next character shows whether they must be doubled;
    // before an ordinary character they go out unchanged.
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes 1 * 2 + 1 = 3: two stand for the backslash, the
        // third escapes the quote.
        if (c == L'"') backslashes = backslashes * 2 + 1;
        quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // For an argument ending in one backslash this writes two; a single one would escape the
    // closing quote and run into the next argument.
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

HANDLE inheritableFile(const fs::path& file, DWORD access, DWORD disposition)
{
    // TRUE makes the handle inheritable, without which the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(file.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int runAndWait(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& outFile,
               const fs::path& errFile, const fs::path& workingFolder)
{
    // The program's own path goes first because the child reads the first word as argv[0].
    std::wstring commandLine = quotedArgument(program.wstring());
    for (const std::string& argument : arguments) commandLine += L" " + quotedArgument(wide(argument));
    HANDLE in = inheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritableFile(outFile, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritableFile(errFile, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    const std::wstring folder = workingFolder.wstring();
    // Under wine on a busy machine a start now and then fails at once for want of a resource; a
    // few tries, a little apart, tell that from a program that cannot be started.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 4 && !started; ++attempt) {
        if (attempt > 0) Sleep(250);
        // CreateProcessW may write into the command line, hence the mutable data(). The TRUE lets
        // the child inherit the three handles, and a null folder means the caller's.
        started = CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 folder.empty() ? nullptr : folder.c_str(), &startup, &process);
        // Saved at once, because the later CloseHandle calls may replace the last error.
        if (!started) error = GetLastError();
    }
    // The child holds its own inherited copies, so the parent's are closed whether or not the
    // start succeeded, before the throw below.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) throw std::runtime_error("cannot start " + program.string() + " (error " + std::to_string(error) + ")");
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(code);
}

#else

int runAndWait(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& outFile,
               const fs::path& errFile, const fs::path& workingFolder)
{
    // Built before the fork, since allocating in the child is not async-signal-safe. argv points
    // into these strings, so words must not change once the pointers are taken.
    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start " + program.string());
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        int in = open("/dev/null", O_RDONLY);
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A failed setup ends the child with 126 and a failed execv with 127, so here the caller
        // sees these as exit codes, not as an exception.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the flushing of stream buffers copied from
        // the parent, which would otherwise be written twice.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt waitpid before the child has ended, so it is called again.
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

} // namespace

std::string withUnixLineEnds(std::string text)
{
    // Compacts in place: kept never passes i, so no unread character is overwritten. A lone '\r'
    // stays, also at the end of the text.
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) text[kept++] = text[i];
    text.resize(kept);
    return text;
}

std::vector<std::string> commandWords(const std::string& command)
{
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word being empty so that '' counts as an empty argument: x '' y gives three
    // words.
    bool inWord = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '\'') {
            size_t close = command.find('\'', i + 1);
            if (close == std::string::npos) throw std::invalid_argument("unclosed quote in: " + command);
            word += command.substr(i + 1, close - i - 1);
            // Continues from the closing quote, and the loop's ++i steps past it. The word stays
            // open, so text right after the quote joins it.
            i = close;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it to end it.
    if (inWord) words.push_back(word);
    return words;
}

ProgramRun runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                      const fs::path& scratchFolder, const fs::path& workingFolder)
{
    const fs::path outFile = scratchFolder / "program.out";
    const fs::path errFile = scratchFolder / "program.err";
    // Returns only after the program has ended, so both files are complete when read.
    int code = runAndWait(program, arguments, outFile, errFile, workingFolder);
    ProgramRun run = {code, fileText(outFile), withUnixLineEnds(fileText(errFile))};
    fs::remove(outFile);
    fs::remove(errFile);
    return run;
}

fs::path layoutSimProgram()
{
#if defined(_WIN32)
    // The macro must be a string literal to join with the text after it. make_preferred turns the
    // forward slashes into backslashes.
    return fs::path(ORVS_BINARY_DIR "/bin/layout-sim.exe").make_preferred();
#else
    return fs::path(ORVS_BINARY_DIR "/bin/layout-sim");
#endif
}

} // namespace testing_support
