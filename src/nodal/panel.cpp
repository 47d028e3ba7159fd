/*
 * Builds the settings panel from the light's settings rows and carries edits back to the light.
 * Values are read and written by id through one getter and one setter, and a finished edit is
 * announced to the host. The change and button callbacks find their light in the panel's data slot
 * 0, which is set while the panel is built.
 */
#include "nodal/panel.h"
#include "nodal/panel_values.h"

#include "host/module_descriptor.h"
#include "nodal/services.h"
#include "nodal/light.h"
#include "nodal/settings.h"

namespace {

constexpr auto nodalControls = settingControls<kNodalSettings>();
constexpr auto nodalData = settingData<kNodalSettings>();

int32_t nodalPanelChanged(HostPanelId panel, uint32_t controlId, uint32_t valueId, int32_t event);

const PanelHints nodalHints = settingHints<kNodalSettings>(nodalPanelChanged);

void* getNodalValue(void* instance, uint32_t id)
{
    return settingValue<kNodalSettings>(*static_cast<NodalLightInstance*>(instance), id);
}

int32_t setNodalValue(void* instance, uint32_t id, void* value)
{
    return setSettingValue<kNodalSettings>(*static_cast<NodalLightInstance*>(instance), id, value);
}

NodalLightInstance* panelLight(HostPanelId panel)
{
    return static_cast<NodalLightInstance*>(nodalServices.panel->getData(panel, 0));
}

int32_t nodalPanelChanged(HostPanelId panel, uint32_t, uint32_t, int32_t event)
{
    NodalLightInstance* light = panelLight(panel);
    if (light == nullptr) return kPanelRefreshNone;
    // During a drag only the root node's preview is refreshed; the instance updates wait for the
    // value event.
    if (event == kPanelEventTrack) {
        nodeServices.node->UpdateNodePreview(light->rootNode);
        return kPanelRefreshNone;
    }
    if (event == kPanelEventValue) {
        // The same instance is reported under both classes, light and node.
        nodalServices.instanceUpdate(kClassLightHandler, light);
        nodalServices.instanceUpdate(kClassNodeHandler, light);
        return kPanelRefreshDraw;
    }
    return kPanelRefreshNone;
}

} // namespace

void editNodesPressed(HostPanelId panel, int32_t)
{
    NodalLightInstance* light = panelLight(panel);
    if (light != nullptr) nodeServices.nodeEditor->OpenNodeEditor(light->nodeEditor);
}

HostPanelId buildNodalPanel(void* instance)
{
    if (instance == nullptr) return nullptr; // no light to show
    const PanelService& panels = *nodalServices.panel;
    HostPanelId panel = panels.create(kPanelView, nodalControls.data());
    if (panel == nullptr) return nullptr;
    static_cast<NodalLightInstance*>(instance)->panel = panel;
    panels.hint(panel, 0, nodalHints.list());
    panels.describe(panel, nodalData.data(), getNodalValue, setNodalValue);
    panels.viewInst(panel, instance);
    // panelLight reads slot 0, so both callbacks depend on this call.
    panels.setData(panel, 0, instance);
    return panel;
}

