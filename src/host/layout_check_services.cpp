// The host contract against LightWave 9.5's published binary layouts: the size of every record,
// table and callback type in src/host/, and the offset and size of each of their fields, on
// Win64 (the Linux x86-64 layout is the same). Compiled by every build; a record that drifts
// from LightWave's layout fails the build here.
//
// 9.6 forms that only append entries (Light Info 5, Image List 6, the drawing access's setPart)
// are not declared: LightWave 9.5's prefix is the contract. The nodal-access record is declared
// in its 9.6 form, since the module writes one for nodes of either version.
// This file: the global services' tables and the interface's constants.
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

// LWItemInfo
static_assert(sizeof(ItemInfoService) == 272);
// The table is 34 pointers with no padding, so the entry counted n from zero lies at 8 x n. The
// checks cover place and width; a callback's parameter list does not change either, so its
// signature has to be kept right in the declaration itself.
LAYOUT(ItemInfoService, first, 0, 8);
LAYOUT(ItemInfoService, next, 8, 8);
LAYOUT(ItemInfoService, firstChild, 16, 8);
LAYOUT(ItemInfoService, nextChild, 24, 8);
LAYOUT(ItemInfoService, parent, 32, 8);
LAYOUT(ItemInfoService, target, 40, 8);
LAYOUT(ItemInfoService, goal, 48, 8);
LAYOUT(ItemInfoService, type, 56, 8);
LAYOUT(ItemInfoService, name, 64, 8);
// A call goes to whatever address the host stored at this offset. If goal at 48 were dropped from
// the declaration, param would move from 72 to 64, where LightWave keeps name, and a request for a
// vector would call the name function with the wrong arguments.
LAYOUT(ItemInfoService, param, 72, 8);
LAYOUT(ItemInfoService, limits, 80, 8);
LAYOUT(ItemInfoService, getTag, 88, 8);
LAYOUT(ItemInfoService, setTag, 96, 8);
LAYOUT(ItemInfoService, chanGroup, 104, 8);
LAYOUT(ItemInfoService, server, 112, 8);
LAYOUT(ItemInfoService, serverFlags, 120, 8);
LAYOUT(ItemInfoService, controller, 128, 8);
LAYOUT(ItemInfoService, flags, 136, 8);
LAYOUT(ItemInfoService, lookAhead, 144, 8);
LAYOUT(ItemInfoService, goalStrength, 152, 8);
LAYOUT(ItemInfoService, stiffness, 160, 8);
LAYOUT(ItemInfoService, axisLocks, 168, 8);
LAYOUT(ItemInfoService, maxLookSteps, 176, 8);
LAYOUT(ItemInfoService, reliableDistance, 184, 8);
LAYOUT(ItemInfoService, goalObjective, 192, 8);
LAYOUT(ItemInfoService, ikfkBlending, 200, 8);
LAYOUT(ItemInfoService, ikInitialState, 208, 8);
LAYOUT(ItemInfoService, ikInitialStateFrame, 216, 8);
// The long parameter list does not enlarge the table: the entry is still one eight-byte pointer,
// so pole follows at 232.
LAYOUT(ItemInfoService, ikSoft, 224, 8);
LAYOUT(ItemInfoService, pole, 232, 8);
LAYOUT(ItemInfoService, sameItem, 240, 8);
LAYOUT(ItemInfoService, sameItemBlend, 248, 8);
LAYOUT(ItemInfoService, sameItemBlendMethod, 256, 8);
LAYOUT(ItemInfoService, sameItemFlags, 264, 8);

// LWLightInfo
static_assert(sizeof(LightInfoService) == 128);
// The sixteen entries end at 128. Version 5 appends its ambient entries after that point, so the
// offsets below hold for its prefix as well.
LAYOUT(LightInfoService, ambient, 0, 8);
LAYOUT(LightInfoService, type, 8, 8);
LAYOUT(LightInfoService, color, 16, 8);
LAYOUT(LightInfoService, shadowType, 24, 8);
LAYOUT(LightInfoService, coneAngles, 32, 8);
LAYOUT(LightInfoService, flags, 40, 8);
LAYOUT(LightInfoService, range, 48, 8);
LAYOUT(LightInfoService, falloff, 56, 8);
LAYOUT(LightInfoService, projImage, 64, 8);
LAYOUT(LightInfoService, shadMapSize, 72, 8);
LAYOUT(LightInfoService, shadMapAngle, 80, 8);
LAYOUT(LightInfoService, shadMapFuzz, 88, 8);
LAYOUT(LightInfoService, quality, 96, 8);
// rawColor and color have the same signature, so exchanging them would still compile, yet one
// gives the colour without intensity and the other the colour times intensity. For a light of
// intensity 2, the mix-up would change brightness by a factor of two. The offsets, 16 and 104, are
// what hold them apart.
LAYOUT(LightInfoService, rawColor, 104, 8);
LAYOUT(LightInfoService, intensity, 112, 8);
LAYOUT(LightInfoService, shadowColor, 120, 8);

