// The viewport picture drawn into pixels by layout-sim itself, for the build without cairo (the
// Windows build), so that it writes drawings as PNG too: lines of their width with soft edges,
// filled shapes, and the names in the small built-in font of Debian's libstb-dev
// (stb_easy_font.h), letters of about the labels' size (no wider than labelWidth measures).
#pragma once

#ifdef ORVS_SIM_IMAGE_WRITER_STB
#include <cstdint>
#include <vector>

#include "layout/custom_draw_viewport.h"

namespace sim {

// The picture as 8-bit RGB values, rows from the top; colours are written as they are given
// (display values, as cairo takes them), each blended over what lies under it by its alpha.
std::vector<uint8_t> rasterizedViewport(const ViewportPicture& picture);

} // namespace sim
#endif
