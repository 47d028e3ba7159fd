// The scene the benchmark measures: one light for each case and quality, all hanging 2 units
// above the spots and facing them, so that every sample of every light is lit. The host is in a
// render (render init, new time and new frame done) from construction on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "floor_lights.h"
#include "layout/host.h"
#include "sampling/sampling_setting.h"

namespace bench {

enum class CaseKind { NodalUnconnected, NodalInfoRamp, PortalSolid, PortalGradient, PortalMap };

struct BenchCase {
    CaseKind kind;
    const char* label;
    bool nodal;
    LightSampling sampling = kSamplingArea; // the lights' "Sampling" setting
};

// The cases, in the order the tables show them: each Solid Angle or Sky-Guided case right after
// its Area twin.
const std::vector<BenchCase>& benchCases();

inline constexpr std::array<int32_t, 5> kQualities = {1, 2, 4, 8, 16};

// One light of the scene, with the same-calls floor and the compute floor of its case and
// quality.
struct BenchLight {
    const BenchCase* benchCase = nullptr;
    int32_t quality = 0;
    sim::LightInstance* module = nullptr; // the module's light
    std::unique_ptr<SameCallsFloor> floor;
    ComputeFloor compute{};
};

// The spots every variant lights, in turn: all below the lights, all lit by every sample.
const std::vector<sim::SpotRequest>& benchSpots();

class BenchScene {
public:
    // Loads the module file and builds the scene; `skyImage` is the spherical map's file.
    BenchScene(const std::string& modulePath, const std::string& skyImage);

    sim::Host& host() { return *host_; }
    std::vector<BenchLight>& lights() { return lights_; }
    BenchLight& light(const BenchCase& benchCase, int32_t quality);

    // The portal cases differ in the scene's backdrop: sets the one `kind` measures (between
    // measurements only, with no render thread running).
    void useBackdropOf(CaseKind kind);

    // Evaluates every light once and throws a std::runtime_error unless each returned q x q
    // samples, all of them lit.
    void checkEverySampleLit();

private:
    std::unique_ptr<sim::Host> host_;
    std::vector<BenchLight> lights_;
    sim::Backdrop solid_;
    sim::Backdrop gradient_;
};

} // namespace bench