// LWInterfaceInfo
static_assert(sizeof(InterfaceInfoService) == 128);
// Unlike the tables of pure functions, this record mixes values read in place with callbacks.
// curTime is the double itself, and selItems is a pointer to the null-ended list, so eight bytes
// here do not always mean a function.
LAYOUT(InterfaceInfoService, curTime, 0, 8);
LAYOUT(InterfaceInfoService, selItems, 8, 8);
LAYOUT(InterfaceInfoService, itemFlags, 16, 8);
// Four int32_t values fill 24 to 40 without a gap, so schemaPos needs no padding. Widening any one
// of them to eight bytes would move what follows.
LAYOUT(InterfaceInfoService, previewStart, 24, 4);
LAYOUT(InterfaceInfoService, previewEnd, 28, 4);
LAYOUT(InterfaceInfoService, previewStep, 32, 4);
LAYOUT(InterfaceInfoService, dynaUpdate, 36, 4);
LAYOUT(InterfaceInfoService, schemaPos, 40, 8);
LAYOUT(InterfaceInfoService, itemVis, 48, 8);
LAYOUT(InterfaceInfoService, displayFlags, 56, 4);
LAYOUT(InterfaceInfoService, generalFlags, 60, 4);
// boxThreshold ends at 68 and itemColor needs a multiple of eight, so 68 to 71 are the record's
// only padding. The pair alertLevel and autoKeyCreate fills its eight bytes completely.
LAYOUT(InterfaceInfoService, boxThreshold, 64, 4);
LAYOUT(InterfaceInfoService, itemColor, 72, 8);
LAYOUT(InterfaceInfoService, setItemColorIndex, 80, 8);
LAYOUT(InterfaceInfoService, setItemColorCustom, 88, 8);
LAYOUT(InterfaceInfoService, alertLevel, 96, 4);
LAYOUT(InterfaceInfoService, autoKeyCreate, 100, 4);
LAYOUT(InterfaceInfoService, defaultItemTypeColor, 104, 8);
// The extra state argument of version 7 would not alter this pointer's width or place, so the
// layout cannot tell the two forms apart. The service name that is looked up decides which
// signature applies, and it must change together with the declaration.
LAYOUT(InterfaceInfoService, itemColorRgba, 112, 8);
LAYOUT(InterfaceInfoService, itemIconScale, 120, 8);

// LWImageList
static_assert(sizeof(ImageListService) == 176);
// Twenty-two pointers make 176 bytes, with create the last at 168. Entries appended by a later
// form of the service would start at 176 and leave these offsets as they are.
LAYOUT(ImageListService, first, 0, 8);
LAYOUT(ImageListService, next, 8, 8);
LAYOUT(ImageListService, load, 16, 8);
LAYOUT(ImageListService, name, 24, 8);
LAYOUT(ImageListService, filename, 32, 8);
LAYOUT(ImageListService, isColor, 40, 8);
LAYOUT(ImageListService, needAA, 48, 8);
LAYOUT(ImageListService, size, 56, 8);
LAYOUT(ImageListService, luma, 64, 8);
LAYOUT(ImageListService, RGB, 72, 8);
LAYOUT(ImageListService, lumaSpot, 80, 8);
LAYOUT(ImageListService, RGBSpot, 88, 8);
LAYOUT(ImageListService, clear, 96, 8);
LAYOUT(ImageListService, sceneLoad, 104, 8);
LAYOUT(ImageListService, sceneSave, 112, 8);
LAYOUT(ImageListService, hasAlpha, 120, 8);
LAYOUT(ImageListService, alpha, 128, 8);
LAYOUT(ImageListService, alphaSpot, 136, 8);
LAYOUT(ImageListService, evaluate, 144, 8);
LAYOUT(ImageListService, changeEvent, 152, 8);
LAYOUT(ImageListService, replace, 160, 8);
LAYOUT(ImageListService, create, 168, 8);

