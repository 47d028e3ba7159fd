// Reading and writing a light's settings blocks: one signed 16-bit value per leaf block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/scene_io.h"

// The block of a light's list (ended by { 0, nullptr }) with the identifier; a light names its
// blocks by identifier, never by place. An identifier not in the list gives the end record.
template <size_t N>
constexpr const BlockId& blockWithId(const BlockId (&blocks)[N], uint32_t id)
{
    for (size_t k = 0; k + 1 < N; ++k)
        if (blocks[k].id == id) return blocks[k];
    return blocks[N - 1];
}

// Writes a leaf block holding value, clamped into the signed 16-bit range the scene file holds.
void writeShortBlock(const SaveState& state, const BlockId& block, int32_t value);

// Writes a popup's choice as a leaf block unless it is the first entry, the default: a setting
// added to a light keeps the files of scenes that leave it at its default as they were.
void writeChoiceUnlessFirst(const SaveState& state, const BlockId& block, int32_t choice);

// Writes a switch as 1 (on, any nonzero value) or 0 (off).
void writeSwitchBlock(const SaveState& state, const BlockId& block, int32_t value);

// Reads the open block's one 16-bit value, widened with its sign, into value, and says whether
// there was one; a block without a readable value leaves value unchanged.
bool readShortValue(const LoadState& state, int32_t& value);

// The least quality: the panel holds its control there, and a load raises one below it.
inline constexpr int32_t kLeastQuality = 1;

// Reads a quality: one below kLeastQuality is raised to it.
void readQuality(const LoadState& state, int32_t& quality);

// Reads a popup's choice among `choices` entries; a value outside them reads as the first.
void readChoice(const LoadState& state, int32_t choices, int32_t& choice);
