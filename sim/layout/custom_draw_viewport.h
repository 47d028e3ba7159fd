// A Layout viewport as a picture: a grid, the scene's objects as their shapes' outlines, the
// cameras with the view they take, the other items as small marks, their names inside the
// picture and clear of one another (viewport_labels.h), and each plug-in light's own figure as
// its gizmo draws it, placed in world space and projected for the view. Written as SVG text, or as
// PNG: through cairo in the native build, drawn by layout-sim itself in the Windows build
// (viewport_raster.h).
//
// Views: "top" looks down -y (x to the right, z up the picture), "front" looks along +z (x right,
// y up), "right" looks along -x (z right, y up), "perspective" looks down at heading 45 and pitch
// 30 degrees onto the middle of the scene. The picture is fitted to what the scene holds.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "layout/custom_draw_gizmo.h"

namespace sim {

class Host;

enum class ViewKind { Top, Front, Right, Perspective };

// "top", "front", "right" or "perspective"; SimError otherwise.
ViewKind parseView(const std::string& name);

using PicturePoint = std::array<double, 2>; // pixels, y down

struct PictureStroke {
    std::vector<PicturePoint> points;
    bool closed = false;
    bool filled = false;
    DrawColor color{};
    double width = 1.0;
};

struct PictureLabel {
    PicturePoint at;
    std::string text;
    DrawColor color{};
};

struct ViewportPicture {
    int32_t width = 0, height = 0;
    DrawColor background{};
    std::vector<PictureStroke> strokes; // in drawing order
    std::vector<PictureLabel> labels;
};

// A light's figure in world space.
struct WorldSegment {
    Vec3 from, to;
    DrawColor color{};
};
struct WorldQuad {
    std::array<Vec3, 4> corners;
    DrawColor color{};
};
struct WorldFigure {
    std::vector<WorldSegment> segments;
    std::vector<WorldQuad> quads;
};

// What a gizmo drew, placed in world space at `time`; lines in item coordinates follow their
// item (itemToWorld).
WorldFigure worldFigure(Host& host, const GizmoDrawing& drawing, double time);

// The viewport of the host's scene at the scene time (Host::goToTime moves it); every plug-in
// light's gizmo is drawn.
ViewportPicture drawViewport(Host& host, ViewKind view, int32_t width = 800, int32_t height = 600);

std::string viewportSvg(const ViewportPicture& picture);

// Writes OUT.svg or OUT.png (by the extension; "-", standard output, takes SVG), whole or not at
// all (sim/output/output_file.h). SimError for another
// extension, for PNG in a build without drawing, or when the file cannot be written.
void writeViewport(const ViewportPicture& picture, const std::filesystem::path& file);

} // namespace sim
