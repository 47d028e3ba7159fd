#include "rules/host_rules.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

HostRules& HostRules::instance()
{
    static HostRules rules;
    return rules;
}

void HostRules::violation(const std::string& what)
{
    if (mode_ == OnViolation::Exit) {
        std::fprintf(stderr, "layout-sim: module broke a host rule: %s\n", terminalSafe(what).c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.push_back(what);
}

void HostRules::requireInterfaceThread(const char* what)
{
    if (std::this_thread::get_id() != interfaceThread_)
        violation(std::string(what) + " called off the interface thread");
}

std::vector<std::string> HostRules::violations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

void HostRules::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.clear();
}

std::string terminalSafe(const std::string& message)
{
    std::string safe;
    safe.reserve(message.size());
    for (char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') {
            safe += ' ';
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(byte));
            safe += escaped;
        } else {
            safe += c;
        }
    }
    return safe;
}

} // namespace sim
