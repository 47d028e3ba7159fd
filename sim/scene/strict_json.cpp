#include "scene/strict_json.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <utility>

#include "rules/host_rules.h"
#include "scene/scene_file.h"

namespace sim {

namespace {

using json = nlohmann::json;

// A token as a message shows it: a long one (a number of 5000 digits) by its start and length.
std::string tokenText(const std::string& token)
{
    if (token.size() <= 40) return token;
    return token.substr(0, 20) + "... (" + std::to_string(token.size()) + " characters)";
}

// "the number 1e309 is beyond the range of a double" (a whole number beyond 64 bits is read as a
// double, and is told as the whole numbers within a double's range are).
std::string numberTooLarge(const std::string& token)
{
    if (token.find_first_of(".eE") == std::string::npos)
        return "the whole number " + tokenText(token) + " is beyond the 64-bit range";
    return "the number " + tokenText(token) + " is beyond the range of a double";
}

// What the JSON reader found, in this program's words: the reader's own text names the kind of
// fault (`libraryText`); `found` is what stands there.
std::string syntaxFault(const std::string& libraryText, const std::string& found)
{
    struct Kind {
        const char* libraryWords; // in the reader's text
        const char* told;
        bool withFound;           // what was found there follows
    };
    static constexpr Kind kKinds[] = {
        {"unexpected end of input", "the file ends before its value does", false},
        {"invalid literal", "not a value (true, false, null, a number, a text, an array or an object):", true},
        {"ill-formed UTF-8", "a text that is not UTF-8", false},
        {"control character", "a control character in a text (write it escaped, as \\n or \\u0001)", false},
        {"invalid string", "a text that is not valid (a bad escape or an unpaired surrogate)", false},
        {"invalid number", "not a number:", true},
        {"object key", "an object's key must be a text in quotes, not", true},
        {"object separator", "a key must be followed by ':', not", true},
        {"end of input", "something follows the end of the value:", true},
        {"expected '[', '{', or a literal", "a value is missing before", true},
        {"expected ']'", "an array's values must be separated by ',' or end with ']', not", true},
        {"expected '}'", "an object's members must be separated by ',' or end with '}', not", true},
    };
    for (const Kind& kind : kKinds)
        if (libraryText.find(kind.libraryWords) != std::string::npos)
            return kind.withFound ? std::string(kind.told) + " " + found : std::string(kind.told);
    return "unexpected " + found;
}

// What a scene file must be beyond JSON, checked while it is read, before anything recurses
// over it or a later key can hide an earlier one:
// - one bound on nesting for every reader of what it holds (items, settings blocks, networks,
//   module data);
// - each key at most once in an object (JSON readers differ on which of two wins: a second
//   "items" would drop the first's items, a second "server" change a light's kind);
// - no NUL character in a key or a text (a path would end there for the system, and a message be
//   cut).
// The place of a fault is given as a path from the top ("items[1].light"). It also keeps each
// object's keys in the order read, objects in the order they begin, for what is saved as it was
// read (see orderedAsRead).
class StrictReading : public json::json_sax_t {
public:
    StrictReading(const std::string& text, std::string file) : text_(text), file_(std::move(file)) {}

    bool null() override { return ended(); }
    bool boolean(bool) override { return ended(); }
    bool number_integer(number_integer_t) override { return ended(); }
    bool number_unsigned(number_unsigned_t) override { return ended(); }
    bool number_float(number_float_t, const string_t& written) override
    {
        // A whole number too large for 64 bits is read as the nearest double (99999999999999999999
        // as 1e20): refused, as a 16-bit settings value past its range is, rather than changed.
        if (written.find_first_of(".eE") == std::string::npos)
            fail("the whole number " + written + " is beyond the 64-bit range", true);
        return ended();
    }
    bool binary(binary_t&) override { return ended(); }
    bool string(string_t& text) override
    {
        if (text.find('\0') != std::string::npos) fail("a text holds a NUL character", true);
        return ended();
    }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool key(string_t& key) override
    {
        if (key.find('\0') != std::string::npos) fail("a key holds a NUL character");
        Level& level = levels_.back();
        if (!level.keys.insert(key).second)
            fail("the key \"" + key + "\" appears twice (each key may appear once in an object)");
        level.key = key;
        keyOrders_[level.order].push_back(key);
        return true;
    }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) override
    {
        // Out of range (a number too large for a double) is JSON, but unreadable; anything else
        // is not JSON. Told in one line with the line and column, without the library's words.
        const bool number = dynamic_cast<const json::out_of_range*>(&error) != nullptr;
        if (number) {
            const size_t start = position > token.size() ? position - token.size() + 1 : 1;
            throw SimError(file_ + ": " + lineAndColumn(start) + placeText(true) + ": " + numberTooLarge(token));
        }
        throw SimError(file_ + ": " + lineAndColumn(position) + placeText(true) + ": not JSON: " +
                       syntaxFault(error.what(), foundAt(position)));
    }