// LWBackdropInfo
static_assert(sizeof(BackdropInfoService) == 32);
LAYOUT(BackdropInfoService, backdrop, 0, 8);
// type is a four-byte value here, not a function as in ItemInfoService and LightInfoService.
// Declared as a pointer it would keep the same offset and the same total, because padding already
// carries color to 16; the size test is what rejects it.
LAYOUT(BackdropInfoService, type, 8, 4);
LAYOUT(BackdropInfoService, color, 16, 8);
LAYOUT(BackdropInfoService, squeeze, 24, 8);

// LWTimeInfo
static_assert(sizeof(TimeInfo) == 16);
// The double and the int32_t use 12 bytes, and tail padding makes 16. frame must stay four bytes:
// an eight-byte read would take in the padding as well.
LAYOUT(TimeInfo, time, 0, 8);
LAYOUT(TimeInfo, frame, 8, 4);

// LWEnvelopeFuncs
static_assert(sizeof(EnvelopesService) == 160);
LAYOUT(EnvelopesService, create, 0, 8);
LAYOUT(EnvelopesService, destroy, 8, 8);
LAYOUT(EnvelopesService, createGroup, 16, 8);
LAYOUT(EnvelopesService, destroyGroup, 24, 8);
LAYOUT(EnvelopesService, copy, 32, 8);
LAYOUT(EnvelopesService, load, 40, 8);
LAYOUT(EnvelopesService, save, 48, 8);
LAYOUT(EnvelopesService, evaluate, 56, 8);
LAYOUT(EnvelopesService, edit, 64, 8);
LAYOUT(EnvelopesService, envAge, 72, 8);
LAYOUT(EnvelopesService, createKey, 80, 8);
LAYOUT(EnvelopesService, destroyKey, 88, 8);
LAYOUT(EnvelopesService, findKey, 96, 8);
LAYOUT(EnvelopesService, nextKey, 104, 8);
LAYOUT(EnvelopesService, prevKey, 112, 8);
// keySet and keyGet have identical signatures, as do egSet and egGet, and nextKey and prevKey.
// Swapped declarations would compile and then read where a write was meant, or walk the keys
// backwards; the offset tests stop that at build time.
LAYOUT(EnvelopesService, keySet, 120, 8);
LAYOUT(EnvelopesService, keyGet, 128, 8);
// The callback that setEnvEvent takes is a parameter, so it adds nothing to the table; the entry
// remains one pointer and egSet follows at 144.
LAYOUT(EnvelopesService, setEnvEvent, 136, 8);
LAYOUT(EnvelopesService, egSet, 144, 8);
LAYOUT(EnvelopesService, egGet, 152, 8);

// LWVParmFuncs
static_assert(sizeof(VParmService) == 120);
// Fifteen pointers in a row give 120 bytes. load comes before save here, as in InstanceFunctions
// and EnvelopesService.
LAYOUT(VParmService, create, 0, 8);
LAYOUT(VParmService, destroy, 8, 8);
LAYOUT(VParmService, setup, 16, 8);
LAYOUT(VParmService, copy, 24, 8);
LAYOUT(VParmService, load, 32, 8);
LAYOUT(VParmService, save, 40, 8);
LAYOUT(VParmService, getVal, 48, 8);
LAYOUT(VParmService, setVal, 56, 8);
LAYOUT(VParmService, getState, 64, 8);
LAYOUT(VParmService, setState, 72, 8);
LAYOUT(VParmService, editEnv, 80, 8);
LAYOUT(VParmService, editTex, 88, 8);
LAYOUT(VParmService, initMP, 96, 8);
LAYOUT(VParmService, getEnv, 104, 8);
LAYOUT(VParmService, getTex, 112, 8);

// LWXPanelFuncs
static_assert(sizeof(PanelService) == 112);
// version is a four-byte value, followed by four bytes of padding; thirteen eight-byte fields from
// 8 to 112 complete the record.
LAYOUT(PanelService, version, 0, 4);
LAYOUT(PanelService, drawf, 8, 8);
LAYOUT(PanelService, create, 16, 8);
LAYOUT(PanelService, destroy, 24, 8);
LAYOUT(PanelService, describe, 32, 8);
LAYOUT(PanelService, hint, 40, 8);
LAYOUT(PanelService, getData, 48, 8);
LAYOUT(PanelService, setData, 56, 8);
LAYOUT(PanelService, formGet, 64, 8);
LAYOUT(PanelService, formSet, 72, 8);
LAYOUT(PanelService, viewInst, 80, 8);
LAYOUT(PanelService, viewRefresh, 88, 8);
LAYOUT(PanelService, post, 96, 8);
LAYOUT(PanelService, open, 104, 8);

