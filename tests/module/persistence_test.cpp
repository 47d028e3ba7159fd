// Both lights' settings in the scene file, through the host's block tree: what save writes, in
// which order, and what load makes of it.
#include "services/nodes/node_json.h"
#include "layout/panel_light.h"
#include "services/panels/panel_text.h"
#include "support/light_fixture.h"

namespace {

using fixture::LightTest;
using fixture::shortSettings;

// Lists the ids of the top-level blocks in the order they stand in the tree, so comparing the
// result checks order, duplicates and missing blocks at once. Blocks nested inside a branch such
// as NODE are not listed.
std::vector<std::string> blockIds(const sim::BlockTree& tree)
{
    std::vector<std::string> ids;
    for (const sim::Block& block : tree.blocks) ids.push_back(block.id);
    return ids;
}

// Throws instead of returning a default, so a missing or empty block fails the test rather than
// passing for a stored 0. std::get also throws when the first value is not a 16-bit integer.
int16_t firstShort(const sim::BlockTree& tree, const std::string& id)
{
    const sim::Block* block = tree.find(id);
    if (block == nullptr || block->values.empty()) throw std::runtime_error("no value in " + id);
    return std::get<int16_t>(block->values[0]);
}

class PersistenceTest : public LightTest {
protected:
    // The module's save into a tree of its own, with the error text it gave.
    HostError saveInto(sim::LightInstance& light, sim::BlockTree& tree)
    {
        // The writer fills the caller's tree directly, so blocks written before an error stay
        // there for the test to look at.
        sim::BlockWriter writer(tree);
        return light.handler->instance.save(light.instance, writer.state());
    }
};

TEST_F(PersistenceTest, NodalLightSavesQualityNetworkAndSidesInOrder)
{
    // Both values differ from the defaults (quality 4, single-sided), so a load that ignored the
    // blocks could not pass the checks below.
    sim::LightInstance& light = nodalLight(shortSettings({{"QLTY", 7}, {"BACK", 1}}));
    sim::applyNetworkJson(*host->lightNetwork(light), R"({"nodes": [{"name": "Info", "type":
        "OrvsAreaLightNode"}], "connections": [{"from": "Info.U", "to": "Root.Intensity"}]})"_json, "test");
    host->saveLightSettings(light);
    const sim::BlockTree saved = light.item->light.settings;
    EXPECT_EQ(blockIds(saved), (std::vector<std::string>{"QLTY", "NODE", "BACK"}));
    EXPECT_EQ(firstShort(saved, "QLTY"), 7);
    EXPECT_EQ(firstShort(saved, "BACK"), 1);
    // NODE is a branch: the network's own blocks are nested inside it, while the settings around
    // it are plain values.
    EXPECT_FALSE(saved.find("NODE")->leaf);

    // Loaded into a new light: the same settings and network.
    sim::LightInstance& again = nodalLight(saved, "Again");
    sim::NodeNetwork& network = *host->lightNetwork(again);
    ASSERT_NE(network.findNode("Info"), nullptr);
    EXPECT_NE(network.root().input("Intensity")->source, nullptr);
    startRender();
    // Quality N samples an N x N grid, so the loaded quality of 7 gives 7 x 7 = 49.
    EXPECT_EQ(again.maxIlluminations, 49);
    host->endRender();
    // The preview shows whether BACK was loaded: a two-sided light previews as a point, a
    // single-sided one as a spot.
    EXPECT_EQ(again.handler->record.preview(again.instance)[0].type, kPreviewPoint);
}

TEST_F(PersistenceTest, NodalLoadTakesWhatItFinds)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> blocks;
        int32_t count;
        int32_t previewType;
    };
    // The expected count is the square of the quality that ends up in use: 3 gives 9, and 2
    // followed by 5 gives 25. BACK 2 previews as a point, so a stored switch need not be exactly 1
    // to be on.
    const Case cases[] = {
        {"no BACK: single-sided", {{"QLTY", 3}}, 9, kPreviewSpot},
        {"quality 0 raised to 1", {{"QLTY", 0}, {"BACK", 2}}, 1, kPreviewPoint},
        {"a negative quality raised to 1", {{"QLTY", -7}}, 1, kPreviewSpot},
        {"a block twice: the last wins", {{"QLTY", 2}, {"QLTY", 5}}, 25, kPreviewSpot},
        {"unknown blocks skipped", {{"ZZZZ", 9}, {"QLTY", 1}}, 1, kPreviewSpot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->newScene();
        sim::LightInstance& light = nodalLight(shortSettings(c.blocks));
        startRender();
        EXPECT_EQ(light.maxIlluminations, c.count);
        host->endRender();
        EXPECT_EQ(light.handler->record.preview(light.instance)[0].type, c.previewType);
    }
    // A value block without a value leaves the field as it was.
    host->newScene();
    // A leaf with the right id but no values. Reading it as 0 would raise the quality to 1 and
    // give one sample; leaving the default of 4 alone gives the 16 expected below.
    sim::BlockTree empty;
    empty.blocks.push_back(sim::Block::leafBlock("QLTY"));
    sim::LightInstance& light = nodalLight(empty);
    startRender();
    EXPECT_EQ(light.maxIlluminations, 16);
    host->endRender();
}

