// Save and load states: how an instance writes its settings into the scene file and reads them
// back. The file is a tree of blocks, each named by a four-character identifier (and a token in
// text files); a leaf block holds values, any other block holds further blocks. Every operation
// takes the state's datum first. [interface-thread]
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
    const char* token; // CamelCase token naming the block in text (scene) files
};

// I/O modes.
inline constexpr int32_t kIoBinary = 0; // object files: blocks named by their ids
inline constexpr int32_t kIoAscii = 1;  // scene files: blocks named by their tokens

// The writer handed to save callbacks. Counts are of values, not bytes.
struct SaveState {
    int32_t ioMode;   // kIo mode
    void* writeData;  // passed first to every operation
    void (*write)(void* data, const char* bytes, int32_t length);
    void (*writeI1)(void* data, const int8_t* values, int32_t count);
    // Writes count signed 16-bit values into the open leaf block.
    void (*writeI2)(void* data, const int16_t* values, int32_t count);
    void (*writeI4)(void* data, const int32_t* values, int32_t count);
    void (*writeU1)(void* data, const uint8_t* values, int32_t count);
    void (*writeU2)(void* data, const uint16_t* values, int32_t count);
    void (*writeU4)(void* data, const uint32_t* values, int32_t count);
    void (*writeFP)(void* data, const float* values, int32_t count);
    void (*writeStr)(void* data, const char* text); // a zero-ended text
    void (*writeID)(void* data, const BlockId* id);
    // Opens a block; leaf is 1 for a block of values, 0 for a block of blocks.
    void (*beginBlk)(void* data, const BlockId* block, int32_t leaf);
    void (*endBlk)(void* data); // closes the innermost open block
    int32_t (*depth)(void* data); // how many blocks are open
    void (*writeDP)(void* data, const double* values, int32_t count);
};

// The reader handed to load callbacks. Reads return how many values they read.
struct LoadState {
    int32_t ioMode;  // kIo mode
    void* readData;  // passed first to every operation
    int32_t (*read)(void* data, char* bytes, int32_t length); // -1 at the end of the data
    int32_t (*readI1)(void* data, int8_t* values, int32_t count);
    // Reads up to count signed 16-bit values from the open leaf block.
    int32_t (*readI2)(void* data, int16_t* values, int32_t count);
    int32_t (*readI4)(void* data, int32_t* values, int32_t count);
    int32_t (*readU1)(void* data, uint8_t* values, int32_t count);
    int32_t (*readU2)(void* data, uint16_t* values, int32_t count);
    int32_t (*readU4)(void* data, uint32_t* values, int32_t count);
    int32_t (*readFP)(void* data, float* values, int32_t count);
    // Reads the next text of the open leaf block into text (room for size characters,
    // zero-ended); returns its length, or -1 when the block holds no further text.
    int32_t (*readStr)(void* data, char* text, int32_t size);
    uint32_t (*readID)(void* data, const BlockId* ids);
    // Finds the next block at the current level whose identifier is in the list (ended by id 0)
    // and enters it; skips blocks not in the list. Returns the identifier, or 0 at the level's end.
    uint32_t (*findBlk)(void* data, const BlockId* blocks);
    void (*endBlk)(void* data); // leaves the block that findBlk entered
    int32_t (*depth)(void* data);
    int32_t (*readDP)(void* data, double* values, int32_t count);
};
