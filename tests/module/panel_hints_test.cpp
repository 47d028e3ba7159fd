// The typed hint lists the lights build their panels' hints with: each hint is its tag, the
// arguments the tag counts, and for a tag that takes a list, the ids and the 0 that ends them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/panel.h"

namespace {

int32_t notify(HostPanelId, uint32_t, uint32_t, int32_t) { return kPanelRefreshNone; }
void pressed(HostPanelId, int32_t) {}
int32_t count(void*) { return 0; }
const char* name(void*, int32_t) { return ""; }

const char* const kChoices[] = {"One", "Two", nullptr};
const int32_t kMap[] = {0, 1};
const char* const kText = "Front";

uintptr_t word(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
template <typename Function>
uintptr_t function(Function* f)
{
    return reinterpret_cast<uintptr_t>(f);
}

// The list's first n words (a hint's arguments may be 0 as the end word is, so the list's end is
// where its hints say).
std::vector<uintptr_t> firstWords(const PanelHints& hints, size_t n)
{
    return std::vector<uintptr_t>(hints.list(), hints.list() + n);
}

struct HintCase {
    std::string what;
    PanelHints hints;
    std::vector<uintptr_t> words; // the end word left out
};

TEST(PanelHintsTest, EachHintIsItsTagItsArgumentsAndItsEndedIdList)
{
    const HintCase cases[] = {
        {"change notify", PanelHints().changeNotify(notify), {kHintChangeNotify, function(notify)}},
        {"minimum, negative", PanelHints().minimum(0x8001, -3), {kHintMinimum, 0x8001, uintptr_t(intptr_t(-3))}},
        {"hard minimum only", PanelHints().hardMinMax(0x8001, true, false), {kHintHardMinMax, 0x8001, 1, 0}},
        {"strings", PanelHints().strings(0x8002, kChoices), {kHintStrings, 0x8002, word(kChoices), 0}},
        {"button", PanelHints().button(0x8003, pressed), {kHintButton, 0x8003, function(pressed)}},
        {"popup functions", PanelHints().popFunctions(0x8004, count, name),
         {kHintPopFunctions, 0x8004, function(count), function(name)}},
        {"enable by map", PanelHints().enable(0x8001, kMap, {0x8002, 0x8003}),
         {kHintEnable, 0x8001, 0, 0, word(kMap), 0x8002, 0x8003, 0}},
        {"enable by switch", PanelHints().enable(0x8001, nullptr, {0x8002}),
         {kHintEnable, 0x8001, 0, 0, 0, 0x8002, 0}},
        {"group", PanelHints().group(0x800d, {0x8001, 0x8002}), {kHintGroup, 0x800d, 0x8001, 0x8002, 0}},
        {"label", PanelHints().label(0x800d, kText), {kHintLabel, 0x800d, word(kText), 0}},
        {"tabs", PanelHints().tabs(0x800c, {0x800d, 0x800e}), {kHintTabs, 0x800c, 0x800d, 0x800e, 0}},
        {"left", PanelHints().left({0x8007}), {kHintLeft, 0x8007, 0}},
        {"narrow", PanelHints().narrow({0x8008, 0x8009}), {kHintNarrow, 0x8008, 0x8009, 0}},
        {"two in a row", PanelHints().minimum(0x8001, 1).left({0x8002}),
         {kHintMinimum, 0x8001, 1, kHintLeft, 0x8002, 0}},
    };
    // A hint after it shows where it ends (the unused words are 0, as the end word is).
    const std::vector<uintptr_t> after = {kHintMinimum, 0x8999, 7, kHintEnd};
    for (const HintCase& c : cases) {
        PanelHints hints = c.hints;
        hints.minimum(0x8999, 7);
        std::vector<uintptr_t> expected = c.words;
        expected.insert(expected.end(), after.begin(), after.end());
        EXPECT_EQ(firstWords(hints, expected.size()), expected) << c.what;
    }
}

TEST(PanelHintsTest, AListBeyondItsCapacityHoldsNoHintsAtAll)
{
    PanelHints hints;
    for (int k = 0; k < 42; ++k) hints.minimum(0x8001, k + 1); // 126 words: they fit
    ASSERT_EQ(firstWords(hints, 4), (std::vector<uintptr_t>{kHintMinimum, 0x8001, 1, kHintMinimum}));
    ASSERT_EQ(firstWords(hints, 128)[125], 42u) << "the last hint's argument";
    hints.hardMinMax(0x8001, true, true); // 130 do not
    EXPECT_EQ(hints.list()[0], kHintEnd);
    hints.minimum(0x8001, 1);
    EXPECT_EQ(hints.list()[0], kHintEnd) << "and it gains none afterwards";
}

} // namespace
