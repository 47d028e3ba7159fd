// Save and load states: how an instance writes its settings into the scene file and reads them
// back. The file is a tree of blocks, each named by a four-character identifier; a leaf block
// holds values, any other block holds further blocks. [interface-thread]
#pragma once

#include <cstdint>

// Packs a four-character code into 32 bits, first character most significant.
constexpr uint32_t blockIdentifier(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// One entry of a block identifier list; lists end with { 0, nullptr }.
struct BlockId {
    uint32_t id;       // packed four-character code
    const char* token; // CamelCase token naming the block
};

// The writer handed to save callbacks. Fields in record order.
struct SaveState {
    void* writerData; // passed first to every operation
    // Writes count signed 16-bit values into the open leaf block.
    void (*writeI2)(void* writerData, const int16_t* values, int32_t count);
    // Opens a block; leaf is 1 for a block of values, 0 for a block of blocks.
    void (*beginBlock)(void* writerData, const BlockId* block, int32_t leaf);
    // Closes the innermost open block.
    void (*endBlock)(void* writerData);
    // Writes count doubles into the open leaf block.
    void (*writeFP)(void* writerData, const double* values, int32_t count);
    // Writes a zero-ended text into the open leaf block.
    void (*writeStr)(void* writerData, const char* text);
};

// The reader handed to load callbacks. Fields in record order.
struct LoadState {
    void* readerData; // passed first to every operation
    // Reads up to count signed 16-bit values from the open leaf block; returns how many it read.
    int32_t (*readI2)(void* readerData, int16_t* values, int32_t count);
    // Finds the next block at the current level whose identifier is in the list (ended by id 0)
    // and enters it; skips blocks not in the list. Returns the identifier, or 0 at the level's end.
    uint32_t (*findBlock)(void* readerData, const BlockId* blocks);
    // Leaves the block that findBlock entered.
    void (*endBlock)(void* readerData);
    // Reads up to count doubles from the open leaf block; returns how many it read.
    int32_t (*readFP)(void* readerData, double* values, int32_t count);
    // Reads the next text of the open leaf block into text (room for size characters, zero-ended);
    // returns its length, or -1 when the block holds no further text.
    int32_t (*readStr)(void* readerData, char* text, int32_t size);
};
