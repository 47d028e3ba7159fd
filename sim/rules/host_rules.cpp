/*
 * Collects the broken host rules of the whole process and makes texts fit to print. A report goes
 * through violation(), which either ends the process or appends to a list under the mutex;
 * violations() copies that list out and clear() empties it. The text functions share one scan:
 * utf8Length finds a whole character, codePoint decodes it, and printableText escapes what must
 * not reach a terminal. The exit message takes that path too, through terminalSafe.
 */
#include "rules/host_rules.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace sim {

HostRules& HostRules::instance()
{
    // Built on the first call, whose thread counts as the interface thread until
    // setInterfaceThread names another.
    static HostRules rules;
    return rules;
}

void HostRules::violation(const std::string& what)
{
    if (mode_ == OnViolation::Exit) {
        std::fprintf(stderr, "layout-sim: module broke a host rule: %s\n", terminalSafe(what).c_str());
        // _Exit runs no destructors and no exit handlers, so the message is flushed by hand before
        // it.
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

namespace {

// The length of the UTF-8 character that starts at text[at] (2 to 4), or 0 when none does
// (a byte of a broken, overlong or surrogate sequence).
size_t utf8Length(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // c0 and c1 could only begin overlong forms, and f5 and above would pass U+10FFFF, so none of
    // them counts as a lead byte.
    const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4                                   ? 4
                                                                                           : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
    // The second byte settles the rest: after e0 or f0 a low one is overlong, after ed a high one
    // is a surrogate, after f4 a high one passes U+10FFFF.
    const unsigned char second = byte(at + 1);
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second >= 0x90))
        return 0;
    return length;
}

uint32_t codePoint(const std::string& text, size_t at, size_t length)
{
    const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(text[i])); };
    // The shift leaves the lead byte's payload bits: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. So
    // e2 80 ae gives 2, then 0x80, then 0x202e.
    uint32_t value = byte(at) & (0x7fu >> length);
    for (size_t i = 1; i < length; ++i) value = (value << 6) | (byte(at + i) & 0x3fu);
    return value;
}

// The C1 controls and the marks that change the direction of the text after them.
bool isHiddenControl(uint32_t c)
{
    return (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::string escapedByte(unsigned char byte)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(byte));
    return escaped;
}

} // namespace

bool isUtf8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t length = static_cast<unsigned char>(text[at]) < 0x80 ? 1 : utf8Length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string printableText(const std::string& text)
{
    std::string safe;
    safe.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            safe += (byte < 0x20 && byte != '\n') || byte == 0x7f ? escapedByte(byte) : std::string(1, text[at]);
            ++at;
            continue;
        }
        const size_t length = utf8Length(text, at);
        if (length == 0) {
            // Only this byte is escaped; the scan resumes at the next one, so a whole character
            // after it survives.
            safe += escapedByte(byte);
            ++at;
            continue;
        }
        const uint32_t c = codePoint(text, at, length);
        if (isHiddenControl(c)) {
            char escaped[12];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            safe += escaped;
        } else {
            safe.append(text, at, length);
        }
        at += length;
    }
    return safe;
}

std::string terminalSafe(const std::string& message)
{
    std::string line = message;
    // Done before printableText, which would keep the line feed and spell the carriage return as
    // \x0d.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return printableText(line);
}

} // namespace sim