// A quality is stored clamped into the 16 bits a scene file holds, and read back raised to at
// least 1; above 256 it samples a 256 x 256 grid however high it is kept.
TEST_F(PersistenceTest, QualityIsStoredClampedAndLoadedAtLeastOne)
{
    // The stored value and the count are checked separately because the count alone can hide a
    // wrong store: above 256 different qualities give the same grid.
    struct Case {
        int32_t quality;
        int16_t stored;
        uint32_t countAfterLoad;
    };
    // Cutting 70000 down to 16 bits would leave 4464, which still samples 65536 points, so only
    // the stored column tells clamping from wrapping. The value -5 is saved unchanged and becomes
    // 1 on loading, not on saving.
    const Case cases[] = {{100000, 32767, 65536}, {70000, 32767, 65536}, {32767, 32767, 65536},
                          {7, 7, 49},             {-5, -5, 1},           {-100000, -32768, 1}};
    for (const char* server : {"OrvNodalAreaLight", "OrvExitPortalLight"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(server) + " quality " + std::to_string(c.quality));
            host->newScene();
            sim::LightInstance& light = create(addLight("Light", server).name);
            int32_t quality = c.quality;
            sim::openLightPanel(*host, light).callSet(0x8001, &quality);
            host->saveLightSettings(light);
            EXPECT_EQ(firstShort(light.item->light.settings, "QLTY"), c.stored);
            sim::LightInstance& again = create(addLight("Again", server, light.item->light.settings).name);
            const FrameInfo frame = {0, 0.0, 0.0, 30.0, 0};
            const LightAccess access = host->lightAccess(again, 0.0, nullptr);
            // Starts at a value that no case expects, so a newFrame that leaves the count unset
            // fails the comparison.
            uint32_t count = 0xffffffffu;
            // Calls newFrame directly, which gives the sample count without evaluating a grid of
            // up to 65536 samples.
            again.handler->record.newFrame(again.instance, &frame, &count, &access);
            EXPECT_EQ(count, c.countAfterLoad);
        }
}

// Switches are stored as 0 or 1, whatever nonzero value the set callback was given.
TEST_F(PersistenceTest, SwitchesAreStoredAsZeroOrOne)
{
    struct Case {
        const char* server;
        uint32_t valueId;
        const char* block;
    };
    // The same block can belong to different controls: BACK is set through 0x8003 on one light and
    // 0x8007 on the other.
    const Case cases[] = {{"OrvNodalAreaLight", 0x8003, "BACK"},
                          {"OrvExitPortalLight", 0x8002, "AUTO"},
                          {"OrvExitPortalLight", 0x8007, "BACK"}};
    // 65536 is the telling value: its low 16 bits are all 0, so narrowing it to a short would
    // store an enabled switch as off. Narrowing -1 or 2 would keep them on, but not as 1.
    for (const Case& c : cases)
        for (int32_t value : {65536, -1, 2, 1, 0}) {
            SCOPED_TRACE(std::string(c.server) + " " + c.block + " " + std::to_string(value));
            host->newScene();
            sim::LightInstance& light = create(addLight("Light", c.server).name);
            int32_t set = value;
            sim::openLightPanel(*host, light).callSet(c.valueId, &set);
            host->saveLightSettings(light);
            EXPECT_EQ(firstShort(light.item->light.settings, c.block), value != 0 ? 1 : 0);
        }
}

TEST_F(PersistenceTest, NodeEditorSaveErrorEndsTheSave)
{
    // Static because the registry is given its address, which has to stay valid after the test
    // body ends.
    static NodeEditorService failing;
    // Starts as a copy of the host's table, so the light can still create and use its network and
    // save alone fails.
    failing = *static_cast<const NodeEditorService*>(host->registry().lookup("NodeEditorFuncs", 0));
    failing.save = [](HostNodeEditorId, const SaveState*) -> HostError { return "disk full"; };
    host->registry().provide("NodeEditorFuncs", &failing);
    sim::LightInstance& light = nodalLight();
    sim::BlockTree tree;
    EXPECT_STREQ(saveInto(light, tree), "disk full");
    // The replaced save writes nothing, yet NODE is present: the block is opened before the editor
    // is asked to fill it, and it stays in the tree when the editor fails.
    EXPECT_EQ(blockIds(tree), (std::vector<std::string>{"QLTY", "NODE"})) << "no BACK after the error";
}

