#include "layout/host.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <type_traits>

#include "scene/ray_cast.h"
#include "rules/guards.h"
#include "rules/host_rules.h"
#include "scene/block_tree.h"
#include "services/items/item_info.h"
#include "services/nodes/node_json.h"
#include "services/nodes/node_utility.h"
#include "services/render/render_threads.h"

namespace sim {

namespace {

// ---- the host's defaults for entries a module leaves ----

void* defaultCreate(void*, void*, HostError* errorText)
{
    if (errorText != nullptr) *errorText = "the server offers no create";
    return nullptr;
}
void defaultDestroy(void*) {}
HostError defaultCopy(void*, void*) { return nullptr; }
HostError defaultLoad(void*, const LoadState*) { return nullptr; }
HostError defaultSave(void*, const SaveState*) { return nullptr; }
const char* defaultDescription(void*) { return nullptr; }
const HostItemId* defaultUseItems(void*) { return nullptr; }
void defaultChangeId(void*, const HostItemId*) {}
void defaultChangeName(void*, const ItemNameChange*) {}
HostError defaultRenderInit(void*, int32_t) { return nullptr; }
void defaultRenderCleanup(void*) {}
HostError defaultNewTime(void*, int32_t, double) { return nullptr; }
uint32_t defaultFlags(void*) { return 0; }
HostError defaultNewFrame(void*, const FrameInfo*, uint32_t* maxIlluminations, const LightAccess*)
{
    *maxIlluminations = 0;
    return nullptr;
}
int32_t defaultEvaluate(void*, const double*, double, IlluminationSample*, const LightAccess*) { return 0; }
uint32_t defaultGetPhotons(void*, uint32_t, void*, const LightAccess*) { return 0; }
uint32_t defaultGetRayIlluminations(void*, const double*, const double*, double, uint32_t, void*,
                                    const LightAccess*)
{
    return 0;
}
PreviewLight* defaultPreview(void*) { return nullptr; }
void defaultGizmoDone(void*) {}
void defaultGizmoDraw(void*, const CustomDrawAccess*) {}
const char* defaultGizmoHelp(void*, void*) { return nullptr; }
int32_t defaultGizmoDirty(void*) { return 0; }
int32_t defaultGizmoCount(void*, void*) { return 0; }
int32_t defaultGizmoHandle(void*, void*, int32_t, double*) { return 0; }
int32_t defaultGizmoStart(void*, void*) { return 0; }
int32_t defaultGizmoAdjust(void*, void*, int32_t) { return 0; }
int32_t defaultGizmoDown(void*, void*) { return 0; }
void defaultGizmoMove(void*, void*) {}
void defaultGizmoUp(void*, void*) {}
void defaultGizmoEvent(void*, int32_t) {}
HostPanelId defaultGizmoPanel(void*) { return nullptr; }
const HostItemId* defaultPickItems(void*, const HostItemId* items) { return items; }
void defaultNodeEvaluate(void*, const NodalAccess*, HostNodeOutputId, HostNodeValueId) {}
void defaultNodeCustomPreview(void*, int32_t, int32_t) {}

// priv is the host's datum for create: layout-sim has none.
const InstanceFunctions defaultInstanceFunctions = {nullptr,     defaultCreate, defaultDestroy,
                                                    defaultCopy, defaultLoad,   defaultSave,
                                                    defaultDescription};
const ItemFunctions defaultItemFunctions = {defaultUseItems, defaultChangeId, defaultChangeName};
const RenderFunctions defaultRenderFunctions = {defaultRenderInit, defaultRenderCleanup, defaultNewTime};

// What new frame finds in *maxIlluminations: a module that writes nothing leaves it.
constexpr uint32_t kMaximumUnwritten = 0xffffffffu;

std::string resultText(int32_t result)
{
    switch (result) {
    case kActivationOk: return "0, activated";
    case kActivationBadVersion: return "1, the version is not accepted";
    case kActivationMissingService: return "2, a required service is missing";
    default: return std::to_string(result);
    }
}

// An illumination sample is eleven doubles and nothing else: the host fills and checks it as
// raw doubles.
constexpr size_t kValuesPerSample = sizeof(IlluminationSample) / sizeof(double);
static_assert(sizeof(IlluminationSample) == 11 * sizeof(double));
static_assert(std::is_trivially_copyable_v<IlluminationSample>);

bool finiteSample(const IlluminationSample& sample)
{
    const double* values = &sample.color[0];
    for (size_t i = 0; i < kValuesPerSample; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// Whether every value of the first `count` samples is finite, in one pass without a branch per
// value: a double is not finite exactly when its exponent bits are all ones, and adding the
// exponent's lowest bit to the exponent bits alone carries into the sign bit only then.
bool allFinite(const IlluminationSample* samples, int32_t count)
{
    constexpr uint64_t kExponentBits = 0x7ff0000000000000ull;
    constexpr uint64_t kLowestExponentBit = 0x0010000000000000ull;
    constexpr uint64_t kCarryBit = 0x8000000000000000ull;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(samples);
    const size_t values = size_t(count) * kValuesPerSample;
    uint64_t carries = 0;
    for (size_t i = 0; i < values; ++i) {
        uint64_t bits;
        std::memcpy(&bits, bytes + i * sizeof bits, sizeof bits);
        carries |= (bits & kExponentBits) + kLowestExponentBit;
    }
    return (carries & kCarryBit) == 0;
}

// The first of the `count` samples with a value that is not finite, or count when there is none.
int32_t firstNonFiniteSample(const IlluminationSample* samples, int32_t count)
{
    if (allFinite(samples, count)) return count;
    int32_t k = 0;
    while (k < count && finiteSample(samples[k])) ++k;
    return k;
}

// The light's world frame at `time` of its frame: the one new frame placed at the frame's start
// (the very same time, bit for bit), otherwise computed.
WorldFrame lightPlacement(const LightInstance& light, double time)
{
    const double start = light.frame.start;
    if (std::memcmp(&time, &start, sizeof time) == 0) return light.startPlacement;
    return worldFrame(*light.item, time);
}

// Makes `samples` `count` long and writes every byte of it 0xff, a NaN in every field: what an
// earlier spot left, as far as the module can tell, so that a field it leaves unwritten shows.
void fillStale(std::vector<IlluminationSample>& samples, size_t count)
{
    if (samples.size() != count) samples.resize(count);
    if (count > 0)
        std::memset(static_cast<void*>(samples.data()), 0xff, count * sizeof(IlluminationSample));
}

} // namespace

const LightHandlerActivation& defaultLightHandlerActivation()
{
    static const LightHandlerActivation defaults = [] {
        LightHandlerActivation a;
        a.instance = defaultInstanceFunctions;
        a.item = defaultItemFunctions;
        a.render = defaultRenderFunctions;
        a.record = {nullptr,         nullptr,           nullptr,
                    defaultFlags,    defaultNewFrame,   defaultEvaluate,
                    defaultGetPhotons, defaultGetRayIlluminations, defaultPreview};
        return a;
    }();
    return defaults;
}

const LightGizmoActivation& defaultLightGizmoActivation()
{
    static const LightGizmoActivation defaults = [] {
        LightGizmoActivation a;
        a.gizmo = {defaultGizmoDone,   defaultGizmoDraw,  defaultGizmoHelp,   defaultGizmoDirty,
                   defaultGizmoCount,  defaultGizmoHandle, defaultGizmoStart, defaultGizmoAdjust,
                   defaultGizmoDown,   defaultGizmoMove,  defaultGizmoUp,     defaultGizmoEvent,
                   defaultGizmoPanel};
        a.record = {nullptr, nullptr, defaultPickItems};
        return a;
    }();
    return defaults;
}

const NodeHandlerActivation& defaultNodeHandlerActivation()
{
    static const NodeHandlerActivation defaults = [] {
        NodeHandlerActivation a;
        a.instance = defaultInstanceFunctions;
        a.item = defaultItemFunctions;
        a.render = defaultRenderFunctions;
        a.record = {nullptr, nullptr, nullptr, defaultNodeEvaluate, defaultNodeCustomPreview, defaultFlags};
        return a;
    }();
    return defaults;
}

// ---- host ----

Host::Host() : scene_(std::make_unique<Scene>()), nodes_(std::make_unique<NodeServices>())
{
    HostRules::instance().setInterfaceThread(std::this_thread::get_id());
    registry_.makeCurrent();
    provideServices();
    bindRayCastItems(&scene_->items);
}

Host::Host(const std::string& modulePath) : Host() { loadModule(modulePath); }

Host::~Host()
{
    if (rendering_) endRender();
    destroyLightInstances();
    nodes_.reset(); // module node instances go before the module
    bindRayCastItems(nullptr);
}

void Host::provideServices()
{
    // Services the lights use; a service another part of layout-sim adds is provided here too.
    provideItemInfo(registry_, scene_->items);
    provideLightInfo(registry_, scene_->items);
    provideInterfaceInfo(registry_, scene_->items);
    provideEnvelopes(registry_, groups_);
    provideInstanceUpdate(registry_, updates_);
    provideThreadService(registry_);
    provideTimeInfo(registry_, time_);
    provideBackdropInfo(registry_, backdrop_);
    provideImageList(registry_, images_);
    provideVParms(registry_, values_);
    provideNodeUtility(registry_);
    provideFileRequest(registry_, fileRequests_);
    providePanels(registry_, panels_);
    provideNodeServices(registry_, *nodes_);
}

void Host::loadModule(const std::string& path)
{
    HostRules::instance().requireInterfaceThread("loading a module");
    destroyLightInstances();
    nodes_ = std::make_unique<NodeServices>();
    provideNodeServices(registry_, *nodes_);
    module_.reset();
    module_ = ModuleFile::open(path);
    nodes_->setServers(module_->descriptor().serverDefs, ServiceRegistry::globalLookup(),
                       module_->serverData());
}

ModuleFile& Host::module()
{
    requireModule();
    return *module_;
}

void Host::requireModule() const
{
    if (module_ == nullptr) throw SimError("layout-sim: no module is loaded");
}

// ---- scene ----

void Host::newScene()
{
    HostRules::instance().requireInterfaceThread("a new scene");
    destroyLightInstances();
    groups_.clear();
    scene_ = std::make_unique<Scene>();
    sceneFile_.clear();
    provideItemInfo(registry_, scene_->items);
    provideLightInfo(registry_, scene_->items);
    provideInterfaceInfo(registry_, scene_->items);
    bindRayCastItems(&scene_->items);
}

void Host::setKeepGoing(bool keepGoing)
{
    keepGoing_ = keepGoing;
    images_.setKeepMissing(keepGoing);
}

void Host::warn(const std::string& what)
{
    warnings_.push_back(what);
    if (printWarnings_) {
        std::fprintf(stderr, "layout-sim: warning: %s\n", terminalSafe(what).c_str());
    }
}

void Host::loadScene(const std::filesystem::path& file)
{
    newScene();
    LightServers servers;
    if (module_ != nullptr)
        for (const ModuleServer& server : module_->servers()) {
            if (server.className != kClassLightHandler) continue;
            std::string userName;
            for (const auto& [text, tag] : server.tags)
                if (tag == kServerTagUserName) userName = text;
            servers.push_back({server.name, userName});
        }
    std::string place = file.string();
    loadSceneFile(file, *scene_, module_ != nullptr ? &servers : nullptr);
    sceneFile_ = file;

    // The parts other components own.
    std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    images_.clear();
    images_.setSceneFolder(folder);
    if (!scene_->images.is_null()) loadImagesJson(scene_->images, images_, folder, place);
    for (const std::string& failure : images_.takeFailures()) warn(failure + " (kept as a missing image)");
    backdrop_.setBackdrop(scene_->backdrop.is_null() ? Backdrop{}
                                                     : loadBackdropJson(scene_->backdrop, place + ": backdrop", &images_));

    time_.setFramesPerSecond(scene_->framesPerSecond);
    time_.set(scene_->time, scene_->currentFrame());
    addItemGroups();
}

void Host::addItemGroups()
{
    for (const auto& item : scene_->items.items())
        if (item->channelGroup == nullptr) item->channelGroup = groups_.create(nullptr, item->name).handle();
}

void Host::saveScene(const std::filesystem::path& file)
{
    HostRules::instance().requireInterfaceThread("saving a scene");
    // Image references the lights write are relative to the folder the scene is saved into.
    std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    images_.setSceneFolder(folder);
    for (const auto& light : lights_) {
        saveLightSettings(*light);
        keepNetworkReadable(*light);
    }
    if (!scene_->images.is_null() || !images_.images().empty())
        scene_->images = saveImagesJson(images_, folder);
    if (!scene_->backdrop.is_null()) scene_->backdrop = saveBackdropJson(backdrop_.backdrop());
    saveSceneFile(file, *scene_);
}

// A light's node network is saved once, as the readable "network": what the light's save wrote
// of it (its network block) is left out of the settings. A network with no node and no connection,
// where the scene gave none, is not written at all.
void Host::keepNetworkReadable(LightInstance& light)
{
    const NodeNetwork* network = lightNetwork(light);
    if (network == nullptr) return;
    LightProperties& properties = light.item->light;
    nlohmann::json readable = networkToJson(*network);
    if (!properties.network.is_null() || !readable["nodes"].empty() || !readable["connections"].empty())
        properties.network = std::move(readable);
    std::vector<Block>& blocks = properties.settings.blocks;
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                                [](const Block& block) { return block.id == kNetworkBlock; }),
                 blocks.end());
}

std::string Host::lightPlace(const Item& item) const
{
    std::string file = sceneFile_.empty() ? std::string("scene") : sceneFile_.string();
    return file + ": light \"" + item.name + "\"";
}

// ---- activations ----

int32_t Host::activate(const std::string& className, const std::string& name, int32_t version, void* local)
{
    HostRules::instance().requireInterfaceThread("an activation");
    requireModule();
    const ModuleServer* server = module_->findServer(className, name);
    if (server == nullptr)
        throw SimError(module_->path() + ": no " + className + " server \"" + name + "\"");
    if (server->activate == nullptr)
        throw SimError(module_->path() + ": the " + className + " server \"" + name + "\" has no activation");
    return server->activate(version, ServiceRegistry::globalLookup(), local, module_->serverData());
}

std::unique_ptr<LightHandlerActivation> Host::activateLightHandler(const std::string& name, int32_t version)
{
    auto activation = std::make_unique<LightHandlerActivation>(defaultLightHandlerActivation());
    activation->record.inst = &activation->instance;
    activation->record.item = &activation->item;
    activation->record.rend = &activation->render;
    activation->result = activate(kClassLightHandler, name, version, &activation->record);
    return activation;
}

LightInterfaceActivation Host::activateLightInterface(const std::string& name, void* instance, int32_t version)
{
    LightInterfaceActivation activation;
    activation.record.inst = instance;
    activation.result = activate(kClassLightInterface, name, version, &activation.record);
    return activation;
}

std::unique_ptr<LightGizmoActivation> Host::activateLightGizmo(const std::string& name, void* instance,
                                                               int32_t version)
{
    auto activation = std::make_unique<LightGizmoActivation>(defaultLightGizmoActivation());
    activation->record.instance = instance;
    activation->record.gizmo = &activation->gizmo;
    activation->result = activate(kClassLightGizmo, name, version, &activation->record);
    return activation;
}

std::unique_ptr<NodeHandlerActivation> Host::activateNodeHandler(const std::string& name, int32_t version)
{
    auto activation = std::make_unique<NodeHandlerActivation>(defaultNodeHandlerActivation());
    activation->record.inst = &activation->instance;
    activation->record.item = &activation->item;
    activation->record.rend = &activation->render;
    activation->result = activate(kClassNodeHandler, name, version, &activation->record);
    return activation;
}

// ---- light instances ----

void Host::createLightInstances()
{
    for (const auto& item : scene_->items.items()) {
        if (item->type != kItemLight || item->light.server.empty()) continue;
        bool exists = false;
        for (const auto& light : lights_) exists = exists || light->item == item.get();
        if (!exists) createLightInstance(*item);
    }
}

LightInstance& Host::createLightInstance(Item& item)
{
    HostRules::instance().requireInterfaceThread("creating a light instance");
    requireModule();
    std::string place = lightPlace(item);
    if (item.type != kItemLight || item.light.server.empty())
        throw SimError(place + ": not a light with a server");
    if (module_->findServer(kClassLightHandler, item.light.server) == nullptr)
        throw SimError(place + ": no light server \"" + item.light.server + "\" in " + module_->path());
    auto light = std::make_unique<LightInstance>();
    light->item = &item;
    light->handler = activateLightHandler(item.light.server);
    if (light->handler->result != kActivationOk)
        throw SimError(place + ": server \"" + item.light.server + "\" did not activate (result " +
                       resultText(light->handler->result) + ")");
    HostError error = nullptr;
    const InstanceFunctions& functions = light->handler->instance;
    light->instance = functions.create(functions.priv, item.handle(), &error);
    if (light->instance == nullptr)
        throw SimError(place + ": create failed (" + (error != nullptr ? error : "no error text") + ")");
    lights_.push_back(std::move(light));
    LightInstance& created = *lights_.back();

    if (!item.light.settings.empty()) loadLightSettings(created);
    if (!item.light.network.is_null()) {
        NodeNetwork* network = lightNetwork(created);
        if (network == nullptr) throw SimError(place + ": has a \"network\" but its instance made no node editor");
        // Both forms of one network must agree: an edit of either would otherwise be lost.
        const bool inBlock = item.light.settings.find(kNetworkBlock) != nullptr;
        const nlohmann::json fromBlock = inBlock ? networkToJson(*network) : nlohmann::json();
        std::string file = sceneFile_.empty() ? std::string("scene") : sceneFile_.string();
        applyNetworkJson(*network, item.light.network,
                         file + ": items[" + nlohmann::json(item.name).dump() + "].light.network");
        if (inBlock && networkToJson(*network) != fromBlock)
            throw SimError(place + ": its \"network\" and its \"" + kNetworkBlock +
                           "\" settings block hold different node networks; keep one (a saved scene keeps "
                           "the readable \"network\" only)");
    }
    return created;
}

LightInstance* Host::lightInstance(const std::string& itemName)
{
    for (const auto& light : lights_)
        if (light->item->name == itemName) return light.get();
    return nullptr;
}

void Host::saveLightSettings(LightInstance& light)
{
    HostRules::instance().requireInterfaceThread("saving a light");
    BlockTree tree;
    BlockWriter writer(tree);
    HostError error = light.handler->instance.save(light.instance, writer.state());
    // A failed save may leave its blocks open: the failure is what to tell.
    if (error != nullptr) throw SimError(lightPlace(*light.item) + ": save failed (" + error + ")");
    writer.finish();
    for (const Block& unknown : light.unknownSettings) tree.blocks.push_back(unknown);
    light.item->light.settings = std::move(tree);
}

void Host::loadLightSettings(LightInstance& light)
{
    HostRules::instance().requireInterfaceThread("loading a light");
    BlockReader reader(light.item->light.settings);
    images_.takeFailures(); // only this load's failures are its own
    HostError error = light.handler->instance.load(light.instance, reader.state());
    if (error != nullptr) throw SimError(lightPlace(*light.item) + ": load failed (" + error + ")");
    if (!reader.typeFault().empty()) throw SimError(lightPlace(*light.item) + ": " + reader.typeFault());
    light.unknownSettings = reader.unaskedBlocks();
    checkUnknownSettings(light, reader.askedIds());
    // An image its settings name that would not load: the scene would lose the reference.
    for (const std::string& failure : images_.takeFailures()) {
        if (!keepGoing_)
            throw SimError(lightPlace(*light.item) + ": " + failure + " (--keep-going goes on without it)");
        warn(lightPlace(*light.item) + ": " + failure + " (kept as a missing image)");
    }
}

// A block the light does not read is kept; one whose id is a known one mistyped is refused, as
// the light would otherwise load its default in silence.
void Host::checkUnknownSettings(const LightInstance& light, const std::vector<std::string>& readIds)
{
    for (const Block& block : light.unknownSettings) {
        const std::vector<std::string> close = idsCloseTo(block.id, readIds);
        const std::string what = lightPlace(*light.item) + ": settings block \"" + block.id + "\" is not one the light reads";
        if (close.empty()) {
            warn(what + "; kept in the file as it is");
            continue;
        }
        std::string suggestion;
        for (size_t i = 0; i < close.size(); ++i)
            suggestion += (i == 0 ? "\"" : " or \"") + close[i] + "\"";
        throw SimError(what + " (did you mean " + suggestion + "?)");
    }
}

void Host::reportSettingChanges(const Item& light, const BlockTree& before)
{
    for (const std::string& change : settingChanges(before, light.light.settings))
        warn(lightPlace(light) + ": " + change);
    if (before.find(kNetworkBlock) == nullptr || light.light.settings.find(kNetworkBlock) != nullptr) return;
    warn(lightPlace(light) + ": settings block \"" + kNetworkBlock + "\" " +
         (light.light.network.is_null() ? "is left out (its node network is empty)"
                                        : "is saved as the readable \"network\" (a saved scene keeps one copy of a "
                                          "node network)"));
}

void Host::copyLight(LightInstance& destination, const LightInstance& source)
{
    HostRules::instance().requireInterfaceThread("copying a light");
    HostError error = destination.handler->instance.copy(destination.instance, source.instance);
    if (error != nullptr) throw SimError(lightPlace(*destination.item) + ": copy failed (" + error + ")");
}

void Host::destroyLightInstances()
{
    if (!lights_.empty()) HostRules::instance().requireInterfaceThread("destroying light instances");
    for (const auto& light : lights_) light->handler->instance.destroy(light->instance);
    lights_.clear();
}

uint32_t Host::handlerFlags(const LightInstance& light)
{
    HostRules::instance().requireInterfaceThread("light handler flags");
    return light.handler->record.flags(light.instance);
}

NodeNetwork* Host::lightNetwork(const LightInstance& light) const
{
    for (const auto& network : nodes_->networks())
        if (network->userData() == light.instance) return network.get();
    return nullptr;
}

// ---- render life ----

void Host::beginRender(int32_t mode)
{
    HostRules::instance().requireInterfaceThread("render init");
    if (rendering_) HostRules::instance().violation("render init while a render is running");
    rendering_ = true;
    ++renderSerial_;
    for (const auto& light : lights_) {
        HostError error = light->handler->render.init(light->instance, mode);
        if (error != nullptr) throw SimError(lightPlace(*light->item) + ": render init failed (" + error + ")");
    }
}

void Host::startFrame(int32_t frame, uint32_t accessFlags)
{
    startFrame(frame, scene_->frameTime(frame), accessFlags);
}

LightAccess Host::lightAccess(const LightInstance& light, double time, const SpotRequest* spot) const
{
    LightAccess access{};
    access.lightID = light.item->handle();
    const WorldFrame placement = worldFrame(*light.item, time);
    for (size_t i = 0; i < 3; ++i) {
        access.worldPos[i] = placement.position[i];
        for (size_t j = 0; j < 3; ++j) access.toWorld[i][j] = access.toLight[i][j] = kUnreadDouble;
    }
    access.maxIlluminations = uint32_t(kUnreadInt);
    access.rayCast = rayCastFunction();
    access.randomData = threadRandomData();
    access.randomFloat = randomFunction();
    access.bounces = uint32_t(kUnreadInt);
    access.flags = light.accessFlags & ~kLightAccessHaveSurface;
    for (size_t i = 0; i < 3; ++i) access.surfaceNormal[i] = kUnreadDouble;
    if (spot != nullptr) {
        access.flags |= kLightAccessHaveSurface;
        for (size_t i = 0; i < 3; ++i) access.surfaceNormal[i] = spot->normal[i];
    }
    return access;
}

void Host::startFrame(int32_t frame, double time, uint32_t accessFlags)
{
    HostRules::instance().requireInterfaceThread("new time and new frame");
    if (!rendering_) HostRules::instance().violation("new frame outside a render (no render init)");
    time_.set(time, frame);
    setRayCastTime(time);
    for (const auto& light : lights_) {
        HostError error = light->handler->render.newTime(light->instance, frame, time);
        if (error != nullptr) throw SimError(lightPlace(*light->item) + ": new time failed (" + error + ")");
        light->frame = {frame, time, scene_->shutterDuration(), scene_->framesPerSecond, 0};
        light->accessFlags = accessFlags;
        light->startPlacement = worldFrame(*light->item, time);
        const LightAccess access = lightAccess(*light, time, nullptr);
        uint32_t maxIlluminations = kMaximumUnwritten;
        error = light->handler->record.newFrame(light->instance, &light->frame, &maxIlluminations, &access);
        if (error != nullptr) throw SimError(lightPlace(*light->item) + ": new frame failed (" + error + ")");
        if (maxIlluminations > uint32_t(INT32_MAX)) {
            HostRules::instance().violation("new frame of light \"" + light->item->name +
                                            "\" wrote no maximum, or one above " +
                                            std::to_string(INT32_MAX));
            maxIlluminations = 0;
        }
        light->maxIlluminations = int32_t(maxIlluminations);
        light->frameRender = renderSerial_;
    }
}

int32_t Host::evaluate(const LightInstance& light, const SpotRequest& request,
                       std::vector<IlluminationSample>& samples) const
{
    const std::string& name = light.item->name;
    if (!rendering_ || light.frameRender != renderSerial_) {
        HostRules::instance().violation("evaluate of light \"" + name +
                                        "\" before new time and new frame of this render");
        samples.clear();
        return 0;
    }
    // The array holds what an earlier spot left: here, values that are not numbers, so that a
    // field the module leaves unwritten is caught below.
    fillStale(samples, size_t(light.maxIlluminations));
    const double time = light.frame.start + request.fraction * light.frame.duration;
    setRayCastTime(time);
    // The light is placed once: the access record's position and the module's axis queries of
    // the light at this time answer from the same frame.
    const WorldFrame placement = lightPlacement(light, time);
    const PlacedItemScope placed(*light.item, time, placement);
    const LightAccess access = lightAccess(light, time, &request);
    double spot[3] = {request.spot[0], request.spot[1], request.spot[2]};
    int32_t count = light.handler->record.evaluate(light.instance, spot, request.fraction,
                                                   samples.data(), &access);
    if (count < 0 || count > light.maxIlluminations) {
        HostRules::instance().violation("evaluate of light \"" + name + "\" returned " +
                                        std::to_string(count) + " samples, new frame's maximum is " +
                                        std::to_string(light.maxIlluminations));
        count = std::clamp(count, 0, light.maxIlluminations);
    }
    const int32_t nonFinite = firstNonFiniteSample(samples.data(), count);
    if (nonFinite < count)
        HostRules::instance().violation("evaluate of light \"" + name + "\" wrote a value that is not "
                                        "finite into sample " + std::to_string(nonFinite));
    return count;
}

void Host::checkIlluminationArrays(int32_t threads) const
{
    const uint64_t each = sizeof(IlluminationSample);
    for (const auto& light : lights_) {
        const uint64_t samples = uint64_t(std::max(light->maxIlluminations, 0));
        const uint64_t bytes = samples * each * uint64_t(std::max(threads, 1));
        if (bytes > kMaxIlluminationBytes)
            throw SimError(lightPlace(*light->item) + ": asks for " + std::to_string(samples) +
                           " samples per spot; " + std::to_string(threads) + " render thread(s) x " +
                           std::to_string(samples) + " x " + std::to_string(each) + " bytes is " +
                           std::to_string(bytes) + " bytes, more than the " +
                           std::to_string(kMaxIlluminationBytes) + " a light may take");
    }
}

void Host::endRender()
{
    HostRules::instance().requireInterfaceThread("render cleanup");
    if (!rendering_) HostRules::instance().violation("render cleanup without render init");
    for (const auto& light : lights_) light->handler->render.cleanup(light->instance);
    rendering_ = false;
}

} // namespace sim
