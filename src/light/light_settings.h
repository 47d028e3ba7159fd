// A light's settings, each declared once as a row of a constant table: its block in the scene
// file, how it is stored, the instance field that holds it and its control on the panel. Save,
// load, copy and the panel's controls, data descriptions, values and each control's own hints
// all come from the rows; the panel's layout (groups, tabs, what enables what) is the light's.
//
// The rows are in the order the settings are saved (and the block list is in); each row also
// gives its control's place on the panel. A setting that is not a plain value (the node
// network, an image reference, an animatable angle) has a kind that names its handler: the
// light's own code saves and loads it, the rows still give its block and its control.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "host/handles.h"
#include "host/panel.h"
#include "host/scene_io.h"
#include "light/settings_io.h"

enum class SettingKind : uint8_t {
    Quality,           // a 16-bit value, always saved; one below kLeastQuality reads as it, and
                       // the panel holds its control there
    Switch,            // saved as 0 or 1; read as stored
    Choice,            // a popup's choice, always saved; one outside the entries reads as the first
    ChoiceUnlessFirst, // a popup's choice saved only when not the first (the default)
    Network,           // the light's node network, saved inside its block by the node editor
    Image,             // an image choice, saved as the host's image reference when there is one;
                       // its popup's entries come from callbacks
    Angle,             // an animatable value the host keeps, saved inside its block
    Button,            // a panel button: no block, no value
};

template <typename Instance>
struct LightSetting {
    BlockId block;               // the block's identifier and token; {0, nullptr} when not saved
    SettingKind kind;
    const char* const* choices;  // a popup's entries, null-ended; null for other kinds
    int32_t Instance::*field;    // the value the instance holds; null for none
    HostVParmId Instance::*parm; // an Angle's animatable value; null for other kinds
    uint32_t valueId;            // the panel's value and control id; 0 for none
    int32_t panelPlace;          // the control's place among the panel's controls
    const char* label;           // the control's label
    const char* controlClass;    // the control's type ("integer", "iPopChoice", ...)
    const char* dataName;        // the value's name in the data description; null for none
    const char* dataType;        // the value's type in the data description
    PanelPopCountFunc popupCount = nullptr; // an Image popup's entries: their count and texts,
    PanelPopNameFunc popupName = nullptr;   // which receive the instance
    PanelButtonFunc pressed = nullptr;      // a Button's callback
};

// GCC's undefined-behaviour sanitizer makes no address a constant (a symbol might be null), so
// under it (built beside the address sanitizer) the checks below that compare addresses with null
// are left to the other builds.
#if defined(__GNUC__) && !defined(__clang__) && defined(__SANITIZE_ADDRESS__)
#define ORVS_ADDRESSES_ARE_NO_CONSTANTS 1
#else
#define ORVS_ADDRESSES_ARE_NO_CONSTANTS 0
#endif

// Whether each control has what its kind's hints need: a choice its entries, an image popup its
// callbacks, a button its callback.
template <typename Instance>
constexpr bool hasPanelHandlers(const LightSetting<Instance>& row)
{
    switch (row.kind) {
    case SettingKind::Choice:
    case SettingKind::ChoiceUnlessFirst: return row.choices != nullptr;
    case SettingKind::Image: return row.popupCount != nullptr && row.popupName != nullptr;
    case SettingKind::Button: return row.pressed != nullptr;
    default: return true;
    }
}

// A popup's entry count.
constexpr int32_t choiceCount(const char* const* choices)
{
    int32_t count = 0;
    while (choices[count] != nullptr) ++count;
    return count;
}

// The block list the host's block search takes: the saved settings in order, then the end record.
template <const auto& Rows>
constexpr auto settingBlocks()
{
    constexpr size_t count =
        size_t(std::count_if(std::begin(Rows), std::end(Rows), [](const auto& row) { return row.block.id != 0; }));
    std::array<BlockId, count + 1> blocks = {};
    size_t next = 0;
    for (const auto& row : Rows)
        if (row.block.id != 0) blocks[next++] = row.block;
    return blocks;
}

