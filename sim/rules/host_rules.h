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

// A message as it may reach a terminal: one line (a line break becomes a space) and no other
// control character (each written as \xNN), so that a name from a file cannot move the cursor,
// change colours or clear the screen.
std::string terminalSafe(const std::string& message);

} // namespace sim
