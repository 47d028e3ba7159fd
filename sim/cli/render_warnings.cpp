// The warnings render and illum give before their work.
#include "commands.h"
#include "host.h"
#include "scene/scene_warnings.h"

namespace sim::cli {

void warnBeforeRendering(Host& host, double time, const std::string& sceneFile)
{
    for (const std::string& warning : renderWarnings(host.scene(), time, sceneFile)) host.warn(warning);
}

} // namespace sim::cli
