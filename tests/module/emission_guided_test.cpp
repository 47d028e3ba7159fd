// The Nodal Area Light's "Emission-Guided" sampling through the host: the same light on average
// as Area whatever the network does, less noise where the network makes the light uneven, the
// table rebuilt each frame, finite samples and the same image at every thread count.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/renderer.h"
#include "services/nodes/node_json.h"
#include "support/estimate.h"
#include "support/light_fixture.h"

namespace {

using fixture::LightTest;
using fixture::shortSettings;
using nlohmann::json;

constexpr int kByArea = 0, kEmissionGuided = 2;

// A 2 x 1 light lit only over the fifth of it towards -right (Info's U above 0.3).
const char* const kLastFifth = R"({
  "nodes": [{"name": "Info", "type": "OrvsAreaLightNode"},
            {"name": "Ramp", "type": "ColorRamp",
             "keys": [{"position": -0.5, "color": [0, 0, 0]}, {"position": 0.29, "color": [0, 0, 0]},
                      {"position": 0.31, "color": [4, 4, 4]}, {"position": 0.5, "color": [4, 4, 4]}]}],
  "connections": [{"from": "Info.U", "to": "Ramp.Input"}, {"from": "Ramp.Color", "to": "Root.Color"}]})";

// A window of two by two panes: bright glass between dark bars, along U and along V.
const char* const kWindowPanes = R"({
  "nodes": [{"name": "Info", "type": "OrvsAreaLightNode"},
            {"name": "Across", "type": "ColorRamp",
             "keys": [{"position": -0.5, "color": [0, 0, 0]}, {"position": -0.42, "color": [0, 0, 0]},
                      {"position": -0.40, "color": [1, 0.95, 0.7]}, {"position": -0.06, "color": [1, 0.95, 0.7]},
                      {"position": -0.04, "color": [0, 0, 0]}, {"position": 0.04, "color": [0, 0, 0]},
                      {"position": 0.06, "color": [0.7, 0.9, 1]}, {"position": 0.40, "color": [0.7, 0.9, 1]},
                      {"position": 0.42, "color": [0, 0, 0]}]},
            {"name": "Down", "type": "ColorRamp",
             "keys": [{"position": -0.5, "color": [0, 0, 0]}, {"position": -0.40, "color": [0, 0, 0]},
                      {"position": -0.38, "color": [1, 1, 1]}, {"position": -0.04, "color": [1, 1, 1]},
                      {"position": -0.02, "color": [0, 0, 0]}, {"position": 0.02, "color": [0, 0, 0]},
                      {"position": 0.04, "color": [1, 1, 1]}, {"position": 0.38, "color": [1, 1, 1]},
                      {"position": 0.40, "color": [0, 0, 0]}]},
            {"name": "Panes", "type": "Multiply"}],
  "connections": [{"from": "Info.U", "to": "Across.Input"}, {"from": "Info.V", "to": "Down.Input"},
                  {"from": "Across.Color", "to": "Panes.A"}, {"from": "Down.Color", "to": "Panes.B"},
                  {"from": "Panes.Result", "to": "Root.Color"}]})";

// The last fifth again, its intensity the sample's distance to the spot: the table, built for
// its reference spot, is not what each spot receives.
const char* const kLastFifthByDistance = R"({
  "nodes": [{"name": "Info", "type": "OrvsAreaLightNode"},
            {"name": "Ramp", "type": "ColorRamp",
             "keys": [{"position": -0.5, "color": [0, 0, 0]}, {"position": 0.29, "color": [0, 0, 0]},
                      {"position": 0.31, "color": [4, 4, 4]}, {"position": 0.5, "color": [4, 4, 4]}]}],
  "connections": [{"from": "Info.U", "to": "Ramp.Input"}, {"from": "Ramp.Color", "to": "Root.Color"},
                  {"from": "Info.Distance", "to": "Root.Intensity"}]})";

// The last fifth, its intensity a random number drawn for each sample.
const char* const kLastFifthAtRandom = R"({
  "nodes": [{"name": "Info", "type": "OrvsAreaLightNode"}, {"name": "Dice", "type": "Random"},
            {"name": "Ramp", "type": "ColorRamp",
             "keys": [{"position": -0.5, "color": [0, 0, 0]}, {"position": 0.29, "color": [0, 0, 0]},
                      {"position": 0.31, "color": [4, 4, 4]}, {"position": 0.5, "color": [4, 4, 4]}]}],
  "connections": [{"from": "Info.U", "to": "Ramp.Input"}, {"from": "Ramp.Color", "to": "Root.Color"},
                  {"from": "Dice.Value", "to": "Root.Intensity"}]})";

