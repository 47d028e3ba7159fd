#include "rules/name_hints.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace sim {

namespace {

// Edit distance counting a swap of two neighbouring letters as one edit ("tpye" is one from
// "type"): the optimal string alignment distance.
size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

std::string lower(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The names of `known` nearest to `name` by edit distance, when they are close (at most two
// edits, and fewer than half of the name's letters).
std::vector<std::string> nearestNames(const std::string& name, const std::vector<std::string>& known)
{
    std::vector<std::string> nearest;
    size_t nearestDistance = SIZE_MAX;
    for (const std::string& candidate : known) {
        const size_t d = editDistance(name, candidate);
        if (d < nearestDistance) {
            nearest.clear();
            nearestDistance = d;
        }
        if (d == nearestDistance) nearest.push_back(candidate);
    }
    if (nearestDistance > 2 || 2 * nearestDistance >= name.size()) return {};
    return nearest;
}

} // namespace

std::string closestName(const std::string& name, const std::vector<std::string>& known)
{
    const std::vector<std::string> nearest = nearestNames(name, known);
    return nearest.size() == 1 ? nearest.front() : std::string();
}

std::vector<std::string> likelyMeant(const std::string& name, const std::vector<std::string>& known)
{
    std::vector<std::string> sameButCase;
    for (const std::string& candidate : known)
        if (lower(candidate) == lower(name)) sameButCase.push_back(candidate);
    return sameButCase.size() == 1 ? sameButCase : nearestNames(name, known);
}

std::string nameHint(const std::string& name, const std::vector<std::string>& known, const std::string& listIntro)
{
    if (known.empty()) return {};
    const std::vector<std::string> meant = likelyMeant(name, known);
    if (meant.size() == 1) return " (did you mean \"" + meant.front() + "\"?)";
    return " (" + listIntro + " " + listedNames(known) + ")";
}

std::string listedNames(const std::vector<std::string>& known)
{
    constexpr size_t kMostListed = 20; // a scene of thousands of items is not listed whole
    const size_t listed = std::min(known.size(), kMostListed);
    std::string list;
    for (size_t i = 0; i < listed; ++i)
        list += (i == 0 ? "\"" : i + 1 == known.size() ? " or \"" : ", \"") + known[i] + "\"";
    if (listed < known.size()) list += " and " + std::to_string(known.size() - listed) + " more";
    return list;
}

std::string unknownFieldText(const std::string& key, const std::string& what, const std::vector<std::string>& known)
{
    return "unknown " + what + nameHint(key, known);
}

} // namespace sim
