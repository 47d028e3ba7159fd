/*
 * Lays out JSON as indented text in two ways, and gives floats short decimals. readableJson goes
 * by shape alone: what isFlat accepts stays on one line. compactJson goes by width: a value whose
 * oneLine form fits after what precedes it stays whole, else it is opened and its children are
 * tried in turn. The helpers are templates, so that json and ordered_json share them and fields
 * come out in the container's own order.
 */
#include "scene/readable_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace sim {

using json = nlohmann::json;

double shortestDouble(float value)
{
    if (!std::isfinite(value)) return double(value);
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no closing zero, which strtod needs, so the characters are copied into a
    // string first.
    return std::strtod(std::string(text, written.ptr).c_str(), nullptr);
}

namespace {
// Whether readableText keeps the value on one line: a plain value, an empty object, or an array
// whose elements are plain or empty. [1, [], {}] is flat; [[1, 2], [3, 4]] is not, so each inner
// array gets its own line.
template <typename Json>
bool isFlat(const Json& value)
{
    if (!value.is_structured()) return true;
    if (value.is_object()) return value.empty();
    for (const Json& element : value)
        if (element.is_structured() && !element.empty()) return false;
    return true;
}

template <typename Json>
std::string readableText(const Json& value, int indent)
{
    if (isFlat(value)) {
        std::string text = value.dump();
        if (!value.is_array()) return text;
        std::string spaced; // [1,2,3] as [1, 2, 3]; commas inside texts are kept
        bool inText = false, escaped = false;
        for (char c : text) {
            spaced += c;
            // A backslash inside a text shields just the next character. In "a\",b" the escaped
            // quote does not end the text, so the comma after it gets no space.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = inText;
            else if (c == '"') inText = !inText;
            else if (c == ',' && !inText) spaced += ' ';
        }
        return spaced;
    }
    std::string pad(size_t(indent + 2), ' ');
    std::string out = value.is_object() ? "{\n" : "[\n";
    size_t i = 0;
    if (value.is_object()) {
        for (auto field = value.begin(); field != value.end(); ++field, ++i)
            out += pad + Json(field.key()).dump() + ": " + readableText(*field, indent + 2) +
                   (i + 1 < value.size() ? ",\n" : "\n");
    } else {
        for (const Json& element : value) {
            out += pad + readableText(element, indent + 2) + (i + 1 < value.size() ? ",\n" : "\n");
            ++i;
        }
    }
    // The closing bracket lines up with the line the value began on. That first line gets no
    // indent here, as the caller has already written it, with the key if there is one.
    return out + std::string(size_t(indent), ' ') + (value.is_object() ? "}" : "]");
}
// The value on one line, with a space after each comma and colon outside texts.
template <typename Json>
std::string oneLine(const Json& value)
{
    if (!value.is_structured()) return value.dump();
    std::string out = value.is_object() ? "{" : "[";
    size_t i = 0;
    if (value.is_object()) {
        for (auto field = value.begin(); field != value.end(); ++field, ++i)
            out += (i > 0 ? ", " : "") + Json(field.key()).dump() + ": " + oneLine(*field);
    } else {
        for (const Json& element : value) out += (i++ > 0 ? ", " : "") + oneLine(element);
    }
    return out + (value.is_object() ? "}" : "]");
}

// `lead` is what stands before the value on its line (the indent, the key).
template <typename Json>
std::string compactText(const Json& value, size_t indent, size_t lead, size_t width)
{
    // size() counts bytes, so a text with non-ASCII letters counts as wider than it looks.
    const std::string line = oneLine(value);
    // A plain value cannot be broken, so a long text may run past `width`.
    if (!value.is_structured() || lead + line.size() <= width) return line;
    std::string pad(indent + 2, ' ');
    std::string out = value.is_object() ? "{\n" : "[\n";
    size_t i = 0;
    if (value.is_object()) {
        for (auto field = value.begin(); field != value.end(); ++field, ++i) {
            const std::string key = Json(field.key()).dump() + ": ";
            // The 1 keeps a column for the comma, even after the last field. For "size" at indent
            // 0 the lead is 2 + 8 + 1 = 11, so with a width of 100 a value of up to 89 characters
            // stays on the line.
            out += pad + key + compactText(*field, indent + 2, pad.size() + key.size() + 1, width) +
                   (i + 1 < value.size() ? ",\n" : "\n");
        }
    } else {
        for (const Json& element : value) {
            out += pad + compactText(element, indent + 2, pad.size() + 1, width) + (i + 1 < value.size() ? ",\n" : "\n");
            ++i;
        }
    }
    return out + std::string(indent, ' ') + (value.is_object() ? "}" : "]");
}
} // namespace

std::string compactJson(const nlohmann::ordered_json& value, size_t width) { return compactText(value, 0, 0, width); }

std::string readableJson(const json& value, int indent) { return readableText(value, indent); }
std::string readableJson(const nlohmann::ordered_json& value, int indent) { return readableText(value, indent); }

} // namespace sim