// Without a chosen image there is no IMGF or IMGB block, whereas the seam angles ANGF and ANGB are
// written even when nobody has set them. The front side's blocks come before BACK and the back
// side's after it.
TEST_F(PersistenceTest, NewPortalSavesItsBlocksInOrderWithoutImages)
{
    sim::LightInstance& portal = portalLight();
    host->saveLightSettings(portal);
    EXPECT_EQ(blockIds(portal.item->light.settings),
              (std::vector<std::string>{"QLTY", "AUTO", "MODF", "RAYF", "ANGF", "BACK", "MODB", "RAYB", "ANGB"}));
    EXPECT_EQ(firstShort(portal.item->light.settings, "QLTY"), 4);
}

// Ray directions beyond the panel's two load as "Spot -> Light", as modes beyond its two load as
// "Backdrop", so that evaluate, the gizmo and the panel read one value the same way.
TEST_F(PersistenceTest, ChoicesBeyondThePanelsEntriesLoadAsTheFirst)
{
    // Covers the first value past the two entries, a negative one and one far beyond them, so a
    // check of one bound alone would not pass.
    for (int stored : {2, -1, 300}) {
        SCOPED_TRACE(stored);
        host->newScene();
        sim::LightInstance& portal = portalLight(
            shortSettings({{"MODF", stored}, {"RAYF", stored}, {"MODB", stored}, {"RAYB", stored}}));
        // Saving straight after loading shows what the load kept, since nothing changes the
        // settings in between.
        host->saveLightSettings(portal);
        for (const char* block : {"MODF", "RAYF", "MODB", "RAYB"})
            EXPECT_EQ(firstShort(portal.item->light.settings, block), 0) << block;
    }
}

TEST_F(PersistenceTest, PortalSettingsRoundTripAndModesBeyondTheChoicesReadAsBackdrop)
{
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    // Grey takes the first place in the list, so Sky is not what a load falling back to the first
    // image would find.
    host->images().addFilled("Grey", 1, 1, grey);
    host->images().addFilled("Sky", 1, 1, grey);
    sim::BlockTree settings = shortSettings(
        {{"QLTY", 3}, {"AUTO", 1}, {"MODF", 5}, {"RAYF", 1}, {"BACK", 1}, {"MODB", 1}, {"RAYB", 1}});
    // An image is stored as a branch whose IREF leaf holds the image's name, not its place in the
    // list. The settings hold no ANGF or ANGB, yet both appear in the save below.
    settings.blocks.push_back(sim::Block::branchBlock("IMGB", {sim::Block::leafBlock("IREF", {std::string("Sky")})}));
    sim::LightInstance& portal = portalLight(settings);
    host->saveLightSettings(portal);
    const sim::BlockTree& saved = portal.item->light.settings;
    EXPECT_EQ(blockIds(saved), (std::vector<std::string>{"QLTY", "AUTO", "MODF", "RAYF", "ANGF", "BACK",
                                                          "MODB", "RAYB", "IMGB", "ANGB"}));
    EXPECT_EQ(firstShort(saved, "MODF"), 0) << "a stored mode of 5 loads as Backdrop";
    EXPECT_EQ(firstShort(saved, "MODB"), 1);
    EXPECT_EQ(firstShort(saved, "RAYF"), 1);
    EXPECT_EQ(firstShort(saved, "AUTO"), 1);
    EXPECT_EQ(*saved.find("IMGB"), sim::Block::branchBlock("IMGB", {sim::Block::leafBlock("IREF", {std::string("Sky")})}));
}

// The sampling is stored only when it is not the default, as its own block after all the others,
// so that a scene left at "Area" is saved as it was before the setting existed; loaded and copied
// it is the same choice again.
TEST_F(PersistenceTest, SamplingIsItsOwnLastBlockOnlyWhenNotTheDefault)
{
    struct Case {
        const char* server;
        uint32_t samplingValue;
    };
    for (const Case& c : {Case{"OrvNodalAreaLight", 0x8004}, Case{"OrvExitPortalLight", 0x800f}}) {
        SCOPED_TRACE(c.server);
        host->newScene();
        sim::LightInstance& light = create(addLight("Light", c.server).name);
        host->saveLightSettings(light);
        // A copy, because the later saves replace the item's settings and the last check compares
        // against this state.
        const sim::BlockTree asBefore = light.item->light.settings;
        EXPECT_EQ(asBefore.find("SMPL"), nullptr);

        sim::Panel& panel = sim::openLightPanel(*host, light);
        sim::applySetting(panel, "Sampling=Solid Angle");
        host->saveLightSettings(light);
        const sim::BlockTree solid = light.item->light.settings;
        // The expected ids are built from the first save, so the check holds for both lights
        // although their blocks differ.
        std::vector<std::string> ids = blockIds(asBefore);
        ids.push_back("SMPL");
        EXPECT_EQ(blockIds(solid), ids);
        EXPECT_EQ(firstShort(solid, "SMPL"), 1);

        sim::LightInstance& loaded = create(addLight("Loaded", c.server, solid).name);
        EXPECT_EQ(sim::shownValue(sim::openLightPanel(*host, loaded), c.samplingValue), "Solid Angle");
        // Created with the default sampling, so the SMPL block saved from it can come only from
        // the copy.
        sim::LightInstance& copied = create(addLight("Copied", c.server).name);
        host->copyLight(copied, loaded);
        host->saveLightSettings(copied);
        EXPECT_EQ(firstShort(copied.item->light.settings, "SMPL"), 1) << "copied";

        // Returning to the default has to remove the block, not write SMPL as 0: the whole tree is
        // compared with the first save.
        sim::applySetting(panel, "Sampling=Area");
        host->saveLightSettings(light);
        EXPECT_EQ(light.item->light.settings, asBefore) << "back to the default: as before";
    }
}