// LWXPanelControl
static_assert(sizeof(PanelControl) == 24);
// cid is padded to eight bytes so that label can start at 8, which makes each entry of an array 24
// bytes long. PanelDataDesc has the same pattern of widths, so its size alone would not tell the
// two records apart.
LAYOUT(PanelControl, cid, 0, 4);
LAYOUT(PanelControl, label, 8, 8);
LAYOUT(PanelControl, ctrlclass, 16, 8);

// LWXPanelDataDesc
static_assert(sizeof(PanelDataDesc) == 24);
LAYOUT(PanelDataDesc, vid, 0, 4);
LAYOUT(PanelDataDesc, name, 8, 8);
LAYOUT(PanelDataDesc, datatype, 16, 8);

// LWInstUpdate
static_assert(sizeof(InstanceUpdateFunc) == 8);

// LWNodeEditorFuncs
static_assert(sizeof(NodeEditorService) == 192);
LAYOUT(NodeEditorService, create, 0, 8);
LAYOUT(NodeEditorService, destroy, 8, 8);
LAYOUT(NodeEditorService, rename, 16, 8);
LAYOUT(NodeEditorService, setUpdateFunc, 24, 8);
LAYOUT(NodeEditorService, copy, 32, 8);
// The order is reversed here: save is at 40 and load at 48, whereas InstanceFunctions,
// EnvelopesService and VParmService put load first. Bringing this table into line with the others
// would make a save call the host's load function.
LAYOUT(NodeEditorService, save, 40, 8);
LAYOUT(NodeEditorService, load, 48, 8);
LAYOUT(NodeEditorService, init, 56, 8);
LAYOUT(NodeEditorService, newTime, 64, 8);
LAYOUT(NodeEditorService, cleanup, 72, 8);
LAYOUT(NodeEditorService, addInput, 80, 8);
LAYOUT(NodeEditorService, setEnvGroup, 88, 8);
LAYOUT(NodeEditorService, setAutosize, 96, 8);
LAYOUT(NodeEditorService, setUserData, 104, 8);
LAYOUT(NodeEditorService, getUserData, 112, 8);
LAYOUT(NodeEditorService, numberOfNodes, 120, 8);
LAYOUT(NodeEditorService, getInputByName, 128, 8);
LAYOUT(NodeEditorService, getInputByIndex, 136, 8);
LAYOUT(NodeEditorService, getState, 144, 8);
LAYOUT(NodeEditorService, setState, 152, 8);
// The macro passes the field name to offsetof unchanged, so the capital in OpenNodeEditor must
// match the declaration, even though isOpenNodeEditor beside it starts in lower case.
LAYOUT(NodeEditorService, OpenNodeEditor, 160, 8);
LAYOUT(NodeEditorService, isOpenNodeEditor, 168, 8);
LAYOUT(NodeEditorService, getRootNodeID, 176, 8);
LAYOUT(NodeEditorService, connect, 184, 8);

// LWRootNode
static_assert(sizeof(NodeEditorRoot) == 64);
// previewType takes four bytes and four of padding, and seven eight-byte fields then reach 64.
// Here newTime stands between init and cleanup, unlike in RenderFunctions.
LAYOUT(NodeEditorRoot, previewType, 0, 4);
LAYOUT(NodeEditorRoot, init, 8, 8);
LAYOUT(NodeEditorRoot, newTime, 16, 8);
LAYOUT(NodeEditorRoot, cleanup, 24, 8);
LAYOUT(NodeEditorRoot, rootPanel, 32, 8);
LAYOUT(NodeEditorRoot, rootOptions, 40, 8);
LAYOUT(NodeEditorRoot, rootPreview, 48, 8);
LAYOUT(NodeEditorRoot, rootCustomPreview, 56, 8);

// LWNodeFuncs
static_assert(sizeof(NodeService) == 56);
LAYOUT(NodeService, nodeName, 0, 8);
LAYOUT(NodeService, serverUserName, 8, 8);
LAYOUT(NodeService, chanGrp, 16, 8);
LAYOUT(NodeService, setNodeColor, 24, 8);
LAYOUT(NodeService, setNodeColor3, 32, 8);
LAYOUT(NodeService, setNodePreviewType, 40, 8);
LAYOUT(NodeService, UpdateNodePreview, 48, 8);