// Whether the controls' places are 0 to count - 1, each once.
template <const auto& Rows>
constexpr bool panelPlacesAreDistinct(size_t count)
{
    for (size_t place = 0; place < count; ++place) {
        size_t found = 0;
        for (const auto& row : Rows)
            if (row.valueId != 0 && size_t(row.panelPlace) == place) ++found;
        if (found != 1) return false;
    }
    return true;
}

// How many controls the panel has.
template <const auto& Rows>
constexpr size_t controlCount()
{
    return size_t(std::count_if(std::begin(Rows), std::end(Rows), [](const auto& row) { return row.valueId != 0; }));
}

// The panel's control list, in the controls' places, then the end record.
template <const auto& Rows>
constexpr auto settingControls()
{
    constexpr size_t count = controlCount<Rows>();
    static_assert(panelPlacesAreDistinct<Rows>(count), "each control needs a place of its own");
#if !ORVS_ADDRESSES_ARE_NO_CONSTANTS
    static_assert(std::all_of(std::begin(Rows), std::end(Rows), [](const auto& row) { return hasPanelHandlers(row); }),
                  "each popup needs its entries and each button its callback");
#endif
    std::array<PanelControl, count + 1> controls = {};
    for (const auto& row : Rows)
        if (row.valueId != 0) controls[size_t(row.panelPlace)] = {row.valueId, row.label, row.controlClass};
    return controls;
}

// The panel's data description: the controls that have a value, in their places, then the end
// record.
template <const auto& Rows>
constexpr auto settingData()
{
    constexpr size_t count = size_t(
        std::count_if(std::begin(Rows), std::end(Rows), [](const auto& row) { return row.dataName != nullptr; }));
    std::array<PanelDataDesc, count + 1> data = {};
    size_t next = 0;
    for (int32_t place = 0; next < count; ++place)
        for (const auto& row : Rows)
            if (row.dataName != nullptr && row.panelPlace == place)
                data[next++] = {row.valueId, row.dataName, row.dataType};
    return data;
}

// A control's own hints, by its kind: a quality's least value (held there), a popup's entries
// (its choices, or an image popup's callbacks), a button's callback.
template <typename Instance>
void addControlHints(PanelHints& hints, const LightSetting<Instance>& row)
{
    switch (row.kind) {
    case SettingKind::Quality:
        hints.minimum(row.valueId, kLeastQuality).hardMinMax(row.valueId, true, false);
        return;
    case SettingKind::Choice:
    case SettingKind::ChoiceUnlessFirst: hints.strings(row.valueId, row.choices); return;
    case SettingKind::Image: hints.popFunctions(row.valueId, row.popupCount, row.popupName); return;
    case SettingKind::Button: hints.button(row.valueId, row.pressed); return;
    default: return;
    }
}

// The panel's hint list as the rows give it: the change notification, then each control's own
// hints in the controls' places. The light adds its layout after them.
template <const auto& Rows>
PanelHints settingHints(PanelNotifyFunc changed)
{
    PanelHints hints;
    hints.changeNotify(changed);
    for (size_t place = 0; place < controlCount<Rows>(); ++place)
        for (const auto& row : Rows)
            if (row.valueId != 0 && size_t(row.panelPlace) == place) addControlHints(hints, row);
    return hints;
}

// What an image popup's callbacks receive, kept under its id: the light's instance.
template <const auto& Rows>
void setPopupData(const PanelService& panels, HostPanelId panel, void* instance)
{
    for (const auto& row : Rows)
        if (row.kind == SettingKind::Image) panels.setData(panel, row.valueId, instance);
}

// The row of a block or of a panel value; null when no row has it.
template <const auto& Rows>
constexpr const auto* settingWithBlock(uint32_t block)
{
    for (const auto& row : Rows)
        if (row.block.id == block) return &row;
    return static_cast<decltype(&Rows[0])>(nullptr);
}

