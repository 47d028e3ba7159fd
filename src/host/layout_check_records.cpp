// The host contract against LightWave 9.5's published binary layouts: the size of every record,
// table and callback type in src/host/, and the offset and size of each of their fields, on
// Win64 (the Linux x86-64 layout is the same). Compiled by every build; a record that drifts
// from LightWave's layout fails the build here.
//
// 9.6 forms that only append entries (Light Info 5, Image List 6, the drawing access's setPart)
// are not declared: LightWave 9.5's prefix is the contract. The nodal-access record is declared
// in its 9.6 form, since the module writes one for nodes of either version.
// This file: the descriptor, the handler records and the records handed to callbacks.
#include <type_traits>

#include "host/layout_check.h"
#include "host/custom_draw.h"
#include "host/handler_tables.h"
#include "host/image_services.h"
#include "host/item_services.h"
#include "host/light_handler.h"
#include "host/light_interface.h"
#include "host/module_descriptor.h"
#include "host/node_handler.h"
#include "host/node_services.h"
#include "host/panel.h"
#include "host/scene_io.h"
#include "host/value_services.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// ModuleDescriptor
static_assert(sizeof(ModuleDescriptor) == 40);
// The three four-byte words end at 12, and startup needs a multiple of eight, so bytes 12 to 15
// are padding; three eight-byte fields from 16 then give 40. Offsets are tested by field name, so
// swapping startup and shutdown fails here although the total stays 40.
LAYOUT(ModuleDescriptor, sysSync, 0, 4);
LAYOUT(ModuleDescriptor, sysVersion, 4, 4);
LAYOUT(ModuleDescriptor, sysMachine, 8, 4);
LAYOUT(ModuleDescriptor, startup, 16, 8);
LAYOUT(ModuleDescriptor, shutdown, 24, 8);
LAYOUT(ModuleDescriptor, serverDefs, 32, 8);

// ServerRecord
static_assert(sizeof(ServerRecord) == 32);
LAYOUT(ServerRecord, className, 0, 8);
LAYOUT(ServerRecord, name, 8, 8);
LAYOUT(ServerRecord, activate, 16, 8);
LAYOUT(ServerRecord, tagInfo, 24, 8);

// ServerTagInfo
static_assert(sizeof(ServerTag) == 16);
// The two fields use 12 bytes, and four more pad the record to a multiple of its eight-byte
// alignment. In an array the second entry therefore starts at 16, not at 12.
LAYOUT(ServerTag, string, 0, 8);
LAYOUT(ServerTag, tag, 8, 4);

// GlobalFunc
static_assert(sizeof(HostGlobalLookup) == 8);

// ActivateFunc
static_assert(sizeof(ServerActivateFunc) == 8);

// LWInstanceFuncs
static_assert(sizeof(InstanceFunctions) == 56);
LAYOUT(InstanceFunctions, priv, 0, 8);
LAYOUT(InstanceFunctions, create, 8, 8);
LAYOUT(InstanceFunctions, destroy, 16, 8);
LAYOUT(InstanceFunctions, copy, 24, 8);
LAYOUT(InstanceFunctions, load, 32, 8);
LAYOUT(InstanceFunctions, save, 40, 8);
LAYOUT(InstanceFunctions, descln, 48, 8);

// LWItemFuncs
static_assert(sizeof(ItemFunctions) == 24);
LAYOUT(ItemFunctions, useItems, 0, 8);
LAYOUT(ItemFunctions, changeID, 8, 8);
LAYOUT(ItemFunctions, changeName, 16, 8);

// LWRenderFuncs
static_assert(sizeof(RenderFunctions) == 24);
// In this table cleanup comes before newTime, while NodeEditorRoot and NodeEditorService put
// newTime first. An initialiser copied by position from one to the other would put each callback
// in the other's slot.
LAYOUT(RenderFunctions, init, 0, 8);
LAYOUT(RenderFunctions, cleanup, 8, 8);
LAYOUT(RenderFunctions, newTime, 16, 8);

// LWLightHandler
static_assert(sizeof(LightHandlerRecord) == 72);
LAYOUT(LightHandlerRecord, inst, 0, 8);
LAYOUT(LightHandlerRecord, item, 8, 8);
LAYOUT(LightHandlerRecord, rend, 16, 8);
// flags is eight bytes wide here, the width of a function pointer, unlike the four-byte flags of
// LightAccess. Declared as a uint32_t it would still start at 24, and padding would keep newFrame
// at 32, so the size half of the check is what catches that change.
LAYOUT(LightHandlerRecord, flags, 24, 8);
LAYOUT(LightHandlerRecord, newFrame, 32, 8);
LAYOUT(LightHandlerRecord, evaluate, 40, 8);
LAYOUT(LightHandlerRecord, getPhotons, 48, 8);
LAYOUT(LightHandlerRecord, getRayIlluminations, 56, 8);
LAYOUT(LightHandlerRecord, preview, 64, 8);

