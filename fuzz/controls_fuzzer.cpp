// Fuzzes what a user does with a light and what the renderer then asks of it. The input is a
// script: its first byte picks the light (Nodal Area Light or Exit Portal), then each step's
// first byte picks what happens and the bytes after it how:
//   - a control of the light's panel set (any control, enabled or not: integers, switches, popup
//     entries, angles, buttons), as a user sets it; what a user may not do is refused and skipped;
//   - the perspective viewport drawn (the light's gizmo and its preview);
//   - the light copied onto a second light of its server;
//   - an evaluate at a spot and a surface normal the input gives, at a time within the shutter,
//     through a render init, a new frame and a render cleanup.
// Every step must keep the host's rules (no sample that is not finite, no call out of order);
// a broken rule or a crash ends the run.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "rules/host_rules.h"
#include "layout/custom_draw_viewport.h"
#include "layout/panel_light.h"

namespace {

const char* const kServers[] = {"OrvNodalAreaLight", "OrvExitPortalLight"};

// Reads the script; past its end every read gives zeros.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool more() const { return at_ < size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t integer() // 16 bits, signed: what the panels' integers hold
    {
        const uint16_t low = byte(), high = byte();
        return int16_t(uint16_t(low | (high << 8)));
    }
    // A finite number from four bytes: a signed integer over a power of ten the next byte picks,
    // so that small, huge and fractional values all come up.
    double number()
    {
        uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) bits |= uint32_t(byte()) << (8 * k);
        return double(int32_t(bits)) * std::pow(10.0, double(int(byte() % 16) - 8));
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void setControl(sim::Panel& panel, Script& script)
{
    const std::vector<sim::PanelControlModel>& controls = panel.controls();
    if (controls.empty()) return;
    const sim::PanelControlModel control = controls[script.byte() % controls.size()];
    if (control.isButton()) {
        panel.pressByUser(control.id);
    } else if (control.isAngle()) {
        panel.setAngleByUser(control.id, script.number());
    } else if (control.isPopup()) {
        const std::vector<std::string> entries = panel.popupEntries(control.id);
        if (!entries.empty()) panel.chooseByUser(control.id, entries[script.byte() % entries.size()]);
    } else if (control.type == "iBoolean") {
        panel.setByUser(control.id, script.byte() & 1);
    } else if (script.byte() & 1) {
        panel.dragByUser(control.id, script.integer());
    } else {
        panel.setByUser(control.id, script.integer());
    }
}

void evaluateAt(sim::Host& host, const sim::LightInstance& light, Script& script)
{
    sim::SpotRequest spot;
    for (double& c : spot.spot) c = script.number();
    // A normal is a direction: the host hands the light a unit one (the input's, else up).
    double length = 0.0;
    for (double& c : spot.normal) {
        c = script.number();
        length += c * c;
    }
    length = std::sqrt(length);
    if (length > 0.0 && std::isfinite(length))
        for (double& c : spot.normal) c /= length;
    else
        spot.normal = {0.0, 1.0, 0.0};
    spot.fraction = double(script.byte()) / 255.0;
    const uint32_t flags = script.byte() & 1 ? kLightAccessSampledRay : 0;
    const sim::Scene& scene = host.scene();
    const int32_t frame = scene.currentFrame();
    host.beginRender();
    host.startFrame(frame, scene.frameTime(frame), flags);
    // The largest grids are slow under the sanitizers: within the budget only.
    if (light.maxIlluminations <= fuzz::kSampleBudget) {
        std::vector<IlluminationSample> samples;
        host.evaluate(light, spot, samples);
    }
    host.endRender();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Script script(data, size);
    fuzz::beginInput();
    sim::Host& host = fuzz::host();
    const std::string server = kServers[script.byte() % 2];
    sim::Item& item = host.scene().items.add("Light", kItemLight);
    item.light.server = server;
    sim::Item& copyItem = host.scene().items.add("Copy", kItemLight);
    copyItem.light.server = server;
    host.addItemGroups();
    try {
        host.createLightInstances();
        sim::LightInstance& light = *host.lightInstance("Light");
        sim::LightInstance& copy = *host.lightInstance("Copy");
        sim::Panel& panel = sim::openLightPanel(host, light);
        for (int step = 0; script.more() && step < 64; ++step) {
            const uint8_t what = script.byte() % 4;
            try {
                switch (what) {
                case 0: setControl(panel, script); break;
                case 1: sim::drawViewport(host, sim::ViewKind::Perspective, 48, 36); break;
                case 2: host.copyLight(copy, light); break;
                default: evaluateAt(host, light, script); break;
                }
            } catch (const sim::SimError&) {
                if (host.rendering()) host.endRender(); // what a user may not do, refused
            }
            fuzz::checkRules("step " + std::to_string(step));
        }
        host.saveLightSettings(light);
        host.panels().destroy(panel.handle()); // as Layout closes the panel
    } catch (const sim::SimError&) {
    }
    fuzz::checkRules("end");
    fuzz::beginInput(); // destroys the instances now, so that their destroy is part of this input
    fuzz::checkRules("destroy");
    return 0;
}
