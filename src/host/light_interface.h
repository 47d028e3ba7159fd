// The light interface and light gizmo records, and the custom-drawing access.
#pragma once

#include <cstdint>

#include "handles.h"

// The record a "LightInterface" activation fills. Fields in record order.
struct LightInterfaceRecord {
    void* instance;                                        // the light instance (host writes it)
    HostPanelId panel;                                     // the settings panel (module writes it)
    void (*options)(void* instance);                       // a modal options dialog, or null
    HostError (*command)(void* instance, const char* cmd); // a command handler, or null
};

// Coordinate-system codes of the drawing operations.
inline constexpr int32_t kDrawWorldCoordinates = 0;
inline constexpr int32_t kDrawItemCoordinates = 1; // the item set by setCoordinateItem

// Custom-draw flag bit: draw only a filled outline (the light is being picked or shown small).
inline constexpr int32_t kDrawFilledOnly = 2;

// The drawing access handed to a gizmo's draw callback. Fields in record order. [interface-thread]
struct CustomDrawAccess {
    int32_t flags;     // kDraw flag bits
    void* drawerData;  // passed first to every operation
    void (*setColor)(void* drawerData, const float rgba[4]);
    void (*line)(void* drawerData, const double from[3], const double to[3], int32_t coordinates);
    void (*quad)(void* drawerData, const double p0[3], const double p1[3], const double p2[3],
                 const double p3[3], int32_t coordinates);
    void (*setCoordinateItem)(void* drawerData, HostItemId item);
};

// The gizmo functions table; the module writes only `draw`.
struct GizmoFunctions {
    void (*done)(void* instance);                                  // editing ended
    void (*draw)(void* instance, const CustomDrawAccess* access);  // draw the figure
    const char* (*help)(void* instance);                           // a help line, or null
};

// The record a "LightGizmo" activation fills. Fields in record order.
struct LightGizmoRecord {
    void* instance;          // the light instance (host writes it)
    GizmoFunctions* gizmo;   // the host's table; the module writes its draw entry
    // Given the items the host means to draw for this light, returns those to draw.
    const HostItemId* (*itemsShown)(void* instance, const HostItemId* items);
};
