// A fixture for the host's tests: the strict host's record of broken rules, cleared around each
// test, and a scene of one light item of the fake module's.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/host.h"
#include "rules/host_rules.h"
#include "services/render/render_threads.h"

namespace host_fixture {

inline std::string binFile(const std::string& name) { return std::string(ORVS_BINARY_DIR) + "/bin/" + name; }

inline std::vector<std::string> violations() { return sim::HostRules::instance().violations(); }

inline bool anyViolationHas(const std::string& text)
{
    for (const std::string& v : violations())
        if (v.find(text) != std::string::npos) return true;
    return false;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::HostRules::instance().clear();
        sim::scriptRandomNumbers({});
    }
    void TearDown() override
    {
        sim::HostRules::instance().clear();
        sim::scriptRandomNumbers({});
    }

    // A scene of one light item using `server` of the fake module, with `settings`.
    sim::LightInstance& fakeLight(sim::Host& host, const std::string& server, sim::BlockTree settings = {})
    {
        host.newScene();
        sim::Item& lamp = host.scene().items.add("Lamp", kItemLight);
        lamp.position.value = {0, 2, 0};
        lamp.light.server = server;
        lamp.light.settings = std::move(settings);
        host.addItemGroups();
        host.createLightInstances();
        return *host.lightInstance("Lamp");
    }
};

} // namespace host_fixture
