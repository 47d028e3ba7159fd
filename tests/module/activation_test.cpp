// Server activations through the module file: version checks, the lookups each makes and in
// which order, the required services, and the slots shared between servers.
#include <cstring>

#include "services/nodes/node_json.h"
#include "layout/panel_light.h"
#include "support/light_fixture.h"
#include "support/module_lookups.h"

namespace {

using fixture::LightTest;
using fixture::Names;
using fixture::infoNodeLookups;
using fixture::nodalLightLookups;
using fixture::panelLookups;
using fixture::portalLightLookups;

// Activates the module's servers by class, name and version, and checks the result code together
// with the ordered service names that the host's registry recorded. The module keeps the services
// it found in slots that outlive a single activation, so within a test the order of activations
// matters: an earlier one can shorten the lookup list of a later one. Tests that need empty slots
// reload the module first; services are left out and restored in the registry of the current host.
// Refusals are checked both on a fresh module and on one whose lights, panels and nodes are
// already in use.
class ActivationTest : public LightTest {
protected:
    // Activates one server with `version` and returns its result; the lookups it made are in
    // host->registry().lookups().
    int32_t activate(const std::string& className, const std::string& name, int32_t version)
    {
        // Without this, the names recorded by an earlier activation would be mixed into what
        // lookups() returns.
        host->registry().clearLookups();
        if (className == "LightHandler") return host->activateLightHandler(name, version)->result;
        if (className == "LightInterface") {
            // A panel is built for a light of that server.
            sim::LightInstance* light = host->lightInstance(name);
            // The light carries the server's own name, so a second activation of the same panel
            // finds the light made by the first and adds no duplicate.
            if (light == nullptr) {
                addLight(name, name == "OrvNodalAreaLight" ? "OrvNodalAreaLight" : "OrvExitPortalLight");
                light = &create(name);
            }
            // Creating the light can make lookups of its own; they are dropped here so that only
            // the panel's remain.
            host->registry().clearLookups();
            return host->activateLightInterface(name, light->instance, version).result;
        }
        if (className == "LightGizmo") return host->activateLightGizmo(name, nullptr, version)->result;
        // Every class name not matched above ends here, so a misspelt one is activated as a node
        // handler and not reported as unknown.
        return host->activateNodeHandler(name, version)->result;
    }
    Names lookups() const { return host->registry().lookupNames(); }
    // A new host with the module loaded afresh: every service slot empty again.
    void reloadModule()
    {
        // The old host has to go before the new one is built. The assignment alone would construct
        // the new host while the old one still existed, and a module still loaded could keep its
        // filled slots. References to lights or panels of the old host are invalid afterwards.
        host.reset();
        host = std::make_unique<sim::Host>(fixture::modulePath());
    }
};

TEST_F(ActivationTest, WrongVersionIsRefusedBeforeAnyLookup)
{
    struct Case {
        const char* className;
        const char* name;
        int32_t wrongVersion;
    };
    // Each version is one away from the one the other tests activate with: 1 for light handlers
    // and the node, 4 for panels, 2 for gizmos. The nodal light's handler is tried on both sides,
    // with 0 and 2.
    const Case cases[] = {
        {"LightHandler", "OrvExitPortalLight", 2},  {"LightHandler", "OrvNodalAreaLight", 2},
        {"LightHandler", "OrvNodalAreaLight", 0},   {"LightInterface", "OrvExitPortalLight", 3},
        {"LightInterface", "OrvNodalAreaLight", 5}, {"LightGizmo", "OrvExitPortalLight", 1},
        {"LightGizmo", "OrvNodalAreaLight", 3},     {"NodeHandler", "OrvsAreaLightNode", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " " + c.name + " version " +
                     std::to_string(c.wrongVersion));
        EXPECT_EQ(activate(c.className, c.name, c.wrongVersion), kActivationBadVersion);
        EXPECT_EQ(lookups(), Names{});
    }
}

TEST_F(ActivationTest, EachActivationLooksUpItsServicesInOrder)
{
    EXPECT_EQ(activate("LightHandler", "OrvExitPortalLight", 1), kActivationOk);
    EXPECT_EQ(lookups(), portalLightLookups);
    // The list is complete although the portal was activated just before: that activation fills no
    // slot which the nodal light would then skip.
    EXPECT_EQ(activate("LightHandler", "OrvNodalAreaLight", 1), kActivationOk);
    EXPECT_EQ(lookups(), nodalLightLookups);
    for (const char* light : {"OrvExitPortalLight", "OrvNodalAreaLight"}) {
        EXPECT_EQ(activate("LightGizmo", light, 2), kActivationOk);
        EXPECT_EQ(lookups(), Names{}) << light << "'s gizmo needs no service";
    }
    for (const auto& entry : host->registry().lookups()) EXPECT_EQ(entry.useMode, 0);
}

// One activation that needs services. The list serves twice, as the services to leave out one by
// one and as the lookups expected in order. Holding only its address keeps the table independent
// of which of the two is initialised first.
struct MissingCase {
    const char* className;
    const char* name;
    int32_t version;
    const Names* lookups;
};

// Gizmos have no row because they look up nothing, so there is no service to leave out.
const MissingCase missingCases[] = {
    {"LightHandler", "OrvNodalAreaLight", 1, &nodalLightLookups},
    {"LightHandler", "OrvExitPortalLight", 1, &portalLightLookups},
    {"NodeHandler", "OrvsAreaLightNode", 1, &infoNodeLookups},
    {"LightInterface", "OrvNodalAreaLight", 4, &panelLookups},
    {"LightInterface", "OrvExitPortalLight", 4, &panelLookups},
};

// Each required service left out in turn, in a freshly loaded module: result 2, every other
// lookup still made, and the host's record left exactly as the host filled it.
TEST_F(ActivationTest, EachMissingServiceRefusesWithTheRecordUntouched)
{
    for (const MissingCase& c : missingCases) {
        for (const std::string& missing : *c.lookups) {
            SCOPED_TRACE(std::string(c.name) + " without " + missing);
            // A slot filled in the previous round would hide the gap: the nodal light would not
            // ask for NodeFuncs again and would succeed. The new host also brings its own
            // registry, so nothing has to be restored at the end of a round.
            reloadModule();
            host->registry().leaveOut(missing);
            host->registry().clearLookups();
            const std::string className = c.className;
            if (className == "LightHandler") {
                auto activation = host->activateLightHandler(c.name, c.version);
                EXPECT_EQ(activation->result, kActivationMissingService);
                const sim::LightHandlerActivation& defaults = sim::defaultLightHandlerActivation();
                // Compared byte for byte, so a single field written before the refusal shows.
                EXPECT_EQ(std::memcmp(&activation->instance, &defaults.instance, sizeof defaults.instance), 0);
                EXPECT_EQ(std::memcmp(&activation->render, &defaults.render, sizeof defaults.render), 0);
                EXPECT_EQ(activation->record.flags, defaults.record.flags);
                EXPECT_EQ(activation->record.newFrame, defaults.record.newFrame);
                EXPECT_EQ(activation->record.evaluate, defaults.record.evaluate);
                EXPECT_EQ(activation->record.preview, defaults.record.preview);
            } else if (className == "NodeHandler") {
                auto activation = host->activateNodeHandler(c.name, c.version);
                EXPECT_EQ(activation->result, kActivationMissingService);
                const sim::NodeHandlerActivation& defaults = sim::defaultNodeHandlerActivation();
                EXPECT_EQ(std::memcmp(&activation->instance, &defaults.instance, sizeof defaults.instance), 0);
                EXPECT_EQ(activation->record.evaluate, defaults.record.evaluate);
            } else {
                // A local's address is enough for the instance, as the refused activation only has
                // to leave it in the record. No light is created for it.
                int marker = 0;
                auto activation = host->activateLightInterface(c.name, &marker, c.version);
                EXPECT_EQ(activation.result, kActivationMissingService);
                EXPECT_EQ(activation.record.inst, &marker);
                EXPECT_EQ(activation.record.panel, nullptr);
            }
            // The missing name is expected in the list too: a request that finds nothing is still
            // recorded.
            EXPECT_EQ(lookups(), *c.lookups);
        }
    }
}

// A re-activation that finds a service missing reports 2 but keeps the table an earlier
// activation stored: the lights, panels and nodes made before it go on working. Each activation
// is re-activated with each of its services missing in turn, between two rounds of use.
TEST_F(ActivationTest, ReactivationWithAServiceMissingKeepsTheTablesInUse)
{
    const sim::Vec3 spot = {0.0, 0.0, 2.0};
    for (const MissingCase& c : missingCases) {
        for (const std::string& missing : *c.lookups) {
            SCOPED_TRACE(std::string(c.className) + " " + c.name + " re-activated without " + missing);
            reloadModule();
            sim::LightInstance& portal = portalLight();
            sim::LightInstance& nodal = nodalLight();
            // Wiring the info node into the intensity makes every evaluation of the nodal light
            // depend on the node's tables as well, so one round of use covers the light, its panel
            // and the node.
            sim::applyNetworkJson(*host->lightNetwork(nodal), R"({"nodes": [{"name": "Info", "type":
                "OrvsAreaLightNode"}], "connections": [{"from": "Info.Cosine", "to": "Root.Intensity"}]})"_json,
                "test network");
            sim::Panel& portalPanel = sim::openLightPanel(*host, portal);
            sim::Panel& nodalPanel = sim::openLightPanel(*host, nodal);
            // The quality set through the panel must come back as its square in the sample count:
            // 2 gives 4 samples, 3 gives 9. Using a different value in the second round shows that
            // the panel still changes the light after the re-activation.
            const auto use = [&](int32_t quality) {
                EXPECT_EQ(portalPanel.setByUser(0x8001, quality), kPanelRefreshDraw);
                EXPECT_EQ(nodalPanel.setByUser(0x8001, quality), kPanelRefreshDraw);
                startRender();
                evaluate(portal, spot);
                EXPECT_EQ(lastCount(), quality * quality);
                const std::vector<IlluminationSample> samples = evaluate(nodal, spot);
                EXPECT_EQ(lastCount(), quality * quality);
                // An unconnected network would give 1/N², which is 0.25 at quality 2 and about
                // 0.11 at quality 3, so a value above 0.5 has to come through the node.
                EXPECT_GT(samples[0].intensity, 0.5) << "the info node's cosine";
                host->endRender();
                EXPECT_EQ(portal.handler->record.preview(portal.instance)[0].type, kPreviewSpot);
                EXPECT_EQ(nodal.handler->record.preview(nodal.instance)[0].type, kPreviewSpot);
            };
            use(2);
            host->registry().leaveOut(missing);
            const int32_t result = activate(c.className, c.name, c.version);
            // A slot filled only while empty ("NodeFuncs", the nodal panel's two) is not looked
            // up again: the service it holds counts as there.
            const bool lookedUp = fixture::contains(lookups(), missing);
            // The expected result follows from the recorded lookups, so this test accepts either
            // behaviour of a slot. Which slots are kept and which are looked up anew is fixed by
            // the last two tests.
            EXPECT_EQ(result, lookedUp ? kActivationMissingService : kActivationOk);
            host->registry().restore(missing);
            use(3);
            EXPECT_EQ(takeViolations(), std::vector<std::string>{});
        }
    }
}

