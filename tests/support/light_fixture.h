// A host with the built module and a scene of lights, for the tests that drive the lights as
// Layout would: through layout-sim and the module file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layout/host.h"
#include "rules/host_rules.h"
#include "scene/block_tree.h"
#include "services/render/render_threads.h"

namespace fixture {

// The module file built beside the test programs.
std::string modulePath();

// Settings blocks of one 16-bit value each, e.g. settings({{"QLTY", 2}, {"BACK", 1}}).
sim::BlockTree shortSettings(const std::vector<std::pair<std::string, int>>& values);

class LightTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A light item of `server` in the scene (no instance yet).
    sim::Item& addLight(const std::string& name, const std::string& server,
                        sim::BlockTree settings = {});
    // Creates the instances of every plug-in light of the scene and returns the named one.
    sim::LightInstance& create(const std::string& name);
    // A nodal or portal light item with settings, created at once.
    sim::LightInstance& nodalLight(sim::BlockTree settings = {}, const std::string& name = "Area");
    sim::LightInstance& portalLight(sim::BlockTree settings = {}, const std::string& name = "Portal");

    // Render init, and new time and new frame of frame 0 at time 0, with these access flags.
    void startRender(uint32_t accessFlags = 0);
    // One evaluate of the light for a spot (render threads not involved).
    std::vector<IlluminationSample> evaluate(const sim::LightInstance& light, sim::Vec3 spot,
                                             sim::Vec3 normal = {0.0, 0.0, -1.0},
                                             double fraction = 0.0);
    // The count of the last evaluate().
    int32_t lastCount() const { return lastCount_; }

    // Gives the light's network an info node with these outputs connected to root inputs:
    // {{"U", "Intensity"}, ...}.
    void connectInfo(sim::LightInstance& light,
                     const std::vector<std::pair<std::string, std::string>>& links);
    // Evaluates the light's root "Color" input on the calling thread outside any light evaluation.
    double rootColor(sim::LightInstance& light, int component);

    // Scripts the random numbers the draws on this thread return from now on, in order (repeated).
    static void scriptRandom(std::vector<float> numbers)
    {
        sim::scriptRandomNumbers(std::move(numbers));
        sim::seedRandomStream(0);
    }

    // Broken host rules so far, cleared; a test that expects none checks this is empty.
    std::vector<std::string> takeViolations();

    std::unique_ptr<sim::Host> host;

private:
    int32_t lastCount_ = 0;
};

// Finds "text" among the strings.
bool contains(const std::vector<std::string>& lines, const std::string& text);

// Expects each component of `actual` within 1e-9 of `expected`, naming `what`.
void expectNear(sim::Vec3 actual, sim::Vec3 expected, const std::string& what);

} // namespace fixture
