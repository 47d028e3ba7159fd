#include "nodal/panel.h"
#include "nodal/panel_values.h"

#include "host/module_descriptor.h"
#include "nodal/services.h"
#include "nodal/light.h"
#include "sampling/sampling_setting.h"

namespace {

const PanelControl nodalControls[] = {
    {kQualityValue, "Light Quality", "integer"},
    {kSamplingValue, "Sampling", "iPopChoice"},
    {kEditNodesValue, "Edit Nodes", "vButton"},
    {kDoubleSidedValue, "Double Sided", "iBoolean"},
    {0, nullptr, nullptr},
};

const PanelDataDesc nodalData[] = {
    {kQualityValue, "", "integer"},
    {kSamplingValue, "", "integer"},
    {kDoubleSidedValue, "", "integer"},
    {0, nullptr, nullptr},
};

int32_t nodalPanelChanged(HostPanelId panel, uint32_t controlId, uint32_t valueId, int32_t event);
void editNodesPressed(HostPanelId panel, int32_t controlId);

const PanelHints nodalHints = PanelHints()
                                  .changeNotify(nodalPanelChanged)
                                  .minimum(kQualityValue, 1)
                                  .hardMinMax(kQualityValue, true, false)
                                  .strings(kSamplingValue, kSamplingNames.data())
                                  .button(kEditNodesValue, editNodesPressed);

int32_t* nodalValue(NodalLightInstance& light, uint32_t id)
{
    switch (id) {
    case kQualityValue: return &light.quality;
    case kSamplingValue: return &light.sampling;
    case kDoubleSidedValue: return &light.doubleSided;
    default: return nullptr;
    }
}

void* getNodalValue(void* instance, uint32_t id)
{
    return nodalValue(*static_cast<NodalLightInstance*>(instance), id);
}

int32_t setNodalValue(void* instance, uint32_t id, void* value)
{
    int32_t* field = nodalValue(*static_cast<NodalLightInstance*>(instance), id);
    if (field == nullptr) return kPanelRefreshNone;
    *field = *static_cast<const int32_t*>(value);
    return kPanelRefreshDefault;
}

NodalLightInstance* panelLight(HostPanelId panel)
{
    return static_cast<NodalLightInstance*>(nodalServices.panel->getData(panel, 0));
}

int32_t nodalPanelChanged(HostPanelId panel, uint32_t, uint32_t, int32_t event)
{
    NodalLightInstance* light = panelLight(panel);
    if (light == nullptr) return kPanelRefreshNone;
    if (event == kPanelEventTrack) {
        nodeServices.node->UpdateNodePreview(light->rootNode);
        return kPanelRefreshNone;
    }
    if (event == kPanelEventValue) {
        nodalServices.instanceUpdate(kClassLightHandler, light);
        nodalServices.instanceUpdate(kClassNodeHandler, light);
        return kPanelRefreshDraw;
    }
    return kPanelRefreshNone;
}

void editNodesPressed(HostPanelId panel, int32_t)
{
    NodalLightInstance* light = panelLight(panel);
    if (light != nullptr) nodeServices.nodeEditor->OpenNodeEditor(light->nodeEditor);
}

} // namespace

HostPanelId buildNodalPanel(void* instance)
{
    if (instance == nullptr) return nullptr; // no light to show
    const PanelService& panels = *nodalServices.panel;
    HostPanelId panel = panels.create(kPanelView, nodalControls);
    if (panel == nullptr) return nullptr;
    static_cast<NodalLightInstance*>(instance)->panel = panel;
    panels.hint(panel, 0, nodalHints.list());
    panels.describe(panel, nodalData, getNodalValue, setNodalValue);
    panels.viewInst(panel, instance);
    panels.setData(panel, 0, instance);
    return panel;
}

