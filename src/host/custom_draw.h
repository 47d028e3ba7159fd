// The drawing access a gizmo's draw callback gets: operations that draw into the viewport being
// redrawn. Every operation takes dispData first. [interface-thread]
#pragma once

#include <cstdint>

#include "handles.h"

// Viewports.
inline constexpr int32_t kViewSide = 0;        // ZY
inline constexpr int32_t kViewTop = 1;         // XZ
inline constexpr int32_t kViewFront = 2;       // XY
inline constexpr int32_t kViewPerspective = 3;
inline constexpr int32_t kViewLight = 4;
inline constexpr int32_t kViewCamera = 5;
inline constexpr int32_t kViewSchematic = 6;

// Drawing flag bits.
inline constexpr int32_t kDrawSelected = 1; // the item is selected
inline constexpr int32_t kDrawPicking = 2;  // the drawing only defines the shape to pick by

// Coordinate systems of the drawing operations.
inline constexpr int32_t kDrawWorldCoordinates = 0;
inline constexpr int32_t kDrawItemCoordinates = 1; // the item set by setCSysItem
inline constexpr int32_t kDrawIconCoordinates = 2;
inline constexpr int32_t kDrawViewportCoordinates = 3;

// Line patterns, text justification and draw-mode bits.
inline constexpr int32_t kLineSolid = 0, kLineDot = 1, kLineDash = 2, kLineLongDot = 3;
inline constexpr int32_t kJustifyLeft = 0, kJustifyCenter = 1, kJustifyRight = 2;
inline constexpr uint32_t kDrawModeCullFace = 1, kDrawModeOutline = 2, kDrawModeDepthTest = 4,
                          kDrawModeDepthWrite = 8;

// The 9.5 form; 9.6 appends setPart.
struct CustomDrawAccess {
    int32_t view;     // kView of the viewport
    int32_t flags;    // kDraw flag bits
    void* dispData;   // passed first to every operation
    void (*setColor)(void* dispData, const float rgba[4]);
    void (*setPattern)(void* dispData, int32_t pattern);
    void (*setTexture)(void* dispData, int32_t size, const uint8_t* rgbaPixels);
    void (*setUVs)(void* dispData, const double uv0[2], const double uv1[2], const double uv2[2],
                   const double uv3[2]);
    void (*point)(void* dispData, const double position[3], int32_t csys);
    void (*line)(void* dispData, const double from[3], const double to[3], int32_t csys);
    void (*triangle)(void* dispData, const double p0[3], const double p1[3], const double p2[3],
                     int32_t csys);
    void (*quad)(void* dispData, const double p0[3], const double p1[3], const double p2[3],
                 const double p3[3], int32_t csys);
    void (*circle)(void* dispData, const double centre[3], double radius, int32_t csys);
    void (*text)(void* dispData, const double position[3], const char* text, int32_t justify,
                 int32_t csys);
    double viewPos[3]; // the viewer's position
    double viewDir[3]; // the view direction
    void (*setCSysItem)(void* dispData, HostItemId item);
    void (*polygon)(void* dispData, uint32_t count, const double (*points)[3], int32_t csys);
    void (*polyIndexed)(void* dispData, uint32_t count, const uint32_t* indices,
                        const double (*points)[3], int32_t csys);
    void (*setDrawMode)(void* dispData, uint32_t mode);
    void (*disk)(void* dispData, const double centre[3], double radius, int32_t csys);
};
