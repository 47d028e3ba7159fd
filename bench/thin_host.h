// A thin host for timing: it loads the module file as Layout does (the descriptor, the two light
// servers' activations) and gives the lights services that cost as little as they honestly can:
// a counter-based random generator, node inputs that write a constant, a backdrop of one colour,
// an image list without images and items whose transforms never change. Nothing is checked, so
// that what an evaluate costs here is the light's own work; layout-sim is the strict host.
//
// Its records and tables are LightWave's, from src/host/. Entries the lights never call during a
// render stay null.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/light_handler.h"
#include "host/module_descriptor.h"
#include "host/item_services.h"
#include "host/node_services.h"

namespace thin {

// A light item's fixed placement: world axes (their lengths the rectangle's size) and position.
struct ThinItem {
    double right[3];
    double up[3];
    double forward[3];
    double position[3];
};

// The light item every timed light hangs on: a 1 x 1 rectangle 2 units above the origin, facing
// down (forward -y), so that the spots below it are lit by every sample.
extern const ThinItem kBenchLightItem;

// A root input of the thin network: it writes its constant, of its type, whatever is asked.
struct ThinInput {
    const char* name;
    int32_t type; // kNode connection type
    double value[3];
};
// The nodal light's three root inputs, by name: every network's input of a name is the one
// record (they are constants).
extern const ThinInput kRootInputs[3];
HostNodeInputId rootInput(const char* name);

// The backdrop's one colour.
inline constexpr double kBackdropColor[3] = {0.1, 0.2, 0.3};

// With a sun: the backdrop 30 times as bright within 5 degrees of the direction straight up
// through the bench light (what a Sky-Guided portal samples toward). Off unless asked; set it
// only between measurements. Counts the lookups that met the sun.
void showSunInBackdrop(bool shown);
uint64_t sunLookups();

// With a stripe: the network's colour 4 times as bright from sample points on the fifth of the
// bench light towards -x (what an Emission-Guided light samples toward). Off unless asked; set
// it only between measurements.
void showStripeInNetwork(bool shown);

// The random generator's state: a counter, hashed into each number.
struct RandomStream {
    uint64_t counter;
};
float randomFloat(void* stream);

// A settings block of one 16-bit value, loaded after the quality.
struct ThinSetting {
    char id[5]; // four characters
    int16_t value;
};

// A light of one of the module's servers, in a render: created, its quality loaded, render init,
// new time (0 s) and new frame done.
struct ThinLight {
    LightHandlerRecord handler;
    InstanceFunctions instanceFunctions;
    ItemFunctions itemFunctions;
    RenderFunctions renderFunctions;
    void* instance = nullptr;
    uint32_t maxIlluminations = 0;
};

// What a render hands each evaluate: the light-access record of a spot on an upward-facing
// surface, drawing from `stream`.
LightAccess lightAccessFor(const ThinItem& item, RandomStream& stream);

// The module file, loaded and kept loaded for the life of the process.
class ThinHost {
public:
    // Loads the file and checks its descriptor; throws std::runtime_error on failure.
    explicit ThinHost(const std::string& modulePath);

    // Activates the named light server and makes a light of it on `item` (which must outlive
    // it) at `quality`, ready to evaluate. Throws std::runtime_error on failure.
    void makeLight(ThinLight& light, const char* serverName, const ThinItem& item, int32_t quality,
                   std::initializer_list<ThinSetting> settings = {});
    // New frame again for a light made here (frame 0 at 0 s).
    static void newFrame(ThinLight& light, const ThinItem& item);

private:
    const ModuleDescriptor* descriptor_ = nullptr;
};

// The global lookup the thin host hands activations.
void* globalLookup(const char* serviceName, int32_t useMode);

// The thin host's "NodeInputFuncs 2", for the floors' input evaluations.
const NodeInputService& nodeInputService();
// Its "LW Backdrop Info 2" and "LW Time Info".
const BackdropInfoService& backdropService();
const TimeInfo& timeInfo();

} // namespace thin
