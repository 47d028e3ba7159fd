// The Host's plug-in lights: their instances made, found, saved, loaded, copied and destroyed.
#include "layout/host.h"

#include <string>
#include <vector>

#include "rules/host_rules.h"
#include "rules/name_hints.h"
#include "scene/block_tree.h"
#include "layout/light_controls.h"
#include "services/nodes/node_json.h"

namespace sim {

namespace {

// Carries a scene's plug-in lights between the scene items and the module's instances. Creation
// goes from activation to the module's create, then settings blocks, network and controls are
// applied in that order, and the result joins lights_, which the lookups and the final destroy
// walk. Bare instances take the same first steps but stay out of lights_, so whoever makes one
// must destroy it. Settings travel through BlockReader and BlockWriter over block trees, and
// module error texts become a SimError naming the light.
std::string resultText(int32_t result)
{
    switch (result) {
    case kActivationOk: return "0, activated";
    case kActivationBadVersion: return "1, the version is not accepted";
    case kActivationMissingService: return "2, a required service is missing";
    default: return std::to_string(result);
    }
}

} // namespace

// ---- light instances ----

void Host::createLightInstances()
{
    for (const auto& item : scene_->items.items()) {
        if (item->type != kItemLight || item->light.server.empty()) continue;
        bool exists = false;
        // Matched by item address, not by name, so a repeated call skips lights already made and
        // two items sharing a name still get one instance each.
        for (const auto& light : lights_) exists = exists || light->item == item.get();
        if (!exists) createLightInstance(*item);
    }
}

// Each check runs before the step that depends on it, so a failure names the light and its cause.
// The caller owns the result and must pass it to destroyBareInstance or put it in lights_:
// LightInstance holds the module's instance as a plain pointer, and its destructor does not free
// it.
std::unique_ptr<LightInstance> Host::createBareInstance(Item& item)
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
    // Starts null so that a create which returns no instance and sets no text is still reported,
    // as "no error text".
    HostError error = nullptr;
    const InstanceFunctions& functions = light->handler->instance;
    light->instance = functions.create(functions.priv, item.handle(), &error);
    if (light->instance == nullptr)
        throw SimError(place + ": create failed (" + (error != nullptr ? error : "no error text") + ")");
    return light;
}

// Must run while the handler is still held, since the destroy function is read from its table.
void Host::destroyBareInstance(LightInstance& light)
{
    HostRules::instance().requireInterfaceThread("destroying a light instance");
    light.handler->instance.destroy(light.instance);
    light.instance = nullptr;
}

// Works on a throwaway instance, so the scene's own instance and the item's settings are left as
// they were. Controls go on after the load and therefore win where both set the same value.
BlockTree Host::bareSave(Item& item, const BlockTree* load, const nlohmann::ordered_json* controls)
{
    std::unique_ptr<LightInstance> bare = createBareInstance(item);
    BlockTree tree;
    try {
        if (load != nullptr) {
            BlockReader reader(*load);
            if (HostError error = bare->handler->instance.load(bare->instance, reader.state()))
                throw SimError(lightPlace(item) + ": load failed (" + error + ")");
        }
        if (controls != nullptr) applyControls(*this, *bare, *controls, nullptr);
        BlockWriter writer(tree);
        if (HostError error = bare->handler->instance.save(bare->instance, writer.state()))
            throw SimError(lightPlace(item) + ": save failed (" + error + ")");
        writer.finish();
    } catch (...) {
        // Nothing else would destroy the module's instance when a load, the controls or the save
        // throws.
        destroyBareInstance(*bare);
        throw;
    }
    destroyBareInstance(*bare);
    std::erase_if(tree.blocks, [](const Block& block) { return block.id == kNetworkBlock; });
    return tree;
}

LightInstance& Host::createLightInstance(Item& item)
{
    // Added to lights_ before anything is loaded, so destroyLightInstances still reaches the
    // instance when a later step throws.
    lights_.push_back(createBareInstance(item));
    LightInstance& created = *lights_.back();
    const std::string place = lightPlace(item);
    // Controls given, with or without blocks, yields true; neither given also yields true; blocks
    // alone yield false.
    created.savedAsControls = !item.light.controls.is_null() || item.light.settings.empty();
    // Taken now because the save after the controls replaces the item's settings, and with them
    // the ids the scene gave.
    for (const Block& block : item.light.settings.blocks) created.givenBlockIds.push_back(block.id);

    if (!item.light.settings.empty()) loadLightSettings(created);
    if (!item.light.network.is_null()) {
        NodeNetwork* network = lightNetwork(created);
        if (network == nullptr) throw SimError(place + ": has a \"network\" but its instance made no node editor");
        // Both forms of one network must agree: an edit of either would otherwise be lost.
        const bool inBlock = item.light.settings.find(kNetworkBlock) != nullptr;
        // A snapshot of what the block loaded, needed because applying the readable network next
        // changes the same NodeNetwork. Both sides of the comparison come from networkToJson, so
        // the resulting networks are compared, not the scene's text.
        const nlohmann::json fromBlock = inBlock ? networkToJson(*network) : nlohmann::json();
        applyNetworkJson(*network, item.light.network,
                         sceneFileName() + ": items[" + nlohmann::json(item.name).dump() + "].light.network");
        if (inBlock && networkToJson(*network) != fromBlock)
            throw SimError(place + ": its \"network\" and its \"" + kNetworkBlock +
                           "\" settings block hold different node networks; keep one (a saved scene keeps "
                           "the readable \"network\" only)");
    }
    if (!item.light.controls.is_null()) {
        applyControls(*this, created, item.light.controls,
                      sceneFileName() + ": items[" + nlohmann::json(item.name).dump() + "].light.controls");
        saveLightSettings(created); // the settings as the controls left them, for what reads the blocks
    }
    return created;
}

