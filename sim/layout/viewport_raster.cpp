/*
 * Paints a viewport picture into a float RGB canvas on the CPU and converts it to bytes at the
 * end. The background comes first, then the strokes in list order, then the labels over them all,
 * so later shapes cover earlier ones. Lines, polygons and the rectangles that make up letters all
 * end in the canvas's blend, which clips to the picture and mixes by alpha and coverage.
 */
#include "layout/viewport_raster.h"

#ifdef ORVS_SIM_IMAGE_WRITER_STB
#include <algorithm>
#include <cmath>
#include <string>

#include <stb_easy_font.h>

namespace sim {

namespace {

// The built-in font's letters stand 7 of its units above the baseline: scaled so, about the
// capitals of the labels' 11-pixel font.
constexpr double kFontScale = 1.15;
constexpr double kFontBaseline = 7.0;

struct Canvas {
    int32_t width, height;
    std::vector<float> rgb; // display values, 0..1

    // Lays `color` over the pixel, by its alpha times the share of the pixel it covers.
    void blend(int32_t x, int32_t y, const DrawColor& color, double coverage)
    {
        // Callers pass coverage unclamped: strokeSegment gives negative values beyond the soft
        // edge and values above 1 inside a thick line.
        if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0.0) return;
        const float a = float(std::clamp(double(color[3]), 0.0, 1.0) * std::min(coverage, 1.0));
        float* pixel = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        for (size_t i = 0; i < 3; ++i) pixel[i] = pixel[i] * (1.0f - a) + std::clamp(color[i], 0.0f, 1.0f) * a;
    }
};

double distanceToSegment(double px, double py, const PicturePoint& a, const PicturePoint& b)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double length2 = dx * dx + dy * dy;
    // `t` is the nearest point's place along the segment, 0 at `a` and 1 at `b`. A segment of no
    // length takes 0, which avoids a division by zero and measures the distance to `a`.
    const double t = length2 > 0.0 ? std::clamp(((px - a[0]) * dx + (py - a[1]) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (a[0] + t * dx), py - (a[1] + t * dy));
}

// A line of `width` pixels, its edge softened over a pixel.
void strokeSegment(Canvas& canvas, const PicturePoint& a, const PicturePoint& b, double width, const DrawColor& color)
{
    // Coverage is half + 0.5 - distance. For a width of 2 it is 1 at 0.5 pixels from the line, 0.5
    // at 1 and 0 at 1.5, so a reach of half + 1 misses no covered pixel.
    const double half = width / 2.0, reach = half + 1.0;
    const int32_t x0 = int32_t(std::floor(std::min(a[0], b[0]) - reach)), x1 = int32_t(std::ceil(std::max(a[0], b[0]) + reach));
    const int32_t y0 = int32_t(std::floor(std::min(a[1], b[1]) - reach)), y1 = int32_t(std::ceil(std::max(a[1], b[1]) + reach));
    for (int32_t y = std::max(y0, 0); y <= std::min(y1, canvas.height - 1); ++y)
        for (int32_t x = std::max(x0, 0); x <= std::min(x1, canvas.width - 1); ++x)
            canvas.blend(x, y, color, half + 0.5 - distanceToSegment(x + 0.5, y + 0.5, a, b));
}

// The pixels whose centres lie inside the polygon (crossings counted even-odd).
void fillPolygon(Canvas& canvas, const std::vector<PicturePoint>& points, const DrawColor& color)
{
    for (int32_t y = 0; y < canvas.height; ++y) {
        const double centre = y + 0.5;
        std::vector<double> crossings;
        for (size_t k = 0; k < points.size(); ++k) {
            const PicturePoint& p = points[k];
            const PicturePoint& q = points[(k + 1) % points.size()];
            // The test is half-open, so a vertex exactly on the centre line is not counted twice
            // where an edge passes through it. Horizontal edges never pass it, which keeps the
            // division below from dividing by zero.
            if ((p[1] <= centre) != (q[1] <= centre))
                crossings.push_back(p[0] + (centre - p[1]) * (q[0] - p[0]) / (q[1] - p[1]));
        }
        std::sort(crossings.begin(), crossings.end());
        // Pixels are filled between pairs of crossings. Crossings at 2.3 and 5.5 fill pixels 2, 3
        // and 4: a centre on the left crossing is in, one on the right is out, so shapes sharing
        // an edge don't both paint it.
        for (size_t k = 0; k + 1 < crossings.size(); k += 2)
            for (int32_t x = std::max(0, int32_t(std::ceil(crossings[k] - 0.5)));
                 x < canvas.width && x + 0.5 < crossings[k + 1]; ++x)
                canvas.blend(x, y, color, 1.0);
    }
}

// A rectangle, each pixel by the share of it that the rectangle covers.
void fillRectangle(Canvas& canvas, double x0, double y0, double x1, double y1, const DrawColor& color)
{
    for (int32_t y = std::max(0, int32_t(std::floor(y0))); y < canvas.height && y < y1; ++y)
        for (int32_t x = std::max(0, int32_t(std::floor(x0))); x < canvas.width && x < x1; ++x) {
            // From 1.25 to 3.5 the shares across are 0.75, 1 and 0.5 for pixels 1, 2 and 3.
            const double across = std::min(x1, x + 1.0) - std::max(x0, double(x));
            const double down = std::min(y1, y + 1.0) - std::max(y0, double(y));
            canvas.blend(x, y, color, across * down);
        }
}

// The font has the printable ASCII letters; any other stands as "?" (one for each UTF-8 letter).
std::string fontLetters(const std::string& text)
{
    std::string letters;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of the form 10xxxxxx continue a UTF-8 letter whose first byte has already given
        // its "?".
        if ((byte & 0xC0) == 0x80) continue;
        letters += byte >= 32 && byte <= 126 ? c : '?';
    }
    return letters;
}

