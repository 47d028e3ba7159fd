/*
 * Turns the host's scene into a flat list of strokes and labels and writes that picture as SVG
 * text or PNG bytes. The work runs in one direction: world-space outlines and gizmo figures are
 * gathered first, the camera and the fit to the picture's size are derived from their extent, and
 * then the grid, outlines, figures and marks are projected and added in drawing order. Each point
 * passes through two mappings, Camera from world to view units (y up) and Fit from view units to
 * pixels (y down). Both output writers read the finished ViewportPicture and know nothing of the
 * scene.
 */
#include "layout/custom_draw_viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>

#ifdef ORVS_SIM_DRAWING
#include <cairo.h>
#endif

#include "layout/host.h"
#include "layout/viewport_labels.h"
#include "layout/viewport_raster.h"
#include "output/output_file.h"
#include "output/png_encoder.h"
#include "rules/host_rules.h"
#include "scene/scene_file.h"

namespace sim {

namespace {

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 lerp(const Vec3& a, const Vec3& b, double s)
{
    return {a[0] + (b[0] - a[0]) * s, a[1] + (b[1] - a[1]) * s, a[2] + (b[2] - a[2]) * s};
}

constexpr DrawColor kBackground{0.24f, 0.24f, 0.25f, 1.0f};
constexpr DrawColor kGridColor{0.32f, 0.32f, 0.33f, 1.0f};
constexpr DrawColor kAxisColor{0.45f, 0.45f, 0.47f, 1.0f};
constexpr double kMarkSize = 5.0; // pixels from a mark's centre to its edge

// How a view sees the world: its axes, and for the perspective view the eye.
struct Camera {
    // For the three flat views these are perpendicular unit vectors, which is what lets a plain
    // dot product give a coordinate in scene units.
    Vec3 right, up, forward;
    bool perspective = false;
    // The eye and the near depth depend on how large the scene is, so viewCamera leaves them at
    // zero and drawViewport sets them. A perspective camera must not project anything before that.
    Vec3 eye{};
    double nearDepth = 0.0;

    // A point in view units; none when it lies behind the near plane.
    std::optional<PicturePoint> toView(const Vec3& p) const
    {
        // A point exactly on the near plane is kept. The flat views have no near plane, so they
        // always give a point.
        if (perspective && dot(minus(p, eye), forward) < nearDepth) return std::nullopt;
        return project(p);
    }

    // The part of a segment in front of the near plane, in view units.
    std::optional<std::array<PicturePoint, 2>> segmentToView(const Vec3& a, const Vec3& b) const
    {
        if (!perspective) return std::array<PicturePoint, 2>{project(a), project(b)};
        // Signed distances from the near plane, negative behind it. With da = -1 and db = 3 the
        // cut is -1 / -4 = 0.25, a quarter of the way from a to b; with da = 3 and db = -1 it is
        // 0.75. Both cases measure from a, so one formula serves whichever end is replaced.
        const double da = dot(minus(a, eye), forward) - nearDepth;
        const double db = dot(minus(b, eye), forward) - nearDepth;
        if (da < 0.0 && db < 0.0) return std::nullopt;
        // The division cannot be by zero: with both ends behind already ruled out, one distance is
        // negative and the other is not.
        const double cut = da < 0.0 || db < 0.0 ? da / (da - db) : 0.0;
        return std::array<PicturePoint, 2>{project(da < 0.0 ? lerp(a, b, cut) : a),
                                           project(db < 0.0 ? lerp(a, b, cut) : b)};
    }

private:
    PicturePoint project(const Vec3& p) const
    {
        if (!perspective) return {dot(p, right), dot(p, up)};
        const Vec3 v = minus(p, eye);
        // A cut end should lie on the near plane, but rounding may leave it slightly short, so the
        // depth is held at nearDepth before the divisions.
        const double depth = std::max(dot(v, forward), nearDepth);
        return {dot(v, right) / depth, dot(v, up) / depth};
    }
};

// Gives the directions of a view and leaves the eye's place open. In the flat views forward is not
// used for projecting, as the coordinate along it is simply dropped.
Camera viewCamera(ViewKind view)
{
    Camera camera;
    switch (view) {
    case ViewKind::Top: camera.right = {1, 0, 0}, camera.up = {0, 0, 1}, camera.forward = {0, -1, 0}; break;
    case ViewKind::Front: camera.right = {1, 0, 0}, camera.up = {0, 1, 0}, camera.forward = {0, 0, 1}; break;
    case ViewKind::Right: camera.right = {0, 0, 1}, camera.up = {0, 1, 0}, camera.forward = {-1, 0, 0}; break;
    case ViewKind::Perspective: {
        const auto axes = rotationAxes({45.0, 30.0, 0.0});
        camera.right = axes[0], camera.up = axes[1], camera.forward = axes[2];
        camera.perspective = true;
        break;
    }
    }
    return camera;
}

// The step of 1, 2 or 5 times a power of ten at or above `span`.
double niceStep(double span)
{
    // Written as a negated comparison so that NaN is caught together with zero and negative spans,
    // for which the logarithm below has no usable value.
    if (!(span > 0.0)) return 1.0;
    // For a span of 0.37 the logarithm is about -0.43, its floor is -1 and the power is 0.1; m is
    // then 3.7, which rounds up to 5 and gives a step of 0.5. A span of 70 has m = 7 and goes on
    // to the next power, 100.
    const double power = std::pow(10.0, std::floor(std::log10(span)));
    const double m = span / power;
    return (m <= 1.0 ? 1.0 : m <= 2.0 ? 2.0 : m <= 5.0 ? 5.0 : 10.0) * power;
}

// Maps view units to pixels so that the content's bounds fill the picture with a margin.
struct Fit {
    // The centre is in view units and the scale is in pixels per view unit, the same for both
    // directions so that shapes keep their proportions.
    double centreX = 0.0, centreY = 0.0, scale = 1.0;
    int32_t width = 0, height = 0;