using testing_support::Estimate;

class EmissionGuidedTest : public LightTest {
protected:
    // A 2 x 1 light at the origin facing +z, with the network, sampling and falloff (range 1).
    sim::LightInstance& light(const std::string& name, const char* network, int sampling, int quality,
                              int32_t falloff)
    {
        sim::Item& item = addLight(name, "OrvNodalAreaLight",
                                   shortSettings({{"QLTY", quality}, {"SMPL", sampling}}));
        item.scale.value = {2.0, 1.0, 1.0};
        item.light.falloff = falloff;
        item.light.range.value = falloff == kFalloffLinear ? 4.0 : 1.0;
        sim::LightInstance& instance = create(name);
        sim::applyNetworkJson(*host->lightNetwork(instance), json::parse(network), "test network");
        return instance;
    }

    // The light a spot on a surface of the normal receives from one evaluate, as the host sums
    // it: luminance x intensity x (1 - attenuation) x the receiver's cosine x the falloff, over
    // many seeds.
    Estimate estimate(const sim::LightInstance& light, sim::Vec3 spot, sim::Vec3 normal, int seeds)
    {
        const int32_t falloff = light.item->light.falloff;
        const double range = light.item->light.range.value;
        std::vector<double> values;
        for (int seed = 1; seed <= seeds; ++seed) {
            sim::seedRandomStream(uint64_t(seed) * 7919u);
            double sum = 0.0;
            for (const IlluminationSample& s : evaluate(light, spot, normal)) {
                const double luminance = 0.2126 * s.color[0] + 0.7152 * s.color[1] + 0.0722 * s.color[2];
                const double cosine = -(s.direction[0] * normal[0] + s.direction[1] * normal[1] +
                                        s.direction[2] * normal[2]);
                sum += luminance * s.intensity * std::max(0.0, 1.0 - s.attenuation[1]) * std::max(0.0, cosine) *
                       sim::falloffFactor(falloff, range, s.distance);
            }
            values.push_back(sum);
        }
        return testing_support::estimateOf(values);
    }
};

// Spots in front of the light: before its bright fifth, before its dark end, off to the side
// on a tilted surface (its horizon across the light) and far off-axis.
struct Spot {
    sim::Vec3 place, normal;
};
const Spot kSpots[] = {
    {{-0.8, 0.0, 0.5}, {0.0, 0.0, -1.0}},
    {{0.9, 0.1, 0.5}, {0.0, 0.0, -1.0}},
    {{-1.4, 0.3, 0.8}, {0.7071067811865476, 0.0, -0.7071067811865476}},
    {{2.5, -1.0, 1.5}, {-0.6, 0.0, -0.8}},
};
const int32_t kFalloffs[] = {kFalloffNone, kFalloffLinear, kFalloffInverseDistance, kFalloffInverseSquare};

// Each network, under each falloff, at each spot: the same light on average as Area at quality
// 4 (both over 400 seeds, within 4.5 standard errors of the two: with 4 networks x 4 falloffs x
// 4 spots = 64 comparisons, a fair estimator fails one about once in 3000 runs). The ramp and the
// window (its panes from two ramps) are what the table follows; the network by distance and the random one are not, and
// stay unbiased all the same.
TEST_F(EmissionGuidedTest, SameLightAsAreaWhateverTheNetworkUnderEachFalloff)
{
    struct Network {
        const char* name;
        const char* json;
    };
    const Network networks[] = {{"ramp", kLastFifth},
                                {"window", kWindowPanes},
                                {"by distance", kLastFifthByDistance},
                                {"random", kLastFifthAtRandom}};
    for (const Network& network : networks)
        for (int32_t falloff : kFalloffs) {
            host->newScene();
            const std::string tag = std::string(network.name) + " " + std::to_string(falloff);
            sim::LightInstance& area = light("Area", network.json, kByArea, 4, falloff);
            sim::LightInstance& guided = light("Guided", network.json, kEmissionGuided, 4, falloff);
            startRender(kLightAccessHaveSurface);
            for (const Spot& spot : kSpots) {
                const Estimate a = estimate(area, spot.place, spot.normal, 400);
                const Estimate g = estimate(guided, spot.place, spot.normal, 400);
                ASSERT_GT(a.mean, 0.0) << tag;
                EXPECT_NEAR(g.mean, a.mean, 4.5 * std::hypot(a.error, g.error))
                    << tag << " at " << spot.place[0] << ", " << spot.place[1] << ", " << spot.place[2];
            }
            host->endRender();
        }
    EXPECT_EQ(takeViolations(), std::vector<std::string>{});
}

