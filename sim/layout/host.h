// The host: layout-sim's stand-in for Layout. It owns the service registry with every service
// layout-sim offers, the scene and the loaded module, activates the module's servers with real
// handler records, keeps the light instances of the scene's plug-in lights and runs their render
// life strictly.
//
// A Host makes its registry current and the constructing thread the interface thread; there is
// one host at a time per process. Everything but evaluate() belongs on the interface thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/light_handler.h"
#include "host/light_interface.h"
#include "host/node_handler.h"
#include "loading/module_file.h"
#include "loading/registry.h"
#include "scene/scene_file.h"
#include "services/render/backdrop.h"
#include "services/items/envelopes.h"
#include "services/panels/file_request.h"
#include "services/images/image_list.h"
#include "services/items/instance_update.h"
#include "services/nodes/node_services.h"
#include "services/panels/panel.h"
#include "services/items/time_info.h"
#include "services/items/vparm.h"

namespace sim {

// The most memory the illumination arrays of one light may take over all render threads: 1 GiB.
inline constexpr size_t kMaxIlluminationBytes = size_t(1) << 30;

// A light handler record as one activation left it, with the tables it points to. The host fills
// every entry with its own harmless default first, so that a test can tell what the module wrote.
struct LightHandlerActivation {
    int32_t result = -1;
    InstanceFunctions instance{};
    ItemFunctions item{};
    RenderFunctions render{};
    LightHandlerRecord record{};
};

struct LightInterfaceActivation {
    int32_t result = -1;
    LightInterfaceRecord record{};
};

struct LightGizmoActivation {
    int32_t result = -1;
    GizmoFunctions gizmo{};
    LightGizmoRecord record{};
};

struct NodeHandlerActivation {
    int32_t result = -1;
    InstanceFunctions instance{};
    ItemFunctions item{};
    RenderFunctions render{};
    NodeHandlerRecord record{};
};

// The host's defaults, so that a test can tell which entries a module left.
const LightHandlerActivation& defaultLightHandlerActivation();
const LightGizmoActivation& defaultLightGizmoActivation();
const NodeHandlerActivation& defaultNodeHandlerActivation();

// The settings block in which a nodal light's save writes its node network (through the node
// editor's save) and its load reads it.
inline constexpr const char* kNetworkBlock = "NODE";

// A plug-in light of the scene: its item, its server's activation and the module's instance.
struct LightInstance {
    Item* item = nullptr;
    std::unique_ptr<LightHandlerActivation> handler;
    void* instance = nullptr;
    std::vector<Block> unknownSettings; // blocks of the scene its load never looked for
    // How the scene keeps its settings: as "controls" by their panel names (when the scene gave
    // controls, or no settings blocks), else as blocks; the top-level block ids the scene gave,
    // which a save keeps; and what the light's last save wrote in full, defaults and all.
    bool savedAsControls = false;
    std::vector<std::string> givenBlockIds;
    BlockTree fullSettings;

    // Render state, written on the interface thread between evaluations.
    uint64_t frameRender = 0;     // the render whose new frame this light last had
    int32_t maxIlluminations = 0; // what new frame reported
    FrameInfo frame{};
    uint32_t accessFlags = 0;     // kLightAccess bits asked for this frame (kLightAccessHaveSurface
                                  // is added for each spot)
    // The light's world frame at the frame's start, placed once at new frame: every evaluate at
    // the shutter's opening (all of them without motion blur) is placed from it. Items do not
    // change during a render.
    WorldFrame startPlacement{};
};

// One spot to light, as the renderer asks: a point of a surface with its unit normal.
struct SpotRequest {
    Vec3 spot{0.0, 0.0, 0.0};
    Vec3 normal{0.0, 1.0, 0.0};
    double fraction = 0.0; // time within the shutter, 0 open .. 1 close
};

class Host {
public:
    Host();
    // Loads the module at `modulePath` (SimError when it will not load).
    explicit Host(const std::string& modulePath);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void loadModule(const std::string& path);
    ModuleFile& module(); // SimError when no module is loaded

    // The registry with every host service offered. A table a test offers in place of the host's
    // own holds until the next new scene or module, which offer the host's own again.
    ServiceRegistry& registry() { return registry_; }
    Scene& scene() { return *scene_; }
    ChannelGroups& channelGroups() { return groups_; }
    InstanceUpdates& instanceUpdates() { return updates_; }
    NodeServices& nodeServices() { return *nodes_; }
    ImageList& images() { return images_; }
    BackdropInfo& backdrop() { return backdrop_; }
    SceneTime& sceneTime() { return time_; }
    AnimatedValues& animatedValues() { return values_; }
    FileRequests& fileRequests() { return fileRequests_; }
    Panels& panels() { return panels_; }

    // ---- input that does not load ----
    // With keep-going, an image the scene names that will not load is a warning, and the scene
    // keeps its reference (a missing image stands in); without, it is an error naming the file,
    // the image and the reason. Warnings are kept in order and, when printing, written to
    // standard error as "layout-sim: warning: ..." lines.
    void setKeepGoing(bool keepGoing);
    bool keepGoing() const { return keepGoing_; }
    void setPrintWarnings(bool print) { printWarnings_ = print; }
    void warn(const std::string& what);
    // Warns of each leaf block of `before` (a light's settings as read) that its last save wrote
    // otherwise, or not at all: nothing the user wrote changes without a word.
    void reportSettingChanges(const Item& light, const BlockTree& before);
    const std::vector<std::string>& warnings() const { return warnings_; }

