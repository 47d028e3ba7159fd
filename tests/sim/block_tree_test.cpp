// The scene file's block tree: the save and load states a module writes and reads through, and
// its JSON form.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "rules/guards.h"
#include "rules/host_rules.h"
#include "scene/block_tree.h"

namespace {

using sim::Block;
using sim::BlockTree;
using sim::BlockValue;

// Drives the save and load function tables that a module calls and holds the resulting block trees
// against literal trees and literal JSON. A BlockWriter fills a tree through its SaveState, and a
// BlockReader walks one through its LoadState; in both, each call takes the table's own data
// pointer first. Misuse of a table does not throw: it leaves a text in the HostRules singleton,
// which the tests read back through violations(). JSON that does not fit is different and throws a
// SimError naming the place. The sample tree from writeSample() feeds the writer, JSON and reader
// tests, so a change to it shifts their expected values.
constexpr BlockId kQlty{blockIdentifier("QLTY"), "Quality"};
constexpr BlockId kNode{blockIdentifier("NODE"), "Node"};
constexpr BlockId kBack{blockIdentifier("BACK"), "Back"};
constexpr BlockId kName{blockIdentifier("NAME"), "Name"};
constexpr BlockId kValu{blockIdentifier("VALU"), "Value"};

// HostRules is one instance for the whole program, so it is cleared on both sides of a test.
// Without that, a violation left by one test would break the exact counts and the empty checks of
// the next.
class BlockTreeTest : public ::testing::Test {
protected:
    void SetUp() override { sim::HostRules::instance().clear(); }
    void TearDown() override { sim::HostRules::instance().clear(); }
    static std::vector<std::string> violations() { return sim::HostRules::instance().violations(); }
};

// A tree written the way a light's save writes it: a leaf, a nested branch, a repeated leaf.
BlockTree writeSample()
{
    BlockTree tree;
    sim::BlockWriter writer(tree);
    const SaveState* s = writer.state();
    int16_t quality = 4;
    // The last argument of beginBlk tells the kind of block: 1 opens a leaf, which takes values,
    // and 0 a branch, which takes further blocks. Every block opened here has its own endBlk, in
    // reverse order of opening.
    s->beginBlk(s->writeData, &kQlty, 1);
    s->writeI2(s->writeData, &quality, 1);
    s->endBlk(s->writeData);
    s->beginBlk(s->writeData, &kNode, 0);
    s->beginBlk(s->writeData, &kName, 1);
    s->writeStr(s->writeData, "Color Ramp");
    // Both numbers have an exact binary form, so the tree and the JSON text can be compared for
    // equality without a tolerance.
    double weights[2] = {0.25, 2.0};
    s->writeDP(s->writeData, weights, 2);
    s->endBlk(s->writeData);
    s->endBlk(s->writeData);
    // A negative number and the largest int16_t show that sign and full range survive the trip
    // through tree and JSON.
    int16_t sides[3] = {1, -2, 32767};
    s->beginBlk(s->writeData, &kBack, 1);
    s->writeI2(s->writeData, sides, 3);
    s->endBlk(s->writeData);
    // The second BACK holds nothing. It must stay a block of its own, neither merged with the
    // first nor dropped for being empty.
    s->beginBlk(s->writeData, &kBack, 1);
    s->endBlk(s->writeData);
    // finish() comes after the last endBlk because it is the step that reports blocks still open;
    // here it has none to tell of.
    writer.finish();
    return tree;
}

TEST_F(BlockTreeTest, WriterBuildsTheTreeInOrder)
{
    // The int16_t casts matter: the tree keeps integers and doubles apart, and writeI2 stores the
    // former.
    BlockTree expected{{
        Block::leafBlock("QLTY", {int16_t(4)}),
        Block::branchBlock("NODE", {Block::leafBlock("NAME", {std::string("Color Ramp"), 0.25, 2.0})}),
        Block::leafBlock("BACK", {int16_t(1), int16_t(-2), int16_t(32767)}),
        Block::leafBlock("BACK"),
    }};
    EXPECT_EQ(writeSample(), expected);
    EXPECT_TRUE(violations().empty());
}

TEST_F(BlockTreeTest, JsonRoundTripKeepsOrderTypesAndRepeats)
{
    BlockTree tree = writeSample();
    std::string text = sim::blockTreeToJson(tree).dump();
    // The keys stand in alphabetical order because nlohmann::json sorts an object's keys, hence
    // "blocks" before "id". The 2.0 keeps its fraction in the text, which lets the parse below
    // give a double again and not an integer. The empty leaf still writes its "values" array,
    // which marks it as a leaf.
    EXPECT_EQ(text, R"([{"id":"QLTY","values":[4]},{"blocks":[{"id":"NAME","values":["Color Ramp",0.25,2.0]}],"id":"NODE"},)"
                    R"({"id":"BACK","values":[1,-2,32767]},{"id":"BACK","values":[]}])");
    EXPECT_EQ(sim::blockTreeFromJson(nlohmann::json::parse(text), "t"), tree);
}

TEST_F(BlockTreeTest, ReaderFindsListedBlocksAndSkipsOthers)
{
    BlockTree tree = writeSample();
    sim::BlockReader reader(tree);
    const LoadState* l = reader.state();
    // The list carries no length; the entry with id 0 ends it. That also keeps 0 free as findBlk's
    // answer for "nothing found".
    const BlockId onlyBack[] = {kBack, {0, nullptr}};

    // QLTY and NODE are skipped; both BACK blocks are found, in order.
    ASSERT_EQ(l->findBlk(l->readData, onlyBack), kBack.id);
    int16_t values[5] = {};
    EXPECT_EQ(l->readI2(l->readData, values, 2), 2);
    EXPECT_EQ(values[1], -2);
    // Reading goes on where the last call stopped: of 1, -2, 32767 the first call took two, so
    // this one gets the remaining value, puts it in values[0] and returns 1 although 5 were asked
    // for.
    EXPECT_EQ(l->readI2(l->readData, values, 5), 1); // only one left
    EXPECT_EQ(values[0], 32767);
    EXPECT_EQ(l->readI2(l->readData, values, 5), 0);
    l->endBlk(l->readData);
    ASSERT_EQ(l->findBlk(l->readData, onlyBack), kBack.id);
    l->endBlk(l->readData);
    // A search that finds nothing enters nothing, so no endBlk follows it and the depth is back at
    // 0.
    EXPECT_EQ(l->findBlk(l->readData, onlyBack), 0u);
    EXPECT_EQ(reader.openDepth(), 0);
    EXPECT_TRUE(violations().empty());

    // What the load never looked for is what the host keeps across a save.
    std::vector<Block> unasked = reader.unaskedBlocks();
    // Both BACK blocks were found, which leaves QLTY and NODE, in the order of the tree.
    ASSERT_EQ(unasked.size(), 2u);
    EXPECT_EQ(unasked[0].id, "QLTY");
    EXPECT_EQ(unasked[1].id, "NODE");
}

TEST_F(BlockTreeTest, ReaderEntersNestedBlocksAndReadsTypedValues)
{
    BlockTree tree = writeSample();
    sim::BlockReader reader(tree);
    const LoadState* l = reader.state();
    const BlockId top[] = {kNode, {0, nullptr}};
    const BlockId inner[] = {kValu, kName, {0, nullptr}};

    ASSERT_EQ(l->findBlk(l->readData, top), kNode.id);
    // With NODE entered, the search runs over its children. The list names VALU first, but NODE
    // holds none, so the answer is the id of the listed block that is there.
    ASSERT_EQ(l->findBlk(l->readData, inner), kName.id);
    double dp[3] = {};
    // The count is 0 because the next value has another type. The text is not used up by this: the
    // readStr that follows still gets it.
    EXPECT_EQ(l->readDP(l->readData, dp, 3), 0); // a text comes first
    char shortText[6];
    // Six bytes hold five characters and the closing zero, so "Color Ramp" is cut to "Color" and 5
    // is returned. The rest is given up: the next readStr answers -1, not " Ramp", and leaves the
    // two doubles in place for readDP.
    EXPECT_EQ(l->readStr(l->readData, shortText, sizeof shortText), 5);
    EXPECT_STREQ(shortText, "Color");
    EXPECT_EQ(l->readStr(l->readData, shortText, sizeof shortText), -1); // no further text
    EXPECT_EQ(l->readDP(l->readData, dp, 3), 2);
    EXPECT_DOUBLE_EQ(dp[1], 2.0);
    l->endBlk(l->readData);
    EXPECT_EQ(l->findBlk(l->readData, inner), 0u);
    l->endBlk(l->readData);
    EXPECT_EQ(reader.openDepth(), 0);
    EXPECT_TRUE(violations().empty());
}

TEST_F(BlockTreeTest, IntegersWrittenByHandReadAsDoubles)
{
    // Someone typing a scene file may write 3 where a double is meant, and that is stored as an
    // integer. readDP converts it and goes on, so 3 and 0.5 count as two doubles.
    BlockTree tree{{Block::leafBlock("VALU", {int16_t(3), 0.5})}};
    sim::BlockReader reader(tree);
    const LoadState* l = reader.state();
    const BlockId list[] = {kValu, {0, nullptr}};
    ASSERT_EQ(l->findBlk(l->readData, list), kValu.id);
    double dp[2] = {};
    EXPECT_EQ(l->readDP(l->readData, dp, 2), 2);
    EXPECT_DOUBLE_EQ(dp[0], 3.0);
}

// One wrong use of a save state and the text it must leave. The guard test further down compares
// the whole text with expected, not a part of it.
struct MisuseCase {
    const char* name;
    std::function<void(const SaveState*)> act;
    const char* expected; // part of the violation text
};

TEST_F(BlockTreeTest, WriterReportsMisuse)
{
    int16_t one = 1;
    double half = 0.5;
    const MisuseCase cases[] = {
        {"value at top level", [&](const SaveState* s) { s->writeI2(s->writeData, &one, 1); },
         "writeI2 with no block open"},
        {"double into a branch",
         [&](const SaveState* s) {
             s->beginBlk(s->writeData, &kNode, 0);
             s->writeDP(s->writeData, &half, 1);
             s->endBlk(s->writeData);
         },
         "writeDP into block \"NODE\""},
        {"text at top level", [&](const SaveState* s) { s->writeStr(s->writeData, "x"); },
         "writeStr with no block open"},
        {"end with nothing open", [&](const SaveState* s) { s->endBlk(s->writeData); },
         "endBlk with no block open"},
        {"block inside a leaf",
         [&](const SaveState* s) {
             s->beginBlk(s->writeData, &kQlty, 1);
             // The inner begin is refused and opens nothing, so a single endBlk closes QLTY. A
             // second one would add a violation and upset the count of one.
             s->beginBlk(s->writeData, &kBack, 1);
             s->endBlk(s->writeData);
         },
         "inside leaf block \"QLTY\""},
        {"negative count",
         [&](const SaveState* s) {
             s->beginBlk(s->writeData, &kQlty, 1);
             s->writeI2(s->writeData, &one, -1);
             s->endBlk(s->writeData);
         },
         "count -1"},
        {"left open", [&](const SaveState* s) { s->beginBlk(s->writeData, &kNode, 0); },
         "still open, innermost \"NODE\""},
        {"not a finite number",
         [&](const SaveState* s) {
             // The message numbers values from 0: the NaN stands second and is told as value 1.
             const double values[] = {1.0, std::numeric_limits<double>::quiet_NaN()};
             s->beginBlk(s->writeData, &kQlty, 1);
             s->writeDP(s->writeData, values, 2);
             s->endBlk(s->writeData);
         },
         "writeDP in \"QLTY\" with value 1 not finite"},
        {"infinity",
         [&](const SaveState* s) {
             const double value = -std::numeric_limits<double>::infinity();
             s->beginBlk(s->writeData, &kQlty, 1);
             s->writeDP(s->writeData, &value, 1);
             s->endBlk(s->writeData);
         },
         "with value 0 not finite"},
    };
    for (const MisuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::HostRules::instance().clear();
        BlockTree tree;
        sim::BlockWriter writer(tree);
        c.act(writer.state());
        // The "left open" case gets its violation from finish() itself, so the list is fetched
        // only after this call.
        writer.finish();
        std::vector<std::string> seen = violations();
        // Exactly one: a misuse must not set off further reports. The ASSERT also ends the test
        // before seen[0] is read from an empty list.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].find(c.expected), std::string::npos) << seen[0];
    }
}

// A value of another type than the light reads is told with the value; a text whose bytes are
// no UTF-8 (a module may store any) is told with the replacement character, not lost in an
// exception.
TEST_F(BlockTreeTest, AValueOfAnotherTypeIsToldWhateverItsBytes)
{
    // In the second pair neither 0xFF nor 0xFE can occur in UTF-8, so each becomes its own
    // replacement character, the bytes EF BF BD. The leaf's only value is called value 1 here,
    // while the writer's messages count from 0.
    for (const auto& [stored, told] : std::vector<std::pair<std::string, std::string>>{
             {"8", "value 1 is the text \"8\""}, {"a\xff\xfe", "value 1 is the text \"a\xef\xbf\xbd\xef\xbf\xbd\""}}) {
        SCOPED_TRACE(told);
        BlockTree tree;
        tree.blocks.push_back(sim::Block::leafBlock("QLTY", {stored}));
        sim::BlockReader reader(tree);
        const LoadState* l = reader.state();
        const BlockId ids[] = {kQlty, {0, nullptr}};
        ASSERT_EQ(l->findBlk(l->readData, ids), kQlty.id);
        int16_t value = 0;
        EXPECT_EQ(l->readI2(l->readData, &value, 1), 0);
        EXPECT_NE(reader.typeFault().find(told), std::string::npos) << reader.typeFault();
        l->endBlk(l->readData);
    }
}

TEST_F(BlockTreeTest, ReaderReportsMisuse)
{
    BlockTree tree = writeSample();
    sim::BlockReader reader(tree);
    const LoadState* l = reader.state();
    int16_t value;
    char text[4];
    EXPECT_EQ(l->readI2(l->readData, &value, 1), 0);
    EXPECT_EQ(l->readStr(l->readData, text, 4), -1);
    l->endBlk(l->readData);
    std::vector<std::string> seen = violations();
    // One violation for each of the three calls. The failed reads are also visible to the module,
    // as a count of 0 and a length of -1.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0].find("readI2 with no block entered"), std::string::npos);
    EXPECT_NE(seen[2].find("endBlk with no block entered"), std::string::npos);
}

// Scene-file states: text mode, every entry set, and the entries a module has no business
// calling (4-byte floats among them: doubles go through writeDP and readDP) are guards.
TEST_F(BlockTreeTest, StatesAreTextStatesWhoseOtherEntriesAreGuards)
{
    // Writer and reader stand on the same tree, so the comparison at the end shows that no guard
    // changed it.
    BlockTree tree{{Block::leafBlock("VALU", {0.5})}};
    sim::BlockWriter writer(tree);
    sim::BlockReader reader(tree);
    const SaveState* s = writer.state();
    const LoadState* l = reader.state();
    EXPECT_EQ(s->ioMode, kIoAscii);
    EXPECT_EQ(l->ioMode, kIoAscii);
    EXPECT_TRUE(sim::everyEntryFilled(*s));
    EXPECT_TRUE(sim::everyEntryFilled(*l));

    const float single = 0.5f;
    float singleOut = 0.0f;
    const int32_t i4 = 1;
    const MisuseCase saveCases[] = {
        {"writeFP", [&](const SaveState* st) { st->writeFP(st->writeData, &single, 1); },
         "module called SaveState entry 9 (writeFP)"},
        {"writeI4", [&](const SaveState* st) { st->writeI4(st->writeData, &i4, 1); },
         "module called SaveState entry 5 (writeI4)"},
        {"depth", [&](const SaveState* st) { st->depth(st->writeData); },
         "module called SaveState entry 14 (depth)"},
    };
    for (const MisuseCase& c : saveCases) {
        SCOPED_TRACE(c.name);
        sim::HostRules::instance().clear();
        c.act(s);
        // The whole list is compared, so a guard must report once and in exactly these words. The
        // writer is shared by the cases; only the rules are cleared between them.
        EXPECT_EQ(violations(), std::vector<std::string>{c.expected});
    }
    sim::HostRules::instance().clear();
    EXPECT_EQ(l->readFP(l->readData, &singleOut, 1), 0);
    EXPECT_EQ(singleOut, 0.0f) << "a guard reads nothing";
    EXPECT_EQ(violations(), std::vector<std::string>{"module called LoadState entry 9 (readFP)"});
    EXPECT_EQ(tree, (BlockTree{{Block::leafBlock("VALU", {0.5})}})) << "a guard writes nothing";
}

TEST_F(BlockTreeTest, JsonErrorsNameThePlace)
{
    struct Case {
        const char* json;
        const char* expected;
    };
    // The bad values sit just past a limit: 32768 and -32769 are each one beyond int16_t. An id is
    // measured in bytes, so "QLTé" has 5, the é taking two in UTF-8. The place grows with the
    // nesting, as in settings[0].blocks[0].values[0].
    const Case cases[] = {
        {R"({"id":"QLTY"})", "f.json: settings: expected an array of blocks"},
        {R"([{"id":"QLT","values":[]}])", "settings[0].id: an id must be 4 bytes (4 ASCII characters), got \"QLT\" (3 bytes)"},
        {R"([{"id":"QLTé","values":[]}])", "settings[0].id: an id must be 4 bytes (4 ASCII characters), got \"QLTé\" (5 bytes)"},
        {R"([{"id":7,"values":[]}])", "settings[0].id: an id must be a text"},
        {R"([{"values":[]}])", "settings[0]: missing \"id\""},
        {R"([{"id":"QLTY"}])", "settings[0]: a block needs exactly one of"},
        {R"([{"id":"QLTY","values":[],"blocks":[]}])", "settings[0]: a block needs exactly one of"},
        {R"([{"id":"QLTY","values":[1],"vlaues":[]}])", "settings[0].vlaues: unknown block field (did you mean \"values\"?)"},
        {R"([{"id":"QLTY","values":[32768]}])", "settings[0].values[0]: integer 32768 is out of"},
        {R"([{"id":"QLTY","values":[1,-32769]}])", "settings[0].values[1]: integer -32769 is out of"},
        {R"([{"id":"QLTY","values":[true]}])", "settings[0].values[0]: a value must be"},
        {R"([{"id":"QLTY","values":4}])", "settings[0].values: expected an array"},
        {R"([{"id":"NODE","blocks":[{"id":"NAME","values":[null]}]}])",
         "settings[0].blocks[0].values[0]: a value must be"},
        {R"([7])", "settings[0]: a block must be an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            // Each text is well-formed JSON, so the parse passes and the error comes from
            // blockTreeFromJson. The second argument is the start of the place that its messages
            // name.
            sim::blockTreeFromJson(nlohmann::json::parse(c.json), "f.json: settings");
            ADD_FAILURE() << "no error";
        } catch (const sim::SimError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
    }
}

TEST_F(BlockTreeTest, IdsPackFirstCharacterMostSignificant)
{
    // Both directions are held against blockIdentifier, which makes the constants at the top, so
    // the text ids in a tree and the numeric ids that findBlk returns stay in step.
    EXPECT_EQ(sim::packBlockId("QLTY"), blockIdentifier("QLTY"));
    EXPECT_EQ(sim::unpackBlockId(blockIdentifier("RAYF")), "RAYF");
}

} // namespace