// LWInterface
static_assert(sizeof(LightInterfaceRecord) == 32);
LAYOUT(LightInterfaceRecord, inst, 0, 8);
LAYOUT(LightInterfaceRecord, panel, 8, 8);
LAYOUT(LightInterfaceRecord, options, 16, 8);
LAYOUT(LightInterfaceRecord, command, 24, 8);

// LWGizmo
static_assert(sizeof(LightGizmoRecord) == 24);
LAYOUT(LightGizmoRecord, instance, 0, 8);
// An eight-byte field has room for a pointer but not for the 104 bytes of a GizmoFunctions table,
// so storing the table in line would fail here.
LAYOUT(LightGizmoRecord, gizmo, 8, 8);
LAYOUT(LightGizmoRecord, pickItems, 16, 8);

// LWGizmoFuncs
static_assert(sizeof(GizmoFunctions) == 104);
LAYOUT(GizmoFunctions, done, 0, 8);
LAYOUT(GizmoFunctions, draw, 8, 8);
LAYOUT(GizmoFunctions, help, 16, 8);
LAYOUT(GizmoFunctions, dirty, 24, 8);
LAYOUT(GizmoFunctions, count, 32, 8);
LAYOUT(GizmoFunctions, handle, 40, 8);
LAYOUT(GizmoFunctions, start, 48, 8);
LAYOUT(GizmoFunctions, adjust, 56, 8);
LAYOUT(GizmoFunctions, down, 64, 8);
LAYOUT(GizmoFunctions, move, 72, 8);
LAYOUT(GizmoFunctions, up, 80, 8);
LAYOUT(GizmoFunctions, event, 88, 8);
LAYOUT(GizmoFunctions, panel, 96, 8);

// LWNodeHandler
static_assert(sizeof(NodeHandlerRecord) == 48);
LAYOUT(NodeHandlerRecord, inst, 0, 8);
LAYOUT(NodeHandlerRecord, item, 8, 8);
LAYOUT(NodeHandlerRecord, rend, 16, 8);
LAYOUT(NodeHandlerRecord, evaluate, 24, 8);
LAYOUT(NodeHandlerRecord, customPreview, 32, 8);
// As the last field, a four-byte flags would leave the offset at 40 and, through tail padding, the
// record at 48 bytes. The field's own size is the one test that tells the two forms apart.
LAYOUT(NodeHandlerRecord, flags, 40, 8);

// LWFrameInfo
static_assert(sizeof(FrameInfo) == 40);
// The four-byte frame is followed by four bytes of padding so that start can sit at 8. motionSteps
// ends at 36, and tail padding brings the record to 40.
LAYOUT(FrameInfo, frame, 0, 4);
LAYOUT(FrameInfo, start, 8, 8);
LAYOUT(FrameInfo, duration, 16, 8);
LAYOUT(FrameInfo, framesPerSecond, 24, 8);
LAYOUT(FrameInfo, motionSteps, 32, 4);

// LWLightAccess
static_assert(sizeof(LightAccess) == 240);
LAYOUT(LightAccess, lightID, 0, 8);
// A width of 24 is three doubles and 72 is nine, so the two matrices run from 32 to 104 and from
// 104 to 176. With floats the vector would take 12 bytes and the matrices 36, and these lines
// would fail.
LAYOUT(LightAccess, worldPos, 8, 24);
LAYOUT(LightAccess, toWorld, 32, 72);
LAYOUT(LightAccess, toLight, 104, 72);
LAYOUT(LightAccess, maxIlluminations, 176, 4);
LAYOUT(LightAccess, rayCast, 184, 8);
LAYOUT(LightAccess, randomData, 192, 8);
LAYOUT(LightAccess, randomFloat, 200, 8);
// bounces and flags fill one eight-byte slot together, so surfaceNormal follows at 216 with no
// gap. maxIlluminations at 176 stands alone and needs four bytes of padding before rayCast at 184.
LAYOUT(LightAccess, bounces, 208, 4);
LAYOUT(LightAccess, flags, 212, 4);
LAYOUT(LightAccess, surfaceNormal, 216, 24);