    // Each object's keys in the order read, objects in the order they begin.
    std::vector<std::vector<std::string>> takeKeyOrders() { return std::move(keyOrders_); }

private:
    struct Level {
        bool object;
        std::unordered_set<std::string> keys; // of an object, so far
        std::string key;                      // of an object: the key of the value being read
        size_t index = 0;                     // of an array: the index of the value being read
        size_t order = 0;                     // of an object: its place in keyOrders_
    };

    bool open(bool object)
    {
        if (levels_.size() >= size_t(kMaxSceneNesting))
            throw SimError(file_ + ": nested more than " + std::to_string(kMaxSceneNesting) + " levels deep");
        levels_.push_back({object, {}, {}, 0, keyOrders_.size()});
        if (object) keyOrders_.emplace_back();
        return true;
    }

    bool close()
    {
        levels_.pop_back();
        return ended();
    }

    // A value of the innermost array or object has been read whole.
    bool ended()
    {
        if (!levels_.empty() && !levels_.back().object) ++levels_.back().index;
        return true;
    }

    // The place is that of the innermost object or array, or with `ofValue` of the value being
    // read in it: ": items[1].light", empty at the top.
    std::string placeText(bool ofValue) const
    {
        std::string place;
        for (size_t i = 0; i + (ofValue ? 0 : 1) < levels_.size(); ++i) {
            const Level& level = levels_[i];
            place += level.object ? (place.empty() ? "" : ".") + level.key : "[" + std::to_string(level.index) + "]";
        }
        return place.empty() ? "" : ": " + place;
    }

    [[noreturn]] void fail(const std::string& what, bool ofValue = false) const
    {
        throw SimError(file_ + placeText(ofValue) + ": " + what);
    }

    // "line 3, column 5" of the character at `position` (counted from 1, as the reader counts
    // the characters it has read).
    std::string lineAndColumn(size_t position) const
    {
        const size_t end = std::min(position > 0 ? position - 1 : 0, text_.size());
        size_t line = 1, lineStart = 0;
        for (size_t i = 0; i < end; ++i)
            if (text_[i] == '\n') ++line, lineStart = i + 1;
        return "line " + std::to_string(line) + ", column " + std::to_string(end - lineStart + 1);
    }

    // What stands where the reader stopped: the word it was reading (a literal or a number,
    // perhaps cut short by the character that ended it: "tru " for true), else the character
    // there, else the end of the file.
    std::string foundAt(size_t position) const
    {
        if (position == 0 || position > text_.size()) return "the end of the file";
        auto inWord = [&](size_t i) {
            const unsigned char c = static_cast<unsigned char>(text_[i]);
            return std::isalnum(c) != 0 || c == '-' || c == '+' || c == '.';
        };
        size_t at = position - 1;
        if (!inWord(at) && at > 0 && inWord(at - 1)) --at;
        if (!inWord(at)) { // one character, all the bytes of its UTF-8
            size_t end = at + 1;
            while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) ++end;
            return "\"" + text_.substr(at, end - at) + "\"";
        }
        size_t start = at, end = at + 1;
        while (start > 0 && inWord(start - 1)) --start;
        while (end < text_.size() && inWord(end)) ++end;
        return "\"" + tokenText(text_.substr(start, end - start)) + "\"";
    }

    const std::string& text_;
    std::string file_;
    std::vector<Level> levels_;
    std::vector<std::vector<std::string>> keyOrders_;
};

// `value` with each object's keys in the order they were read, `keyOrders` holding them for the
// objects in the order they begin and `next` the first not yet used. The ordered object is filled
// as a list (its keys are known to differ): inserting key by key would look through the keys so
// far each time, and a file of many keys would load in quadratic time. Its depth is bounded by

nlohmann::ordered_json orderedFrom(const json& value, const std::vector<std::vector<std::string>>& keyOrders, size_t& next)
{
    if (value.is_array()) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const json& element : value) array.push_back(orderedFrom(element, keyOrders, next));
        return array;
    }
    if (!value.is_object()) return nlohmann::ordered_json(value);
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    auto& members = object.get_ref<nlohmann::ordered_json::object_t&>();
    const std::vector<std::string>& keys = keyOrders.at(next++);
    members.reserve(keys.size());
    for (const std::string& key : keys) members.emplace_back(key, orderedFrom(value.at(key), keyOrders, next));
    return object;
}

} // namespace

StrictJson readStrictJson(const std::string& text, const std::string& file)
{
    // Read twice: first by the strict reader alone (no tree is built, so nothing is built for a
    // file it refuses), then into the tree. Neither pass takes more than linear time: the tree's
    // builder with a callback looks through an array's values at the end of each of them.
    StrictReading strict(text, file);
    json::sax_parse(text, &strict);
    StrictJson read;
    try {
        read.value = json::parse(text);
    } catch (const json::exception& error) { // what the strict reader let through cannot fail here
        throw SimError(file + ": unreadable JSON (" + error.what() + ")");
    }
    read.keyOrders = strict.takeKeyOrders();
    return read;
}

nlohmann::ordered_json orderedAsRead(const json& value, const std::vector<std::vector<std::string>>& keyOrders)
{
    size_t next = 0;
    return orderedFrom(value, keyOrders, next);
}

} // namespace sim