// A stored sampling beyond the light's choices loads as "Area", like the portal's modes: the
// Nodal Area Light has two, the Exit Portal three (Sky-Guided, 2, is its own).
TEST_F(PersistenceTest, SamplingBeyondTheChoicesLoadsAsArea)
{
    struct Case {
        const char* server;
        int stored;
        int kept; // 0: loads as Area, saved as no block
    };
    // On both lights a stored 2 is saved back as 2, and 3 is the first value that falls back to
    // Area.
    for (const Case& c : {Case{"OrvNodalAreaLight", 2, 2}, Case{"OrvNodalAreaLight", 3, 0},
                          Case{"OrvNodalAreaLight", -1, 0},
                          Case{"OrvNodalAreaLight", 300, 0}, Case{"OrvExitPortalLight", 2, 2},
                          Case{"OrvExitPortalLight", 3, 0}, Case{"OrvExitPortalLight", -1, 0},
                          Case{"OrvExitPortalLight", 300, 0}}) {
        SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.stored));
        host->newScene();
        sim::LightInstance& light = create(addLight("Light", c.server, shortSettings({{"SMPL", c.stored}})).name);
        host->saveLightSettings(light);
        // Area is the default and is saved as no block, so a missing SMPL is the sign that the
        // stored value was replaced.
        if (c.kept == 0) EXPECT_EQ(light.item->light.settings.find("SMPL"), nullptr);
        else EXPECT_EQ(firstShort(light.item->light.settings, "SMPL"), c.kept);
    }
}

TEST_F(PersistenceTest, SeamAngleAnimationTravelsThroughTheScene)
{
    sim::LightInstance& source = portalLight();
    // Looked up while the source is the only portal, since the second portal will have a channel
    // of the same name.
    sim::AnimatedValue* front = host->animatedValues().findByChannel("Image Seam Angle Front");
    front->setKey(0.0, 0.25);
    front->setKey(2.0, 1.0);
    host->saveLightSettings(source);
    const sim::Block* angle = source.item->light.settings.find("ANGF");
    ASSERT_NE(angle, nullptr);
    EXPECT_FALSE(angle->leaf);

    sim::LightInstance& again = portalLight(source.item->light.settings, "Again");
    // Reaches the new light's value through its own panel control, because the channel name no
    // longer tells the two lights apart.
    HostVParmId parm = sim::openLightPanel(*host, again).angleParm(0x8006);
    const sim::AnimatedValue* loaded = host->animatedValues().find(parm);
    ASSERT_NE(loaded, nullptr);
    // Equal keys in a different object: the loaded light has its own animation and does not share
    // the source's.
    EXPECT_NE(loaded, front);
    EXPECT_EQ(loaded->keys, front->keys);
}

TEST_F(PersistenceTest, SeamAngleSaveErrorEndsThePortalsSave)
{
    static VParmService failing;
    // As in the node editor test, a copy of the working table in which save alone is replaced, put
    // in place before the portal is created.
    failing = host->animatedValues().table;
    failing.save = [](HostVParmId, const SaveState*) -> HostError { return "no room"; };
    host->registry().provide("LWVParmFuncs 2", &failing);
    sim::LightInstance& portal = portalLight();
    sim::BlockTree tree;
    EXPECT_STREQ(saveInto(portal, tree), "no room");
    // The save stops at the first seam angle. ANGF was already opened and stays, while BACK and
    // the blocks after it are never written.
    EXPECT_EQ(blockIds(tree), (std::vector<std::string>{"QLTY", "AUTO", "MODF", "RAYF", "ANGF"}))
        << "no back blocks after the error";
}

} // namespace
