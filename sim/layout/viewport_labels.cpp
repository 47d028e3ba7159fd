#include "layout/viewport_labels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace sim {

namespace {

// Widths in ems of the letters of a sans-serif face, by kind; at or above DejaVu Sans's, the
// widest of the common faces.
constexpr double kNarrowEm = 0.32;  // i j l I ! . , : ; ' |
constexpr double kThinEm = 0.44;    // f r t ( ) [ ] / - space
constexpr double kWideEm = 1.0;     // m w M W
constexpr double kCapitalEm = 0.8;  // the other capitals
constexpr double kOtherEm = 0.66;   // lower case, digits, the rest
constexpr double kForeignEm = 1.0;  // a letter beyond ASCII (counted once, by its first byte)

double letterEm(unsigned char c)
{
    static constexpr std::string_view narrow = "ijlI!.,:;'|", thin = "frt()[]/- ", wide = "mwMW";
    if (c >= 0x80) return (c & 0xC0) == 0x80 ? 0.0 : kForeignEm; // a continuation byte adds nothing
    if (narrow.find(char(c)) != std::string_view::npos) return kNarrowEm;
    if (thin.find(char(c)) != std::string_view::npos) return kThinEm;
    if (wide.find(char(c)) != std::string_view::npos) return kWideEm;
    if (c >= 'A' && c <= 'Z') return kCapitalEm;
    return kOtherEm;
}

// How far from its mark a label stands: the mark's size and a gap.
constexpr double kMarkReach = 5.0 + 3.0;
constexpr double kRingStep = 13.0; // pixels between the rings of places tried further out
constexpr int kRings = 48;
constexpr int kRingPlaces = 16;

// The places tried for a label of `width` beside the mark at `c`, nearest first: the box's
// baseline start.
std::vector<PicturePoint> candidatePlaces(const PicturePoint& c, double width)
{
    const double r = kMarkReach;
    std::vector<PicturePoint> places = {
        {c[0] + r, c[1] - r + 1.0},                      // up and to the right
        {c[0] + r, c[1] + r + kLabelAscent},             // below, to the right
        {c[0] - r - width, c[1] - r + 1.0},              // up and to the left
        {c[0] - r - width, c[1] + r + kLabelAscent},     // below, to the left
        {c[0] + r, c[1] + kLabelAscent / 2.0 - 1.0},     // at the right
        {c[0] - r - width, c[1] + kLabelAscent / 2.0 - 1.0},
        {c[0] - width / 2.0, c[1] - r - kLabelDescent},  // above
        {c[0] - width / 2.0, c[1] + r + kLabelAscent},   // under
    };
    for (int ring = 1; ring <= kRings; ++ring)
        for (int k = 0; k < kRingPlaces; ++k) {
            const double a = 2.0 * std::numbers::pi * k / kRingPlaces;
            const double dx = std::cos(a) * (r + ring * kRingStep), dy = std::sin(a) * (r + ring * kRingStep);
            // The box reaches away from the mark: to the right of a point on the right, and so on.
            places.push_back({c[0] + dx - (dx < -0.5 ? width : dx > 0.5 ? 0.0 : width / 2.0),
                              c[1] + dy + (dy > 0.5 ? kLabelAscent : dy < -0.5 ? -kLabelDescent : kLabelAscent / 2.0)});
        }
    return places;
}

// `at` moved the least that keeps a label of `width` inside the picture.
PicturePoint insidePicture(PicturePoint at, double width, const ViewportPicture& picture)
{
    at[0] = std::clamp(at[0], kLabelEdgeGap, std::max(kLabelEdgeGap, picture.width - kLabelEdgeGap - width));
    at[1] = std::clamp(at[1], kLabelEdgeGap + kLabelAscent,
                       std::max(kLabelEdgeGap + kLabelAscent, picture.height - kLabelEdgeGap - kLabelDescent));
    return at;
}

double overlapArea(const LabelBox& a, const LabelBox& b)
{
    return std::max(0.0, std::min(a.x1, b.x1) - std::max(a.x0, b.x0)) *
           std::max(0.0, std::min(a.y1, b.y1) - std::max(a.y0, b.y0));
}

// The text cut, ending in "..", to fit `room` pixels (whole letters of UTF-8).
std::string shortenedToFit(std::string text, double room)
{
    if (labelWidth(text) <= room) return text;
    while (!text.empty() && labelWidth(text + "..") > room) {
        text.pop_back();
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    }
    return text + "..";
}

} // namespace

double labelWidth(const std::string& text)
{
    double ems = 0.0;
    for (char c : text) ems += letterEm(static_cast<unsigned char>(c));
    return ems * kLabelFontSize;
}

LabelBox labelBox(const PicturePoint& at, const std::string& text)
{
    return {at[0], at[1] - kLabelAscent, at[0] + labelWidth(text), at[1] + kLabelDescent};
}

void placeLabels(ViewportPicture& picture, const std::vector<LabelBox>& marks)
{
    std::vector<LabelBox> placed;
    for (PictureLabel& label : picture.labels) {
        label.text = shortenedToFit(label.text, picture.width - 2.0 * kLabelEdgeGap);
        const double width = labelWidth(label.text);
        std::vector<PicturePoint> places = candidatePlaces(label.at, width);
        for (PicturePoint& at : places) at = insidePicture(at, width, picture);
        auto meets = [](const LabelBox& box, const std::vector<LabelBox>& others) {
            return std::any_of(others.begin(), others.end(), [&](const LabelBox& other) { return box.overlaps(other); });
        };
        // Clear of the labels and the marks; else of the labels; else where it covers the least.
        auto free = std::find_if(places.begin(), places.end(), [&](const PicturePoint& at) {
            const LabelBox box = labelBox(at, label.text);
            return !meets(box, placed) && !meets(box, marks);
        });
        if (free == places.end())
            free = std::find_if(places.begin(), places.end(),
                                [&](const PicturePoint& at) { return !meets(labelBox(at, label.text), placed); });
        if (free == places.end())
            free = std::min_element(places.begin(), places.end(), [&](const PicturePoint& a, const PicturePoint& b) {
                auto covered = [&](const PicturePoint& at) {
                    double area = 0.0;
                    for (const LabelBox& other : placed) area += overlapArea(labelBox(at, label.text), other);
                    return area;
                };
                return covered(a) < covered(b);
            });
        label.at = *free;
        placed.push_back(labelBox(label.at, label.text));
    }
}

} // namespace sim