// LWIllumination
static_assert(sizeof(IlluminationSample) == 88);
LAYOUT(IlluminationSample, color, 0, 24);
LAYOUT(IlluminationSample, intensity, 24, 8);
LAYOUT(IlluminationSample, direction, 32, 24);
LAYOUT(IlluminationSample, distance, 56, 8);
LAYOUT(IlluminationSample, attenuation, 64, 24);

// LWPreviewLight
static_assert(sizeof(PreviewLight) == 168);
// The fields add up to 160 bytes; the other eight are padding, four after type and four after
// falloff. The five 24-byte vectors start at 8 and end at 128, where intensity begins.
LAYOUT(PreviewLight, type, 0, 4);
LAYOUT(PreviewLight, position, 8, 24);
LAYOUT(PreviewLight, right, 32, 24);
LAYOUT(PreviewLight, up, 56, 24);
LAYOUT(PreviewLight, forward, 80, 24);
LAYOUT(PreviewLight, color, 104, 24);
LAYOUT(PreviewLight, intensity, 128, 8);
LAYOUT(PreviewLight, range, 136, 8);
LAYOUT(PreviewLight, falloff, 144, 4);
LAYOUT(PreviewLight, coneAngle, 152, 8);
LAYOUT(PreviewLight, coneEdge, 160, 8);

// LWNodalAccess
static_assert(kNodalAccess95Size == 600);
LAYOUT(NodalAccess, sx, 0, 4);
LAYOUT(NodalAccess, sy, 4, 4);
LAYOUT(NodalAccess, oPos, 8, 24);
LAYOUT(NodalAccess, wPos, 32, 24);
LAYOUT(NodalAccess, gNorm, 56, 24);
LAYOUT(NodalAccess, wNorm, 80, 24);
LAYOUT(NodalAccess, wNorm0, 104, 24);
LAYOUT(NodalAccess, raySource, 128, 24);
LAYOUT(NodalAccess, rayLength, 152, 8);
LAYOUT(NodalAccess, spotSize, 160, 8);
LAYOUT(NodalAccess, cosine, 168, 8);
LAYOUT(NodalAccess, bumpHeight, 176, 8);
LAYOUT(NodalAccess, oXfrm, 184, 72);
LAYOUT(NodalAccess, wXfrm, 256, 72);
LAYOUT(NodalAccess, illuminate, 328, 8);
LAYOUT(NodalAccess, illuminateSample, 336, 8);
LAYOUT(NodalAccess, rayTrace, 344, 8);
LAYOUT(NodalAccess, rayCast, 352, 8);
LAYOUT(NodalAccess, rayShade, 360, 8);
LAYOUT(NodalAccess, rayTraceMode, 368, 8);
LAYOUT(NodalAccess, bounces, 376, 4);
LAYOUT(NodalAccess, sourceID, 384, 8);
LAYOUT(NodalAccess, objID, 392, 8);
LAYOUT(NodalAccess, polNum, 400, 4);
// The widths fit four entries in each array: 4 x 8 bytes for verts, 4 x 4 for weights and 4 x 3 x
// 4 for vertsWPos. The last two are in floats, unlike the 24-byte double vectors earlier in the
// record; doubles would need 32 and 96 bytes.
LAYOUT(NodalAccess, verts, 408, 32);
LAYOUT(NodalAccess, weights, 440, 16);
LAYOUT(NodalAccess, vertsWPos, 456, 48);
LAYOUT(NodalAccess, polygon, 504, 8);
LAYOUT(NodalAccess, incomingEta, 512, 8);
LAYOUT(NodalAccess, ResourceContextIndex, 520, 4);
LAYOUT(NodalAccess, flags, 524, 4);
LAYOUT(NodalAccess, randomData, 528, 8);
LAYOUT(NodalAccess, randomFloat, 536, 8);
LAYOUT(NodalAccess, illuminateNormal, 544, 8);
LAYOUT(NodalAccess, illuminateSampleNormal, 552, 8);
LAYOUT(NodalAccess, subsx, 560, 8);
LAYOUT(NodalAccess, subsy, 568, 8);
// rayDir ends at 576 + 24 = 600, which is kNodalAccess95Size. Growth of any field up to here would
// push the 9.5 part past that limit, so new fields can go only after it.
LAYOUT(NodalAccess, rayDir, 576, 24);

// LWNodalAccess_9.6
static_assert(sizeof(NodalAccess) == 640);
// The fields of the 9.6 form start exactly where the 9.5 form ends, with no padding between them,
// so one type describes both. Five eight-byte fields take it from 600 to 640; these offsets lie
// outside a record of the shorter form.
LAYOUT(NodalAccess, rayTraceData, 600, 8);
LAYOUT(NodalAccess, rayTraceShade, 608, 8);
LAYOUT(NodalAccess, render, 616, 8);
LAYOUT(NodalAccess, getVal, 624, 8);
LAYOUT(NodalAccess, setVal, 632, 8);