TEST_F(ActivationTest, OnlyTheServersThatNeedAServiceMissIt)
{
    // Both are left out together, so the two successes show that neither the portal nor the info
    // node needs either one, and that a refused activation does not block other servers of the
    // same module.
    host->registry().leaveOut("NodeDrawFuncs");
    host->registry().leaveOut("MultiThreading Utilities 2");
    EXPECT_EQ(activate("LightHandler", "OrvNodalAreaLight", 1), kActivationMissingService);
    EXPECT_EQ(activate("LightHandler", "OrvExitPortalLight", 1), kActivationOk);
    EXPECT_EQ(activate("NodeHandler", "OrvsAreaLightNode", 1), kActivationOk);
}

TEST_F(ActivationTest, SharedNodeFuncsIsKeptByWhicheverActivationFilledItFirst)
{
    EXPECT_EQ(activate("NodeHandler", "OrvsAreaLightNode", 1), kActivationOk);
    EXPECT_EQ(lookups(), infoNodeLookups);
    EXPECT_EQ(activate("LightHandler", "OrvNodalAreaLight", 1), kActivationOk);
    Names withoutNodeFuncs = nodalLightLookups;
    // Erasing by value keeps the remaining names in sequence, so the comparison still checks their
    // order.
    std::erase(withoutNodeFuncs, "NodeFuncs");
    EXPECT_EQ(lookups(), withoutNodeFuncs);
    // Unlike NodeFuncs, the info node's own output service is looked up every time.
    EXPECT_EQ(activate("NodeHandler", "OrvsAreaLightNode", 1), kActivationOk);
    EXPECT_EQ(lookups(), Names{"NodeOutputFuncs"});

    // The opposite order needs an empty slot again; otherwise the nodal light would skip NodeFuncs
    // and its list would come out short.
    reloadModule();
    EXPECT_EQ(activate("LightHandler", "OrvNodalAreaLight", 1), kActivationOk);
    EXPECT_EQ(lookups(), nodalLightLookups);
    EXPECT_EQ(activate("NodeHandler", "OrvsAreaLightNode", 1), kActivationOk);
    EXPECT_EQ(lookups(), Names{"NodeOutputFuncs"});
}

