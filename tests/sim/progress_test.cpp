// A render's progress: the line, when it tells the time left, and the order of the rows that
// makes the pace measured from the rows done hold for the rest. Times are handed in, so nothing
// here depends on the machine's speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/progress_meter.h"
#include "render/renderer.h"

namespace {

TEST(ProgressTest, TheTimeLeftIsToldOnlyOnceEnoughIsMeasured)
{
    struct Case {
        int64_t done, total;
        double elapsed;
        double left; // -1: no estimate
    };
    const Case cases[] = {
        {0, 1000, 0.0, -1.0},     // the start
        {0, 1000, 30.0, -1.0},    // slow pixels: nothing done, nothing guessed
        {49, 1000, 30.0, -1.0},   // under the share measured first
        {500, 1000, 0.5, -1.0},   // half done, but too soon to tell a pace
        {50, 1000, 2.0, 38.0},    // 5% in 2 s: 95% takes 38 s more
        {250, 1000, 10.0, 30.0},
        {1000, 1000, 12.0, 0.0},  // done
        {1200, 1000, 12.0, 0.0},  // more than the whole counts as the whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total) + " at " + std::to_string(c.elapsed));
        EXPECT_DOUBLE_EQ(sim::secondsLeft({c.done, c.total, c.elapsed, {}}), c.left);
    }
}

TEST(ProgressTest, TheLineShowsTheShareTheTimesAndWhatIsMade)
{
    const std::string bar = "[##########------------------------------]";
    EXPECT_EQ(sim::progressLine({250, 1000, 10.0, {}}), "rendering " + bar + "  25%  0:10 elapsed, 0:30 left");
    EXPECT_EQ(sim::progressLine({250, 1000, 0.2, {}}), "rendering " + bar + "  25%  0:00 elapsed, --:-- left");
    EXPECT_EQ(sim::progressLine({250, 1000, 4000.0, "frames 1-4, frame 2"}),
              "rendering frames 1-4, frame 2 " + bar + "  25%  1:06:40 elapsed, 3:20:00 left");
    EXPECT_EQ(sim::progressLine({0, 0, 0.0, {}}), "rendering [----------------------------------------]   0%  0:00 elapsed, --:-- left");
}

// What a terminal shows after each rewrite in place: a carriage return goes back to the line's
// start, and each character then overwrites the one under it.
TEST(ProgressTest, ALineRewrittenInPlaceLeavesNothingOfALongerOne)
{
    const std::string lines[] = {
        sim::progressLine({250, 1000, 0.2, {}}),  // "--:-- left"
        sim::progressLine({500, 1000, 5.0, {}}),  // "0:05 left", a character shorter
        sim::progressLine({999, 1000, 4000.0, {}}), // longer again: "1:06:40 elapsed, 0:04 left"
        sim::progressLine({1000, 1000, 5.0, {}}),
    };
    std::string screen, previous;
    for (const std::string& line : lines) {
        size_t column = 0;
        for (char c : sim::lineInPlace(previous, line)) {
            if (c == '\r') {
                column = 0;
                continue;
            }
            if (column < screen.size()) screen[column] = c;
            else screen += c;
            ++column;
        }
        previous = line;
        const size_t end = screen.find_last_not_of(' ');
        EXPECT_EQ(screen.substr(0, end + 1), line);
    }
    EXPECT_EQ(sim::lineInPlace("", "abc"), "\rabc");
}

TEST(ProgressTest, RowsAreTakenSpreadOverTheImageEachOnce)
{
    EXPECT_EQ(sim::interleavedRows(8), (std::vector<int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    EXPECT_EQ(sim::interleavedRows(5), (std::vector<int32_t>{0, 4, 2, 1, 3}));
    EXPECT_EQ(sim::interleavedRows(1), (std::vector<int32_t>{0}));
    for (int32_t height : {2, 3, 7, 100, 481, 1080}) {
        SCOPED_TRACE(height);
        std::vector<int32_t> order = sim::interleavedRows(height);
        // The first quarter of the rows taken has rows in every eighth of the image.
        std::vector<bool> reached(8, false);
        for (size_t k = 0; k < std::max<size_t>(8, order.size() / 4) && k < order.size(); ++k)
            reached[size_t(order[k]) * 8 / size_t(height)] = true;
        if (height >= 8) {
            EXPECT_EQ(std::count(reached.begin(), reached.end(), true), 8);
        }
        std::sort(order.begin(), order.end());
        std::vector<int32_t> every;
        for (int32_t y = 0; y < height; ++y) every.push_back(y);
        EXPECT_EQ(order, every);
    }
}

} // namespace
