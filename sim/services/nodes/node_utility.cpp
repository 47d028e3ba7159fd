#include "services/nodes/node_utility.h"

#include <cmath>

#include "rules/guards.h"
#include "rules/host_rules.h"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

constexpr char kUtilityName[] = "NodeUtilityFuncs";

// The spherical (reflection) mapping is all a module calls.
const NodeUtilityService utilityTable = [] {
    NodeUtilityService t{};
    guard<kUtilityName, 0, "Blend">(t.Blend);
    guard<kUtilityName, 1, "NodeAutosize">(t.NodeAutosize);
    guard<kUtilityName, 2, "PlanarMapping">(t.PlanarMapping);
    guard<kUtilityName, 3, "SphericalMapping">(t.SphericalMapping);
    guard<kUtilityName, 4, "CylindricalMapping">(t.CylindricalMapping);
    guard<kUtilityName, 5, "CubicMapping">(t.CubicMapping);
    guard<kUtilityName, 6, "FrontMapping">(t.FrontMapping);
    t.ReflectionMapping = &sphericalMap;
    guard<kUtilityName, 8, "UVMapping">(t.UVMapping);
    guard<kUtilityName, 9, "BuildCameraMatrix">(t.BuildCameraMatrix);
    return t;
}();

// The seam angle less whole turns, keeping its sign: fmod's own result, which is the angle itself
// for one within a turn (as seam angles are), without the division.
double seamWithinTurn(double seamAngle)
{
    return std::fabs(seamAngle) < kTwoPi ? seamAngle : std::fmod(seamAngle, kTwoPi);
}

// x modulo 1 into [0, 1), also when rounding would give exactly 1.
double wrapUnit(double x)
{
    double wrapped = x - std::floor(x);
    return wrapped < 1.0 ? wrapped : 0.0;
}

} // namespace

void sphericalMap(double seamAngle, const double direction[3], double* u, double* v)
{
    if (direction == nullptr || u == nullptr || v == nullptr) {
        HostRules::instance().violation("spherical map with a null argument");
        if (u) *u = 0.0;
        if (v) *v = 0.5;
        return;
    }
    const double x = direction[0], y = direction[1], z = direction[2];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(seamAngle)) {
        *u = 0.0;
        *v = 0.5;
        return;
    }
    // Heading from +z toward +x in (-pi, pi]; polar angle from +y in [0, pi]. Neither needs a
    // unit direction.
    const double heading = std::atan2(x, z);
    const double polar = std::atan2(std::sqrt(x * x + z * z), y);
    *u = wrapUnit((heading - seamWithinTurn(seamAngle)) / kTwoPi + 0.5);
    *v = polar / kPi;
}

void sphericalDirection(double u, double v, double direction[3])
{
    const double heading = (u - 0.5) * kTwoPi;
    const double polar = v * kPi;
    direction[0] = std::sin(polar) * std::sin(heading);
    direction[1] = std::cos(polar);
    direction[2] = std::sin(polar) * std::cos(heading);
}

void provideNodeUtility(ServiceRegistry& registry)
{
    registry.offer<NodeUtilityService>(&utilityTable);
}

const NodeUtilityService& nodeUtilityTable() { return utilityTable; }

} // namespace sim