// LWNodeInputFuncs
static_assert(sizeof(NodeInputService) == 96);
// This table and NodeOutputService both hold twelve pointers, 96 bytes, so the size test passes
// for either. Their entries do not line up, and one must not be used through the other's type.
LAYOUT(NodeInputService, create, 0, 8);
LAYOUT(NodeInputService, destroy, 8, 8);
LAYOUT(NodeInputService, evaluate, 16, 8);
LAYOUT(NodeInputService, check, 24, 8);
LAYOUT(NodeInputService, first, 32, 8);
LAYOUT(NodeInputService, next, 40, 8);
LAYOUT(NodeInputService, previous, 48, 8);
LAYOUT(NodeInputService, numInputs, 56, 8);
LAYOUT(NodeInputService, byIndex, 64, 8);
LAYOUT(NodeInputService, getIndex, 72, 8);
LAYOUT(NodeInputService, disconnect, 80, 8);
LAYOUT(NodeInputService, node, 88, 8);

// LWNodeOutputFuncs
static_assert(sizeof(NodeOutputService) == 96);
LAYOUT(NodeOutputService, create, 0, 8);
LAYOUT(NodeOutputService, destroy, 8, 8);
LAYOUT(NodeOutputService, setValue, 16, 8);
LAYOUT(NodeOutputService, getValue, 24, 8);
LAYOUT(NodeOutputService, getType, 32, 8);
// getType takes an extra slot before the walk functions, so first to getIndex all lie eight bytes
// later than in NodeInputService: first is at 40 instead of 32. The input table's disconnect makes
// up the difference, and node is at 88 in both.
LAYOUT(NodeOutputService, first, 40, 8);
LAYOUT(NodeOutputService, next, 48, 8);
LAYOUT(NodeOutputService, previous, 56, 8);
LAYOUT(NodeOutputService, numInputs, 64, 8);
LAYOUT(NodeOutputService, byIndex, 72, 8);
LAYOUT(NodeOutputService, getIndex, 80, 8);
LAYOUT(NodeOutputService, node, 88, 8);

// LWNodeDrawFuncs
static_assert(sizeof(NodeDrawService) == 72);
// The plain and RGB forms are separate entries, not one entry with a mode: the pixel pair is at 0
// and 8, the box pair at 24 and 32, with drawLine between them.
LAYOUT(NodeDrawService, drawPixel, 0, 8);
LAYOUT(NodeDrawService, drawRGBPixel, 8, 8);
LAYOUT(NodeDrawService, drawLine, 16, 8);
LAYOUT(NodeDrawService, drawBox, 24, 8);
LAYOUT(NodeDrawService, drawRGBBox, 32, 8);
LAYOUT(NodeDrawService, textWidth, 40, 8);
LAYOUT(NodeDrawService, textHeight, 48, 8);
LAYOUT(NodeDrawService, drawText, 56, 8);
LAYOUT(NodeDrawService, blitNode, 64, 8);

// LWNodeUtilityFuncs
static_assert(sizeof(NodeUtilityService) == 80);
LAYOUT(NodeUtilityService, Blend, 0, 8);
LAYOUT(NodeUtilityService, NodeAutosize, 8, 8);
LAYOUT(NodeUtilityService, PlanarMapping, 16, 8);
LAYOUT(NodeUtilityService, SphericalMapping, 24, 8);
LAYOUT(NodeUtilityService, CylindricalMapping, 32, 8);
LAYOUT(NodeUtilityService, CubicMapping, 40, 8);
LAYOUT(NodeUtilityService, FrontMapping, 48, 8);
LAYOUT(NodeUtilityService, ReflectionMapping, 56, 8);
LAYOUT(NodeUtilityService, UVMapping, 64, 8);
LAYOUT(NodeUtilityService, BuildCameraMatrix, 72, 8);

