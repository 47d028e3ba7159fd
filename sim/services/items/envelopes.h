// "Animation Envelopes": the scene's tree of named channel groups. Every item has its own group
// under the root (made by the host); a module adds groups under those with createGroup, the one
// entry it calls (the others are guards). [interface-thread]
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/item_services.h"
#include "loading/registry.h"

namespace sim {

struct ChannelGroup {
    std::string name;
    ChannelGroup* parent = nullptr; // null under the root
    std::vector<ChannelGroup*> children; // in creation order

    HostChannelGroupId handle() const
    {
        return reinterpret_cast<HostChannelGroupId>(const_cast<ChannelGroup*>(this));
    }
};

class ChannelGroups {
public:
    ChannelGroups();
    ~ChannelGroups();
    ChannelGroups(const ChannelGroups&) = delete;
    ChannelGroups& operator=(const ChannelGroups&) = delete;

    // Makes a group under `parent` (null: the root).
    ChannelGroup& create(ChannelGroup* parent, std::string name);
    // Removes a group and the groups under it.
    void destroy(ChannelGroup& group);
    void clear();

    // The group behind a handle, or null for one that is not (or no longer) a group.
    ChannelGroup* find(HostChannelGroupId handle) const;
    // Groups directly under `parent` (null: the root).
    std::vector<ChannelGroup*> children(const ChannelGroup* parent) const;
    // The group reached by names separated by '/' from the root ("Light/Nodal Area Light"), or null.
    ChannelGroup* findPath(const std::string& path) const;

    EnvelopesService table{};

private:
    std::vector<std::unique_ptr<ChannelGroup>> groups_;
};

// Binds `groups` as the process's channel groups and returns their "Animation Envelopes" table;
// provideEnvelopes offers it in `registry`.
const EnvelopesService* bindEnvelopes(ChannelGroups& groups);
void provideEnvelopes(ServiceRegistry& registry, ChannelGroups& groups);

} // namespace sim