TEST_F(ActivationTest, PanelServicesAreKeptByTheNodalLightAndLookedUpAnewByThePortal)
{
    // The refused activation still keeps the panel service it did find. The nodal light's lists
    // therefore shrink from the full one, to LWXPanel alone once it is restored, to none.
    host->registry().leaveOut("LWXPanel");
    EXPECT_EQ(activate("LightInterface", "OrvNodalAreaLight", 4), kActivationMissingService);
    EXPECT_EQ(lookups(), panelLookups);
    host->registry().restore("LWXPanel");
    EXPECT_EQ(activate("LightInterface", "OrvNodalAreaLight", 4), kActivationOk);
    EXPECT_EQ(lookups(), Names{"LWXPanel"}) << "a slot already filled is not looked up again";
    EXPECT_EQ(activate("LightInterface", "OrvNodalAreaLight", 4), kActivationOk);
    EXPECT_EQ(lookups(), Names{});

    // The slots filled for the nodal light's panel spare the portal nothing: its list is full on
    // the first activation and again on the second.
    EXPECT_EQ(activate("LightInterface", "OrvExitPortalLight", 4), kActivationOk);
    EXPECT_EQ(lookups(), panelLookups);
    EXPECT_EQ(activate("LightInterface", "OrvExitPortalLight", 4), kActivationOk);
    EXPECT_EQ(lookups(), panelLookups);
}

} // namespace