template <const auto& Rows>
constexpr const auto* settingWithValue(uint32_t valueId)
{
    for (const auto& row : Rows)
        if (row.valueId == valueId) return &row;
    return static_cast<decltype(&Rows[0])>(nullptr);
}

// Copy: every value the rows name. What the host keeps (networks, animatable values) the light
// copies itself.
template <const auto& Rows, typename Instance>
void copySettings(Instance& to, const Instance& from)
{
    for (const auto& row : Rows)
        if (row.field != nullptr) to.*row.field = from.*row.field;
}

// The handler of the kinds that are not plain values: saves or loads the row's setting.
template <typename Instance>
using SaveSettingHandler = HostError (*)(const Instance&, const SaveState&, const LightSetting<Instance>&);
template <typename Instance>
using LoadSettingHandler = HostError (*)(Instance&, const LoadState&, const LightSetting<Instance>&);

template <typename Instance>
HostError saveSetting(const Instance& light, const SaveState& state, const LightSetting<Instance>& row,
                      SaveSettingHandler<Instance> saveOther)
{
    const BlockId& block = row.block;
    switch (row.kind) {
    case SettingKind::Quality:
    case SettingKind::Choice: writeShortBlock(state, block, light.*row.field); return nullptr;
    case SettingKind::Switch: writeSwitchBlock(state, block, light.*row.field); return nullptr;
    case SettingKind::ChoiceUnlessFirst: writeChoiceUnlessFirst(state, block, light.*row.field); return nullptr;
    default: return saveOther(light, state, row);
    }
}

// Save: every saved setting, in the rows' order.
template <const auto& Rows, typename Instance>
HostError saveSettings(const Instance& light, const SaveState& state, SaveSettingHandler<Instance> saveOther)
{
    for (const auto& row : Rows) {
        if (row.block.id == 0) continue;
        if (HostError error = saveSetting(light, state, row, saveOther)) return error;
    }
    return nullptr;
}

template <typename Instance>
HostError loadSetting(Instance& light, const LoadState& state, const LightSetting<Instance>& row,
                      LoadSettingHandler<Instance> loadOther)
{
    switch (row.kind) {
    case SettingKind::Quality: readQuality(state, light.*row.field); return nullptr;
    case SettingKind::Switch: readShortValue(state, light.*row.field); return nullptr;
    case SettingKind::Choice:
    case SettingKind::ChoiceUnlessFirst:
        readChoice(state, choiceCount(row.choices), light.*row.field);
        return nullptr;
    default: return loadOther(light, state, row);
    }
}

// Load: each block the host finds, by its row; the blocks are found by identifier, in any order.
template <const auto& Rows, typename Instance>
HostError loadSettings(Instance& light, const LoadState& state, const BlockId* blocks,
                       LoadSettingHandler<Instance> loadOther)
{
    while (uint32_t block = state.findBlk(state.readData, blocks)) {
        if (const auto* row = settingWithBlock<Rows>(block))
            if (HostError error = loadSetting(light, state, *row, loadOther)) return error;
        state.endBlk(state.readData);
    }
    return nullptr;
}

// The panel's get: the value's place in the instance (an Angle's is the host's animatable value);
// null for a value no row holds.
template <const auto& Rows, typename Instance>
void* settingValue(Instance& light, uint32_t valueId)
{
    const auto* row = settingWithValue<Rows>(valueId);
    if (row == nullptr) return nullptr;
    if (row->parm != nullptr) return light.*row->parm;
    if (row->field != nullptr) return &(light.*row->field);
    return nullptr;
}

// The panel's set: stores the value; the host edits an animatable value itself.
template <const auto& Rows, typename Instance>
int32_t setSettingValue(Instance& light, uint32_t valueId, const void* value)
{
    const auto* row = settingWithValue<Rows>(valueId);
    if (row == nullptr) return kPanelRefreshNone;
    if (row->parm != nullptr) return kPanelRefreshDefault;
    if (row->field == nullptr) return kPanelRefreshNone;
    light.*row->field = *static_cast<const int32_t*>(value);
    return kPanelRefreshDefault;
}
