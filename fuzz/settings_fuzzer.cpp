// Fuzzes each light's settings load. The input is a block tree in the compact byte form of
// block_bytes.h. For the Nodal Area Light and the Exit Portal alike:
//   1. a light created with the tree as its settings (create, then load);
//   2. its save; a fresh light loads what it saved and saves again;
//   3. the two saves must be the same tree, and what a light saved must load without error;
//   4. a short render life of the reloaded lights at fixed spots.
// A load that refuses the tree with an error is fine. Any broken host rule, a failed round trip
// or a crash ends the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "block_bytes.h"
#include "fuzz_host.h"
#include "rules/host_rules.h"

namespace {

const char* const kServers[] = {"OrvNodalAreaLight", "OrvExitPortalLight"};

sim::Item& addLight(sim::Host& host, const std::string& name, const std::string& server,
                    sim::BlockTree settings)
{
    sim::Item& item = host.scene().items.add(name, kItemLight);
    item.light.server = server;
    item.light.settings = std::move(settings);
    host.addItemGroups();
    return item;
}

// The same blocks with the same values, doubles compared bit for bit: a NaN in a block the
// light does not know is kept as it came, and is the same NaN in both saves.
bool sameBlocks(const std::vector<sim::Block>& a, const std::vector<sim::Block>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const sim::Block& x = a[i];
        const sim::Block& y = b[i];
        if (x.id != y.id || x.leaf != y.leaf || x.values.size() != y.values.size()) return false;
        for (size_t v = 0; v < x.values.size(); ++v) {
            const double* dx = std::get_if<double>(&x.values[v]);
            const double* dy = std::get_if<double>(&y.values[v]);
            if (dx != nullptr && dy != nullptr) {
                if (std::memcmp(dx, dy, sizeof(double)) != 0) return false;
            } else if (!(x.values[v] == y.values[v])) {
                return false;
            }
        }
        if (!sameBlocks(x.blocks, y.blocks)) return false;
    }
    return true;
}

// A tree as a failure message shows it: texts a module stores need not be UTF-8, and the
// message must not fail in its turn (bytes that are no UTF-8 show as the replacement character).
std::string dump(const sim::BlockTree& tree)
{
    return sim::blockTreeToJson(tree).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A light that loaded must save.
void save(sim::Host& host, sim::LightInstance& light, const std::string& stage)
{
    try {
        host.saveLightSettings(light);
    } catch (const sim::SimError& error) {
        fuzz::fail(stage, std::string("a loaded light does not save: ") + error.what());
    }
    fuzz::checkRules(stage);
}

// Steps 1 to 3 for one server; false when the module refused the input with an error.
bool roundTrip(sim::Host& host, const std::string& server, const sim::BlockTree& tree)
{
    const std::string stage = server + " load";
    sim::Item& item = addLight(host, server, server, tree);
    try {
        host.createLightInstance(item);
    } catch (const sim::SimError&) {
        fuzz::checkRules(stage);
        return false;
    }
    fuzz::checkRules(stage);

    sim::LightInstance& light = *host.lightInstance(server);
    save(host, light, server + " save");
    const sim::BlockTree first = item.light.settings;

    sim::Item& again = addLight(host, server + " again", server, first);
    try {
        host.createLightInstance(again);
    } catch (const sim::SimError& error) {
        fuzz::fail(server + " reload", std::string("what the light saved does not load: ") +
                                           error.what() + "\nsaved: " + dump(first));
    }
    fuzz::checkRules(server + " reload");
    save(host, *host.lightInstance(server + " again"), server + " second save");
    const sim::BlockTree& second = again.light.settings;
    if (!sameBlocks(first.blocks, second.blocks))
        fuzz::fail(server + " round trip", "a reloaded light saves other settings\nfirst:  " +
                                               dump(first) + "\nsecond: " + dump(second) +
                                               "\ninput:  " + dump(tree));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const sim::BlockTree tree = fuzz::decodeBlockTree(data, size);
    fuzz::beginInput();
    sim::Host& host = fuzz::host();
    // The reloaded lights are rendered: they hold what the first ones saved, and the round trip
    // showed that they save it alike. Which goes first (and so is evaluated whatever its grid)
    // alternates with the input's size.
    std::vector<std::string> reloaded;
    for (const char* server : kServers)
        if (roundTrip(host, server, tree)) reloaded.push_back(std::string(server) + " again");
    if (size % 2 == 1) std::reverse(reloaded.begin(), reloaded.end());
    if (!reloaded.empty()) {
        try {
            fuzz::renderLife(reloaded);
        } catch (const sim::SimError&) {
            fuzz::checkRules("render");
        }
    }
    fuzz::beginInput(); // destroys the instances now, so that their destroy is part of this input
    fuzz::checkRules("destroy");
    return 0;
}
