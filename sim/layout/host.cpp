/*
 * Connects a plug-in module with a scene: it opens the module, fills activation records with
 * default functions for the module to override, and loads and saves scene files around the live
 * light instances. Replacing a module or a scene follows a fixed order, since light instances run
 * module code and refer to scene items: they are destroyed first, then the owner is exchanged, and
 * the services are provided again. Loading starts from a new scene and passes images, backdrop and
 * time on to their own components; saving collects their state back into the scene before it is
 * written.
 */
#include "layout/host.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <type_traits>

#include "layout/light_controls.h"
#include "scene/ray_cast.h"
#include "rules/guards.h"
#include "rules/host_rules.h"
#include "scene/block_tree.h"
#include "services/nodes/node_json.h"

namespace sim {

namespace {

// ---- the host's defaults for entries a module leaves ----

void* defaultCreate(void*, void*, HostError* errorText)
{
    // Reports failure through both channels, the message and the null return; the message is
    // optional for the caller.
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
// Sets the count to zero so that the caller does not read an unset value, which agrees with
// defaultEvaluate giving no samples.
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
// Hands back the list it was given, so a gizmo without a choice of its own keeps the selection
// unchanged.
const HostItemId* defaultPickItems(void*, const HostItemId* items) { return items; }
void defaultNodeEvaluate(void*, const NodalAccess*, HostNodeOutputId, HostNodeValueId) {}
void defaultNodeCustomPreview(void*, int32_t, int32_t) {}

// priv is the host's datum for create: layout-sim has none.
const InstanceFunctions defaultInstanceFunctions = {nullptr,     defaultCreate, defaultDestroy,
                                                    defaultCopy, defaultLoad,   defaultSave,
                                                    defaultDescription};
const ItemFunctions defaultItemFunctions = {defaultUseItems, defaultChangeId, defaultChangeName};
const RenderFunctions defaultRenderFunctions = {defaultRenderInit, defaultRenderCleanup, defaultNewTime};


} // namespace

// Built once on first use and then shared as a template, which activateLightHandler copies. The
// record's first three pointers stay null here, because they must point into the copy and not into
// this shared object.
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

// Follows the same pattern: the record's instance and gizmo pointers stay null until
// activateLightGizmo sets them in its copy.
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
    // The thread that constructs the host is registered as the interface thread, so the host
    // should be built on the thread that will later load modules and scenes.
    HostRules::instance().setInterfaceThread(std::this_thread::get_id());
    registry_.makeCurrent();
    provideServices();
    // This is an address inside the current scene, so it has to be bound again whenever scene_ is
    // replaced, and is cleared in the destructor.
    bindRayCastItems(&scene_->items);
}

// The delegated constructor has finished by the time the module is loaded, so the destructor still
// runs if the loading throws.
Host::Host(const std::string& modulePath) : Host() { loadModule(modulePath); }

Host::~Host()
{
    // A render still in progress is ended while its lights exist. The lights and then the node
    // services go next, all before the module member is destroyed.
    if (rendering_) endRender();
    destroyLightInstances();
    nodes_.reset(); // module node instances go before the module
    bindRayCastItems(nullptr);
}

void Host::loadModule(const std::string& path)
{
    HostRules::instance().requireInterfaceThread("loading a module");
    // Light and node instances may run code of the old module, so both are gone before it is
    // released below.
    destroyLightInstances();
    nodes_ = std::make_unique<NodeServices>();
    provideServices();
    // The old module is released before the new one is opened. If opening throws, the host is left
    // without a module, and requireModule reports that on later use.
    module_.reset();
    module_ = ModuleFile::open(path);
    nodes_->setServers(module_->descriptor().serverDefs, ServiceRegistry::globalLookup(),
                       module_->serverData());
}

ModuleFile& Host::module()
{
    // The reference is valid until the next loadModule, which destroys the object behind it.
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
    // Light instances point to items of the scene, so they are destroyed before it is replaced.
    // The loaded module stays.
    destroyLightInstances();
    groups_.clear();
    scene_ = std::make_unique<Scene>();
    sceneFile_.clear();
    provideServices();
    bindRayCastItems(&scene_->items);
}

void Host::setKeepGoing(bool keepGoing)
{
    keepGoing_ = keepGoing;
    images_.setKeepMissing(keepGoing);
}

void Host::warn(const std::string& what)
{
    // The text is kept as given; only the printed copy is made printable for the terminal.
    warnings_.push_back(what);
    if (printWarnings_) {
        std::fprintf(stderr, "layout-sim: warning: %s\n", terminalSafe(what).c_str());
    }
}

void Host::loadScene(const std::filesystem::path& file)
{
    // Replaces the old scene before the file is read, so a failed load does not bring the old one
    // back. The stored file name stays empty in that case, as it is set after loadSceneFile.
    newScene();
    LightServers servers;
    if (module_ != nullptr)
        for (const ModuleServer& server : module_->servers()) {
            if (server.className != kClassLightHandler) continue;
            // Stays empty for a server without a user-name tag; with several such tags the last
            // one is used.
            std::string userName;
            for (const auto& [text, tag] : server.tags)
                if (tag == kServerTagUserName) userName = text;
            servers.push_back({server.name, userName});
        }
    std::string place = file.string();
    // A null list stands for no module at all, which differs from a module that offers no light
    // handlers and passes an empty list.
    loadSceneFile(file, *scene_, module_ != nullptr ? &servers : nullptr);
    sceneFile_ = file;

    // The parts other components own.
    std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    // Made absolute because a bare file name has an empty parent path. The images are loaded
    // before the backdrop, which is given the image list to refer to.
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

namespace {

// What a backdrop of the same kind as `saved` holds when the file gives it nothing but its kind
// (none for a kind that needs more, as an image its name).
nlohmann::json backdropDefaults(const nlohmann::json& saved)
{
    // Accepts an object with exactly one key, the backdrop's kind. That kind is loaded with an
    // empty body and saved again, which yields its default values in the same form as the saved
    // data.
    if (!saved.is_object() || saved.size() != 1) return nullptr;
    try {
        return saveBackdropJson(loadBackdropJson({{saved.begin().key(), nlohmann::json::object()}}, "backdrop"));
    } catch (const SimError&) {
        return nullptr;
    }
}

} // namespace

void Host::saveScene(const std::filesystem::path& file)
{
    HostRules::instance().requireInterfaceThread("saving a scene");
    // Image references the lights write are relative to the folder the scene is saved into.
    std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    // Must come before the lights are saved. The image list keeps this folder afterwards.
    images_.setSceneFolder(folder);
    for (const auto& light : lights_) {
        // The order matters: the light first writes its settings, then its network block is taken
        // out of them, and what equals the defaults is dropped last.
        saveLightSettings(*light);
        keepNetworkReadable(*light);
        leaveOutDefaults(*this, *light);
    }
    // Written when the scene already had an image section or when images have been added since; a
    // scene with neither gets no empty section.
    if (!scene_->images.is_null() || !images_.images().empty())
        scene_->images = saveImagesJson(images_, folder);
    // A scene that gave no backdrop is saved without one. The defaults are derived from the JSON
    // just saved, so both describe the same kind.
    if (!scene_->backdrop.is_null()) {
        scene_->backdrop = saveBackdropJson(backdrop_.backdrop());
        scene_->backdropDefaults = backdropDefaults(scene_->backdrop);
    }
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
    // A network the scene already had is updated even when it is now empty, so that removing its
    // last node reaches the file.
    if (!properties.network.is_null() || !readable["nodes"].empty() || !readable["connections"].empty())
        properties.network = std::move(readable);
    std::vector<Block>& blocks = properties.settings.blocks;
    // Runs whether or not the readable form was stored, so the network is not left behind in the
    // settings.
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                                [](const Block& block) { return block.id == kNetworkBlock; }),
                 blocks.end());
}

