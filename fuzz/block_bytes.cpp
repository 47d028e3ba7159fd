/*
 * Converts between byte strings and settings block trees. Decoding walks the input once with a
 * cursor, one token at a time, and keeps a stack of the open branches to know where the next block
 * goes. Encoding recurses over the tree and writes ids through the same id table, so an entry's
 * position in that table is part of the byte format. Truncated input is not an error: decoding
 * stops and returns the tree built so far.
 */
#include "block_bytes.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace fuzz {

// The token byte has six bits for the index and 63 marks a raw id, so the encoder can address at
// most 63 entries, 0 to 62. A larger list would write indexes that read back as raw ids or spill
// into the kind bits.
const std::vector<std::string> kKnownBlockIds = {
    // the lights' own blocks
    "QLTY", "NODE", "BACK", "AUTO", "MODF", "RAYF", "IMGF", "ANGF", "MODB", "RAYB", "IMGB", "ANGB",
    // the host's: image reference, animatable value and its keys
    "IREF", "VALU", "VKEY",
    // the host's node editor: nodes, a node, its type, name, inputs, constant, ramp keys, module
    // data; connections
    "NODS", "NDEF", "NTYP", "NNAM", "NINP", "NCON", "NKEY", "NMOD", "CONS", "CONN",
    // nobody's
    "ZZZZ", "qlty", "    ",
    // the lights' sampling; ids join at the end, so that the stored inputs keep their meaning
    "SMPL",
};

namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();
} // namespace

// 16 integers, 16 doubles, then texts; a notable value's index runs modulo the list's size.
const std::vector<sim::BlockValue> kNotableValues = {
    int16_t(0), int16_t(1), int16_t(-1), int16_t(2), int16_t(3), int16_t(4), int16_t(16),
    int16_t(255), int16_t(256), int16_t(257), int16_t(1000), int16_t(32767), int16_t(-32768),
    int16_t(-2), int16_t(100), int16_t(7),
    0.0, 1.0, -1.0, 0.5, 90.0, 360.0, -720.0, 1e-300, 5e-324, 1e308, -1e308, 3.4e38,
    std::numeric_limits<double>::quiet_NaN(), kInfinity, -kInfinity, 32767.5,
    std::string(), std::string("sky.hdr"), std::string("OrvsAreaLightNode"),
    std::string("ConstantColor"), std::string("ConstantScalar"), std::string("ColorRamp"),
    std::string("Multiply"), std::string("Add"), std::string("Mix"), std::string("Root"),
    std::string("Color"), std::string("Intensity"), std::string("Attenuation"), std::string("U"),
    std::string("Info"), std::string("Info.U"), std::string("Root.Color"),
    std::string("/nonexistent/image.png"),
};

