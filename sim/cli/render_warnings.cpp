// The warnings render and illum give before their work.
#include "cli/commands.h"
#include "layout/host.h"
#include "render/scene_warnings.h"

namespace sim::cli {

void warnBeforeRendering(Host& host, double time, const std::string& sceneFile)
{
    host.createLightInstances(); // a light's "controls" reach its settings through its instance
    for (const std::string& warning : renderWarnings(host.scene(), time, sceneFile)) host.warn(warning);
}

} // namespace sim::cli
