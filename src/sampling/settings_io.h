// Reading and writing a light's settings blocks: one signed 16-bit value per leaf block.
#pragma once

#include <cstdint>

#include "host/scene_io.h"

// Writes a leaf block holding the low 16 bits of value.
void writeShortBlock(const SaveState& state, const BlockId& block, int32_t value);

// Reads the open block's one 16-bit value, widened with its sign, into value, and says whether
// there was one; a block without a readable value leaves value unchanged.
bool readShortValue(const LoadState& state, int32_t& value);