// Falls back to a general word while no file has been loaded; saving does not change the name.
std::string Host::sceneFileName() const { return sceneFile_.empty() ? std::string("scene") : sceneFile_.string(); }

std::string Host::lightPlace(const Item& item) const { return sceneFileName() + ": light \"" + item.name + "\""; }

// ---- activations ----

int32_t Host::activate(const std::string& className, const std::string& name, int32_t version, void* local)
{
    // Finds the server by class and name and lets it fill the record behind `local`. Its result is
    // returned without being judged, so callers have to look at it; exceptions are kept for a
    // missing module, server or activation function.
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
    // Allocated on the heap because the record points into its own activation object. Handing over
    // the unique_ptr keeps those addresses valid, while copying the object would leave the copy's
    // record pointing at the original.
    auto activation = std::make_unique<LightHandlerActivation>(defaultLightHandlerActivation());
    activation->record.inst = &activation->instance;
    activation->record.item = &activation->item;
    activation->record.rend = &activation->render;
    activation->result = activate(kClassLightHandler, name, version, &activation->record);
    return activation;
}

LightInterfaceActivation Host::activateLightInterface(const std::string& name, void* instance, int32_t version)
{
    // Can be returned by value: the one pointer set here is the caller's instance, not an address
    // inside the activation.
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
    // Points at the table of defaults inside this same object, so functions the module does not
    // replace remain callable.
    activation->record.gizmo = &activation->gizmo;
    activation->result = activate(kClassLightGizmo, name, version, &activation->record);
    return activation;
}

std::unique_ptr<NodeHandlerActivation> Host::activateNodeHandler(const std::string& name, int32_t version)
{
    auto activation = std::make_unique<NodeHandlerActivation>(defaultNodeHandlerActivation());
    // As for the light handler, these must refer to this copy, since the shared defaults leave
    // them null.
    activation->record.inst = &activation->instance;
    activation->record.item = &activation->item;
    activation->record.rend = &activation->render;
    activation->result = activate(kClassNodeHandler, name, version, &activation->record);
    return activation;
}

} // namespace sim
