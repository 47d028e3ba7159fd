// layout-sim's "LWXPanel" model: a light's panel called off the interface thread, the hint rules
// on a panel of our own, and the guards in the panel record's entries that no light calls.
#include <gtest/gtest.h>

#include <thread>

#include "rules/guards.h"
#include "services/panels/panel.h"
#include "layout/panel_light.h"
#include "services/panels/panel_text.h"
#include "support/light_fixture.h"

namespace {

class PanelTest : public fixture::LightTest {
protected:
    sim::Panel& open(const sim::LightInstance& light) { return sim::openLightPanel(*host, light); }
};

TEST_F(PanelTest, ACallOffTheInterfaceThreadIsABrokenRule)
{
    sim::Panel& panel = open(nodalLight());
    takeViolations();
    std::thread([&] { sim::Panels::table().getData(panel.handle(), 0); }).join();
    std::vector<std::string> broken = takeViolations();
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_NE(broken[0].find("off the interface thread"), std::string::npos) << broken[0];
}

// ---- hint rules, on a panel of our own ----

int32_t notified = 0;
int32_t countNotify(HostPanelId, uint32_t, uint32_t, int32_t event)
{
    ++notified;
    return event;
}

int32_t quantity = 5;
int32_t toggle = 0;
void* getValue(void*, uint32_t id) { return id == 1 ? &quantity : id == 2 ? &toggle : nullptr; }
int32_t setValue(void*, uint32_t id, void* value)
{
    if (id == 1) quantity = *static_cast<int32_t*>(value);
    else if (id == 2) toggle = *static_cast<int32_t*>(value);
    else return 0;
    return 1;
}

TEST_F(PanelTest, HintsAreReadByTheirArgumentCounts)
{
    const PanelService& service = sim::Panels::table();
    const PanelControl controls[] = {{1, "Amount", "integer"}, {2, "Switch", "iBoolean"}, {0, nullptr, nullptr}};
    const PanelDataDesc data[] = {{1, "", "integer"}, {2, "", "integer"}, {0, nullptr, nullptr}};
    const uintptr_t hints[] = {
        0x3D7F0002, 1, 2,                 // an unknown tag with two arguments: skipped
        0x3D7F0181, 9, 1, 2, 0,           // an unknown one with one argument and a list
        kHintMinimum, 1, 3,               // read after the unknown ones
        kHintHardMinMax, 1, 1, 0,
        kHintEnable, 2, 0, 0, 0, 1, 0,    // "Amount" enabled while "Switch" is on
        kHintLeft, 2, 1, 0,               // only the first listed is left-aligned
        kHintNarrow, 1, 2, 0,
        kHintDividerAdd, 2, 0,            // a divider after "Switch" ...
        kHintDividerRemove, 2, 0,         // ... taken away again
        kHintDividerAdd, 1, 0,            // and one after "Amount"
        kHintChangeNotify, reinterpret_cast<uintptr_t>(&countNotify),
        kHintEnd,
    };
    HostPanelId handle = service.create(kPanelView, controls);
    service.hint(handle, 0, hints);
    service.describe(handle, data, getValue, setValue);
    service.viewInst(handle, &quantity);
    sim::Panel& panel = *host->panels().find(handle);

    EXPECT_EQ(takeViolations(), (std::vector<std::string>{"LWXPanel hint with the unknown tag 0x3d7f0002",
                                                          "LWXPanel hint with the unknown tag 0x3d7f0181"}));
    EXPECT_EQ(panel.control(1)->minimum, 3);
    EXPECT_TRUE(panel.control(2)->leftAligned);
    EXPECT_FALSE(panel.control(1)->leftAligned);
    EXPECT_TRUE(panel.control(1)->narrow);
    EXPECT_TRUE(panel.control(2)->narrow);
    EXPECT_FALSE(panel.enabled(1));
    EXPECT_THROW(panel.setByUser(1, 0), sim::SimError) << "a disabled control takes no value";
    notified = 0;
    EXPECT_EQ(panel.setByUser(2, 5), kPanelEventValue);
    EXPECT_EQ(toggle, 1) << "a boolean is kept at 0 or 1";
    EXPECT_TRUE(panel.enabled(1));
    panel.setByUser(1, 0);
    EXPECT_EQ(quantity, 3);
    EXPECT_EQ(notified, 2);

    const int32_t shown = 8;
    service.formSet(handle, 1, &shown);
    EXPECT_EQ(quantity, 8) << "the module's formSet reaches set";
    EXPECT_EQ(notified, 2) << "and raises no notification";
    // Left alignment and narrow controls draw no lines; the one divider left does.
    EXPECT_EQ(sim::panelText(panel), "Amount  8\n"
                                     "----------\n"
                                     "Switch  on\n");
    EXPECT_TRUE(takeViolations().empty());

    host->panels().destroy(handle);
    service.hint(handle, 0, hints);
    EXPECT_EQ(takeViolations(), std::vector<std::string>{"LWXPanel hint with an unknown or destroyed panel"});
}

// The record begins with data a module does not read; what it may not call is a guard.
TEST_F(PanelTest, PanelRecordGuardsWhatTheLightsDoNotCall)
{
    const PanelService& service = sim::Panels::table();
    EXPECT_TRUE(sim::everyEntryFilled(service));
    EXPECT_EQ(service.version, sim::kUnreadInt);
    EXPECT_EQ(service.drawf, sim::unreadPointer());
    const PanelControl controls[] = {{1, "Amount", "integer"}, {0, nullptr, nullptr}};
    HostPanelId handle = service.create(kPanelView, controls);
    EXPECT_EQ(service.formGet(handle, 1), nullptr);
    EXPECT_EQ(service.open(handle), 0);
    service.destroy(handle);
    EXPECT_NE(host->panels().find(handle), nullptr) << "a guard destroys nothing";
    EXPECT_EQ(takeViolations(), (std::vector<std::string>{"module called LWXPanel entry 8 (formGet)",
                                                          "module called LWXPanel entry 13 (open)",
                                                          "module called LWXPanel entry 3 (destroy)"}));
}

} // namespace
