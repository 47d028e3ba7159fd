/*
 * Stores settings as 16-bit blocks and reads them back, bringing out-of-range values into range on
 * the way; the switch and choice writers all end in writeShortBlock, the readers in
 * readShortValue.
 */
#include "light/settings_io.h"

#include <algorithm>

void writeShortBlock(const SaveState& state, const BlockId& block, int32_t value)
{
    // Clamping before the cast keeps 40000 as 32767 instead of wrapping to -25536.
    const int16_t stored = int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
    state.beginBlk(state.writeData, &block, 1);
    state.writeI2(state.writeData, &stored, 1);
    state.endBlk(state.writeData);
}

void writeChoiceUnlessFirst(const SaveState& state, const BlockId& block, int32_t choice)
{
    if (choice != 0) writeShortBlock(state, block, choice);
}

void writeSwitchBlock(const SaveState& state, const BlockId& block, int32_t value)
{
    writeShortBlock(state, block, value != 0 ? 1 : 0);
}

bool readShortValue(const LoadState& state, int32_t& value)
{
    int16_t stored = 0;
    if (state.readI2(state.readData, &stored, 1) != 1) return false;
    value = stored;
    return true;
}

void readQuality(const LoadState& state, int32_t& quality)
{
    // The raise applies only after a successful read; a failed one leaves even a low quality as it
    // was.
    if (readShortValue(state, quality) && quality < kLeastQuality) quality = kLeastQuality;
}

void readChoice(const LoadState& state, int32_t choices, int32_t& choice)
{
    // Read into a local so that a failed read keeps the caller's choice. With 3 choices, 2 is kept
    // while 3 and -1 become 0.
    int32_t value = 0;
    if (readShortValue(state, value)) choice = value >= 0 && value < choices ? value : 0;
}
