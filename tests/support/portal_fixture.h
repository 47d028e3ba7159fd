// A fixture for the Exit Portal's host tests: its seam angles, a solid backdrop, one sample through
// its centre, and small images for its spherical map and image choices.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/light_fixture.h"

namespace portal_fixture {

using fixture::LightTest;
using fixture::shortSettings;
using Blocks = std::vector<std::pair<std::string, int>>;

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kReference = 0.57735;

inline sim::Rgb rgb(const IlluminationSample& s) { return {s.color[0], s.color[1], s.color[2]}; }

// An image-choice block as the host's image list writes it: a reference to the named image.
inline sim::Block imageBlock(const std::string& id, const std::string& imageName)
{
    return sim::Block::branchBlock(id, {sim::Block::leafBlock("IREF", {imageName})});
}

class PortalTest : public LightTest {
protected:
    sim::AnimatedValue& seamAngle(const std::string& side)
    {
        sim::AnimatedValue* value = host->animatedValues().findByChannel("Image Seam Angle " + side);
        if (value == nullptr) throw std::runtime_error("no seam angle " + side);
        return *value;
    }
    void solidBackdrop(sim::Rgb color)
    {
        sim::Backdrop backdrop;
        backdrop.solid.value = color;
        host->backdrop().setBackdrop(backdrop);
    }
    // One sample straight through the portal's centre (quality 1, jitter 0.5).
    IlluminationSample centreSample(sim::LightInstance& portal, sim::Vec3 spot)
    {
        scriptRandom({0.5f});
        return evaluate(portal, spot).at(0);
    }
    // "Map", a 4 x 2 image whose pixel (x, y) has the colour (x, y, 1).
    void addCoordinateMap()
    {
        std::vector<float> pixels;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) pixels.insert(pixels.end(), {float(x), float(y), 1.0f});
        host->images().add("Map", 4, 2, pixels);
    }
    // Images in the scene's list filled with one colour each: "Red" (1, 0, 0), "Green", "Blue".
    void threeImages()
    {
        const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, blue[3] = {0, 0, 1};
        host->images().addFilled("Red", 2, 2, red);
        host->images().addFilled("Green", 2, 2, green);
        host->images().addFilled("Blue", 2, 2, blue);
    }
};

} // namespace portal_fixture
