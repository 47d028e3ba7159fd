// A compact byte form of a settings block tree, for fuzzing: every byte string decodes to some
// tree, and small mutations of the bytes make small changes of the tree (a value, an id, a block
// opened or closed), so that a fuzzer reaches deep into the lights' loads.
//
// The bytes are a stream of tokens. Each token starts with a byte b:
//   b >> 6 == 0  a leaf block with id idOf(b & 63), then a count byte and that many values
//   b >> 6 == 1  opens a branch block with id idOf(b & 63); what follows goes inside it
//   b >> 6 == 2  closes the innermost open branch (nothing at the top level)
//   b >> 6 == 3  the same as 0, with an empty value list
// idOf(i) is the i-th of kKnownBlockIds (modulo their count), except i == 63: four raw bytes.
// A value starts with a byte t:
//   t & 3 == 0  a signed 16-bit integer, 2 bytes little-endian
//   t & 3 == 1  a double, 8 bytes little-endian (any bit pattern: NaN and infinities too)
//   t & 3 == 2  a text, a length byte, then that many bytes
//   t & 3 == 3  a notable value: kNotableValues[(t >> 2) % count]
// The input may end anywhere: the value or token it cuts is left out, open branches close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/block_tree.h"

namespace fuzz {

// Block ids of the lights' settings and of the host's nested blocks (node editor, images,
// animatable values), and a few that nobody reads.
extern const std::vector<std::string> kKnownBlockIds;
extern const std::vector<sim::BlockValue> kNotableValues;

// Reads tokens from `data` into a tree. Nesting is not bounded: one byte opens a level.
sim::BlockTree decodeBlockTree(const uint8_t* data, size_t size);

// The bytes that decode to `tree` (for seeds made from real settings). Ids of kKnownBlockIds are
// written by index, others raw; leaves of more than 255 values and texts longer than 255 bytes
// are cut.
std::vector<uint8_t> encodeBlockTree(const sim::BlockTree& tree);

} // namespace fuzz