void drawText(Canvas& canvas, const PictureLabel& label)
{
    std::string letters = fontLetters(label.text);
    std::vector<char> quads(letters.size() * 400 + 64); // the font's own guess is some 270 bytes a letter
    // Returns the number of quads, not bytes. The null colour is of no account, as only the
    // positions are read and label.color is used.
    const int count = stb_easy_font_print(0.0f, 0.0f, letters.data(), nullptr, quads.data(), int(quads.size()));
    for (int q = 0; q < count; ++q) {
        const float* v = reinterpret_cast<const float*>(quads.data() + size_t(q) * 64); // 4 vertices of 16 bytes
        // The box around the four corners is taken, so their order within the quad doesn't matter.
        double x0 = v[0], y0 = v[1], x1 = v[0], y1 = v[1];
        for (size_t k = 1; k < 4; ++k) {
            const float* w = reinterpret_cast<const float*>(quads.data() + size_t(q) * 64 + k * 16);
            x0 = std::min(x0, double(w[0])), x1 = std::max(x1, double(w[0]));
            y0 = std::min(y0, double(w[1])), y1 = std::max(y1, double(w[1]));
        }
        auto placeX = [&](double u) { return label.at[0] + u * kFontScale; };
        // The label's point is on the baseline: font height 7 lands on label.at[1], and height 0
        // lands 8.05 pixels above it.
        auto placeY = [&](double u) { return label.at[1] + (u - kFontBaseline) * kFontScale; };
        fillRectangle(canvas, placeX(x0), placeY(y0), placeX(x1), placeY(y1), label.color);
    }
}

} // namespace

std::vector<uint8_t> rasterizedViewport(const ViewportPicture& picture)
{
    Canvas canvas{picture.width, picture.height, {}};
    canvas.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    for (size_t p = 0; p < canvas.rgb.size(); ++p) canvas.rgb[p] = std::clamp(picture.background[p % 3], 0.0f, 1.0f);
    for (const PictureStroke& s : picture.strokes) {
        if (s.points.empty()) continue;
        if (s.filled) {
            fillPolygon(canvas, s.points, s.color);
            continue;
        }
        // Four open points make three segments, four closed ones make four, the last returning to
        // the first point. A single point is joined to itself and comes out as a dot.
        const size_t segments = s.points.size() == 1 ? 1 : s.points.size() - (s.closed ? 0 : 1);
        for (size_t k = 0; k < segments; ++k)
            strokeSegment(canvas, s.points[k], s.points[(k + 1) % s.points.size()], s.width, s.color);
    }
    for (const PictureLabel& label : picture.labels) drawText(canvas, label);
    std::vector<uint8_t> bytes(canvas.rgb.size());
    // Blending mixes clamped values only, so the product stays within a byte's range.
    for (size_t p = 0; p < bytes.size(); ++p) bytes[p] = uint8_t(std::lround(canvas.rgb[p] * 255.0f));
    return bytes;
}

} // namespace sim
#endif
