/*
 * Drives the lights through a simulated host holding the built module. Each test starts with a new
 * host and an empty scene. Items are added first, then turned into instances, and only then
 * rendered, evaluated or wired to nodes. Broken host rules gather in one shared record, which
 * teardown requires to be empty unless the test has already taken them.
 */
#include "support/light_fixture.h"

#include <nlohmann/json.hpp>

#include "services/nodes/node_json.h"

namespace fixture {

std::string modulePath() { return std::string(ORVS_BINARY_DIR) + "/bin/OrvsLights.p"; }

sim::BlockTree shortSettings(const std::vector<std::pair<std::string, int>>& values)
{
    // Blocks keep the order given and repeated ids stay separate; each value must fit 16 signed
    // bits, -32768 to 32767.
    sim::BlockTree tree;
    for (const auto& [id, value] : values)
        tree.blocks.push_back(sim::Block::leafBlock(id, {int16_t(value)}));
    return tree;
}

void LightTest::SetUp()
{
    sim::HostRules::instance().clear();
    sim::scriptRandomNumbers({});
    host = std::make_unique<sim::Host>(modulePath());
    host->newScene();
}

void LightTest::TearDown()
{
    // The host goes first, so that rules broken while it is destroyed are still in the record
    // checked next.
    host.reset();
    EXPECT_EQ(takeViolations(), std::vector<std::string>{}) << "the module broke host rules";
    sim::scriptRandomNumbers({});
}

sim::Item& LightTest::addLight(const std::string& name, const std::string& server,
                               sim::BlockTree settings)
{
    sim::Item& item = host->scene().items.add(name, kItemLight);
    item.light.server = server;
    item.light.settings = std::move(settings);
    host->addItemGroups();
    return item;
}

sim::LightInstance& LightTest::create(const std::string& name)
{
    host->createLightInstances();
    sim::LightInstance* light = host->lightInstance(name);
    // The result is a reference, so a missing instance has to end the test here by exception.
    if (light == nullptr) throw std::runtime_error("no light instance " + name);
    return *light;
}

sim::LightInstance& LightTest::nodalLight(sim::BlockTree settings, const std::string& name)
{
    addLight(name, "OrvNodalAreaLight", std::move(settings));
    return create(name);
}

sim::LightInstance& LightTest::portalLight(sim::BlockTree settings, const std::string& name)
{
    addLight(name, "OrvExitPortalLight", std::move(settings));
    return create(name);
}

void LightTest::startRender(uint32_t accessFlags)
{
    host->beginRender();
    host->startFrame(0, 0.0, accessFlags);
}

std::vector<IlluminationSample> LightTest::evaluate(const sim::LightInstance& light, sim::Vec3 spot,
                                                    sim::Vec3 normal, double fraction)
{
    std::vector<IlluminationSample> samples;
    lastCount_ = host->evaluate(light, {spot, normal, fraction}, samples);
    // Cuts the list to the count the light returned, which lastCount() also reports.
    samples.resize(size_t(lastCount_));
    return samples;
}

void LightTest::connectInfo(sim::LightInstance& light,
                            const std::vector<std::pair<std::string, std::string>>& links)
{
    nlohmann::json json = {{"nodes", {{{"name", "Info"}, {"type", "OrvsAreaLightNode"}}}},
                           {"connections", nlohmann::json::array()}};
    // The pair {"U", "Intensity"} becomes a connection from "Info.U" to "Root.Intensity".
    for (const auto& [output, input] : links)
        json["connections"].push_back({{"from", "Info." + output}, {"to", "Root." + input}});
    sim::applyNetworkJson(*host->lightNetwork(light), json, "test network");
}

double LightTest::rootColor(sim::LightInstance& light, int component)
{
    sim::NodeNetwork& net = *host->lightNetwork(light);
    NodalAccess access{};
    // Starting at -1 lets a test tell a component the evaluation left unwritten from a black one.
    double color[3] = {-1.0, -1.0, -1.0};
    net.evaluateInput(*net.root().input("Color"), access, color);
    return color[component];
}

std::vector<std::string> LightTest::takeViolations()
{
    // Copied before the clear, so each violation is handed out once.
    std::vector<std::string> broken = sim::HostRules::instance().violations();
    sim::HostRules::instance().clear();
    return broken;
}

bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    // Matches substrings, so part of a message is enough; an empty list gives false.
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void expectNear(sim::Vec3 actual, sim::Vec3 expected, const std::string& what)
{
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], 1e-9) << what << " [" << c << "]";
}

} // namespace fixture