namespace {

// A forward-only cursor over bytes it does not own. Neither byte() nor copy() checks the end, so
// callers must ask done() or has() first.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // at_ never passes size_ while callers check first, so the subtraction cannot wrap, as at_ +
    // count could for a huge count.
    bool has(size_t count) const { return size_ - at_ >= count; }
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return data_[at_++]; }
    void copy(void* out, size_t count)
    {
        std::memcpy(out, data_ + at_, count);
        at_ += count;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr uint8_t kRawId = 63;

bool readId(Bytes& in, uint8_t index, std::string& id)
{
    // The raw marker is tested before the modulo; with 29 ids, 63 would otherwise wrap to entry 5.
    // Index 30 wraps to entry 1, "NODE".
    if (index != kRawId) {
        id = kKnownBlockIds[index % kKnownBlockIds.size()];
        return true;
    }
    if (!in.has(4)) return false;
    id.resize(4);
    in.copy(id.data(), 4);
    return true;
}

// Little-endian, whatever the machine.
template <typename T>
bool readLittle(Bytes& in, T& value)
{
    if (!in.has(sizeof(T))) return false;
    uint8_t raw[sizeof(T)];
    in.copy(raw, sizeof(T));
    uint64_t bits = 0;
    // Runs from the last byte to the first, so the bytes 34 12 (hex) give 0x1234.
    for (size_t i = sizeof(T); i-- > 0;) bits = (bits << 8) | raw[i];
    if constexpr (sizeof(T) == 2) {
        // A 2-byte value is narrowed rather than copied, because the low bytes of the 64-bit word
        // come first in memory only on little-endian machines.
        value = T(uint16_t(bits));
    } else {
        std::memcpy(&value, &bits, sizeof(T));
    }
    return true;
}

// Returns false when the input ends inside the value; the type byte is consumed by then, and
// `value` is left as it was.
bool readValue(Bytes& in, sim::BlockValue& value)
{
    if (in.done()) return false;
    const uint8_t type = in.byte();
    switch (type & 3) {
    case 0: {
        int16_t i2 = 0;
        if (!readLittle(in, i2)) return false;
        value = i2;
        return true;
    }
    case 1: {
        double fp = 0.0;
        if (!readLittle(in, fp)) return false;
        value = fp;
        return true;
    }
    case 2: {
        if (in.done()) return false;
        const size_t length = in.byte();
        if (!in.has(length)) return false;
        std::string text(length, '\0');
        in.copy(text.data(), length);
        value = std::move(text);
        return true;
    }
    default:
        // Six bits pick the entry: type byte 67 has low bits 3 and 67 >> 2 = 16, the first double,
        // 0.0. Indexes past the end of the list wrap to its start.
        value = kNotableValues[size_t(type >> 2) % kNotableValues.size()];
        return true;
    }
}

template <typename T>
void writeLittle(std::vector<uint8_t>& out, T value)
{
    uint64_t bits = 0;
    if constexpr (sizeof(T) == 2) {
        bits = uint16_t(value);
    } else {
        std::memcpy(&bits, &value, sizeof(T));
    }
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(uint8_t(bits >> (8 * i)));
}

// Ids in the table take one byte: a branch "NODE", entry 1, becomes 1 << 6 | 1 = 65. Other ids
// take five, padded with spaces or cut to four characters, so a shorter id reads back with the
// padding.
void writeIdToken(std::vector<uint8_t>& out, uint8_t kind, const std::string& id)
{
    auto known = std::find(kKnownBlockIds.begin(), kKnownBlockIds.end(), id);
    if (known != kKnownBlockIds.end()) {
        out.push_back(uint8_t(kind << 6 | (known - kKnownBlockIds.begin())));
        return;
    }
    out.push_back(uint8_t(kind << 6 | kRawId));
    for (size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? uint8_t(id[i]) : uint8_t(' '));
}

void encodeBlocks(std::vector<uint8_t>& out, const std::vector<sim::Block>& blocks)
{
    for (const sim::Block& block : blocks) {
        if (!block.leaf) {
            writeIdToken(out, 1, block.id);
            encodeBlocks(out, block.blocks);
            // The close token carries no id; the decoder ignores its low six bits.
            out.push_back(uint8_t(2 << 6));
            continue;
        }
        // An empty leaf gets its own kind, which saves the count byte.
        if (block.values.empty()) {
            writeIdToken(out, 3, block.id);
            continue;
        }
        writeIdToken(out, 0, block.id);
        // The count must fit in one byte, and the loop below stops at the same number so that the
        // decoder stays in step.
        const size_t count = std::min<size_t>(block.values.size(), 255);
        out.push_back(uint8_t(count));
        for (size_t v = 0; v < count; ++v) {
            const sim::BlockValue& value = block.values[v];
            if (auto i2 = std::get_if<int16_t>(&value)) {
                out.push_back(0);
                writeLittle(out, *i2);
            } else if (auto fp = std::get_if<double>(&value)) {
                out.push_back(1);
                writeLittle(out, *fp);
            } else {
                const std::string& text = std::get<std::string>(value);
                const size_t length = std::min<size_t>(text.size(), 255);
                out.push_back(2);
                out.push_back(uint8_t(length));
                out.insert(out.end(), text.begin(), text.begin() + std::ptrdiff_t(length));
            }
        }
    }
}

} // namespace

sim::BlockTree decodeBlockTree(const uint8_t* data, size_t size)
{
    sim::BlockTree tree;
    Bytes in(data, size);
    // The levels of open branches, innermost last. Only the innermost level grows while it is
    // open, so the outer levels' vectors stay where they are.
    std::vector<std::vector<sim::Block>*> open{&tree.blocks};
    while (!in.done()) {
        const uint8_t token = in.byte();
        const uint8_t kind = token >> 6;
        if (kind == 2) {
            // The root level is never popped, so a surplus close token does nothing and
            // open.back() is valid throughout.
            if (open.size() > 1) open.pop_back();
            continue;
        }
        std::string id;
        // Branches are attached to the tree as they open, so leaving the loop here needs no
        // closing step.
        if (!readId(in, token & 63, id)) break;
        if (kind == 1) {
            open.back()->push_back(sim::Block::branchBlock(std::move(id)));
            open.push_back(&open.back()->back().blocks);
            continue;
        }
        sim::Block leaf = sim::Block::leafBlock(std::move(id));
        if (kind == 0) {
            if (in.done()) break;
            const size_t count = in.byte();
            for (size_t v = 0; v < count; ++v) {
                sim::BlockValue value;
                // A cut value ends only this list: the leaf keeps the values before it, and bytes
                // still unread are taken as tokens.
                if (!readValue(in, value)) break;
                leaf.values.push_back(std::move(value));
            }
        }
        open.back()->push_back(std::move(leaf));
    }
    return tree;
}

std::vector<uint8_t> encodeBlockTree(const sim::BlockTree& tree)
{
    std::vector<uint8_t> out;
    encodeBlocks(out, tree.blocks);
    return out;
}

} // namespace fuzz