// LWMTUtilFuncs
static_assert(sizeof(ThreadService) == 336);
// Forty-two pointers give 336 bytes. The order follows the host's table and not the names, so
// related functions can lie far apart.
LAYOUT(ThreadService, create, 0, 8);
LAYOUT(ThreadService, destroy, 8, 8);
LAYOUT(ThreadService, lock, 16, 8);
LAYOUT(ThreadService, unlock, 24, 8);
LAYOUT(ThreadService, groupCreate, 32, 8);
LAYOUT(ThreadService, groupDestroy, 40, 8);
LAYOUT(ThreadService, groupLockMutex, 48, 8);
LAYOUT(ThreadService, groupUnlockMutex, 56, 8);
LAYOUT(ThreadService, groupAddThread, 64, 8);
LAYOUT(ThreadService, groupGetThreadID, 72, 8);
LAYOUT(ThreadService, groupGetThreadCount, 80, 8);
LAYOUT(ThreadService, groupRun, 88, 8);
LAYOUT(ThreadService, groupBegin, 96, 8);
LAYOUT(ThreadService, groupSync, 104, 8);
LAYOUT(ThreadService, groupAbort, 112, 8);
LAYOUT(ThreadService, groupKill, 120, 8);
LAYOUT(ThreadService, groupIsDone, 128, 8);
LAYOUT(ThreadService, groupIsAborted, 136, 8);
LAYOUT(ThreadService, groupThreadResult, 144, 8);
LAYOUT(ThreadService, threadGetID, 152, 8);
LAYOUT(ThreadService, threadSetData, 160, 8);
LAYOUT(ThreadService, threadGetData, 168, 8);
LAYOUT(ThreadService, threadGetArg, 176, 8);
LAYOUT(ThreadService, threadGetArgByID, 184, 8);
LAYOUT(ThreadService, threadGetIndex, 192, 8);
LAYOUT(ThreadService, threadGetIndexByID, 200, 8);
LAYOUT(ThreadService, threadGetThreadCount, 208, 8);
LAYOUT(ThreadService, threadGetGroupID, 216, 8);
LAYOUT(ThreadService, threadCheckAbort, 224, 8);
LAYOUT(ThreadService, threadCheckAbortByID, 232, 8);
LAYOUT(ThreadService, threadSleep, 240, 8);
// threadSetArg is at 248, well away from threadGetArg at 176, and groupWait at 264 comes after the
// thread entries rather than with the group ones. Sorting the declaration by name or subject would
// break the offsets of the entries between them.
LAYOUT(ThreadService, threadSetArg, 248, 8);
LAYOUT(ThreadService, threadSetIndex, 256, 8);
LAYOUT(ThreadService, groupWait, 264, 8);
LAYOUT(ThreadService, rwlockCreate, 272, 8);
LAYOUT(ThreadService, rwlockDestroy, 280, 8);
LAYOUT(ThreadService, rwlockReadLock, 288, 8);
LAYOUT(ThreadService, rwlockReadLockTimeout, 296, 8);
LAYOUT(ThreadService, rwlockReadUnlock, 304, 8);
LAYOUT(ThreadService, rwlockWriteLock, 312, 8);
LAYOUT(ThreadService, rwlockWriteUnlock, 320, 8);
LAYOUT(ThreadService, rwlockWriteToReadLock, 328, 8);

// LWFileActivateFunc
static_assert(sizeof(FileRequestFunc) == 8);

// LWFileReqLocal
static_assert(sizeof(FileRequest) == 64);
// reqType and result share the first eight bytes, so title starts at 8 without padding.
LAYOUT(FileRequest, reqType, 0, 4);
LAYOUT(FileRequest, result, 4, 4);
LAYOUT(FileRequest, title, 8, 8);
LAYOUT(FileRequest, fileType, 16, 8);
LAYOUT(FileRequest, path, 24, 8);
LAYOUT(FileRequest, baseName, 32, 8);
LAYOUT(FileRequest, fullName, 40, 8);
// bufLen is four bytes, and four more are padding before pickName at 56. An eight-byte length
// would keep both offsets and the total of 64, so its own size test is needed to catch it.
LAYOUT(FileRequest, bufLen, 48, 4);
LAYOUT(FileRequest, pickName, 56, 8);

#pragma GCC diagnostic pop

// Every record is plain data the host and the module can share.
static_assert(std::is_standard_layout_v<LightAccess> && std::is_standard_layout_v<NodalAccess> &&
              std::is_standard_layout_v<InterfaceInfoService> &&
              std::is_standard_layout_v<PanelService> && std::is_standard_layout_v<SaveState>);

// Constants with LightWave's values.
static_assert(kModuleSyncWord == 0x04121994 && kModuleDescriptorVersion == 3 &&
              kModuleMachineWord == 0x300);
