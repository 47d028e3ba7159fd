/*
 * Saves and loads one setting through the host's block callbacks.
 */
#include "sampling/settings_io.h"

void writeShortBlock(const SaveState& state, const BlockId& block, int32_t value)
{
    // Values outside 16 bits wrap: 65535 is stored as -1.
    const int16_t stored = int16_t(uint16_t(uint32_t(value) & 0xFFFFu));
    state.beginBlk(state.writeData, &block, 1);
    state.writeI2(state.writeData, &stored, 1);
    state.endBlk(state.writeData);
}

bool readShortValue(const LoadState& state, int32_t& value)
{
    int16_t stored = 0;
    // Returning before the assignment keeps the caller's value.
    if (state.readI2(state.readData, &stored, 1) != 1) return false;
    value = stored;
    return true;
}
