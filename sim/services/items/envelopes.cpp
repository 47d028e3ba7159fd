/*
 * Keeps a tree of named channel groups and lets modules add to it through a table of plain
 * function pointers. Those entries receive no context, so createGroup finds the tree through one
 * process-wide pointer, which bindEnvelopes has to set first. A handle is the group's own address,
 * and a handle coming in is looked up among the owned groups before it is used as a pointer.
 * groups_ owns the groups, while the parent and children links are raw pointers that destroy has
 * to keep in step with it.
 */
#include "services/items/envelopes.h"

#include <algorithm>
#include <atomic>

#include "rules/guards.h"
#include "rules/host_rules.h"

namespace sim {

namespace {

// The tree createGroup works on: the last one bound, or null before a bind and after the bound
// tree is gone.
std::atomic<ChannelGroups*> currentGroups{nullptr};

// Compares the handle with the groups alive now and never dereferences it, so a stale handle gives
// null and a violation. An unbound tree is reported the same way.
ChannelGroup* groupOrViolation(HostChannelGroupId handle, const char* operation)
{
    ChannelGroups* groups = currentGroups.load();
    ChannelGroup* group = groups != nullptr ? groups->find(handle) : nullptr;
    if (group == nullptr)
        HostRules::instance().violation(std::string(operation) + " with an unknown channel group");
    return group;
}

HostChannelGroupId createGroup(HostChannelGroupId parent, const char* name)
{
    HostRules::instance().requireInterfaceThread("Animation Envelopes createGroup");
    ChannelGroups* groups = currentGroups.load();
    if (groups == nullptr) return nullptr;
    // A null parent is valid and means the root, so it must not reach groupOrViolation, which
    // would report it.
    ChannelGroup* parentGroup = nullptr;
    if (parent != nullptr) {
        parentGroup = groupOrViolation(parent, "Animation Envelopes createGroup");
        if (parentGroup == nullptr) return nullptr;
    }
    // Names are not checked for duplicates: two calls with the same parent and name give two
    // groups with different handles.
    return groups->create(parentGroup, name != nullptr ? name : "").handle();
}

constexpr char kEnvelopesName[] = "Animation Envelopes";

// createGroup is all a module calls.
EnvelopesService envelopesTable()
{
    EnvelopesService t{};
    guard<kEnvelopesName, 0, "create">(t.create);
    guard<kEnvelopesName, 1, "destroy">(t.destroy);
    t.createGroup = createGroup;
    guard<kEnvelopesName, 3, "destroyGroup">(t.destroyGroup);
    guard<kEnvelopesName, 4, "copy">(t.copy);
    guard<kEnvelopesName, 5, "load">(t.load);
    guard<kEnvelopesName, 6, "save">(t.save);
    guard<kEnvelopesName, 7, "evaluate">(t.evaluate);
    guard<kEnvelopesName, 8, "edit">(t.edit);
    guard<kEnvelopesName, 9, "envAge">(t.envAge);
    guard<kEnvelopesName, 10, "createKey">(t.createKey);
    guard<kEnvelopesName, 11, "destroyKey">(t.destroyKey);
    guard<kEnvelopesName, 12, "findKey">(t.findKey);
    guard<kEnvelopesName, 13, "nextKey">(t.nextKey);
    guard<kEnvelopesName, 14, "prevKey">(t.prevKey);
    guard<kEnvelopesName, 15, "keySet">(t.keySet);
    guard<kEnvelopesName, 16, "keyGet">(t.keyGet);
    guard<kEnvelopesName, 17, "setEnvEvent">(t.setEnvEvent);
    guard<kEnvelopesName, 18, "egSet">(t.egSet);
    guard<kEnvelopesName, 19, "egGet">(t.egGet);
    return t;
}

} // namespace

ChannelGroups::ChannelGroups() : table(envelopesTable()) {}

ChannelGroups::~ChannelGroups()
{
    ChannelGroups* self = this;
    // Unbinds only if this tree is still the bound one. If another was bound meanwhile, the
    // exchange fails and that binding stays.
    currentGroups.compare_exchange_strong(self, nullptr);
}

ChannelGroup& ChannelGroups::create(ChannelGroup* parent, std::string name)
{
    auto group = std::make_unique<ChannelGroup>();
    group->name = std::move(name);
    group->parent = parent;
    // The link is taken before the move empties `group`. The address stays valid when groups_
    // grows, because the vector moves the owning pointers and not the groups.
    if (parent != nullptr) parent->children.push_back(group.get());
    groups_.push_back(std::move(group));
    return *groups_.back();
}

// Children go first, starting from the last. Each recursive call erases the child from
// group.children, and that is what ends the loop.
void ChannelGroups::destroy(ChannelGroup& group)
{
    while (!group.children.empty()) destroy(*group.children.back());
    if (group.parent != nullptr) std::erase(group.parent->children, &group);
    // This frees the group, so it has to come after the parent's link is erased; `group` dangles
    // from here on.
    std::erase_if(groups_, [&](const std::unique_ptr<ChannelGroup>& g) { return g.get() == &group; });
}

void ChannelGroups::clear() { groups_.clear(); }

ChannelGroup* ChannelGroups::find(HostChannelGroupId handle) const
{
    for (const auto& group : groups_)
        if (group->handle() == handle) return group.get();
    return nullptr;
}

std::vector<ChannelGroup*> ChannelGroups::children(const ChannelGroup* parent) const
{
    if (parent != nullptr) return parent->children;
    std::vector<ChannelGroup*> top;
    for (const auto& group : groups_)
        if (group->parent == nullptr) top.push_back(group.get());
    return top;
}

ChannelGroup* ChannelGroups::findPath(const std::string& path) const
{
    ChannelGroup* at = nullptr;
    size_t start = 0;
    // For "Light/Nodal Area Light" (22 characters) the first part is 0 to 5 and the second 6 to
    // 22; start then becomes 23 and the loop ends. The `<=` means that a trailing '/' asks for a
    // child with an empty name.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(start, end - start);
        ChannelGroup* found = nullptr;
        for (ChannelGroup* child : children(at))
            if (child->name == name) {
                found = child;
                // Among siblings of the same name the first created wins.
                break;
            }
        if (found == nullptr) return nullptr;
        at = found;
        start = end + 1;
    }
    return at;
}

const EnvelopesService* bindEnvelopes(ChannelGroups& groups)
{
    currentGroups.store(&groups);
    return &groups.table;
}

void provideEnvelopes(ServiceRegistry& registry, ChannelGroups& groups)
{
    registry.offer<EnvelopesService>(bindEnvelopes(groups));
}

} // namespace sim
