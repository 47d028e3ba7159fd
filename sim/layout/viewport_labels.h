// The names in a viewport picture, placed so that each stands beside its item's mark, none
// covers another, and all lie inside the picture.
#pragma once

#include <string>
#include <vector>

#include "layout/custom_draw_viewport.h"

namespace sim {

// The labels' font size in pixels, and how far a label's box reaches above and below its
// baseline.
inline constexpr double kLabelFontSize = 11.0;
inline constexpr double kLabelAscent = 10.0, kLabelDescent = 3.0;
// The gap kept between a label and the picture's edge.
inline constexpr double kLabelEdgeGap = 2.0;

// A label's width in pixels at the labels' font size: a generous measure of a sans-serif face
// (narrow letters, wide ones, capitals), so that a viewer's font takes no more room.
double labelWidth(const std::string& text);

struct LabelBox {
    double x0, y0, x1, y1;
    bool overlaps(const LabelBox& other) const
    {
        return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
};

// The box of `text` written from `at` on its baseline.
LabelBox labelBox(const PicturePoint& at, const std::string& text);

// Moves each label of the picture from its item's mark (where addMark left it) to the first free
// place beside it: up and to the right, else below, to the left, above or under the mark, else
// further out in rings around it. A place is free when its box lies inside the picture and
// meets no label placed before (in the items' order) and, where it can, no item's mark
// (`marks`). A name wider than the picture is shortened to fit, ending in "..".
void placeLabels(ViewportPicture& picture, const std::vector<LabelBox>& marks);

} // namespace sim