static_assert(kLookupTransient == 0 && kLookupAcquire == 1 && kLookupRelease == 2);
// Success is zero and each failure is non-zero, so an activation result must not be read as a
// boolean where true means success.
static_assert(kActivationOk == 0 && kActivationBadVersion == 1 && kActivationMissingService == 2 &&
              kActivationBadLocal == 3 && kActivationBadApp == 4 && kActivationBadAppSilent == 5);
// The tag codes are 0x10000 apart, which leaves the low sixteen bits clear in each of them. They
// are whole numbers and not single bits: 0x30000 equals 0x10000 | 0x20000, so a tag has to be
// compared, not masked.
static_assert(kServerTagUserName == 0 && kServerTagButtonName == 0x10000 &&
              kServerTagCommandGroup == 0x20000 && kServerTagMenu == 0x30000 &&
              kServerTagDescription == 0x40000 && kServerTagEnable == 0x50000 &&
              kServerTagSelectCommand == 0x60000 && kServerTagNodeGroup == 0x70000);
static_assert(kLightHandlerVersion == 1 && kLightInterfaceVersion == 4 && kLightGizmoVersion == 2);
static_assert(kRenderInitPreview == 0 && kRenderInitRender == 1);
// Each flag is a separate power of two, so they combine with OR and are tested with AND:
// kLightFlagNoPhotons with kLightFlagNoFalloff gives 1 + 16 = 17.
static_assert(kLightFlagNoPhotons == 1 && kLightFlagNoRayIlluminations == 2 &&
              kLightFlagOcclusionShadowed == 4 && kLightFlagVolumetricsShadowed == 8 &&
              kLightFlagNoFalloff == 16 && kLightFlagOwnFalloff == 32);
static_assert(kLightAccessSampledRay == 1 && kLightAccessHaveSurface == 2 &&
              kLightAccessPreprocess == 4);
// Preview types agree with the kLight types for 0 to 2 and then part: 3 is ambient here but
// kLightLinear there. A light type above kLightSpot therefore has to be translated before it is
// used as a preview type.
static_assert(kPreviewDistant == 0 && kPreviewPoint == 1 && kPreviewSpot == 2 &&
              kPreviewAmbient == 3 && kPreviewEnd == -1);
static_assert(kFalloffNone == 0 && kFalloffLinear == 1 && kFalloffInverseDistance == 2 &&
              kFalloffInverseSquare == 3);
static_assert(kItemObject == 0 && kItemLight == 1 && kItemCamera == 2 && kItemBone == 3);
// The codes start at 1, so zero names no vector. The two sets of axes are different things: 2 to 4
// are the item's axes in world coordinates, 9 to 11 the world's axes in item coordinates.
static_assert(kItemPosition == 1 && kItemRight == 2 && kItemUp == 3 && kItemForward == 4 &&
              kItemRotation == 5 && kItemScaling == 6 && kItemPivot == 7 &&
              kItemWorldPosition == 8 && kItemWorldRight == 9 && kItemWorldUp == 10 &&
              kItemWorldForward == 11 && kItemPivotRotation == 12);
// The types run from 0 to 4 and then jump to 100, so a table indexed by type needs a range check
// first. kLightLimitedRange is a bit of the flags word, not a type, although it shares the value 1
// with kLightPoint.
static_assert(kLightDistant == 0 && kLightPoint == 1 && kLightSpot == 2 && kLightLinear == 3 &&
              kLightArea == 4 && kLightCustom == 100 && kLightLimitedRange == 1);
static_assert(kBackdropSolid == 0 && kBackdropGradient == 1);
// Connection types count from 1, so zero is none of them. kNodeTransparent also equals 1 but is a
// separate constant, not another name for kNodeColor.
static_assert(kNodeColor == 1 && kNodeScalar == 2 && kNodeVector == 3 && kNodeInteger == 4 &&
              kNodeFunction == 5 && kNodeMaterial == 6 && kNodeTransparent == 1);
static_assert(kNodePreviewRender == 0 && kNodePreviewCustom == 1 && kNodePreviewOff == 2);
static_assert(kNodeInputConnect == 0 && kNodeInputDisconnect == 1 && kNodeInputNodeDestroyed == 2);
static_assert(kRayShadow == 1 && kRayPreview == 2 && kRayPolygonSide == 4 && kRaySampled == 8 &&
              kRayPreprocess == 16);