// Names are compared in lights_ order and the first match wins; null when no instance has that
// name.
LightInstance* Host::lightInstance(const std::string& itemName)
{
    for (const auto& light : lights_)
        if (light->item->name == itemName) return light.get();
    return nullptr;
}

// Builds a fresh tree and moves it into the item only at the end, so a save that fails leaves the
// item's earlier settings in place.
void Host::saveLightSettings(LightInstance& light)
{
    HostRules::instance().requireInterfaceThread("saving a light");
    BlockTree tree;
    BlockWriter writer(tree);
    HostError error = light.handler->instance.save(light.instance, writer.state());
    // A failed save may leave its blocks open: the failure is what to tell.
    if (error != nullptr) throw SimError(lightPlace(*light.item) + ": save failed (" + error + ")");
    writer.finish();
    // The module never asked for these blocks at load, so its save cannot be relied on to write
    // them; without this step they would vanish from the scene.
    for (const Block& unknown : light.unknownSettings) tree.blocks.push_back(unknown);
    light.item->light.settings = std::move(tree);
}

void Host::loadLightSettings(LightInstance& light)
{
    HostRules::instance().requireInterfaceThread("loading a light");
    BlockReader reader(light.item->light.settings);
    images_.takeFailures(); // only this load's failures are its own
    HostError error = light.handler->instance.load(light.instance, reader.state());
    // A value or block read in the wrong type or shape is told first: it is why a load that
    // failed did ("Animated value without its value." for a seam angle's value written as blocks).
    if (!reader.typeFault().empty()) throw SimError(lightPlace(*light.item) + ": " + reader.typeFault());
    if (error != nullptr) throw SimError(lightPlace(*light.item) + ": load failed (" + error + ")");
    // Replaced only after a successful load; saveLightSettings appends these blocks again later.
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
        const std::vector<std::string> close = likelyMeant(block.id, readIds);
        const std::string what = lightPlace(*light.item) + ": settings block \"" + block.id + "\" is not one the light reads";
        if (close.empty()) {
            warn(what + "; kept in the file as it is");
            continue;
        }
        std::string suggestion;
        // With close ids A and B the text becomes "A" or "B", each in quotes; the first has no
        // "or" before it.
        for (size_t i = 0; i < close.size(); ++i)
            suggestion += (i == 0 ? "\"" : " or \"") + close[i] + "\"";
        throw SimError(what + " (did you mean " + suggestion + "?)");
    }
}

void Host::reportSettingChanges(const Item& light, const BlockTree& before)
{
    // Told of the save in full: what the scene leaves out as the light's defaults is not lost.
    const BlockTree* saved = &light.light.settings;
    // An empty fullSettings means no full save is at hand, and the item's own settings are
    // compared instead.
    for (const auto& instance : lights_)
        if (instance->item == &light && !instance->fullSettings.empty()) saved = &instance->fullSettings;
    for (const std::string& change : settingChanges(before, *saved))
        warn(lightPlace(light) + ": " + change);
    // Goes on only when the block was there before and is gone from the item's settings now.
    if (before.find(kNetworkBlock) == nullptr || light.light.settings.find(kNetworkBlock) != nullptr) return;
    warn(lightPlace(light) + ": settings block \"" + kNetworkBlock + "\" " +
         (light.light.network.is_null() ? "is left out (its node network is empty)"
                                        : "is saved as the readable \"network\" (a saved scene keeps one copy of a "
                                          "node network)"));
}

// Changes the destination's instance only: its item's settings and its unknownSettings stay as
// they were until a save.
void Host::copyLight(LightInstance& destination, const LightInstance& source)
{
    HostRules::instance().requireInterfaceThread("copying a light");
    HostError error = destination.handler->instance.copy(destination.instance, source.instance);
    if (error != nullptr) throw SimError(lightPlace(*destination.item) + ": copy failed (" + error + ")");
}

void Host::destroyLightInstances()
{
    // With no lights there is no module code to call, so the thread is not checked.
    if (!lights_.empty()) HostRules::instance().requireInterfaceThread("destroying light instances");
    // Every instance is destroyed before the list is cleared, because clearing frees the handlers
    // whose tables hold the destroy functions.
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
    // A network belongs to the light whose instance pointer it carries as user data. The returned
    // pointer is still owned by nodes_, so it must not be deleted.
    for (const auto& network : nodes_->networks())
        if (network->userData() == light.instance) return network.get();
    return nullptr;
}

} // namespace sim
