// The host's node library for lights: the maths, the gradient and the image lookup, each through a
// network as a scene file makes it, evaluated at the root, written back and stored in blocks.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loading/registry.h"
#include "rules/host_rules.h"
#include "scene/block_tree.h"
#include "services/images/image_list.h"
#include "services/nodes/node_json.h"
#include "services/nodes/node_persistence.h"
#include "services/nodes/node_services.h"
#include "services/nodes/node_types.h"

using nlohmann::json;
using sim::HostRules;
using sim::NodeNetwork;
using sim::NodeValue;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

using Color = std::array<double, 3>;

class NodeLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        HostRules::instance().setInterfaceThread(std::this_thread::get_id());
        HostRules::instance().clear();
        registry.makeCurrent();
        sim::provideNodeServices(registry, services);
        services.setImageList(&images);
        // A 2 x 2 image, from the top row: red, green; blue, white.
        images.add("Checker", 2, 2, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1});
    }

    void TearDown() override
    {
        EXPECT_THAT(HostRules::instance().violations(), IsEmpty());
        HostRules::instance().clear();
    }

    // A light-like network: the root's Color and Intensity inputs.
    NodeNetwork& lightNetwork()
    {
        NodeNetwork& network = services.createNetwork("Nodal Area Light", "Nodal Light", nullptr, nullptr);
        network.root().addInput(kNodeColor, "Color", nullptr);
        network.root().addInput(kNodeScalar, "Intensity", nullptr);
        return network;
    }

    NodeNetwork& networkFrom(const std::string& text)
    {
        NodeNetwork& network = lightNetwork();
        sim::applyNetworkJson(network, json::parse(text), "s.json: network");
        return network;
    }

    static Color rootColor(const NodeNetwork& network)
    {
        NodalAccess access{};
        const NodeValue value = network.inputValue(*network.root().input("Color"), access);
        return {value.components[0], value.components[1], value.components[2]};
    }

    // The network's JSON, stored in blocks and loaded into a new network.
    NodeNetwork& throughBlocks(const NodeNetwork& network)
    {
        sim::BlockTree tree;
        {
            sim::BlockWriter writer(tree);
            EXPECT_EQ(sim::saveNetwork(network, *writer.state()), nullptr);
            writer.finish();
        }
        NodeNetwork& loaded = lightNetwork();
        sim::BlockReader reader(tree);
        EXPECT_EQ(sim::loadNetwork(loaded, *reader.state()), nullptr) << services.lastError();
        return loaded;
    }

    sim::ServiceRegistry registry;
    sim::ImageList images;
    sim::NodeServices services;
};

// One Image node fed by two constants, into the root's colour.
std::string imageAt(double u, double v, const std::string& image = "\"image\": \"Checker\", ")
{
    return R"({"nodes": [{"name": "Picture", "type": "Image", )" + image + R"("inputs": {"U": )" +
           json(u).dump() + R"(, "V": )" + json(v).dump() +
           R"(}}], "connections": [{"from": "Picture.Color", "to": "Root.Color"}]})";
}

// --- Image

TEST_F(NodeLibraryTest, ImageIsReadTheRightWayRoundOverTheInfoNodesUAndV)
{
    struct Case {
        double u, v;
        Color expected;
    };
    const Case cases[] = {
        {-0.25, 0.25, {1, 0, 0}},      // the top left pixel's centre
        {0.25, 0.25, {0, 1, 0}},       // top right
        {-0.25, -0.25, {0, 0, 1}},     // bottom left
        {0.25, -0.25, {1, 1, 1}},      // bottom right
        {0.0, 0.25, {0.5, 0.5, 0}},    // between the top two
        {0.0, 0.0, {0.5, 0.5, 0.5}},   // the centre: all four alike
        {0.75, 0.25, {1, 0, 0}},       // repeats: one image to the right is the top left again
        {-0.25, -0.75, {1, 0, 0}},     // and one below
        {-1e300, 0.25, {0.5, 0.5, 0}}, // a u too large for a pixel index still lands in the image
        {0.5, 0.25, {0.5, 0.5, 0}},    // the right edge: halfway to the repeated left column
    };
    for (const Case& c : cases) {
        NodeNetwork& network = networkFrom(imageAt(c.u, c.v));
        const Color got = rootColor(network);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-12) << c.u << ", " << c.v;
        services.destroyNetwork(network);
    }
}

TEST_F(NodeLibraryTest, ImageWithoutAnImageOrWithNumbersNotFiniteStaysInTheImage)
{
    EXPECT_EQ(rootColor(networkFrom(imageAt(-0.25, 0.25, ""))), (Color{0, 0, 0}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    double rgb[3] = {-1, -1, -1};
    sim::imageColor(*images.images().front(), nan, inf, rgb); // counted as (0, 0): the centre
    EXPECT_EQ((Color{rgb[0], rgb[1], rgb[2]}), (Color{0.5, 0.5, 0.5}));
}

TEST_F(NodeLibraryTest, ImageIsWrittenByNameAndStoredByReference)
{
    images.add("Other", 1, 1, {0.25, 0.5, 0.75});
    NodeNetwork& network = networkFrom(imageAt(0.3, 0.1, R"("image": "Other", )"));
    const json written = sim::networkToJson(network);
    EXPECT_EQ(written["nodes"][0]["image"], "Other");
    EXPECT_EQ(written["nodes"][0]["inputs"], json::parse(R"({"U": 0.3, "V": 0.1})"));
    EXPECT_EQ(sim::networkToJson(networkFrom(written.dump())), written);

    NodeNetwork& loaded = throughBlocks(network);
    EXPECT_EQ(sim::networkToJson(loaded), written);
    EXPECT_EQ(rootColor(loaded), (Color{0.25, 0.5, 0.75}));

    NodeNetwork copy(services, "Copy", "Copy", nullptr, nullptr);
    copy.root().addInput(kNodeColor, "Color", nullptr);
    EXPECT_EQ(copy.copyFrom(network), nullptr);
    EXPECT_EQ(rootColor(copy), (Color{0.25, 0.5, 0.75}));
}

TEST_F(NodeLibraryTest, ImageThatIsNoneOfTheScenesIsAnErrorWithTheImagesNamed)
{
    try {
        networkFrom(imageAt(0, 0, R"("image": "Checkr", )"));
        ADD_FAILURE() << "a missing image was accepted";
    } catch (const sim::SimError& error) {
        EXPECT_THAT(error.what(), HasSubstr("s.json: network.nodes[0].image: \"Checkr\" is none of the scene's images"));
        EXPECT_THAT(error.what(), HasSubstr("(did you mean \"Checker\"?)"));
    }
}

} // namespace
