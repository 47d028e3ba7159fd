// The user guide's node recipes, run as their example scenes: an image on a softbox, a gradient
// across a light, and a beam sharpened by the cosine whose brightness stays at every quality.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/light_fixture.h"

namespace {

using fixture::LightTest;

class NodeRecipesTest : public LightTest {
protected:
    void load(const std::string& scene) { host->loadScene(std::string(ORVS_SOURCE_DIR) + "/examples/" + scene); }

    // The samples of the named light for a spot on the floor below it, rendering.
    std::vector<IlluminationSample> samplesBelow(const std::string& light)
    {
        host->createLightInstances();
        startRender();
        return evaluate(*host->lightInstance(light), {0.0, 0.0, 0.0}, {0, 1, 0});
    }

    // The light a spot on the floor below receives from one evaluate (intensity x (1 -
    // attenuation) x the floor's cosine, summed), as the mean over `seeds` seeds.
    double received(const std::string& light, int seeds)
    {
        const sim::LightInstance& instance = *host->lightInstance(light);
        double total = 0.0;
        for (int seed = 1; seed <= seeds; ++seed) {
            sim::seedRandomStream(uint64_t(seed));
            for (const IlluminationSample& s : evaluate(instance, {0.3, 0.0, 0.2}, {0, 1, 0}))
                total += s.intensity * std::max(0.0, 1.0 - s.attenuation[1]) * std::max(0.0, -s.direction[1]);
        }
        return total / seeds;
    }

    // A copy of the item `from` named `name` at `quality`, with its network as given.
    void addCopy(const std::string& from, const std::string& name, int16_t quality, const nlohmann::json& network)
    {
        const sim::Item& original = *host->scene().items.find(from);
        sim::Item& item = host->scene().items.add(name, kItemLight);
        item.position = original.position;
        item.rotation = original.rotation;
        item.scale = original.scale;
        item.light = original.light;
        item.light.settings.blocks = {sim::Block::leafBlock("QLTY", {quality})};
        item.light.network = network;
    }
};

double brightest(const IlluminationSample& s) { return std::max({s.color[0], s.color[1], s.color[2]}); }

TEST_F(NodeRecipesTest, ImageCoversTheSoftboxOnceTheRightWayRound)
{
    load("nodal-image-softbox.json");
    host->createLightInstances();
    startRender();
    scriptRandom({0.5f}); // every sample at its cell's centre
    const std::vector<IlluminationSample> samples = evaluate(*host->lightInstance("Softbox"), {0, 0, 0}, {0, 1, 0});
    ASSERT_EQ(samples.size(), 16u);
    // The 4 x 4 image's pixel in column x, row y (from the top) is (x / 3, 1 - y / 3, 0.5), and
    // a 4 x 4 grid's cell centres are its pixels' centres. Along each row of samples U falls from
    // +0.5 to -0.5 (right to left, as seen from the front); the first row is V's lowest.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            const IlluminationSample& s = samples[size_t(row * 4 + column)];
            const int x = 3 - column, y = 3 - row;
            EXPECT_NEAR(s.color[0], std::round(x / 3.0 * 1e4) / 1e4, 1e-6) << row << ", " << column;
            EXPECT_NEAR(s.color[1], std::round((1 - y / 3.0) * 1e4) / 1e4, 1e-6) << row << ", " << column;
            EXPECT_NEAR(s.color[2], 0.5, 1e-12);
        }
    host->endRender();
}

TEST_F(NodeRecipesTest, GradientOfInfoUSpansTheWholeLight)
{
    load("nodal-gradient.json");
    const std::vector<IlluminationSample> samples = samplesBelow("Area");
    ASSERT_EQ(samples.size(), 16u);
    // Keys: orange (1, 0.45, 0.1) at 0, blue (0.1, 0.35, 1) at 1; along a row U falls, so red
    // falls and blue rises from sample to sample over the whole width: no sample holds a key.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            const IlluminationSample& s = samples[size_t(row * 4 + column)];
            EXPECT_GT(s.color[0], 0.1) << row << ", " << column;
            EXPECT_LT(s.color[0], 1.0) << row << ", " << column;
            EXPECT_GT(brightest(s), 0.5) << "no black half";
            if (column > 0) {
                EXPECT_GT(s.color[0], samples[size_t(row * 4 + column - 1)].color[0]);
                EXPECT_LT(s.color[2], samples[size_t(row * 4 + column - 1)].color[2]);
            }
        }
    host->endRender();
}

TEST_F(NodeRecipesTest, CosineBeamKeepsItsBrightnessAtEveryQualityWhereTheCosineAloneGrows)
{
    load("nodal-cosine-beam.json");
    const nlohmann::json recipe = host->scene().items.find("Area")->light.network;
    // The cosine straight into Intensity, as a guide once had it.
    const nlohmann::json alone = nlohmann::json::parse(R"({
      "nodes": [{"name": "Info", "type": "OrvsAreaLightNode"}],
      "connections": [{"from": "Info.Cosine", "to": "Root.Intensity"}]})");
    const int16_t qualities[] = {2, 4, 8};
    for (int16_t quality : qualities) {
        addCopy("Area", "Recipe " + std::to_string(quality), quality, recipe);
        addCopy("Area", "Alone " + std::to_string(quality), quality, alone);
    }
    host->addItemGroups();
    host->createLightInstances();
    startRender();
    const double reference = received("Recipe 8", 64);
    EXPECT_GT(reference, 0.1);
    for (int16_t quality : qualities) {
        const double recipeLight = received("Recipe " + std::to_string(quality), 64);
        const double aloneLight = received("Alone " + std::to_string(quality), 64);
        EXPECT_NEAR(recipeLight / reference, 1.0, 0.01) << "quality " << quality;
        // Each sample of the cosine alone is as strong as the whole light: N x N times the recipe.
        EXPECT_NEAR(aloneLight / recipeLight, double(quality) * quality, 1e-9) << "quality " << quality;
    }
    host->endRender();
}

} // namespace