// The window-pane example's light, whose network looks its panes up in an image, copied for
// Area and Emission-Guided under each falloff and lit on the floor below it and beside it: the
// same light on average (400 seeds each, within 4.5 standard errors of the two), and less noise
// than Area everywhere (at most 0.6 x its deviation; measured 0.31 x to 0.38 x).
TEST_F(EmissionGuidedTest, SameLightAsAreaAndLessNoiseWithAnImage)
{
    host->loadScene(std::string(ORVS_SOURCE_DIR) + "/examples/nodal-window-pane.json");
    const sim::Item window = *host->scene().items.find("Window");
    for (int32_t falloff : kFalloffs) {
        for (int sampling : {kByArea, kEmissionGuided}) {
            sim::Item& item = host->scene().items.add("Copy " + std::to_string(falloff) + " " +
                                                          std::to_string(sampling), kItemLight);
            item.position = window.position;
            item.rotation = window.rotation;
            item.scale = window.scale;
            item.light = window.light;
            item.light.falloff = falloff;
            item.light.range.value = falloff == kFalloffLinear ? 6.0 : 2.0;
            item.light.settings = shortSettings({{"QLTY", 4}, {"SMPL", sampling}});
        }
    }
    host->addItemGroups();
    host->createLightInstances();
    startRender(kLightAccessHaveSurface);
    const sim::Vec3 up = {0.0, 1.0, 0.0};
    const sim::Vec3 floorSpots[] = {{0.0, 0.0, 0.0}, {-0.9, 0.0, 0.6}, {1.3, 0.0, -0.8}, {3.0, 0.0, 1.5}};
    for (int32_t falloff : kFalloffs)
        for (const sim::Vec3& spot : floorSpots) {
            const std::string copy = "Copy " + std::to_string(falloff) + " ";
            const Estimate a = estimate(*host->lightInstance(copy + std::to_string(kByArea)), spot, up, 400);
            const Estimate g = estimate(*host->lightInstance(copy + std::to_string(kEmissionGuided)), spot, up, 400);
            const std::string where = "falloff " + std::to_string(falloff) + " at " + std::to_string(spot[0]) +
                                      ", " + std::to_string(spot[2]);
            ASSERT_GT(a.mean, 0.0) << where;
            EXPECT_NEAR(g.mean, a.mean, 4.5 * std::hypot(a.error, g.error)) << where;
            EXPECT_LE(g.deviation, 0.6 * a.deviation) << where;
        }
    host->endRender();
    EXPECT_EQ(takeViolations(), std::vector<std::string>{});
}

// Where the network makes the light uneven, the table pays at every spot under each falloff: at
// quality 4 over 256 seeds, at most 0.7 x Area's deviation (measured 0.29 x to 0.52 x); without
// falloff and under the linear one at most 0.9 x Solid Angle's (measured 0.08 x to 0.78 x). Under
// the inverse falloffs, close before the bright fifth, Solid Angle follows the peak of the falloff
// better than the table's nine-point geometry (measured up to 2.5 x Solid Angle's deviation
// there, 0.04 x at the dark end). The ratio of two deviations from 256 seeds is good to about
// 10 %.
TEST_F(EmissionGuidedTest, LessNoiseThanAreaAndSolidAngleWhereTheNetworkMakesTheLightUneven)
{
    constexpr int kSolidAngle = 1;
    for (const char* network : {kLastFifth, kWindowPanes})
        for (int32_t falloff : kFalloffs) {
            host->newScene();
            sim::LightInstance& area = light("Area", network, kByArea, 4, falloff);
            sim::LightInstance& solid = light("Solid", network, kSolidAngle, 4, falloff);
            sim::LightInstance& guided = light("Guided", network, kEmissionGuided, 4, falloff);
            startRender(kLightAccessHaveSurface);
            for (const Spot& spot : kSpots) {
                const Estimate a = estimate(area, spot.place, spot.normal, 256);
                const Estimate sa = estimate(solid, spot.place, spot.normal, 256);
                const Estimate g = estimate(guided, spot.place, spot.normal, 256);
                const std::string where = std::string(network == kLastFifth ? "ramp" : "window") + ", falloff " +
                                          std::to_string(falloff) + " at " + std::to_string(spot.place[0]) + ", " +
                                          std::to_string(spot.place[1]) + ", " + std::to_string(spot.place[2]);
                EXPECT_LE(g.deviation, 0.7 * a.deviation) << where;
                if (falloff == kFalloffNone || falloff == kFalloffLinear) {
                    EXPECT_LE(g.deviation, 0.9 * sa.deviation) << where;
                }
            }
            host->endRender();
        }
}