    // ---- scene ----
    // Replaces the scene (destroying the light instances) by the one in `file`: checks light
    // servers against the module, loads images and backdrop, gives every item its channel group
    // and sets the scene time. SimError names the file and place.
    void loadScene(const std::filesystem::path& file);
    // An empty scene (instances destroyed); items added to it need addItemGroups().
    void newScene();
    // Gives every item without one its own channel group, named after the item.
    void addItemGroups();
    // Saves every light instance into its item's settings, gathers images, backdrop and node
    // networks, and writes the scene (whole or not at all).
    void saveScene(const std::filesystem::path& file);

    // ---- activations ----
    // Calls the activation of the server (class, name) with `local`; SimError when the module
    // has no such server or it has no activation.
    int32_t activate(const std::string& className, const std::string& name, int32_t version,
                     void* local);
    std::unique_ptr<LightHandlerActivation> activateLightHandler(
        const std::string& name, int32_t version = kLightHandlerVersion);
    LightInterfaceActivation activateLightInterface(const std::string& name, void* instance,
                                                    int32_t version = kLightInterfaceVersion);
    std::unique_ptr<LightGizmoActivation> activateLightGizmo(const std::string& name, void* instance,
                                                             int32_t version = kLightGizmoVersion);
    std::unique_ptr<NodeHandlerActivation> activateNodeHandler(const std::string& name,
                                                               int32_t version = kNodeHandlerVersion);

    // ---- light instances ----
    // For every light item that names a server and has no instance yet: activate, create, load
    // its settings, apply its node network. SimError naming the light when any step fails.
    void createLightInstances();
    LightInstance& createLightInstance(Item& light);
    // An instance of the light's server apart from the scene's (activated and created, nothing
    // loaded: the server's defaults), for telling what differs from them; SimError as above.
    std::unique_ptr<LightInstance> createBareInstance(Item& light);
    void destroyBareInstance(LightInstance& light);
    // What a bare instance of the light's server saves after loading `load` (when given) and
    // applying `controls` (when given) through its panel: top-level blocks, its network block
    // left out.
    BlockTree bareSave(Item& light, const BlockTree* load, const nlohmann::ordered_json* controls);
    LightInstance* lightInstance(const std::string& itemName);
    const std::vector<std::unique_ptr<LightInstance>>& lightInstances() const { return lights_; }
    // The module's save into the item's settings (unknown blocks kept after what it wrote).
    void saveLightSettings(LightInstance& light);
    // The module's load from the item's settings.
    void loadLightSettings(LightInstance& light);
    // The module's copy of `source`'s settings into `destination`; SimError on its error text.
    void copyLight(LightInstance& destination, const LightInstance& source);
    void destroyLightInstances();
    uint32_t handlerFlags(const LightInstance& light);
    // The node network a light's instance created (its user datum is the instance), or null.
    NodeNetwork* lightNetwork(const LightInstance& light) const;

    // Goes to `time` between renders, as Layout does when the user moves to another time: the
    // scene time is set and every instance gets new time (no new frame: nothing renders).
    void goToTime(double time);

    // ---- render life ----
    // Render init for every instance. A second init before endRender() is a broken rule.
    void beginRender(int32_t mode = 0);
    // Sets the scene time, then new time and new frame for every instance (frame information at
    // `time` with the scene's shutter; `accessFlags` the light-access flags of this frame).
    void startFrame(int32_t frame, double time, uint32_t accessFlags = 0);
    void startFrame(int32_t frame, uint32_t accessFlags = 0);
    // The light-access record the host hands `light` at `time`: for new frame (no spot) or for
    // the evaluate of `spot`. lightID, worldPos, rayCast, randomData (the calling thread's
    // stream), randomFloat and flags are real, and with a spot surfaceNormal (and
    // kLightAccessHaveSurface); every field a light does not read holds an unread value
    // (sim/rules/guards.h). [any-thread]
    LightAccess lightAccess(const LightInstance& light, double time, const SpotRequest* spot) const;
    // [render-thread] One evaluate of `light` for the spot on the calling thread. `samples` is
    // resized to new frame's maximum and filled with NaN first (as stale memory, so that an
    // unwritten field shows); returns the count the module gave, cut to
    // that maximum. Broken rules (no new frame in this render, a count above the maximum, a
    // sample that is not finite) are reported.
    int32_t evaluate(const LightInstance& light, const SpotRequest& request,
                     std::vector<IlluminationSample>& samples) const;
    // After new frame: SimError naming the light and the numbers when a light's illumination
    // array (new frame's maximum samples), one per render thread, would take more than
    // kMaxIlluminationBytes.
    void checkIlluminationArrays(int32_t threads) const;
    // Render cleanup for every instance.
    void endRender();
    bool rendering() const { return rendering_; }

private:
    // Offers every host service over the host's state as it is now (layout/host_services.cpp);
    // a new scene or module offers them again.
    void provideServices();
    void requireModule() const;
    std::string lightPlace(const Item& item) const;
    std::string sceneFileName() const;
    void checkUnknownSettings(const LightInstance& light, const std::vector<std::string>& readIds);
    void keepNetworkReadable(LightInstance& light);

    bool keepGoing_ = false;
    bool printWarnings_ = false;
    std::vector<std::string> warnings_;
    std::unique_ptr<ModuleFile> module_; // destroyed last: everything below may hold its code
    ServiceRegistry registry_;
    std::unique_ptr<Scene> scene_;
    std::filesystem::path sceneFile_;
    ChannelGroups groups_;
    InstanceUpdates updates_;
    SceneTime time_;
    BackdropInfo backdrop_;
    ImageList images_;
    AnimatedValues values_;
    FileRequests fileRequests_;
    Panels panels_{values_, time_};
    std::unique_ptr<NodeServices> nodes_; // destroyed before the module: it holds module nodes
    std::vector<std::unique_ptr<LightInstance>> lights_;

    bool rendering_ = false;
    uint64_t renderSerial_ = 0;
};

} // namespace sim