    PicturePoint pixel(const PicturePoint& v) const
    {
        // The y term is subtracted because view units grow upwards and pixels downwards. With an
        // 800 by 600 picture, centre (0, 0) and scale 100, the view point (1, 1) lands on pixel
        // (500, 200).
        return {width / 2.0 + (v[0] - centreX) * scale, height / 2.0 - (v[1] - centreY) * scale};
    }
};

// Finds the bounds of the points and the scale that shows them. No points at all leave the bounds
// at zero, so the picture is centred on the origin. The minimum span has to be positive, since a
// single point has no extent and the scale divides by the span.
Fit fitTo(const std::vector<PicturePoint>& points, double minimumSpan, int32_t width, int32_t height)
{
    double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;
    bool first = true;
    for (const PicturePoint& p : points) {
        // The first point replaces the zeros, so a scene far from the origin is not stretched to
        // include it.
        x0 = first ? p[0] : std::min(x0, p[0]), x1 = first ? p[0] : std::max(x1, p[0]);
        y0 = first ? p[1] : std::min(y0, p[1]), y1 = first ? p[1] : std::max(y1, p[1]);
        first = false;
    }
    Fit fit;
    fit.width = width, fit.height = height;
    fit.centreX = (x0 + x1) / 2.0, fit.centreY = (y0 + y1) / 2.0;
    const double spanX = std::max(x1 - x0, minimumSpan) * 1.2; // a tenth of margin either side
    const double spanY = std::max(y1 - y0, minimumSpan) * 1.2;
    // The tighter direction decides. One point with a minimum span of 2 in an 800 by 600 picture
    // gives spans of 2.4, scales of about 333 and 250, and so 250.
    fit.scale = std::min(width / spanX, height / spanY);
    return fit;
}

// One is made for each scene item, including those drawn by an outline, because the item's name
// label comes from its mark.
struct Mark {
    Vec3 position;
    int32_t type; // ItemType
    // Takes precedence over the type when addMark chooses a symbol; outlined takes precedence over
    // both.
    bool null;
    DrawColor color;
    std::string name;
    bool outlined = false; // an object drawn as its shape's outline instead of a mark
};

// An object's shape as lines in world space, placed as the renderer places it (the item's
// world frame): a plane's rectangle, a box's twelve edges, a sphere's three great circles
// (in its x-y, y-z and z-x planes). A single line is two points; a closed outline more.
struct Outline {
    std::vector<Vec3> points;
    bool closed = false;
};

constexpr int kCircleSegments = 48;

// Returns an empty list for an item without a shape, and drawViewport takes that emptiness as the
// sign to draw a mark instead.
std::vector<Outline> shapeOutlines(const Item& item, double time)
{
    const WorldFrame frame = worldFrame(item, time);
    // Takes a point in the item's own coordinates into the world. The frame's axes are used at the
    // length they have, so any scaling they carry reaches the outline; cameraOutlines normalises
    // them instead.
    auto place = [&frame](double x, double y, double z) {
        Vec3 p = frame.position;
        for (size_t i = 0; i < 3; ++i) p[i] += frame.right[i] * x + frame.up[i] * y + frame.forward[i] * z;
        return p;
    };
    const Geometry& g = item.geometry;
    std::vector<Outline> outlines;
    switch (g.shape) {
    case Geometry::Shape::Plane: {
        // A plane lies in the item's x-z plane, so the middle size component plays no part.
        const double w = g.size[0] / 2.0, d = g.size[2] / 2.0;
        outlines.push_back({{place(-w, 0, -d), place(w, 0, -d), place(w, 0, d), place(-w, 0, d)}, true});
        break;
    }
    case Geometry::Shape::Box: {
        const Vec3 h{g.size[0] / 2.0, g.size[1] / 2.0, g.size[2] / 2.0};
        // The bits of k choose the sign along x, y and z: corner 5 is binary 101 and so lies at
        // +x, -y, +z. Eight corners with three neighbours each would give every edge twice; taking
        // an edge only from the corner whose bit is clear leaves twelve.
        auto corner = [&](int k) { return place(k & 1 ? h[0] : -h[0], k & 2 ? h[1] : -h[1], k & 4 ? h[2] : -h[2]); };
        // Corners k and k with one bit flipped share an edge.
        for (int k = 0; k < 8; ++k)
            for (int bit : {1, 2, 4})
                if ((k & bit) == 0) outlines.push_back({{corner(k), corner(k | bit)}, false});
        break;
    }
    case Geometry::Shape::Sphere: {
        const double r = g.radius;
        for (int plane = 0; plane < 3; ++plane) {
            Outline circle{{}, true};
            // The starting point is not repeated at the end; the closed flag makes the drawing
            // loop join point 47 back to point 0.
            for (int k = 0; k < kCircleSegments; ++k) {
                // Steps of 7.5 degrees: k = 12 gives a quarter turn.
                const double a = 2.0 * std::numbers::pi * k / kCircleSegments;
                const double c = r * std::cos(a), s = r * std::sin(a);
                circle.points.push_back(plane == 0 ? place(c, s, 0) : plane == 1 ? place(0, c, s) : place(s, 0, c));
            }
            outlines.push_back(std::move(circle));
        }
        break;
    }
    case Geometry::Shape::None: break;
    }
    return outlines;
}

Vec3 unit(const Vec3& v)
{
    const double length = std::sqrt(dot(v, v));
    // A zero vector stays zero instead of becoming NaN, so an axis without length flattens the
    // figure but keeps its points finite.
    return length > 0.0 ? Vec3{v[0] / length, v[1] / length, v[2] / length} : Vec3{0, 0, 0};
}

// The share of the scene's diagonal that a camera's figure reaches along its view.
constexpr double kCameraReach = 0.2;

// A camera's figure in world space, as its item's shape: lines from its position to the corners
// of the picture it takes, `reach` along its forward axis (as wide as its horizontal field of
// view, as high as the render's aspect makes it), that picture's frame, the view's axis through
// its middle, and a small triangle on its top edge that tells the camera's up.
std::vector<Outline> cameraOutlines(const Item& camera, double time, double aspect, double reach)
{
    const WorldFrame frame = worldFrame(camera, time);
    // Normalised so that a scaled camera item does not distort the field of view shown by its
    // figure.
    const Vec3 right = unit(frame.right), up = unit(frame.up), forward = unit(frame.forward);
    // Half the width and half the height of the picture frame at the distance `reach`. With a
    // halfWidth of 0.5, a reach of 2 and an aspect (height over width) of 0.75 they are 1 and
    // 0.75; the triangle's tip then rises 0.3 above the top edge, to 1.05.
    const double across = camera.camera.halfWidth() * reach, rise = across * aspect;
    auto at = [&](double x, double y, double z) {
        Vec3 p = frame.position;
        for (size_t i = 0; i < 3; ++i) p[i] += right[i] * x + up[i] * y + forward[i] * z;
        return p;
    };
    const Vec3 eye = frame.position;
    // The corners go round the frame in order, bottom left to top left, so the closed outline
    // built from them does not cross itself.
    const std::array<Vec3, 4> corners = {at(-across, -rise, reach), at(across, -rise, reach), at(across, rise, reach),
                                         at(-across, rise, reach)};
    std::vector<Outline> outlines;
    for (const Vec3& corner : corners) outlines.push_back({{eye, corner}, false});
    outlines.push_back({{corners.begin(), corners.end()}, true});
    outlines.push_back({{eye, at(0, 0, reach)}, false});
    const double tip = across * 0.3;
    outlines.push_back({{at(-tip, rise, reach), at(0, rise + tip, reach), at(tip, rise, reach)}, true});
    return outlines;
}

// The length of the diagonal of the box that holds the points (0 for none).
double diagonal(const std::vector<Vec3>& points)
{
    if (points.empty()) return 0.0;
    // Starting from the first point keeps the origin out of the box unless a point lies there. A
    // single point gives a diagonal of 0.
    Vec3 low = points[0], high = points[0];
    for (const Vec3& p : points)
        for (size_t i = 0; i < 3; ++i) low[i] = std::min(low[i], p[i]), high[i] = std::max(high[i], p[i]);
    return std::sqrt(dot(minus(high, low), minus(high, low)));
}

// Builds a line or outline with `filled` left false; drawViewport assembles the filled quads
// itself.
PictureStroke stroke(std::vector<PicturePoint> points, DrawColor color, double width, bool closed = false)
{
    PictureStroke s;
    s.points = std::move(points);
    s.color = color;
    s.width = width;
    s.closed = closed;
    return s;
}

// Adds an item's symbol and its label around a centre given in pixels. Since y grows downwards
// there, c[1] - r is the upper edge, and the camera's triangle points up.
void addMark(ViewportPicture& picture, const PicturePoint& c, const Mark& mark)
{
    const double r = kMarkSize;
    // Folds the three deciding fields into one number, outlined before null before type. The value
    // -1 has no case of its own and reaches the default, as does any type not listed, so both
    // become an upright cross.
    switch (mark.outlined ? -2 : mark.null ? -1 : mark.type) {
    case -2: break; // its outline shows it
    case kItemObject: // a box
        picture.strokes.push_back(stroke({{c[0] - r, c[1] - r}, {c[0] + r, c[1] - r}, {c[0] + r, c[1] + r},
                                          {c[0] - r, c[1] + r}}, mark.color, 1.5, true));
        break;
    case kItemLight: // a diagonal cross
        picture.strokes.push_back(stroke({{c[0] - r, c[1] - r}, {c[0] + r, c[1] + r}}, mark.color, 1.5));
        picture.strokes.push_back(stroke({{c[0] - r, c[1] + r}, {c[0] + r, c[1] - r}}, mark.color, 1.5));
        break;
    case kItemCamera: // a triangle
        picture.strokes.push_back(stroke({{c[0], c[1] - r}, {c[0] + r, c[1] + r}, {c[0] - r, c[1] + r}},
                                         mark.color, 1.5, true));
        break;
    default: // a null: an upright cross
        picture.strokes.push_back(stroke({{c[0] - r, c[1]}, {c[0] + r, c[1]}}, mark.color, 1.5));
        picture.strokes.push_back(stroke({{c[0], c[1] - r}, {c[0], c[1] + r}}, mark.color, 1.5));
    }
    // Outlined items get a label too, starting at the item's position.
    picture.labels.push_back({c, mark.name, mark.color}); // placed by placeLabels
}

// The box a mark covers in the picture; none for an object its outline shows.
std::optional<LabelBox> markBox(const PicturePoint& c, const Mark& mark)
{
    if (mark.outlined) return std::nullopt;
    // Uses the same half size as the symbols in addMark, so the box keeps matching what is drawn:
    // a centre of (100, 50) gives 95, 45 to 105, 55.
    return LabelBox{c[0] - kMarkSize, c[1] - kMarkSize, c[0] + kMarkSize, c[1] + kMarkSize};
}

// Grid lines at multiples of a step across what an orthographic view shows.
void addFlatGrid(ViewportPicture& picture, const Fit& fit)
{
    // Half of the visible extent in view units: 800 pixels at a scale of 250 give 1.6. The step
    // below is then chosen from 3.2 / 12, about 0.27, which rounds up to 0.5. As the step is never
    // rounded down, the longer direction is divided into about twelve parts at most.
    const double halfW = fit.width / 2.0 / fit.scale, halfH = fit.height / 2.0 / fit.scale;
    const double step = niceStep(std::max(halfW, halfH) * 2.0 / 12.0);
    const double x0 = fit.centreX - halfW, x1 = fit.centreX + halfW;
    const double y0 = fit.centreY - halfH, y1 = fit.centreY + halfH;
    // Counts in whole steps and multiplies, instead of adding the step repeatedly, so rounding
    // does not build up and the test for zero that picks the axis colour is exact. From -1.6 to
    // 1.6 with a step of 0.5, k runs from -3 to 3.
    for (double k = std::ceil(x0 / step); k * step <= x1; ++k)
        picture.strokes.push_back(stroke({fit.pixel({k * step, y0}), fit.pixel({k * step, y1})},
                                         k == 0.0 ? kAxisColor : kGridColor, 1.0));
    for (double k = std::ceil(y0 / step); k * step <= y1; ++k)
        picture.strokes.push_back(stroke({fit.pixel({x0, k * step}), fit.pixel({x1, k * step})},
                                         k == 0.0 ? kAxisColor : kGridColor, 1.0));
}

// The ground plane's grid (y = 0) around the middle of the scene, in perspective.
void addGroundGrid(ViewportPicture& picture, const Camera& camera, const Fit& fit, const Vec3& middle,
                   double radius)
{
    // Sized from the scene's radius because a perspective view has no single visible width: a
    // radius of 1 gives 0.33, rounded up to a step of 0.5, and the eight lines on either side then
    // reach 4 units.
    const double step = niceStep(radius * 4.0 / 12.0);
    // The grid's centre is moved to the nearest multiple of the step, so the lines stay on the
    // same multiples wherever the scene's middle lies and can coincide with the world axes.
    const double cx = std::round(middle[0] / step) * step, cz = std::round(middle[2] / step) * step;
    const int lines = 8;
    for (int k = -lines; k <= lines; ++k) {
        const double along = k * step;
        // The first pair runs along z at a fixed x, the second along x at a fixed z.
        const Vec3 ends[2][2] = {{{cx + along, 0, cz - lines * step}, {cx + along, 0, cz + lines * step}},
                                 {{cx - lines * step, 0, cz + along}, {cx + lines * step, 0, cz + along}}};
        for (int d = 0; d < 2; ++d) {
            // These lines reach well beyond the scene, and some can pass behind the eye. Such a
            // line is cut at the near plane, or skipped when it lies behind it entirely.
            auto segment = camera.segmentToView(ends[d][0], ends[d][1]);
            if (!segment) continue;
            // cx + along may miss zero by a rounding error, so the axis is recognised within a
            // millionth of the step rather than by equality.
            const bool axis = std::fabs((d == 0 ? cx : cz) + along) < step * 1e-6;
            picture.strokes.push_back(stroke({fit.pixel((*segment)[0]), fit.pixel((*segment)[1])},
                                             axis ? kAxisColor : kGridColor, 1.0));
        }
    }
}

// Leaves the alpha out; viewportSvg writes a stroke's alpha as a separate opacity attribute.
// Channels are clamped and then rounded, so 0.24 becomes 61.2 and is written as 61.
std::string colorText(const DrawColor& c)
{
    auto channel = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    char text[32];
    std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", channel(c[0]), channel(c[1]), channel(c[2]));
    return text;
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// A label's text in XML: printable as in messages (XML takes no control characters and no broken
// UTF-8), with XML's own marks as entities.
std::string escaped(const std::string& text)
{
    std::string out;
    // Each input character is replaced once and the output is not scanned again, so the ampersand
    // of an entity written here is not escaped a second time.
    for (char c : terminalSafe(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

#ifdef ORVS_SIM_DRAWING
// cairo hands over the PNG in pieces, so each call appends to the string passed as the closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string viewportPng(const ViewportPicture& picture)
{
    // A surface that cairo could not create is not null but stays in an error state. Drawing on it
    // does nothing, and the PNG write below returns the error as its status.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    cairo_t* cr = cairo_create(surface);
    auto source = [cr](const DrawColor& c) { cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3]); };
    source(picture.background);
    cairo_paint(cr);
    // Matches the round line caps that viewportSvg asks for.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const PictureStroke& s : picture.strokes) {
        // The path starts at the first point, so a stroke without points has to be passed over.
        if (s.points.empty()) continue;
        cairo_move_to(cr, s.points[0][0], s.points[0][1]);
        for (size_t k = 1; k < s.points.size(); ++k) cairo_line_to(cr, s.points[k][0], s.points[k][1]);
        if (s.closed || s.filled) cairo_close_path(cr);
        source(s.color);
        cairo_set_line_width(cr, s.width);
        // Both calls also clear the current path, so the next stroke starts from nothing.
        if (s.filled) cairo_fill(cr);
        else cairo_stroke(cr);
    }
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kLabelFontSize);
    for (const PictureLabel& label : picture.labels) {
        source(label.color);
        // The position is the left end of the text's baseline, which is also what x and y mean for
        // SVG text, so one label position serves both outputs.
        cairo_move_to(cr, label.at[0], label.at[1]);
        cairo_show_text(cr, terminalSafe(label.text).c_str());
    }
    std::string bytes;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
    // Both cairo objects are released before the status is checked, so the exception below leaks
    // neither.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw SimError(std::string("PNG: ") + cairo_status_to_string(status));
    return bytes;
}
#endif

} // namespace

ViewKind parseView(const std::string& name)
{
    if (name == "top") return ViewKind::Top;
    if (name == "front") return ViewKind::Front;
    if (name == "right") return ViewKind::Right;
    if (name == "perspective") return ViewKind::Perspective;
    throw SimError("--view: expected top, front, right or perspective, got \"" + name + "\"");
}

WorldFigure worldFigure(Host& host, const GizmoDrawing& drawing, double time)
{
    // Only points given in item coordinates are moved. Other points pass through unchanged, and so
    // do those whose item handle is not found in the scene.
    auto place = [&](HostItemId handle, int32_t coordinates, const Vec3& p) {
        if (coordinates != kDrawItemCoordinates) return p;
        const Item* item = host.scene().items.find(handle);
        return item != nullptr ? itemToWorld(*item, time, p) : p;
    };
    WorldFigure figure;
    for (const DrawnLine& line : drawing.lines)
        figure.segments.push_back({place(line.item, line.coordinates, line.from),
                                   place(line.item, line.coordinates, line.to), line.color});
    for (const DrawnQuad& quad : drawing.quads) {
        WorldQuad q{{}, quad.color};
        for (size_t k = 0; k < 4; ++k) q.corners[k] = place(quad.item, quad.coordinates, quad.corners[k]);
        figure.quads.push_back(q);
    }
    return figure;
}

// Collects everything in world space before projecting anything, because the eye's place and the
// picture's scale both depend on the whole scene's extent.
ViewportPicture drawViewport(Host& host, ViewKind view, int32_t width, int32_t height)
{
    const double time = host.sceneTime().time();
    std::vector<Mark> marks;
    std::vector<std::pair<std::vector<Outline>, DrawColor>> objects;
    for (const auto& item : host.scene().items.items()) {
        std::vector<Outline> outlines = shapeOutlines(*item, time);
        // The emptiness of the outlines is read here, before they are moved into `objects` below;
        // the other order would mark every item as having no shape.
        marks.push_back({worldFrame(*item, time).position, item->type, item->null, item->viewColor, item->name,
                         !outlines.empty()});
        if (!outlines.empty()) objects.push_back({std::move(outlines), item->viewColor});
    }
    std::vector<WorldFigure> figures;
    for (const auto& light : host.lightInstances())
        figures.push_back(worldFigure(host, drawLightGizmo(host, *light), time));

    // Whatever is put into this list decides the framing, so a shape drawn without being added
    // here could fall outside the picture.
    std::vector<Vec3> worldPoints;
    for (const Mark& m : marks) worldPoints.push_back(m.position);
    for (const auto& [outlines, color] : objects)
        for (const Outline& outline : outlines) worldPoints.insert(worldPoints.end(), outline.points.begin(), outline.points.end());
    for (const WorldFigure& f : figures) {
        for (const WorldSegment& s : f.segments) worldPoints.insert(worldPoints.end(), {s.from, s.to});
        for (const WorldQuad& q : f.quads) worldPoints.insert(worldPoints.end(), q.corners.begin(), q.corners.end());
    }
    // Cameras, sized by what the rest of the scene spans.
    const Scene& scene = host.scene();
    // Height over width, as cameraOutlines expects: 1920 by 1080 gives 0.5625. A width of zero
    // counts as 1 to keep the division defined.
    const double aspect = double(scene.render.height) / double(std::max(scene.render.width, 1));
    // Measured before any camera figure joins worldPoints; otherwise each figure would enlarge the
    // next one. The cameras' positions already count through their marks. A diagonal of 10 gives a
    // reach of 2, and below 2.5 the minimum of 0.5 applies.
    const double reach = std::max(kCameraReach * diagonal(worldPoints), 0.5);
    for (const auto& item : scene.items.items())
        if (item->type == kItemCamera) {
            std::vector<Outline> outlines = cameraOutlines(*item, time, aspect, reach);
            for (const Outline& outline : outlines)
                worldPoints.insert(worldPoints.end(), outline.points.begin(), outline.points.end());
            objects.push_back({std::move(outlines), item->viewColor});
        }

    Camera camera = viewCamera(view);
    // Used in perspective alone, to place the eye and the ground grid.
    Vec3 middle{0, 0, 0};
    double radius = 1.0;
    if (camera.perspective) {
        Vec3 low{0, 0, 0}, high{0, 0, 0};
        for (size_t k = 0; k < worldPoints.size(); ++k)
            for (size_t i = 0; i < 3; ++i) {
                low[i] = k == 0 ? worldPoints[k][i] : std::min(low[i], worldPoints[k][i]);
                high[i] = k == 0 ? worldPoints[k][i] : std::max(high[i], worldPoints[k][i]);
            }
        middle = lerp(low, high, 0.5);
        // Half of the bounding box's diagonal, so a sphere of this radius around the middle holds
        // all gathered points. The minimum of 1 keeps the eye away from a scene that is empty or a
        // single point.
        radius = std::max(1.0, std::sqrt(dot(minus(high, low), minus(high, low))) / 2.0);
        // With a radius of 2 the eye stands 6 units back from the middle and the near plane 0.1 in
        // front of it. The gathered points then lie at depths from 4 to 8, given a forward axis of
        // unit length.
        camera.eye = minus(middle, {camera.forward[0] * 3.0 * radius, camera.forward[1] * 3.0 * radius,
                                    camera.forward[2] * 3.0 * radius});
        camera.nearDepth = 0.05 * radius;
    }

    std::vector<PicturePoint> viewPoints;
    for (const Vec3& p : worldPoints)
        if (auto v = camera.toView(p)) viewPoints.push_back(*v);
    // An empty or one-point scene still shows two units across (in perspective, its tangent).
    const Fit fit = fitTo(viewPoints, camera.perspective ? 2.0 / 3.0 : 2.0, width, height);

    ViewportPicture picture;
    picture.width = width, picture.height = height;
    picture.background = kBackground;
    // The grid goes in first because strokes are painted in order and later ones cover it.
    if (camera.perspective) addGroundGrid(picture, camera, fit, middle, radius);
    else addFlatGrid(picture, fit);
    for (const auto& [outlines, color] : objects)
        for (const Outline& outline : outlines) {
            const size_t count = outline.points.size();
            // A closed outline of four points gives four segments, the last joining point 3 to
            // point 0 through the modulo; an open one of two points gives one. Adding to k, rather
            // than subtracting from the unsigned count, keeps the test right for an empty outline.
            for (size_t k = 0; k + (outline.closed ? 0 : 1) < count; ++k) {
                // Segment by segment, so that a part behind the perspective eye is cut off.
                auto v = camera.segmentToView(outline.points[k], outline.points[(k + 1) % count]);
                if (v) picture.strokes.push_back(stroke({fit.pixel((*v)[0]), fit.pixel((*v)[1])}, color, 1.0));
            }
        }
    for (const WorldFigure& f : figures) {
        for (const WorldQuad& q : f.quads) {
            // A figure's quads are added before its segments, so its lines stay visible on top of
            // its own fills.
            PictureStroke s;
            for (const Vec3& corner : q.corners)
                if (auto v = camera.toView(corner)) s.points.push_back(fit.pixel(*v));
            s.color = q.color;
            s.color[3] *= 0.4f; // filled shapes let the grid show through
            s.filled = true;
            // Unlike a segment, a quad is not cut at the near plane: with a corner missing it
            // would be a different shape, so it is left out whole.
            if (s.points.size() == 4) picture.strokes.push_back(std::move(s));
        }
        for (const WorldSegment& segment : f.segments)
            if (auto v = camera.segmentToView(segment.from, segment.to))
                picture.strokes.push_back(stroke({fit.pixel((*v)[0]), fit.pixel((*v)[1])}, segment.color, 1.5));
    }
    std::vector<LabelBox> markBoxes;
    for (const Mark& m : marks)
        if (auto v = camera.toView(m.position)) {
            // Also adds the label, so an item behind the near plane shows neither symbol nor name.
            addMark(picture, fit.pixel(*v), m);
            if (auto box = markBox(fit.pixel(*v), m)) markBoxes.push_back(*box);
        }
    // Has to come last, once all labels and the boxes they should avoid are known.
    placeLabels(picture, markBoxes);
    return picture;
}

std::string viewportSvg(const ViewportPicture& picture)
{
    // The viewBox has the same size as the picture, so one SVG unit is one pixel and coordinates
    // can be written as they are.
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(picture.width) +
                      "\" height=\"" + std::to_string(picture.height) + "\" viewBox=\"0 0 " +
                      std::to_string(picture.width) + " " + std::to_string(picture.height) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"" + colorText(picture.background) + "\"/>\n";
    for (const PictureStroke& s : picture.strokes) {
        std::string points;
        for (const PicturePoint& p : s.points) {
            if (!points.empty()) points += ' ';
            points += number(p[0]);
            points += ',';
            points += number(p[1]);
        }
        const std::string paint = colorText(s.color);
        const std::string opacity = number(s.color[3]);
        // A filled shape is written without an outline, so its width has no effect, as in the
        // cairo drawing.
        if (s.filled)
            svg += "<polygon points=\"" + points + "\" fill=\"" + paint + "\" fill-opacity=\"" + opacity + "\"/>\n";
        else
            svg += std::string("<") + (s.closed ? "polygon" : "polyline") + " points=\"" + points +
                   "\" fill=\"none\" stroke=\"" + paint + "\" stroke-opacity=\"" + opacity +
                   "\" stroke-width=\"" + number(s.width) + "\" stroke-linecap=\"round\"/>\n";
    }
    for (const PictureLabel& label : picture.labels)
        svg += "<text x=\"" + number(label.at[0]) + "\" y=\"" + number(label.at[1]) +
               "\" font-family=\"sans-serif\" font-size=\"" + number(kLabelFontSize) + "\" fill=\"" + colorText(label.color) + "\">" +
               escaped(label.text) + "</text>\n";
    return svg + "</svg>\n";
}

void writeViewport(const ViewportPicture& picture, const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    // The character is taken as unsigned because tolower is undefined for negative values. An
    // extension such as .PNG is accepted as well.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == ".svg" || file == kStandardOutput) { // standard output takes SVG
        writeOutputText(file, viewportSvg(picture));
    } else if (extension == ".png") {
#ifdef ORVS_SIM_DRAWING
        std::string bytes;
        try {
            // The picture is encoded in memory before the output is touched, so a drawing error
            // leaves an existing file as it was. The write stays outside the try, so the file name
            // is prefixed here to drawing errors alone.
            bytes = viewportPng(picture);
        } catch (const SimError& error) {
            throw SimError(file.string() + ": " + error.what());
        }
        writeOutputText(file, bytes);
#elif defined(ORVS_SIM_IMAGE_WRITER_STB)
        std::string bytes;
        try {
            // The encoder gets the same width and height that the rasterizer takes from the
            // picture, so the two must agree on the pixel layout.
            bytes = encodePng(picture.width, picture.height, rasterizedViewport(picture));
        } catch (const SimError& error) {
            throw SimError(file.string() + ": " + error.what());
        }
        writeOutputText(file, bytes);
#else
        throw SimError(file.string() + ": this layout-sim is built without PNG drawing; write an .svg");
#endif
    } else {
        throw SimError(file.string() + ": expected an .svg or a .png file");
    }
}

} // namespace sim
