/*
 * Keeps a grid of emission strengths per light, marked stale and rebuilt on demand. Marking clears
 * an atomic flag; the next lookup takes the holder's lock, evaluates the node inputs cell by cell
 * through the caller's slot, and sets the flag again. A build overwrites that slot, so the caller
 * must prepare it afterwards for its own samples.
 */
#include "nodal/emission_table.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "light/light_frame.h"
#include "nodal/light.h"
#include "nodal/nodal_access.h"
#include "nodal/services.h"
#include "sampling/sampling_setting.h"

namespace {

// The seed of the table's own random stream, the same every frame.
constexpr uint64_t kTableRandomSeed = 0x6a09e667f3bcc908ull;

// The table's random numbers, in [0, 1): splitmix64 over the state `data` points to.
float tableRandom(void* data)
{
    uint64_t& state = *static_cast<uint64_t*>(data);
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // The top 24 bits fit a float exactly, so the largest result is 16777215/16777216 and never
    // rounds up to 1.
    return float(double(z >> 40) * (1.0 / 16777216.0));
}

// The magnitude of a colour's luminance times an intensity.
double emittedLuminance(const double color[3], double intensity)
{
    // Negative light counts by its size: (1, 0.5, 0) at intensity -2 gives 0.5702 x 2 = 1.1404.
    return std::abs((0.2126 * color[0] + 0.7152 * color[1] + 0.0722 * color[2]) * intensity);
}

// Fills the table from the light's "Color" and "Intensity" at each cell's centre, seen from the
// reference spot, through the calling thread's slot.
void buildEmissionTable(EmissionTable& table, const NodalLightInstance& light, SampleInfoSlot& slot,
                        const LightAccess& callAccess, int32_t threadIndex)
{
    table.ready = false;
    const EvaluationFrame frame = evaluationFrame(*nodalServices.itemInfo, light.item, light.time,
                                                  light.frame, 0.0, 0, light.quality);
    const FrameAt& at = frame.at;
    if (!frame.forward.usable) return;
    const Vec3 forward = frame.forward.unit;
    const double diagonal = std::sqrt(dot(at.right, at.right) + dot(at.up, at.up));
    // With perpendicular edges 3 and 4 long, the spot lies 5 in front of the centre.
    const Vec3 spot = at.position + forward * diagonal;
    const Vec3 normal = -forward;
    // The negated comparison turns away a NaN diagonal as well as a zero one.
    if (!isFinite(spot) || !(diagonal > 0.0)) return;

    uint64_t randomState = kTableRandomSeed;
    // A copy, because the normal and random source are replaced while the caller still needs its
    // own.
    LightAccess access = callAccess;
    store(normal, access.surfaceNormal);
    access.randomFloat = tableRandom;
    access.randomData = &randomState;
    prepareNodalAccess(slot.access, light, spot, access, threadIndex);
    slot.quality = light.quality;
    slot.lightPosition = at.position;
    slot.lightSide = 1;

    const RootInputs inputs = rootInputs(light);
    for (int32_t i = 0; i < kEmissionColumns; ++i)
        for (int32_t j = 0; j < kEmissionRows; ++j) {
            const double s = emissionCellCentre(i, kEmissionColumns);
            const double t = emissionCellCentre(j, kEmissionRows);
            // The edge vectors span the whole rectangle, so s = t = 0.5 is its centre.
            const Vec3 point = at.position + at.right * (s - 0.5) + at.up * (t - 0.5);
            publishSample(slot, {point, s, t, 1.0}, sampleRay(spot, point, frame.forward), normal);
            double color[3] = {1.0, 1.0, 1.0};
            double intensity = 1.0;
            inputs.evaluate(inputs.color, &slot.access, color);
            inputs.evaluate(inputs.intensity, &slot.access, &intensity);
            table.cell[i][j] = emittedLuminance(color, intensity);
        }
    summarizeEmission(table);
}

} // namespace

void markEmissionTableStale(NodalLightInstance& light)
{
    if (light.sampling != kSamplingEmissionGuided) return;
    if (light.emission == nullptr) light.emission = new (std::nothrow) EmissionTableHolder();
    // Lookups hand out the table for reading without the lock, so this must not overlap an
    // evaluate still drawing from it.
    if (light.emission != nullptr) light.emission->current.store(false, std::memory_order_release);
}

void releaseEmissionTable(NodalLightInstance& light)
{
    delete light.emission;
    light.emission = nullptr;
}

const EmissionTable* currentEmissionTable(const NodalLightInstance& light, SampleInfoSlot& slot,
                                          const LightAccess& access, int32_t threadIndex)
{
    EmissionTableHolder* holder = light.emission;
    if (holder == nullptr) return nullptr;
    if (!holder->current.load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> lock(holder->buildLock);
        // A thread that waited for the lock finds the table built; the mutex already orders this
        // read.
        if (!holder->current.load(std::memory_order_relaxed)) {
            buildEmissionTable(holder->table, light, slot, access, threadIndex);
            // Set even when the build gave up, so an unusable table is not retried until the next
            // mark.
            holder->current.store(true, std::memory_order_release);
        }
    }
    return holder->table.ready ? &holder->table : nullptr;
}
