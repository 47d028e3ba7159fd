// The interface record ("LightInterface" and "NodeInterface") and the light gizmo record with
// the gizmo functions table.
#pragma once

#include <cstdint>

#include "custom_draw.h"
#include "handles.h"

// The local record of a "LightInterface" (or "NodeInterface") activation. [interface-thread]
struct LightInterfaceRecord {
    void* inst;                                               // the instance (host writes it)
    HostPanelId panel;                                        // the non-modal panel (module writes it)
    HostError (*options)(void* instance);                     // a modal options dialog, or null
    HostError (*command)(void* instance, const char* command); // a batch command, or null
};

// The gizmo functions table; the host owns it and the module writes only `draw`. The tool-event
// arguments point at a record of the host's that the module never reads. [interface-thread]
struct GizmoFunctions {
    void (*done)(void* instance);                                     // no effect for gizmos
    void (*draw)(void* instance, const CustomDrawAccess* access);      // draw the figure
    const char* (*help)(void* instance, void* toolEvent);             // a help line
    int32_t (*dirty)(void* instance);                                 // redraw request bits
    int32_t (*count)(void* instance, void* toolEvent);                // number of handles
    int32_t (*handle)(void* instance, void* toolEvent, int32_t index, double position[3]);
    int32_t (*start)(void* instance, void* toolEvent);                // a drag starts
    int32_t (*adjust)(void* instance, void* toolEvent, int32_t index); // a handle is dragged
    int32_t (*down)(void* instance, void* toolEvent);                 // mouse button down
    void (*move)(void* instance, void* toolEvent);                    // mouse moves
    void (*up)(void* instance, void* toolEvent);                      // mouse button up
    void (*event)(void* instance, int32_t code);                      // no effect for gizmos
    HostPanelId (*panel)(void* instance);                             // no effect for gizmos
};

// The local record of a "LightGizmo" activation (version 2). [interface-thread]
struct LightGizmoRecord {
    void* instance;        // the light instance (host writes it)
    GizmoFunctions* gizmo; // the host's table; the module writes its draw entry
    // Given the null-ended list of items the host means to pick with the drawing, returns those
    // to pick.
    const HostItemId* (*pickItems)(void* instance, const HostItemId* drawItems);
};
