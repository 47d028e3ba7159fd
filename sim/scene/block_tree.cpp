/*
 * Holds a light's settings as a tree of blocks and moves them between JSON and the save and load
 * calls of a module. BlockWriter and BlockReader each fill a table of callbacks: the writer grows
 * the tree along a stack of open blocks, the reader walks a finished tree with a stack of
 * positions. A call out of order is reported to HostRules and has no other effect, while stored
 * data of the wrong kind is kept as a fault text in the reader. Faulty JSON throws SimError with
 * its place, and settingChanges compares a tree with the one saved after it.
 */
#include "scene/block_tree.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "rules/guards.h"
#include "rules/host_rules.h"
#include "scene/scene_file.h"
#include "rules/name_hints.h"

namespace sim {

Block Block::leafBlock(std::string id, std::vector<BlockValue> values)
{
    Block block;
    block.id = std::move(id);
    block.leaf = true;
    block.values = std::move(values);
    return block;
}

Block Block::branchBlock(std::string id, std::vector<Block> blocks)
{
    Block block;
    block.id = std::move(id);
    block.leaf = false;
    block.blocks = std::move(blocks);
    return block;
}

// Looks at the top level only and returns the first block of that id; a later duplicate or a
// nested block is not found.
const Block* BlockTree::find(const std::string& id) const
{
    for (const Block& block : blocks)
        if (block.id == id) return &block;
    return nullptr;
}

// Puts the first character in the highest byte and fills a short id with spaces: "ABCD" gives
// 0x41424344 and "AB" gives 0x41422020. Characters after the fourth are ignored.
uint32_t packBlockId(const std::string& id)
{
    uint32_t packed = 0;
    for (size_t i = 0; i < 4; ++i)
        packed = (packed << 8) | (i < id.size() ? uint8_t(id[i]) : uint8_t(' '));
    return packed;
}

// Gives four characters back whatever the id, so "AB" packed and unpacked returns with two spaces
// at its end.
std::string unpackBlockId(uint32_t id)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[size_t(i)] = char((id >> (24 - 8 * i)) & 0xff);
    return text;
}

// ---- JSON ----

