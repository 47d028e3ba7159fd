/*
 * Loads a light module from a shared library and drives it like a render host, answering its
 * service lookups from small fixed tables. The constructor loads and checks the module; makeLight
 * then activates a server, creates an instance, loads its settings and opens a render, a time and
 * a frame, which leaves the light ready to evaluate with an access from lightAccessFor. Item,
 * input, editor and parameter handles are addresses of plain objects, cast back inside the table
 * functions. The sun and stripe switches are shared state: flipping one changes what later calls
 * return to every light.
 */
#include "thin_host.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>
#include <tuple>
#include <type_traits>

#include "host/host_services.h"
#include "host/image_services.h"
#include "host/item_services.h"
#include "host/node_handler.h"
#include "host/panel.h"
#include "host/scene_io.h"
#include "host/value_services.h"

namespace thin {

// Forward is right cross up: (1,0,0) x (0,0,1) = (0,-1,0). The light hangs at y = 2 and faces
// down, against the +y surface normal that lightAccessFor sets. The stripe's edge in x and the
// sun's test on direction[1] rely on this placing.
const ThinItem kBenchLightItem = {
    {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {0.0, -1.0, 0.0}, {0.0, 2.0, 0.0}};

// The address of an entry is the input's handle: rootInput hands it out and evaluateInput casts it
// back, so the entries need static storage. A scalar uses the first value alone.
const ThinInput kRootInputs[3] = {
    {"Color", kNodeColor, {0.9, 0.8, 0.7}},
    {"Intensity", kNodeScalar, {0.75, 0.0, 0.0}},
    {"Attenuation", kNodeColor, {0.25, 0.25, 0.25}},
};

namespace {

// splitmix64's finaliser over the counter: numbers as even as a render's, for a few cycles.
uint64_t mixCounter(uint64_t z)
{
    // Each step can be undone (a xor with its own shifted bits, a product with an odd number
    // modulo 2^64), so different counters give different results. Zero maps to zero, which is why
    // randomFloat increments before it mixes.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// ---- Items and lights: fixed transforms, no falloff.

const ThinItem& itemOf(HostItemId item) { return *reinterpret_cast<const ThinItem*>(item); }

void copy3(const double from[3], double to[3]) { std::memcpy(to, from, 3 * sizeof(double)); }

// The time is ignored because the items don't move, and both position codes give the same point
// because an item has no parent here. An unknown code yields zeros, so value is written in every
// case.
void itemParam(HostItemId item, int32_t code, double, double value[3])
{
    const ThinItem& placed = itemOf(item);
    switch (code) {
    case kItemRight: copy3(placed.right, value); return;
    case kItemUp: copy3(placed.up, value); return;
    case kItemForward: copy3(placed.forward, value); return;
    case kItemPosition:
    case kItemWorldPosition: copy3(placed.position, value); return;
    default: value[0] = value[1] = value[2] = 0.0;
    }
}

// One channel group stands for every group the lights ask for.
int channelGroupDatum = 0;
// The handle needs to be non-null and stable; the int behind it carries no data.
HostChannelGroupId channelGroup() { return reinterpret_cast<HostChannelGroupId>(&channelGroupDatum); }
HostChannelGroupId itemChannelGroup(HostItemId) { return channelGroup(); }
HostChannelGroupId createGroup(HostChannelGroupId, const char*) { return channelGroup(); }

const ItemInfoService itemInfo = {.param = itemParam, .chanGroup = itemChannelGroup};

double lightRange(HostItemId, double) { return 1.0; }
int32_t lightFalloff(HostItemId) { return kFalloffNone; }
const LightInfoService lightInfo = {.range = lightRange, .falloff = lightFalloff};

// An empty table still makes the lookup succeed: the module gets a non-null pointer to zeroed
// members. A light that comes to use one of them needs it filled in here first.
const InterfaceInfoService interfaceInfo = {};
const EnvelopesService envelopes = {.createGroup = createGroup};

// ---- Node networks: a root with the inputs the light adds, each writing its constant.

struct ThinNetwork {
    void* userData;
    int rootNode; // its address is the root node's handle
};

ThinNetwork* networkOf(HostNodeEditorId editor) { return reinterpret_cast<ThinNetwork*>(editor); }

// The editor is allocated here and freed by destroyEditor, which also ends the life of the root
// node handle, since that points inside the same object.
HostNodeEditorId createEditor(const char*, const char*, const NodeEditorRoot*, void* userData)
{
    return reinterpret_cast<HostNodeEditorId>(new ThinNetwork{userData, 0});
}
void destroyEditor(HostNodeEditorId editor) { delete networkOf(editor); }
void setUpdateFunc(HostNodeEditorId, NodeEditorUpdateFunc) {}
HostError editorInit(HostNodeEditorId, int32_t) { return nullptr; }
HostError editorNewTime(HostNodeEditorId, int32_t, double) { return nullptr; }
void editorCleanup(HostNodeEditorId) {}
// Nothing is stored per editor: the handle depends on the name alone, so all networks share the
// constants of kRootInputs. A name not listed there gets a null handle.
HostNodeInputId addInput(HostNodeEditorId, int32_t, const char* name, NodeInputEventFunc)
{
    return rootInput(name);
}
void setEnvGroup(HostNodeEditorId, HostChannelGroupId) {}
void setAutosize(HostNodeEditorId, NodeEditorAutosizeFunc) {}
void* getUserData(HostNodeEditorId editor) { return networkOf(editor)->userData; }
HostNodeId rootNodeOf(HostNodeEditorId editor)
{
    return reinterpret_cast<HostNodeId>(&networkOf(editor)->rootNode);
}

const NodeEditorService nodeEditor = {
    .create = createEditor,
    .destroy = destroyEditor,
    .setUpdateFunc = setUpdateFunc,
    .init = editorInit,
    .newTime = editorNewTime,
    .cleanup = editorCleanup,
    .addInput = addInput,
    .setEnvGroup = setEnvGroup,
    .setAutosize = setAutosize,
    .getUserData = getUserData,
    .getRootNodeID = rootNodeOf,
};

void setNodePreviewType(HostNodeId, int32_t) {}
const NodeService node = {.setNodePreviewType = setNodePreviewType};

bool stripeShown = false;
constexpr double kStripeEdge = -0.3; // x of the stripe's inner edge on the bench light
constexpr double kStripeGain = 4.0;

// The input's constant: three doubles for a colour, one for a scalar; a colour kStripeGain times
// as bright from a sample point on the stripe, while it is shown.
int32_t evaluateInput(HostNodeInputId input, const NodalAccess* access, void* value)
{
    const ThinInput& constant = *reinterpret_cast<const ThinInput*>(input);
    double* out = static_cast<double*>(value);
    if (constant.type == kNodeScalar) {
        out[0] = constant.value[0];
    } else {
        // The access is read only while the stripe is shown, and then for colours only. With the
        // stripe on, a source at x = -0.4 turns Color (0.9, 0.8, 0.7) into (3.6, 3.2, 2.8), and
        // Attenuation rises from 0.25 to 1. An access of zeros has x = 0, which is not below -0.3,
        // so it gets the plain constant.
        const double gain = stripeShown && access->raySource[0] < kStripeEdge ? kStripeGain : 1.0;
        out[0] = constant.value[0] * gain;
        out[1] = constant.value[1] * gain;
        out[2] = constant.value[2] * gain;
    }
    return 1;
}
const NodeInputService nodeInput = {.evaluate = evaluateInput};

const NodeDrawService nodeDraw = {};

// One render thread: its index is 0.
int32_t threadIndex() { return 0; }
const ThreadService threads = {.threadGetIndex = threadIndex};

// ---- Animatable values: a plain value without keys.

HostVParmId createParm(int32_t, int32_t) { return reinterpret_cast<HostVParmId>(new double[3]{}); }
void destroyParm(HostVParmId parm) { delete[] reinterpret_cast<double*>(parm); }
void setupParm(HostVParmId, const char*, HostChannelGroupId, void*, void*, const char*, void*) {}
double getParm(HostVParmId parm, double, void*, double value[3])
{
    copy3(reinterpret_cast<const double*>(parm), value);
    return 1.0;
}
// Takes the first component alone; the other two keep the zeros from createParm.
int32_t setParm(HostVParmId parm, const double* value)
{
    reinterpret_cast<double*>(parm)[0] = value[0];
    return 1;
}
const VParmService vparm = {.create = createParm,
                            .destroy = destroyParm,
                            .setup = setupParm,
                            .getVal = getParm,
                            .setVal = setParm};

// ---- The portal's sources: one backdrop colour, no images, no file requests.

const TimeInfo sceneTime = {0.0, 0};

bool sunShown = false;
uint64_t sunHits = 0;
constexpr double kSunCosine = 0.99619469809174553; // cos 5 degrees
constexpr double kSunGain = 30.0;

// The test reads direction[1] as the cosine to +y, so it expects a unit vector. A direction 4
// degrees off has 0.9976 and is lit 30 times as bright; one 6 degrees off has 0.9945 and keeps the
// plain colour. The plain counter relies on there being one render thread.
void backdropColor(double, const double direction[3], double color[3])
{
    copy3(kBackdropColor, color);
    if (sunShown && direction[1] > kSunCosine) {
        ++sunHits;
        for (int c = 0; c < 3; ++c) color[c] *= kSunGain;
    }
}
const BackdropInfoService backdrop = {.backdrop = backdropColor, .type = kBackdropSolid};

void reflectionMapping(double, const double[3], double* u, double* v) { *u = *v = 0.0; }
const NodeUtilityService nodeUtility = {.ReflectionMapping = reflectionMapping};

HostImageId firstImage() { return nullptr; }
HostImageId nextImage(HostImageId) { return nullptr; }
void imageSize(HostImageId, int32_t* width, int32_t* height) { *width = *height = 0; }
const ImageListService imageList = {.first = firstImage, .next = nextImage, .size = imageSize};

int32_t fileRequest(int32_t, FileRequest*) { return 0; }

// ---- The registry: the tables above, each answering the host service of its type.

constexpr std::tuple thinTables = {
    &itemInfo, &lightInfo, &interfaceInfo, &envelopes, &nodeEditor, &node,        &nodeInput, &nodeDraw,
    &threads,  &vparm,     &sceneTime,     &backdrop,  &nodeUtility, &imageList, &fileRequest,
};

// The services no timed light calls in a render, which the thin host leaves out: their lookups
// answer null.
using LeftOut = std::tuple<InstanceUpdateFunc, PanelService, NodeOutputService>;

// A fold over the tuple's element types; the tuple's value is unused, so the answer is known at
// compile time.
template <typename Table, typename... Tables>
constexpr bool holds(std::tuple<Tables...>)
{
    return (std::is_same_v<Table, Tables> || ...);
}

template <typename Table>
constexpr bool thinAnswers = holds<ServiceAnswer<Table>>(thinTables);
template <typename Table>
constexpr bool leftOut = holds<Table>(LeftOut{});

// Every host service is answered or left out, never both, and every table answers one.
template <typename... Services>
constexpr bool answersOrLeavesOut(HostServiceList<Services...>)
{
    // The != acts as an exclusive or: a service both answered and left out fails, and so does one
    // that is neither. The count catches the opposite slip, a table that no service asks for: with
    // the 15 tables above, 15 services must be answered.
    constexpr size_t answered = (size_t(thinAnswers<typename Services::table>) + ...);
    constexpr bool eachOnce = ((thinAnswers<typename Services::table> != leftOut<typename Services::table>) && ...);
    return eachOnce && answered == std::tuple_size_v<decltype(thinTables)>;
}
static_assert(answersOrLeavesOut(HostServiceRows{}),
              "the thin host answers each host service of src/host/host_services.h or leaves it out");

// ---- Loading settings: a scene holding a "QLTY" block and the given blocks, of one value each.

struct SettingsBlocks {
    std::vector<ThinSetting> blocks;
    size_t next = 0;       // the first block not yet found
    size_t entered = 0;    // the block entered, while `inside`
    bool inside = false;
};

// The ids end with a zero id. The search goes forward from `next` and passes over blocks the
// caller didn't list, which later calls can't return to: asking for the second block first loses
// "QLTY". Blocks hold no blocks, so while one is entered the answer is 0, as it is at the end of
// the scene.
uint32_t findBlock(void* data, const BlockId* ids)
{
    SettingsBlocks& settings = *static_cast<SettingsBlocks*>(data);
    if (settings.inside) return 0;
    for (size_t k = settings.next; k < settings.blocks.size(); ++k)
        for (const BlockId* id = ids; id->id != 0; ++id)
            if (id->id == blockIdentifier(settings.blocks[k].id)) {
                settings.entered = k;
                settings.next = k + 1;
                settings.inside = true;
                return id->id;
            }
    return 0;
}

// Gives one value however many are asked for, and the return is the number written. Reading does
// not advance, so a second read in the same block repeats the value.
int32_t readValue(void* data, int16_t* values, int32_t count)
{
    SettingsBlocks& settings = *static_cast<SettingsBlocks*>(data);
    if (count < 1 || !settings.inside) return 0;
    values[0] = settings.blocks[settings.entered].value;
    return 1;
}

void leaveBlock(void* data) { static_cast<SettingsBlocks*>(data)->inside = false; }

// The state keeps a bare pointer to the settings, which must outlive it. readI2 is the one value
// reader set here; the members not assigned stay zero.
LoadState settingsLoadState(SettingsBlocks& settings)
{
    LoadState state = {};
    state.ioMode = kIoAscii;
    state.readData = &settings;
    state.readI2 = readValue;
    state.findBlk = findBlock;
    state.endBlk = leaveBlock;
    return state;
}

// The server list ends at a null className. The class is compared as well as the name, since a
// module may register one name under several classes.
const ServerRecord& findServer(const ModuleDescriptor& descriptor, const char* className,
                               const char* name)
{
    for (const ServerRecord* server = descriptor.serverDefs; server->className != nullptr; ++server)
        if (std::strcmp(server->className, className) == 0 && std::strcmp(server->name, name) == 0)
            return *server;
    throw std::runtime_error(std::string("the module has no ") + className + " " + name);
}

// The message is built before the call even when the check holds, which suits set-up but would
// cost time inside a timed loop.
void require(bool holds, const std::string& what)
{
    if (!holds) throw std::runtime_error(what);
}

} // namespace

float randomFloat(void* stream)
{
    RandomStream& random = *static_cast<RandomStream*>(stream);
    // A float holds 24 significant bits, so the 24 kept by the shift convert exactly and the
    // largest result is 1 - 2^-24. With more bits, rounding could give 1.0. Streams started at the
    // same counter repeat the same numbers, which lets two evaluates be compared.
    return float(mixCounter(++random.counter) >> 40) * 0x1p-24f; // 24 bits: [0, 1)
}

HostNodeInputId rootInput(const char* name)
{
    for (const ThinInput& input : kRootInputs)
        if (std::strcmp(input.name, name) == 0)
            return reinterpret_cast<HostNodeInputId>(const_cast<ThinInput*>(&input));
    return nullptr;
}

void showSunInBackdrop(bool shown) { sunShown = shown; }
void showStripeInNetwork(bool shown) { stripeShown = shown; }
// Counts from program start and is not reset by showSunInBackdrop, so take the difference of two
// readings to count one run.
uint64_t sunLookups() { return sunHits; }

const NodeInputService& nodeInputService() { return nodeInput; }
const BackdropInfoService& backdropService() { return backdrop; }
const TimeInfo& timeInfo() { return sceneTime; }

// The name is known at run time but the table's type at compile time, so each service is tried in
// turn. The `if constexpr` is needed because std::get by type doesn't compile for a type the tuple
// lacks. Unknown names and left-out services give null.
void* globalLookup(const char* serviceName, int32_t)
{
    void* found = nullptr;
    forEachHostService([&]<typename Service>(Service) {
        using Table = typename Service::table;
        if constexpr (thinAnswers<Table>)
            if (std::strcmp(Service::name, serviceName) == 0)
                found = serviceEntry<Table>(std::get<ServiceAnswer<Table>>(thinTables));
    });
    return found;
}

// The access points at the caller's stream and item, so both must outlive it. Evaluations through
// one access advance the same stream.
LightAccess lightAccessFor(const ThinItem& item, RandomStream& stream)
{
    LightAccess access = {};
    access.lightID = reinterpret_cast<HostItemId>(const_cast<ThinItem*>(&item));
    copy3(item.position, access.worldPos);
    copy3(item.right, access.toWorld[0]);
    copy3(item.up, access.toWorld[1]);
    copy3(item.forward, access.toWorld[2]);
    access.randomData = &stream;
    access.randomFloat = randomFloat;
    access.flags = kLightAccessHaveSurface;
    access.surfaceNormal[1] = 1.0;
    return access;
}

ThinHost::ThinHost(const std::string& modulePath)
{
    // RTLD_NOW resolves the module's functions at load, so the first timed call doesn't pay for
    // binding. The library is not closed here, because descriptor_ and the functions reached
    // through it lie inside it.
    void* library = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error("cannot load " + modulePath + ": " + dlerror());
    descriptor_ = static_cast<const ModuleDescriptor*>(dlsym(library, kModuleDescriptorSymbol));
    require(descriptor_ != nullptr, modulePath + " exports no module descriptor");
    // Checked before startup is touched: with another version the descriptor's layout could differ
    // and the pointer read would be meaningless.
    require(descriptor_->sysSync == kModuleSyncWord && descriptor_->sysVersion == kModuleDescriptorVersion,
            modulePath + ": not a module descriptor of this host's version");
    require(descriptor_->startup == nullptr || descriptor_->startup() != nullptr,
            modulePath + ": the module's start-up failed");
}

void ThinHost::makeLight(ThinLight& light, const char* serverName, const ThinItem& item, int32_t quality,
                         std::initializer_list<ThinSetting> settings)
{
    const ServerRecord& server = findServer(*descriptor_, kClassLightHandler, serverName);
    light.handler = {};
    light.instanceFunctions = {};
    light.itemFunctions = {};
    light.renderFunctions = {};
    // The handler points into the light itself, so a ThinLight must stay where it is after this; a
    // copy's handler would still point at the original's tables. They are zeroed first so that a
    // function the module leaves unset reads as null, which the test of render.init needs.
    light.handler.inst = &light.instanceFunctions;
    light.handler.item = &light.itemFunctions;
    light.handler.rend = &light.renderFunctions;
    require(server.activate(kLightHandlerVersion, globalLookup, &light.handler, nullptr) == kActivationOk,
            std::string(serverName) + " did not activate");
    HostError error = nullptr;
    light.instance = light.instanceFunctions.create(light.instanceFunctions.priv,
                                                    const_cast<ThinItem*>(&item), &error);
    require(light.instance != nullptr, std::string(serverName) + ": create failed");

    SettingsBlocks blocks;
    // "QLTY" goes first because findBlock moves forward only; the caller's settings follow in the
    // order given.
    blocks.blocks.push_back({"QLTY", int16_t(quality)});
    blocks.blocks.insert(blocks.blocks.end(), settings.begin(), settings.end());
    const LoadState state = settingsLoadState(blocks);
    require(light.instanceFunctions.load(light.instance, &state) == nullptr,
            std::string(serverName) + ": load failed");

    const RenderFunctions& render = light.renderFunctions;
    if (render.init != nullptr) require(render.init(light.instance, kRenderInitRender) == nullptr, "render init failed");
    require(render.newTime(light.instance, 0, 0.0) == nullptr, "new time failed");
    newFrame(light, item);
    // Shows that the quality really reached the light through load: quality 4 must announce 16
    // samples.
    require(light.maxIlluminations == uint32_t(quality * quality),
            std::string(serverName) + ": new frame announced another sample count");
}

void ThinHost::newFrame(ThinLight& light, const ThinItem& item)
{
    // A new stream for each call, so each frame starts from the same random numbers. It dies on
    // return, and the access with it, so neither may be used after newFrame ends.
    RandomStream stream = {0};
    const LightAccess access = lightAccessFor(item, stream);
    const FrameInfo frame = {0, 0.0, 0.0, 24.0, 0};
    require(light.handler.newFrame(light.instance, &frame, &light.maxIlluminations, &access) == nullptr,
            "new frame failed");
}

} // namespace thin
