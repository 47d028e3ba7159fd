// What a message adds for a name the user gave that is none of those known: the one likely meant,
// or the known names listed. Every reader of layout-sim's inputs (scene files, networks, panels,
// the command line) words its hints through these.
#pragma once

#include <string>
#include <vector>

namespace sim {

// The known name closest to `name` by edit distance (a swap of neighbours is one edit), when
// exactly one is close (at most two edits, and fewer than half of the name's letters); empty
// otherwise.
std::string closestName(const std::string& name, const std::vector<std::string>& known);

// The names of `known` that `name` is likely a mistyping of: the one that differs from it only in
// case, when exactly one does; else the nearest by edit distance, when they are close as above
// (several when they are equally near); empty otherwise.
std::vector<std::string> likelyMeant(const std::string& name, const std::vector<std::string>& known);

// What a message adds for a name the user gave that is none of `known`: " (did you mean
// \"Softbox\"?)" when exactly one is likely meant (likelyMeant),
// else the names listed after `listIntro`, " (expected \"a\", \"b\" or \"c\")"; empty when
// nothing is known.
std::string nameHint(const std::string& name, const std::vector<std::string>& known,
                     const std::string& listIntro = "expected");
// The known names listed as nameHint lists them: "\"a\", \"b\" or \"c\"" (the first twenty, and
// how many more).
std::string listedNames(const std::vector<std::string>& known);
// "unknown item field (did you mean \"position\"?)" for a key of an object whose keys are `known`.
std::string unknownFieldText(const std::string& key, const std::string& what, const std::vector<std::string>& known);

} // namespace sim