namespace {

// Each kind of value gets a JSON kind of its own, which valueFromJson tells apart, so a value
// keeps its type through a file.
nlohmann::json valueToJson(const BlockValue& value)
{
    if (auto i2 = std::get_if<int16_t>(&value)) return int(*i2);
    if (auto fp = std::get_if<double>(&value)) return *fp; // nlohmann writes 4.0, never 4
    return std::get<std::string>(value);
}

nlohmann::json blocksToJson(const std::vector<Block>& blocks)
{
    // Made an array explicitly: a default JSON value is null, and a tree without blocks must be
    // written as [] for blocksFromJson to accept it.
    nlohmann::json array = nlohmann::json::array();
    for (const Block& block : blocks) {
        nlohmann::json entry = {{"id", block.id}};
        // Exactly one of the two keys is written, even for an empty block, because the key alone
        // tells blocksFromJson whether the block is a leaf.
        if (block.leaf) {
            nlohmann::json values = nlohmann::json::array();
            for (const BlockValue& value : block.values) values.push_back(valueToJson(value));
            entry["values"] = std::move(values);
        } else {
            entry["blocks"] = blocksToJson(block.blocks);
        }
        array.push_back(std::move(entry));
    }
    return array;
}

// Marked noreturn so that valueFromJson can end in a call to it without a return value.
[[noreturn]] void fail(const std::string& where, const std::string& what)
{
    throw SimError(where + ": " + what);
}

// The way a number is written picks its type: 16 becomes a 16-bit integer and 16.0 a double. The
// readers bridge the two where the value allows it.
BlockValue valueFromJson(const nlohmann::json& json, const std::string& where)
{
    if (json.is_number_integer()) {
        // An unsigned number is compared as unsigned, since one above the signed 64-bit range
        // would turn negative in the cast: 18446744073709551615 would become -1 and pass.
        bool inRange = json.is_number_unsigned()
                           ? json.get<uint64_t>() <= uint64_t(std::numeric_limits<int16_t>::max())
                           : json.get<int64_t>() >= std::numeric_limits<int16_t>::min() &&
                                 json.get<int64_t>() <= std::numeric_limits<int16_t>::max();
        if (!inRange) fail(where, "integer " + json.dump() + " is out of the 16-bit range");
        return int16_t(json.get<int64_t>());
    }
    if (json.is_number_float()) return json.get<double>();
    if (json.is_string()) {
        // A module reads a text into a buffer of its own, and the host's readers keep what fits:
        // a longer one (a path that may then name another file) is refused, not cut.
        const std::string& text = json.get_ref<const std::string&>();
        if (text.size() > kMaxBlockText)
            fail(where, "a text of " + std::to_string(text.size()) + " bytes is longer than the " +
                            std::to_string(kMaxBlockText) + " bytes a settings text may have (in UTF-8)");
        return text;
    }
    // Reached by null, true, false, arrays and objects.
    fail(where, std::string("a value must be an integer, a number or a text, not ") +
                    json.type_name());
}

// Builds the blocks in file order and stops at the first fault by throwing. `where` grows on the
// way down, so a message names the exact place, such as "[0].blocks[2].values[1]" after the
// caller's prefix.
std::vector<Block> blocksFromJson(const nlohmann::json& json, const std::string& where)
{
    if (!json.is_array()) fail(where, std::string("expected an array of blocks, got ") + json.type_name());
    std::vector<Block> blocks;
    for (size_t i = 0; i < json.size(); ++i) {
        const nlohmann::json& entry = json[i];
        std::string place = where + "[" + std::to_string(i) + "]";
        if (!entry.is_object()) fail(place, std::string("a block must be an object, not ") + entry.type_name());
        // Checked before the required keys, so that a mistyped "vaules" is answered with the hint
        // "values" and not with a complaint that the block has neither key.
        for (auto field = entry.begin(); field != entry.end(); ++field)
            if (field.key() != "id" && field.key() != "values" && field.key() != "blocks")
                fail(place + "." + field.key(), unknownFieldText(field.key(), "block field", blockJsonKeys()));
        if (!entry.contains("id")) fail(place, "missing \"id\"");
        const nlohmann::json& id = entry["id"];
        if (!id.is_string()) fail(place + ".id", std::string("an id must be a text, not ") + id.type_name());
        const std::string& written = id.get_ref<const std::string&>();
        // Counts bytes, because packBlockId keeps four of them: longer ids with the same start
        // would become one id. A shorter id has to be written with its trailing spaces.
        if (written.size() != 4)
            fail(place + ".id", "an id must be 4 bytes (4 ASCII characters), got \"" + written + "\" (" +
                                    std::to_string(written.size()) + " bytes)");
        bool hasValues = entry.contains("values"), hasBlocks = entry.contains("blocks");
        // Equal flags mean that both keys are there or that neither is; each case leaves the kind
        // of the block open.
        if (hasValues == hasBlocks) fail(place, "a block needs exactly one of \"values\" and \"blocks\"");
        Block block;
        block.id = id.get<std::string>();
        block.leaf = hasValues;
        if (hasValues) {
            const nlohmann::json& values = entry["values"];
            if (!values.is_array())
                fail(place + ".values", std::string("expected an array, got ") + values.type_name());
            for (size_t v = 0; v < values.size(); ++v)
                block.values.push_back(
                    valueFromJson(values[v], place + ".values[" + std::to_string(v) + "]"));
        } else {
            block.blocks = blocksFromJson(entry["blocks"], place + ".blocks");
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

} // namespace

nlohmann::json blockTreeToJson(const BlockTree& tree) { return blocksToJson(tree.blocks); }

std::vector<std::string> blockJsonKeys() { return {"id", "values", "blocks"}; }

namespace {
// Gives integers and doubles a common type to compare in; a text has no number.
std::optional<double> numberOf(const BlockValue& value)
{
    if (auto i2 = std::get_if<int16_t>(&value)) return double(*i2);
    if (auto fp = std::get_if<double>(&value)) return *fp;
    return std::nullopt;
}

bool sameValues(const std::vector<BlockValue>& a, const std::vector<BlockValue>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::optional<double> x = numberOf(a[i]), y = numberOf(b[i]);
        // Two numbers compare by value, so an integer 16 saved again as 16.0 is no change. With a
        // text on either side the variants are compared, and a text never equals a number.
        if (x && y ? *x != *y : a[i] != b[i]) return false;
    }
    return true;
}

// A value as a message shows it: JSON, with bytes that are no UTF-8 (a module may store any) shown
// as the replacement character rather than failing the message.
std::string jsonText(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string valuesText(const std::vector<BlockValue>& values)
{
    std::string text;
    for (const BlockValue& value : values) text += (text.empty() ? "" : ", ") + jsonText(valueToJson(value));
    return "[" + text + "]";
}
} // namespace

// A block written twice is matched with the second of its id in what was saved, so that two
// blocks the light keeps as they are (unknown ones, written back in their order) are no change.
std::vector<std::string> settingChanges(const BlockTree& before, const BlockTree& after)
{
    std::map<std::string, std::vector<const Block*>> saved; // id -> the saved blocks of that id
    // The pointers refer into `after`, which stays unchanged while this function runs.
    for (const Block& block : after.blocks) saved[block.id].push_back(&block);
    std::map<std::string, size_t> seen; // id -> its blocks in `before` so far
    std::vector<std::string> changes;
    // Only the blocks of `before` are walked, so a block that is new in `after` is not reported.
    for (const Block& block : before.blocks) {
        // Counted before the leaf test, since the saved list holds blocks of both kinds: skipping
        // a block of blocks here would shift the pairing of those after it.
        const size_t n = seen[block.id]++;
        // Only top-level leaves are compared; a difference inside a block of blocks is not
        // reported.
        if (!block.leaf) continue;
        const auto found = saved.find(block.id);
        const size_t count = found == saved.end() ? 0 : found->second.size();
        const std::string what = "settings block \"" + block.id + "\" " + valuesText(block.values);
        if (count == 0) {
            changes.push_back(what + " is not saved again (the light wrote no such block)");
        } else if (n >= count) {
            // With two blocks "ABCD" before and one after, the first (n = 0) is compared with the
            // saved one, and the second (n = 1, count = 1) ends here.
            changes.push_back(what + " is not saved again (the light wrote " +
                              (count == 1 ? std::string("one such block") : std::to_string(count) + " such blocks") + ")");
        } else if (const Block& again = *found->second[n]; again.leaf && !sameValues(block.values, again.values)) {
            changes.push_back(what + " is saved as " + valuesText(again.values) + " (what the light keeps)");
        }
    }
    return changes;
}

BlockTree blockTreeFromJson(const nlohmann::json& json, const std::string& where)
{
    return BlockTree{blocksFromJson(json, where)};
}

// ---- writer ----

BlockWriter::BlockWriter(BlockTree& tree) : tree_(tree), state_{}
{
    state_.ioMode = kIoAscii;
    // The callbacks are static and get their writer back from this pointer, so the writer must
    // stay at its address for as long as the module uses the state.
    state_.writeData = this;
    // Settings are built from 16-bit integers, doubles, texts and blocks; the entries for other
    // types and for raw access are guarded, each under its number in the table.
    guard<"SaveState", 2, "write">(state_.write);
    guard<"SaveState", 3, "writeI1">(state_.writeI1);
    state_.writeI2 = &BlockWriter::writeI2;
    guard<"SaveState", 5, "writeI4">(state_.writeI4);
    guard<"SaveState", 6, "writeU1">(state_.writeU1);
    guard<"SaveState", 7, "writeU2">(state_.writeU2);
    guard<"SaveState", 8, "writeU4">(state_.writeU4);
    guard<"SaveState", 9, "writeFP">(state_.writeFP);
    state_.writeStr = &BlockWriter::writeStr;
    guard<"SaveState", 11, "writeID">(state_.writeID);
    state_.beginBlk = &BlockWriter::beginBlock;
    state_.endBlk = &BlockWriter::endBlock;
    guard<"SaveState", 14, "depth">(state_.depth);
    state_.writeDP = &BlockWriter::writeDP;
}

// To be called once the module's save has returned. A block left open is reported but stays in the
// tree with what it holds.
void BlockWriter::finish()
{
    if (!open_.empty())
        HostRules::instance().violation("save returned with " + std::to_string(open_.size()) +
                                        " block(s) still open, innermost \"" + open_.back()->id + "\"");
    open_.clear();
}

// The list the next block goes into: that of the innermost open block, or the tree's own when none
// is open.
std::vector<Block>& BlockWriter::currentLevel()
{
    return open_.empty() ? tree_.blocks : open_.back()->blocks;
}

// Returns null after reporting the fault. The callers must then leave at once, because in Record
// mode violation() returns and the run goes on.
Block* BlockWriter::openLeaf(const char* operation)
{
    if (open_.empty()) {
        HostRules::instance().violation(std::string("save state: ") + operation +
                                        " with no block open");
        return nullptr;
    }
    if (!open_.back()->leaf) {
        HostRules::instance().violation(std::string("save state: ") + operation +
                                        " into block \"" + open_.back()->id +
                                        "\", which was opened as a block of blocks");
        return nullptr;
    }
    return open_.back();
}

void BlockWriter::writeI2(void* data, const int16_t* values, int32_t count)
{
    auto* self = static_cast<BlockWriter*>(data);
    Block* leaf = self->openLeaf("writeI2");
    if (leaf == nullptr) return;
    // A count of 0 is allowed, even with a null pointer, and stores nothing.
    if (count < 0 || (count > 0 && values == nullptr)) {
        HostRules::instance().violation("save state: writeI2 with count " + std::to_string(count) +
                                        (values == nullptr ? " and no values" : ""));
        return;
    }
    // Each element becomes a value of its own, after those already in the block; the grouping into
    // calls is not kept.
    for (int32_t i = 0; i < count; ++i) leaf->values.emplace_back(values[i]);
}

void BlockWriter::writeDP(void* data, const double* values, int32_t count)
{
    auto* self = static_cast<BlockWriter*>(data);
    Block* leaf = self->openLeaf("writeDP");
    if (leaf == nullptr) return;
    if (count < 0 || (count > 0 && values == nullptr)) {
        HostRules::instance().violation("save state: writeDP with count " + std::to_string(count) +
                                        (values == nullptr ? " and no values" : ""));
        return;
    }
    // A scene file holds finite numbers only.
    for (int32_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) {
            // The whole array is checked before the first value is stored, so a refused call
            // leaves the block as it was: 1.0, NaN, 3.0 reports value 1 (counted from 0) and adds
            // nothing.
            HostRules::instance().violation("save state: writeDP in \"" + leaf->id + "\" with value " +
                                            std::to_string(i) + " not finite");
            return;
        }
    for (int32_t i = 0; i < count; ++i) leaf->values.emplace_back(values[i]);
}

void BlockWriter::writeStr(void* data, const char* text)
{
    auto* self = static_cast<BlockWriter*>(data);
    Block* leaf = self->openLeaf("writeStr");
    if (leaf == nullptr) return;
    if (text == nullptr) {
        HostRules::instance().violation("save state: writeStr with no text");
        return;
    }
    // The text is copied, so the module may reuse its buffer after the call.
    leaf->values.emplace_back(std::string(text));
}

void BlockWriter::beginBlock(void* data, const BlockId* block, int32_t leaf)
{
    auto* self = static_cast<BlockWriter*>(data);
    // Id 0 marks the end of the lists that findBlk takes, so a block of that id could never be
    // asked for.
    if (block == nullptr || block->id == 0) {
        HostRules::instance().violation("save state: beginBlk without a block id");
        return;
    }
    // A leaf holds values only; a block inside it would be lost, as blocksToJson writes only the
    // values of a leaf.
    if (!self->open_.empty() && self->open_.back()->leaf) {
        HostRules::instance().violation("save state: beginBlk \"" + unpackBlockId(block->id) +
                                        "\" inside leaf block \"" + self->open_.back()->id + "\"");
        return;
    }
    std::vector<Block>& level = self->currentLevel();
    Block opened;
    opened.id = unpackBlockId(block->id);
    opened.leaf = leaf != 0;
    level.push_back(std::move(opened));
    // The pointer stays good while the block is open: until it closes, new blocks go into its own
    // list or deeper, never into `level`, so `level` cannot reallocate under it.
    self->open_.push_back(&level.back());
}

void BlockWriter::endBlock(void* data)
{
    auto* self = static_cast<BlockWriter*>(data);
    if (self->open_.empty()) {
        HostRules::instance().violation("save state: endBlk with no block open");
        return;
    }
    // The block has been in the tree since beginBlock; closing it only makes its parent the
    // current one again.
    self->open_.pop_back();
}

// ---- reader ----

BlockReader::BlockReader(const BlockTree& tree) : tree_(tree), state_{}
{
    // The bottom level has no block and stands for the tree itself. It is never popped, so a size
    // of 1 means that no block is entered.
    levels_.push_back(Level{nullptr});
    state_.ioMode = kIoAscii;
    state_.readData = this;
    guard<"LoadState", 2, "read">(state_.read);
    guard<"LoadState", 3, "readI1">(state_.readI1);
    state_.readI2 = &BlockReader::readI2;
    guard<"LoadState", 5, "readI4">(state_.readI4);
    guard<"LoadState", 6, "readU1">(state_.readU1);
    guard<"LoadState", 7, "readU2">(state_.readU2);
    guard<"LoadState", 8, "readU4">(state_.readU4);
    guard<"LoadState", 9, "readFP">(state_.readFP);
    state_.readStr = &BlockReader::readStr;
    guard<"LoadState", 11, "readID">(state_.readID);
    state_.findBlk = &BlockReader::findBlock;
    state_.endBlk = &BlockReader::endBlock;
    guard<"LoadState", 14, "depth">(state_.depth);
    state_.readDP = &BlockReader::readDP;
}

const std::vector<Block>& BlockReader::children(const Level& level) const
{
    return level.block == nullptr ? tree_.blocks : level.block->blocks;
}

// Checks only that a block is entered. Whether it holds values is left to noteShapeFault, which
// treats a mismatch as a fault of the data and not as a broken host rule.
BlockReader::Level* BlockReader::openLeaf(const char* operation)
{
    if (levels_.size() == 1) {
        HostRules::instance().violation(std::string("load state: ") + operation +
                                        " with no block entered");
        return nullptr;
    }
    return &levels_.back();
}

namespace {
// The list must end with an entry of id 0, as nothing else stops the loop.
bool idInList(const std::string& id, const BlockId* list)
{
    uint32_t packed = packBlockId(id);
    for (const BlockId* entry = list; entry->id != 0; ++entry)
        if (entry->id == packed) return true;
    return false;
}
} // namespace

// Enters the next block whose id is in the list and returns that id, or 0 when none is left. The
// search only goes forward: with children A, B, C, asking for C passes A and B, and asking for A
// afterwards gives 0.
uint32_t BlockReader::findBlock(void* data, const BlockId* blocks)
{
    auto* self = static_cast<BlockReader*>(data);
    if (blocks == nullptr) {
        HostRules::instance().violation("load state: findBlk without an id list");
        return 0;
    }
    // Noted before the search, so an id counts as asked for even when the tree has no such block.
    // Only top-level ids are noted, as unaskedBlocks looks at no others.
    if (self->levels_.size() == 1)
        for (const BlockId* entry = blocks; entry->id != 0; ++entry) self->askedIds_.insert(entry->id);
    Level& level = self->levels_.back();
    if (self->noteShapeFault(level, false)) return 0;
    const std::vector<Block>& candidates = self->children(level);
    while (level.nextChild < candidates.size()) {
        // The position moves past the block before it is tested, so after endBlk the search goes
        // on behind a block that was entered.
        const Block& block = candidates[level.nextChild++];
        if (idInList(block.id, blocks)) {
            // Nothing after this push uses `level`, since adding an element can move the others;
            // `block` belongs to the tree and stays put.
            self->levels_.push_back(Level{&block});
            return packBlockId(block.id);
        }
    }
    return 0;
}

void BlockReader::endBlock(void* data)
{
    auto* self = static_cast<BlockReader*>(data);
    if (self->levels_.size() == 1) {
        HostRules::instance().violation("load state: endBlk with no block entered");
        return;
    }
    // Values left unread are skipped without a report, and the parent goes on from its own
    // position.
    self->levels_.pop_back();
}

// Copies the top-level blocks whose ids the module never asked for, in tree order and with all
// they hold. It tells the truth only after the load has finished.
std::vector<Block> BlockReader::unaskedBlocks() const
{
    std::vector<Block> unasked;
    for (const Block& block : tree_.blocks)
        if (!askedIds_.count(packBlockId(block.id))) unasked.push_back(block);
    return unasked;
}

std::vector<std::string> BlockReader::askedIds() const
{
    std::vector<std::string> ids;
    for (uint32_t id : askedIds_) ids.push_back(unpackBlockId(id));
    return ids;
}

namespace {
std::string valueText(const BlockValue& value)
{
    if (auto i2 = std::get_if<int16_t>(&value)) return "the integer " + std::to_string(*i2);
    // Written through JSON so that a whole double shows as 4.0 and is not mistaken for an integer.
    if (auto fp = std::get_if<double>(&value)) return "the number " + nlohmann::json(*fp).dump();
    return "the text " + jsonText(nlohmann::json(std::get<std::string>(value)));
}

// A double that is a whole number in the 16-bit range, as a hand-edited 16.0 is.
std::optional<int16_t> wholeShort(const BlockValue& value)
{
    auto fp = std::get_if<double>(&value);
    // NaN fails the first comparison, as it equals nothing, and infinity fails the range. Both
    // tests must come before the cast, which is undefined for a double that does not fit: 16.0
    // gives 16, while 16.5 and 40000.0 give nothing.
    if (fp == nullptr || *fp != std::floor(*fp) || *fp < INT16_MIN || *fp > INT16_MAX) return std::nullopt;
    return int16_t(*fp);
}
} // namespace

std::string BlockReader::openPath() const
{
    std::string path;
    // Starts at 1 because the bottom level has no block; a nested position reads as "ABCD/EFGH".
    for (size_t i = 1; i < levels_.size(); ++i) path += (path.empty() ? "" : "/") + levels_[i].block->id;
    return path;
}

// Needs the innermost level with its position still on the offending value, because the path comes
// from the stack and the value from nextValue.
void BlockReader::noteTypeFault(const Level& level, const char* expected)
{
    // The first fault is the one kept; later ones do not replace it.
    if (!typeFault_.empty()) return;
    typeFault_ = "settings block \"" + openPath() + "\": value " + std::to_string(level.nextValue + 1) + " is " +
                 valueText(level.block->values[level.nextValue]) + "; the light reads " + expected + " there";
}

bool BlockReader::noteShapeFault(const Level& level, bool readingValues)
{
    // The tree's own level has no block and cannot be at fault. Otherwise `leaf` must equal
    // `readingValues`: values are read from a leaf, blocks from a block of blocks.
    if (level.block == nullptr || level.block->leaf == readingValues) return false;
    if (typeFault_.empty())
        typeFault_ = "settings block \"" + openPath() + "\" " +
                     (readingValues ? "holds blocks; the light reads values there"
                                    : "holds values; the light reads blocks there");
    // True even when an earlier fault kept its text, so the caller stops either way.
    return true;
}

// Returns how many values were stored, which may be fewer than asked, and leaves the rest of the
// array untouched. From 1, 2.0, 3.5 a call for three stores 1 and 2, notes a fault at value 3 and
// returns 2.
int32_t BlockReader::readI2(void* data, int16_t* values, int32_t count)
{
    auto* self = static_cast<BlockReader*>(data);
    Level* level = self->openLeaf("readI2");
    // The shape test comes last because it needs a level and may record a fault; a call that asks
    // for nothing records none.
    if (level == nullptr || count <= 0 || values == nullptr || self->noteShapeFault(*level, true)) return 0;
    const std::vector<BlockValue>& stored = level->block->values;
    int32_t read = 0;
    while (read < count && level->nextValue < stored.size()) {
        const BlockValue& value = stored[level->nextValue];
        std::optional<int16_t> i2;
        if (auto exact = std::get_if<int16_t>(&value)) i2 = *exact;
        else i2 = wholeShort(value);
        if (!i2) {
            self->noteTypeFault(*level, "an integer from -32768 to 32767");
            // The position stays on the value that did not fit, so a later call of the right type
            // can still read it.
            break;
        }
        values[read++] = *i2;
        ++level->nextValue;
    }
    return read;
}

int32_t BlockReader::readDP(void* data, double* values, int32_t count)
{
    auto* self = static_cast<BlockReader*>(data);
    Level* level = self->openLeaf("readDP");
    if (level == nullptr || count <= 0 || values == nullptr || self->noteShapeFault(*level, true)) return 0;
    const std::vector<BlockValue>& stored = level->block->values;
    int32_t read = 0;
    // A whole number written by hand as an integer reads as a double too.
    while (read < count && level->nextValue < stored.size()) {
        const BlockValue& value = stored[level->nextValue];
        if (auto fp = std::get_if<double>(&value)) values[read] = *fp;
        else if (auto i2 = std::get_if<int16_t>(&value)) values[read] = double(*i2);
        else {
            self->noteTypeFault(*level, "a number");
            break;
        }
        // Reached only when a value was stored, so the count and the position advance together.
        ++read;
        ++level->nextValue;
    }
    return read;
}

// Returns the length without the closing zero, or -1 when no text was read, so an empty text (0)
// differs from a missing one.
int32_t BlockReader::readStr(void* data, char* text, int32_t size)
{
    auto* self = static_cast<BlockReader*>(data);
    Level* level = self->openLeaf("readStr");
    if (level == nullptr) return -1;
    if (text == nullptr || size <= 0) {
        HostRules::instance().violation("load state: readStr with no room for the text");
        return -1;
    }
    if (self->noteShapeFault(*level, true)) return -1;
    const std::vector<BlockValue>& stored = level->block->values;
    // Running out of values is an ordinary end and records no fault.
    if (level->nextValue >= stored.size()) return -1;
    auto value = std::get_if<std::string>(&stored[level->nextValue]);
    if (value == nullptr) {
        self->noteTypeFault(*level, "a text");
        return -1;
    }
    ++level->nextValue;
    // One byte is kept for the closing zero: with size 4, "abcdef" is cut to "abc" and 3 is
    // returned. The position has already moved on, so the cut part cannot be read by a second
    // call.
    size_t length = std::min(value->size(), size_t(size - 1));
    std::memcpy(text, value->data(), length);
    text[length] = '\0';
    return int32_t(length);
}

} // namespace sim
