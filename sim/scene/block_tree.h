// The block tree in which a scene file keeps a plug-in's settings.
//
// A tree is an ordered list of blocks. Each block has a four-character id and is either a leaf,
// holding an ordered list of typed values (signed 16-bit integers, doubles, texts), or a branch,
// holding further blocks. Order is kept exactly: a block that occurs twice stays twice, and blocks
// nobody reads survive a load and a save.
//
// BlockWriter and BlockReader expose a tree to a module as the SaveState and LoadState records of
// a scene file (ioMode kIoAscii). Both are strict: a misuse (a value written outside an open leaf,
// a block ended that is not open) is reported through HostRules. Their real entries are the
// 16-bit integers, texts, doubles (writeDP, readDP) and blocks; every other entry is a guard.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/scene_io.h"

namespace sim {

using BlockValue = std::variant<int16_t, double, std::string>;

// The longest text a settings block may hold: LightWave's longest path, less its terminating NUL.
inline constexpr size_t kMaxBlockText = 4095;

struct Block {
    std::string id; // exactly four characters
    bool leaf = true;
    std::vector<BlockValue> values; // leaf blocks only
    std::vector<Block> blocks; // branch blocks only

    static Block leafBlock(std::string id, std::vector<BlockValue> values = {});
    static Block branchBlock(std::string id, std::vector<Block> blocks = {});

    bool operator==(const Block&) const = default;
};

struct BlockTree {
    std::vector<Block> blocks;

    bool empty() const { return blocks.empty(); }
    // The first top-level block with this id, or null.
    const Block* find(const std::string& id) const;

    bool operator==(const BlockTree&) const = default;
};

// Each top-level leaf block of `before` that `after` holds otherwise (its block of the same id
// and rank, the second "ABCD" for the second, has other values; an integer and a double of the
// same value are alike) or not at all: "settings block \"QLTY\" [0] is saved as [1]".
std::vector<std::string> settingChanges(const BlockTree& before, const BlockTree& after);

// Packs a four-character id, first character most significant, and back.
uint32_t packBlockId(const std::string& id);
std::string unpackBlockId(uint32_t id);

// JSON form: an array of {"id": "QLTY", "values": [4, 0.5, "text"]} or {"id": "NODE", "blocks":
// [...]}. A JSON integer is an i2, a JSON float a double, a JSON string a text.
nlohmann::json blockTreeToJson(const BlockTree& tree);
// A block's JSON keys in their saved order: "id", "values", "blocks".
std::vector<std::string> blockJsonKeys();
// `where` names the place of `json` for error messages (e.g. "scene.json: lights[0].settings");
// throws SimError.
BlockTree blockTreeFromJson(const nlohmann::json& json, const std::string& where);

// Writes a save callback's output into a tree (appending to what it holds).
class BlockWriter {
public:
    explicit BlockWriter(BlockTree& tree);
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    const SaveState* state() const { return &state_; }
    // Reports blocks the module left open; call after the save callback returned.
    void finish();
    int openDepth() const { return int(open_.size()); }

private:
    static void writeI2(void* data, const int16_t* values, int32_t count);
    static void beginBlock(void* data, const BlockId* block, int32_t leaf);
    static void endBlock(void* data);
    static void writeDP(void* data, const double* values, int32_t count);
    static void writeStr(void* data, const char* text);

    Block* openLeaf(const char* operation);
    std::vector<Block>& currentLevel();

    BlockTree& tree_;
    std::vector<Block*> open_; // innermost last; stable since only the innermost level grows
    SaveState state_;
};

// Reads a tree for a load callback.
class BlockReader {
public:
    explicit BlockReader(const BlockTree& tree);
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    const LoadState* state() const { return &state_; }
    int openDepth() const { return int(levels_.size()) - 1; }
    // The top-level blocks whose id was in none of the lists findBlock was given at the top
    // level: the blocks the module does not know, which the host keeps across a save.
    std::vector<Block> unaskedBlocks() const;
    // The ids findBlock was given at the top level: those the module reads.
    std::vector<std::string> askedIds() const;
    // The first value read as a type it is not ("settings block \"QLTY\": value 1 is the text
    // \"8\"; the light reads an integer there"), or the first block read in a shape it is not
    // (values read from a block of blocks, blocks looked for in a block of values); empty when
    // every read found its type. A read cannot stop the module, so the host tells it once the
    // load has returned.
    const std::string& typeFault() const { return typeFault_; }

private:
    struct Level {
        const Block* block;       // null for the top level
        size_t nextChild = 0;     // next block findBlock looks at
        size_t nextValue = 0;     // next value a read returns
    };

    static int32_t readI2(void* data, int16_t* values, int32_t count);
    static uint32_t findBlock(void* data, const BlockId* blocks);
    static void endBlock(void* data);
    static int32_t readDP(void* data, double* values, int32_t count);
    static int32_t readStr(void* data, char* text, int32_t size);

    Level* openLeaf(const char* operation);
    const std::vector<Block>& children(const Level& level) const;
    // Keeps the first fault: the value at the level's next place is not of the `expected` type.
    void noteTypeFault(const Level& level, const char* expected);
    // Keeps the first fault of shape: values read (`readingValues`) from the level's block of
    // blocks, or blocks looked for in its block of values. True when the shape is not the one read.
    bool noteShapeFault(const Level& level, bool readingValues);
    std::string openPath() const; // "ANGF/VALU": the ids of the blocks entered

    const BlockTree& tree_;
    std::string typeFault_;
    std::vector<Level> levels_; // levels_[0] is the top level
    std::set<uint32_t> askedIds_; // ids findBlock looked for at the top level
    LoadState state_;
};

} // namespace sim