// LWSaveState
static_assert(sizeof(SaveState) == 128);
// ioMode takes four bytes and four of padding; fifteen eight-byte entries from 8 then give 8 + 120
// = 128.
LAYOUT(SaveState, ioMode, 0, 4);
LAYOUT(SaveState, writeData, 8, 8);
LAYOUT(SaveState, write, 16, 8);
LAYOUT(SaveState, writeI1, 24, 8);
LAYOUT(SaveState, writeI2, 32, 8);
LAYOUT(SaveState, writeI4, 40, 8);
LAYOUT(SaveState, writeU1, 48, 8);
LAYOUT(SaveState, writeU2, 56, 8);
LAYOUT(SaveState, writeU4, 64, 8);
LAYOUT(SaveState, writeFP, 72, 8);
LAYOUT(SaveState, writeStr, 80, 8);
LAYOUT(SaveState, writeID, 88, 8);
LAYOUT(SaveState, beginBlk, 96, 8);
LAYOUT(SaveState, endBlk, 104, 8);
LAYOUT(SaveState, depth, 112, 8);
LAYOUT(SaveState, writeDP, 120, 8);

// LWLoadState
static_assert(sizeof(LoadState) == 128);
// This record mirrors SaveState slot for slot: each reader has the offset of its writer, and
// findBlk stands at 96 where beginBlk does. Their sizes are equal too, so the named offsets are
// what keep the two apart.
LAYOUT(LoadState, ioMode, 0, 4);
LAYOUT(LoadState, readData, 8, 8);
LAYOUT(LoadState, read, 16, 8);
LAYOUT(LoadState, readI1, 24, 8);
LAYOUT(LoadState, readI2, 32, 8);
LAYOUT(LoadState, readI4, 40, 8);
LAYOUT(LoadState, readU1, 48, 8);
LAYOUT(LoadState, readU2, 56, 8);
LAYOUT(LoadState, readU4, 64, 8);
LAYOUT(LoadState, readFP, 72, 8);
LAYOUT(LoadState, readStr, 80, 8);
LAYOUT(LoadState, readID, 88, 8);
LAYOUT(LoadState, findBlk, 96, 8);
LAYOUT(LoadState, endBlk, 104, 8);
LAYOUT(LoadState, depth, 112, 8);
LAYOUT(LoadState, readDP, 120, 8);

// LWBlockIdent
static_assert(sizeof(BlockId) == 16);
// id is followed by four bytes of padding because token needs an eight-byte boundary. An array of
// these advances by 16 bytes per entry, not 12.
LAYOUT(BlockId, id, 0, 4);
LAYOUT(BlockId, token, 8, 8);

// LWCustomObjAccess
static_assert(sizeof(CustomDrawAccess) == 184);
LAYOUT(CustomDrawAccess, view, 0, 4);
LAYOUT(CustomDrawAccess, flags, 4, 4);
LAYOUT(CustomDrawAccess, dispData, 8, 8);
LAYOUT(CustomDrawAccess, setColor, 16, 8);
LAYOUT(CustomDrawAccess, setPattern, 24, 8);
LAYOUT(CustomDrawAccess, setTexture, 32, 8);
LAYOUT(CustomDrawAccess, setUVs, 40, 8);
LAYOUT(CustomDrawAccess, point, 48, 8);
LAYOUT(CustomDrawAccess, line, 56, 8);
LAYOUT(CustomDrawAccess, triangle, 64, 8);
LAYOUT(CustomDrawAccess, quad, 72, 8);
LAYOUT(CustomDrawAccess, circle, 80, 8);
LAYOUT(CustomDrawAccess, text, 88, 8);
// The two view vectors lie between the callbacks, 48 bytes in all, so setCSysItem comes at 144
// rather than 96. Moving them to the end for tidiness would shift the last five callbacks.
LAYOUT(CustomDrawAccess, viewPos, 96, 24);
LAYOUT(CustomDrawAccess, viewDir, 120, 24);
LAYOUT(CustomDrawAccess, setCSysItem, 144, 8);
LAYOUT(CustomDrawAccess, polygon, 152, 8);
LAYOUT(CustomDrawAccess, polyIndexed, 160, 8);
LAYOUT(CustomDrawAccess, setDrawMode, 168, 8);
LAYOUT(CustomDrawAccess, disk, 176, 8);


#pragma GCC diagnostic pop