// Both colour codes include the kVParmVector bit: 0x51 is 0x50 | 0x1 and 0x61 is 0x60 | 0x1, while
// the float, percent, distance and angle codes leave it clear. kVParmVectorDefaultNames is zero
// and adds no bit, so it cannot be found with a mask.
static_assert(kVParmFloat == 0x10 && kVParmPercent == 0x20 && kVParmDistance == 0x30 &&
              kVParmAngle == 0x40 && kVParmColor == 0x51 && kVParmColorSimple == 0x61 &&
              kVParmVector == 0x1 && kVParmVectorDefaultNames == 0 && kVParmVectorNoNames == 2 &&
              kVParmVectorParmNames == 4);
// Zero already means kVParmTextureVector, so the absence of a texture needs -1, and a zeroed field
// does not mean none. The last two constants are bits: a parameter with both an envelope and a
// texture has state 3.
static_assert(kVParmNoTexture == -1 && kVParmTextureVector == 0 && kVParmTextureColor == 1 &&
              kVParmTexturePercent == 2 && kVParmTextureScalar == 3 &&
              kVParmTextureDisplacement == 4 && kVParmHasEnvelope == 1 && kVParmHasTexture == 2);
static_assert(kPanelView == 1 && kPanelForm == 2);
static_assert(kPanelEventTrack == 1 && kPanelEventValue == 2 && kPanelEventHit == 3 &&
              kPanelEventFocus == 4 && kPanelEventLoseFocus == 5);
static_assert(kPanelRefreshNone == 0 && kPanelRefreshDefault == 1 && kPanelRefreshDraw == 2 &&
              kPanelRefreshFull == 3);
// kHintEnd is zero and none of the other codes is, so the end mark cannot be taken for a hint. The
// rest follow no running count, so each needs its explicit value and cannot be left to an enum's
// automatic numbering.
static_assert(kHintEnd == 0 && kHintLabel == 0x3D000B03 && kHintChangeNotify == 0x3D000F01 &&
              kHintMinimum == 0x3D014002 && kHintHardMinMax == 0x3D014703 &&
              kHintStrings == 0x3D014503 && kHintButton == 0x3D015F02 &&
              kHintPopFunctions == 0x3D016203 && kHintEnable == 0x3D01F984 &&
              kHintGroup == 0x3D01FE81 && kHintTabs == 0x3D020A81 && kHintLeft == 0x3D021280 &&
              kHintNarrow == 0x3D021380 && kHintDividerAdd == 0x3D021481 &&
              kHintDividerRemove == 0x3D021581);
static_assert(kFileRequestLoad == 1 && kFileRequestSave == 2 && kFileRequestDirectory == 3 &&
              kFileRequestMultiLoad == 4 && kFileRequestVersion == 3);
// Binary is zero, so masking a mode with kIoBinary gives zero for either mode; the mode has to be
// compared for equality.
static_assert(kIoBinary == 0 && kIoAscii == 1);
// Two kinds of number meet here: selected and picking are bits, and both together make 3, while
// the coordinate systems are plain values from 0 to 3. A 2 means picking in the first and icon
// coordinates in the second.
static_assert(kDrawSelected == 1 && kDrawPicking == 2 && kDrawWorldCoordinates == 0 &&
              kDrawItemCoordinates == 1 && kDrawIconCoordinates == 2 &&
              kDrawViewportCoordinates == 3);
static_assert(kViewSide == 0 && kViewTop == 1 && kViewFront == 2 && kViewPerspective == 3 &&
              kViewLight == 4 && kViewCamera == 5 && kViewSchematic == 6);
static_assert(kLineSolid == 0 && kLineDot == 1 && kLineDash == 2 && kLineLongDot == 3 &&
              kJustifyLeft == 0 && kJustifyCenter == 1 && kJustifyRight == 2);
// These are bits again: a depth test with depth writing is 4 + 8 = 12, and leaving out
// kDrawModeDepthWrite gives 4.
static_assert(kDrawModeCullFace == 1 && kDrawModeOutline == 2 && kDrawModeDepthTest == 4 &&
              kDrawModeDepthWrite == 8);
// The first letter goes into the highest byte: Q, L, T and Y are 0x51, 0x4C, 0x54 and 0x59, giving
// 0x514C5459. This is the number's value; x86-64 memory holds its bytes in the reverse order. The
// function must stay constexpr, or these tests cannot be evaluated at compile time.
static_assert(blockIdentifier("QLTY") == 0x514C5459 && blockIdentifier("NODE") == 0x4E4F4445 &&
              blockIdentifier("BACK") == 0x4241434B);
