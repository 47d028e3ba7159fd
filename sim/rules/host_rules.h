// layout-sim is a strict host: it checks the order and the thread of what a module does and
// fails loudly when the module breaks a rule.
//
// A broken rule is a HostViolation. In the command-line program it ends the run with a message;
// in tests it is recorded so that the test can assert there was none (or the expected one).
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class HostRules {
public:
    enum class OnViolation { Record, Exit };

    static HostRules& instance();

    void setMode(OnViolation mode) { mode_ = mode; }
    // The thread that counts as the interface thread (the one that made the host).
    void setInterfaceThread(std::thread::id id) { interfaceThread_ = id; }

    // Reports a broken rule (thread-safe).
    void violation(const std::string& what);
    // A call that must come from the interface thread.
    void requireInterfaceThread(const char* what);

    std::vector<std::string> violations() const;
    void clear();

private:
    OnViolation mode_ = OnViolation::Record;
    std::thread::id interfaceThread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::vector<std::string> violations_;
};

// An error in layout-sim's own input (a scene file, a command line, a module file): its message
// is one line naming the file and the place.
class SimError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text as it may reach a terminal or a drawing: every control character but the line break
// written as \xNN (C1 controls and the marks that turn text right to left as \uNNNN), and each
// byte that is not part of a UTF-8 character as \xNN, so that a name from a file cannot move the
// cursor, change colours, clear the screen or reorder what follows it. Line breaks are kept.
std::string printableText(const std::string& text);

// Whether every byte of `text` is part of a UTF-8 character (as JSON text must be).
bool isUtf8(const std::string& text);

// A message as it may reach a terminal: one line (a line break becomes a space), printable as
// above.
std::string terminalSafe(const std::string& message);

} // namespace sim
