// The node handler record and the nodal-access record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "handler_tables.h"
#include "handles.h"

// Ray flag bits of NodalAccess::flags.
inline constexpr int32_t kRayShadow = 1;      // a shadow ray (a light evaluating its own samples)
inline constexpr int32_t kRayPreview = 2;
inline constexpr int32_t kRayPolygonSide = 4;
inline constexpr int32_t kRaySampled = 8;
inline constexpr int32_t kRayPreprocess = 16;

// The record handed to node evaluations, describing the point being shaded. Its writer zero-fills
// it and sets what it knows; nodes only read it. This is the 9.6 form: LightWave 9.5's record
// ends at rayDir (kNodalAccess95Size bytes), 9.6 appends five entries. A writer that fills the
// whole 9.6 form with zeros past rayDir serves nodes of both. [render-thread]
struct NodalAccess {
    int32_t sx, sy;          // pixel
    double oPos[3];          // the spot, object coordinates
    double wPos[3];          // the spot, world coordinates
    double gNorm[3];         // geometric normal
    double wNorm[3];         // shading normal
    double wNorm0[3];        // interpolated (smoothed) normal
    double raySource[3];     // origin of the incoming ray
    double rayLength;        // length of the incoming ray
    double spotSize;         // approximate spot diameter
    double cosine;           // cosine between the ray and the normal
    double bumpHeight;
    double oXfrm[9];         // object-to-world 3 x 3 matrix
    double wXfrm[9];         // world-to-object 3 x 3 matrix
    int32_t (*illuminate)(HostItemId light, const double position[3], double direction[3],
                          double color[3]);
    double (*illuminateSample)(HostItemId light, const double position[3], double direction[3],
                               void* sampler, void* data);
    double (*rayTrace)(const double position[3], const double direction[3], double color[3]);
    HostRayCastFunc rayCast; // distance to the nearest surface along a ray
    double (*rayShade)(const double position[3], const double direction[3], void* shaderAccess);
    double (*rayTraceMode)(const double position[3], const double direction[3], double color[3],
                           double eta, int32_t mode);
    int32_t bounces;         // ray bounce depth
    HostItemId sourceID;     // the item the incoming ray comes from
    HostItemId objID;        // the item being shaded
    int32_t polNum;          // polygon index
    void* verts[4];          // the four surrounding vertices
    float weights[4];        // their weights
    float vertsWPos[4][3];   // their world positions
    void* polygon;           // polygon id
    double incomingEta;      // incoming refraction index
    int32_t ResourceContextIndex; // index of the calling render thread
    int32_t flags;           // kRay bits
    void* randomData;        // the argument randomFloat expects
    HostRandomFunc randomFloat;
    int32_t (*illuminateNormal)(HostItemId light, void* renderData, const double position[3],
                                double direction[3], const double normal[3], double color[3]);
    double (*illuminateSampleNormal)(HostItemId light, void* renderData,
                                     const double position[3], const double normal[3],
                                     void* sampler, void* data);
    double subsx, subsy;     // sub-pixel position
    double rayDir[3];        // unit direction of the incoming ray
    // 9.6 only from here on.
    void (*rayTraceData)(void* renderData, void* rayTraceRecord);
    void (*rayTraceShade)(void* rayTraceRecord);
    void* render;            // render data
    void (*getVal)(void* renderData, int32_t type, int32_t count, double* values);
    void (*setVal)(void* renderData, int32_t type, int32_t count, double* values);
};

// Size of LightWave 9.5's nodal-access record: everything up to and including rayDir.
inline constexpr size_t kNodalAccess95Size = offsetof(NodalAccess, rayTraceData);

// Connection types of node inputs and outputs.
enum NodeConnectionType : int32_t {
    kNodeColor = 1,    // three doubles
    kNodeScalar = 2,   // one double
    kNodeVector = 3,   // three doubles
    kNodeInteger = 4,  // one int32
    kNodeFunction = 5, // a function connection
    kNodeMaterial = 6, // a material connection
};

// Node flag bits.
inline constexpr uint32_t kNodeTransparent = 1;

// The local record of a "NodeHandler" activation.
struct NodeHandlerRecord {
    InstanceFunctions* inst; // the host's table; the module writes its entries
    ItemFunctions* item;     // not touched
    RenderFunctions* rend;   // not touched
    // Sets the value of one output for one request: calls the "NodeOutputFuncs" value setting
    // with `value`. [render-thread]
    void (*evaluate)(void* instance, const NodalAccess* access, HostNodeOutputId output,
                     HostNodeValueId value);
    // Draws a custom preview (preview type kNodePreviewCustom). [interface-thread]
    void (*customPreview)(void* instance, int32_t width, int32_t height);
    uint32_t (*flags)(void* instance); // kNode flag bits; not touched
};