// The table is built again each frame: a network changed between two frames is followed at once
// (the bright fifth moved to the other end: the samples move with it).
TEST_F(EmissionGuidedTest, TableFollowsTheNetworkFromFrameToFrame)
{
    sim::LightInstance& guided = light("Guided", kLastFifth, kEmissionGuided, 8, kFalloffNone);
    const sim::Vec3 spot = {0.0, 0.0, 1.0}, normal = {0.0, 0.0, -1.0};
    // The share of samples on the -right half (x < 0) of the light.
    auto shareOnTheLeft = [&] {
        int left = 0, all = 0;
        for (const IlluminationSample& s : evaluate(guided, spot, normal)) {
            left += spot[0] - s.distance * s.direction[0] < 0.0;
            ++all;
        }
        return double(left) / all;
    };
    host->beginRender();
    host->startFrame(0, 0.0, kLightAccessHaveSurface);
    EXPECT_GT(shareOnTheLeft(), 0.6) << "the bright fifth lies towards -right";
    json moved = json::parse(kLastFifth);
    for (json& key : moved["nodes"][1]["keys"]) key["position"] = -key["position"].get<double>();
    std::reverse(moved["nodes"][1]["keys"].begin(), moved["nodes"][1]["keys"].end());
    sim::applyNetworkJson(*host->lightNetwork(guided), moved, "moved network");
    EXPECT_GT(shareOnTheLeft(), 0.6) << "within a frame the table stays";
    host->startFrame(1, 1.0 / 30, kLightAccessHaveSurface);
    EXPECT_LT(shareOnTheLeft(), 0.4) << "the next frame's table follows the network";
    host->endRender();
    EXPECT_EQ(takeViolations(), std::vector<std::string>{});
}

// Node outputs that are not numbers or are infinite, in the table and in the samples alike:
// every sample stays finite (the host checks every value of every sample).
TEST_F(EmissionGuidedTest, SamplesStayFiniteWhateverTheNodesGive)
{
    const double huge = std::numeric_limits<double>::max();
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), huge, -huge, 0.0};
    for (double value : values) {
        host->newScene();
        json network = json::parse(kLastFifth);
        network["nodes"].push_back({{"name", "Level"}, {"type", "ConstantScalar"}, {"value", 1.0}});
        network["connections"].push_back({{"from", "Level.Value"}, {"to", "Root.Intensity"}});
        const std::string text = network.dump();
        sim::LightInstance& guided = light("Guided", text.c_str(), kEmissionGuided, 4, kFalloffInverseSquare);
        // JSON holds no NaN nor infinity: the values are set in the network itself.
        sim::NodeNetwork& nodes = *host->lightNetwork(guided);
        nodes.findNode("Level")->constant = sim::NodeValue::scalar(value);
        for (sim::RampKey& key : nodes.findNode("Ramp")->rampKeys)
            if (key.color[0] > 0.0) key.color[0] = key.color[2] = value;
        startRender(kLightAccessHaveSurface);
        for (const Spot& spot : kSpots) evaluate(guided, spot.place, spot.normal);
        host->endRender();
        EXPECT_EQ(takeViolations(), std::vector<std::string>{}) << value;
    }
}

// The table is built by the frame's first evaluate on whichever render thread comes first, from
// numbers of its own: the image is the same to the bit at one render thread and at many.
TEST_F(EmissionGuidedTest, ImageIsTheSameAtOneAndManyThreads)
{
    host->loadScene(std::string(ORVS_SOURCE_DIR) + "/examples/nodal-window-pane.json");
    sim::RenderOptions options;
    options.width = 40;
    options.height = 30;
    options.antialiasing = 2;
    options.threads = 1;
    const sim::RenderedImage one = sim::renderFrame(*host, options);
    options.threads = 8;
    const sim::RenderedImage many = sim::renderFrame(*host, options);
    ASSERT_EQ(one.pixels.size(), many.pixels.size());
    size_t differing = 0, lit = 0;
    for (size_t i = 0; i < one.pixels.size(); ++i) {
        differing += one.pixels[i] != many.pixels[i];
        lit += one.pixels[i] > 0.02f;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lit, one.pixels.size() / 4) << "a dark image would prove nothing";
    EXPECT_EQ(takeViolations(), std::vector<std::string>{});
}

} // namespace
