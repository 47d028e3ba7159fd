// The scene's image list as a module sees it through "LW Image List 5": the walk, names, sizes
// and pixels, loading files, image references in the block tree, and the scene file's "images".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef ORVS_SIM_IMAGE_FILES
#include <OpenImageIO/imageio.h>
#endif

#include "rules/host_rules.h"
#include "scene/block_tree.h"
#include "services/images/image_files.h"
#include "services/images/image_list.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every test reaches one image list from two sides: `images` is the host's side, used to set up
// content and read errors, and `service` is the same list as a module sees it. GoogleTest builds a
// new fixture for each test, so the list starts empty each time.
class ImageListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rule log is a singleton that outlives the fixture. Without this, a violation left by
        // an earlier test would fail the checks here that expect none.
        sim::HostRules::instance().clear();
        // Must come before the lookup below, which finds the service only once it has been put
        // into the registry.
        sim::provideImageList(registry, images);
        service = static_cast<const ImageListService*>(registry.lookup(kImageListService, 0));
        // The folder carries the test's name, so tests of this fixture running at once in separate
        // processes don't delete each other's files.
        folder = fs::temp_directory_path() /
                 ("orvs_image_list_" + std::string(::testing::UnitTest::GetInstance()
                                                       ->current_test_info()
                                                       ->name()));
        // Clears what a run that died before TearDown left behind; remove_all does not fail when
        // the folder is absent.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        sim::HostRules::instance().clear();
        fs::remove_all(folder);
    }

    // Returns a copy, so a result kept in a variable stays as it was when later calls add
    // violations or the log is cleared.
    static std::vector<std::string> violations() { return sim::HostRules::instance().violations(); }

    // Follows the module's own way through the list, first() and then next() until null. An empty
    // list gives an empty vector, because first() is already null.
    std::vector<std::string> walkNames() const
    {
        std::vector<std::string> names;
        for (HostImageId image = service->first(); image; image = service->next(image))
            names.push_back(service->name(image));
        return names;
    }

    // Turns the host's Image into the handle the service calls take, and lets a test compare what
    // the service returns with a known image.
    HostImageId handleOf(const sim::Image& image) const { return sim::ImageList::handle(image); }

    // Saves a reference to `image` and loads it back into `into` (with the same scene folder).
    HostImageId roundTrip(HostImageId image, sim::BlockTree& tree)
    {
        // The writer is finished before the reader opens the same tree. The tree belongs to the
        // caller, who can then check the saved blocks or load from them again.
        sim::BlockWriter writer(tree);
        service->sceneSave(writer.state(), image);
        writer.finish();
        sim::BlockReader reader(tree);
        return service->sceneLoad(reader.state());
    }

    sim::ServiceRegistry registry;
    sim::ImageList images;
    // Not owned: it points at what the registry returned, and is null until SetUp has run.
    const ImageListService* service = nullptr;
    fs::path folder;
};

// A 3 x 2 image whose pixel (x, y) is (x, y, 10 + x + 3y): every pixel tells where it came from.
std::vector<float> positionPixels(int width, int height)
{
    std::vector<float> pixels;
    // Rows run from the top and x runs fastest, three floats to a pixel. For 3 x 2 the third value
    // goes from 10 to 15 without repeating: pixel (2, 1) gives 10 + 2 + 3 = 15, so a swapped x and
    // y or a flipped row shows up.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {float(x), float(y), float(10 + x + width * y)});
    return pixels;
}

TEST_F(ImageListTest, WalkGivesTheImagesInListOrderAndEndsWithNull)
{
    EXPECT_EQ(service->first(), nullptr);
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    images.addFilled("sky", 4, 2, grey);
    images.addFilled("studio", 1, 1, grey);
    images.addFilled("sunset", 2, 2, grey);
    EXPECT_EQ(walkNames(), (std::vector<std::string>{"sky", "studio", "sunset"}));
    // The last image has no successor; this null is what stops the loop in walkNames().
    EXPECT_EQ(service->next(handleOf(*images.images().back())), nullptr);
    EXPECT_TRUE(violations().empty());
}

TEST_F(ImageListTest, InMemoryImageGivesSizeAndPixelsFromTheTopRow)
{
    const sim::Image& image = images.add("grid", 3, 2, positionPixels(3, 2));
    int32_t width = 0, height = 0;
    service->size(handleOf(image), &width, &height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Starts at -1, a value no pixel of this image holds, so a call that writes nothing
            // can't pass. The values are small whole numbers, exact in a float, hence the plain
            // equality.
            float rgb[3] = {-1, -1, -1};
            service->RGB(handleOf(image), x, y, rgb);
            EXPECT_EQ(rgb[0], float(x));
            EXPECT_EQ(rgb[1], float(y));
            EXPECT_EQ(rgb[2], float(10 + x + 3 * y));
        }
    }
    EXPECT_TRUE(violations().empty());
}

TEST_F(ImageListTest, PixelOutsideTheImageIsABrokenRule)
{
    const sim::Image& image = images.add("grid", 3, 2, positionPixels(3, 2));
    // Valid x is 0 to 2 and valid y is 0 to 1, so the first four go one step past each edge and
    // the last is past two at once. {3, 0} matters most: as a flat index, 3 is pixel (0, 1), so a
    // check of the index alone would let it through.
    const int32_t cases[][2] = {{-1, 0}, {3, 0}, {0, 2}, {0, -1}, {3, 2}};
    for (const auto& at : cases) {
        // Emptied for each case, so the count of one below belongs to this call alone.
        sim::HostRules::instance().clear();
        float rgb[3] = {-1, -1, -1};
        service->RGB(handleOf(image), at[0], at[1], rgb);
        ASSERT_EQ(violations().size(), 1u) << "pixel (" << at[0] << ", " << at[1] << ")";
        EXPECT_NE(violations()[0].find("outside the 3 x 2 image"), std::string::npos)
            << violations()[0];
        // The module gets black, not its own untouched -1: a refused read still fills the output.
        EXPECT_EQ(rgb[0], 0.0f);
        EXPECT_EQ(rgb[2], 0.0f);
    }
}

TEST_F(ImageListTest, OnlySizeAndPixelMayBeAskedOffTheInterfaceThread)
{
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    HostImageId image = handleOf(images.addFilled("sky", 2, 1, grey));
    // join() comes before anything is checked, so the captured locals outlive the thread and the
    // log is read only after its calls are done.
    std::thread([&] {
        int32_t width = 0, height = 0;
        float rgb[3];
        service->size(image, &width, &height);
        service->RGB(image, 1, 0, rgb);
    }).join();
    EXPECT_TRUE(violations().empty());
    // The same handle from the same kind of thread, but with the calls that walk or name images;
    // each is expected to log exactly one violation.
    std::thread([&] {
        service->first();
        service->next(image);
        service->name(image);
    }).join();
    std::vector<std::string> broken = violations();
    ASSERT_EQ(broken.size(), 3u);
    // Each message is looked for anywhere in the log, so the test doesn't depend on the order in
    // which violations are stored.
    for (const char* call : {"image list first", "image list next", "image list name"})
        EXPECT_TRUE(std::any_of(broken.begin(), broken.end(), [&](const std::string& line) {
            return line == std::string(call) + " called off the interface thread";
        })) << call;
}

TEST_F(ImageListTest, HandleNotInTheListIsABrokenRule)
{
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    // The handle is kept past clear(), so it names an image that has left the list. Adding "new"
    // keeps the list from being empty, so the handle must be refused for not matching and not just
    // because nothing is there.
    HostImageId old = handleOf(images.addFilled("old", 1, 1, grey));
    images.clear();
    images.addFilled("new", 1, 1, grey);
    int32_t width = -1, height = -1;
    service->size(old, &width, &height);
    // The -1 has become 0: an unknown handle still gets its output written, as a pixel outside the
    // image does.
    EXPECT_EQ(width, 0);
    // Null is reported with its own wording, apart from a handle that was once good.
    service->name(nullptr);
    ASSERT_EQ(violations().size(), 2u);
    EXPECT_NE(violations()[0].find("unknown image"), std::string::npos) << violations()[0];
    EXPECT_NE(violations()[1].find("null image"), std::string::npos) << violations()[1];
}

TEST_F(ImageListTest, MismatchedInMemoryImageIsRejected)
{
    // 2 x 2 pixels need 2 * 2 * 3 = 12 floats, so 11 is one short.
    EXPECT_THROW(images.add("short", 2, 2, std::vector<float>(11)), sim::SimError);
    // Here the length does agree, 0 * 2 * 3 = 0 floats, so it is the zero width itself that must
    // be refused.
    EXPECT_THROW(images.add("empty", 0, 2, {}), sim::SimError);
    EXPECT_TRUE(images.images().empty());
}

TEST_F(ImageListTest, FileThatWillNotLoadGivesNullToTheModuleAndAnErrorToLayoutSim)
{
    const fs::path missing = folder / "missing.exr";
    // A module gets only null from a failed load; the reason goes to lastError() on the host's
    // side. It isn't logged as a violation, since asking for a file that isn't there breaks no
    // rule.
    EXPECT_EQ(service->load(missing.string().c_str()), nullptr);
    EXPECT_NE(images.lastError().find("missing.exr"), std::string::npos) << images.lastError();
    EXPECT_EQ(images.lastError().find('\n'), std::string::npos);
    EXPECT_TRUE(images.images().empty());
    EXPECT_TRUE(violations().empty());

    try {
        // The host's own call on the same path throws instead of returning null, so both ways of
        // reporting are held to naming the file.
        images.loadFile(missing);
        FAIL() << "no error for a missing file";
    } catch (const sim::SimError& error) {
        EXPECT_NE(std::string(error.what()).find("missing.exr"), std::string::npos) << error.what();
    }
}

#ifdef ORVS_SIM_IMAGE_FILES
// Writes a 2 x 1 RGB image: pixel 0 `left`, pixel 1 `right`, in the file's own pixel format.
void writeImage(const fs::path& file, OIIO::TypeDesc format, const float left[3],
                const float right[3])
{
    // A failed ASSERT leaves only this helper, not the test that called it; the test then stops at
    // its own check on the loaded image.
    auto output = OIIO::ImageOutput::create(file.string());
    ASSERT_TRUE(output) << OIIO::geterror();
    // `format` is how the file stores its pixels. The array handed to write_image is float
    // whatever the format, and the library converts it: 128/255 becomes code 128 in an 8-bit file.
    OIIO::ImageSpec header(2, 1, 3, format);
    ASSERT_TRUE(output->open(file.string(), header)) << output->geterror();
    const float pixels[6] = {left[0], left[1], left[2], right[0], right[1], right[2]};
    ASSERT_TRUE(output->write_image(OIIO::TypeDesc::FLOAT, pixels)) << output->geterror();
    // Closed before returning, so the file is complete when the test loads it.
    output->close();
}

TEST_F(ImageListTest, FilesLoadAsLinearRgb)
{
    // 8-bit files hold sRGB codes: 128/255 decodes to 0.2158605 linear, 1.0 stays 1.0 (JPEG's
    // lossy coding moves codes by a few steps). Float files keep their values, above 1 too;
    // Radiance's shared exponent keeps 8 bits against the brightest component (bright is exact).
    const float left[3] = {128.0f / 255.0f, 1.0f, 0.0f};
    // For Radiance, 40 is 0.625 * 2^6, which makes one step 64/256 = 0.25, and 2.5, 20 and 40 are
    // all multiples of it.
    const float bright[3] = {2.5f, 20.0f, 40.0f};
    struct Case {
        const char* file;
        OIIO::TypeDesc format;
        const float* right;
        float expectedLeft[3];
        // Absolute for pixel 0, but relative for pixel 1, where it is multiplied by the value:
        // 0.01 allows 0.4 at 40. In the .hdr file pixel 0 has a brightest component of 1, so its
        // step is 2/256, about 0.008, which 0.01 covers.
        float tolerance;
    };
    const Case cases[] = {
        {"eight.png", OIIO::TypeDesc::UINT8, left, {0.2158605f, 1.0f, 0.0f}, 1e-4f},
        {"eight.jpg", OIIO::TypeDesc::UINT8, left, {0.2158605f, 1.0f, 0.0f}, 0.03f},
        {"float.exr", OIIO::TypeDesc::FLOAT, bright, {left[0], left[1], left[2]}, 1e-6f},
        {"float.hdr", OIIO::TypeDesc::FLOAT, bright, {left[0], left[1], left[2]}, 0.01f},
        {"float.tif", OIIO::TypeDesc::FLOAT, bright, {left[0], left[1], left[2]}, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = folder / c.file;
        writeImage(file, c.format, left, c.right);
        HostImageId image = service->load(file.string().c_str());
        ASSERT_NE(image, nullptr) << images.lastError();
        // The name is the file name alone, without its folder.
        EXPECT_STREQ(service->name(image), c.file);
        int32_t width = 0, height = 0;
        service->size(image, &width, &height);
        EXPECT_EQ(width, 2);
        EXPECT_EQ(height, 1);
        float rgb[3];
        service->RGB(image, 0, 0, rgb);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], c.expectedLeft[k], c.tolerance) << k;
        // Only the float files hold `bright`; the 8-bit ones were given `left` twice, as they
        // can't store values above 1.
        if (c.format == OIIO::TypeDesc::FLOAT) {
            service->RGB(image, 1, 0, rgb);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], bright[k], bright[k] * c.tolerance) << k;
        }
    }
    // The loop loads into one list, so the images stand in the order of the cases, and the next
    // line can step from the fourth to the fifth.
    EXPECT_EQ(images.images().size(), std::size(cases));
    EXPECT_EQ(service->next(handleOf(*images.images()[3])), handleOf(*images.images()[4]));
    EXPECT_TRUE(violations().empty());
}

TEST_F(ImageListTest, FileReferenceIsRelativeToTheSceneFolderAndLoadsTheFileWhenMissing)
{
    const float red[3] = {1.0f, 0.0f, 0.0f};
    fs::create_directories(folder / "maps");
    writeImage(folder / "maps" / "red.exr", OIIO::TypeDesc::FLOAT, red, red);
    // Set before the reference is saved: the path written to the tree is relative to this folder,
    // and the load further down resolves it against the same one.
    images.setSceneFolder(folder);
    HostImageId loaded = handleOf(images.loadFile(folder / "maps" / "red.exr"));

    sim::BlockTree tree;
    EXPECT_EQ(roundTrip(loaded, tree), loaded); // found in the list, not loaded twice
    // One leaf holding one string, with a forward slash between folder and file.
    EXPECT_EQ(tree, (sim::BlockTree{{sim::Block::leafBlock("IREF", {std::string("maps/red.exr")})}}));
    EXPECT_EQ(images.images().size(), 1u);

    images.clear(); // a scene whose list lacks the image: the reference loads it
    // A new reader starts at the top of the tree; the one in roundTrip() has already consumed the
    // reference.
    sim::BlockReader reader(tree);
    HostImageId again = service->sceneLoad(reader.state());
    ASSERT_NE(again, nullptr) << images.lastError();
    EXPECT_STREQ(service->name(again), "red.exr");
    EXPECT_TRUE(violations().empty());
}
#endif

TEST_F(ImageListTest, InMemoryReferenceIsTheNameAndFindsTheImageWhereverItStands)
{
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    // Puts "studio" second. In the rebuilt list the second place belongs to "c", so a reference
    // that stored a position would find the wrong image.
    images.addFilled("a", 1, 1, grey);
    HostImageId studio = handleOf(images.addFilled("studio", 1, 1, grey));
    sim::BlockTree tree;
    EXPECT_EQ(roundTrip(studio, tree), studio);
    EXPECT_EQ(tree, (sim::BlockTree{{sim::Block::leafBlock("IREF", {std::string("studio")})}}));

    images.clear(); // the same name now stands third
    images.addFilled("b", 1, 1, grey);
    images.addFilled("c", 1, 1, grey);
    HostImageId moved = handleOf(images.addFilled("studio", 1, 1, grey));
    sim::BlockReader reader(tree);
    EXPECT_EQ(service->sceneLoad(reader.state()), moved);
    EXPECT_TRUE(violations().empty());
}

TEST_F(ImageListTest, NoImageSavesAnEmptyReferenceThatLoadsAsNull)
{
    sim::BlockTree tree;
    EXPECT_EQ(roundTrip(nullptr, tree), nullptr);
    // The block is written even for no image, so a load always finds a reference to read and tells
    // "none" by the empty string.
    EXPECT_EQ(tree, (sim::BlockTree{{sim::Block::leafBlock("IREF", {std::string()})}}));

    // A name that is neither in the list nor loadable as a file also gives null, but unlike the
    // empty reference it leaves a reason in lastError().
    sim::BlockTree unknown{{sim::Block::leafBlock("IREF", {std::string("nowhere.exr")})}};
    sim::BlockReader reader(unknown);
    EXPECT_EQ(service->sceneLoad(reader.state()), nullptr);
    EXPECT_NE(images.lastError().find("nowhere.exr"), std::string::npos);
    EXPECT_TRUE(violations().empty());
}

TEST_F(ImageListTest, SceneImagesLoadAndSaveInTheirJsonForm)
{
    // Three ways to give pixels: a flat run of numbers, one triple per pixel, or a single colour
    // for the whole image.
    const json scene = json::parse(R"([
        {"name": "grid", "width": 2, "height": 1, "pixels": [0, 0.5, 1, 2, 3, 4]},
        {"name": "triples", "width": 1, "height": 2, "pixels": [[1, 2, 3], [4, 5, 6]]},
        {"name": "flat", "width": 3, "height": 2, "fill": [0.25, 0.5, 0.75]}
    ])");
    sim::loadImagesJson(scene, images, folder, "scene.json");
    EXPECT_EQ(walkNames(), (std::vector<std::string>{"grid", "triples", "flat"}));
    float rgb[3];
    // Pixel (1, 0) is the second triple of the flat run, 2, 3, 4. The next reads take the second
    // row of "triples" and the far corner of "flat".
    service->RGB(handleOf(*images.images()[0]), 1, 0, rgb);
    EXPECT_EQ(rgb[0], 2.0f);
    EXPECT_EQ(rgb[2], 4.0f);
    service->RGB(handleOf(*images.images()[1]), 0, 1, rgb);
    EXPECT_EQ(rgb[1], 5.0f);
    service->RGB(handleOf(*images.images()[2]), 2, 1, rgb);
    EXPECT_EQ(rgb[2], 0.75f);

    const json saved = sim::saveImagesJson(images, folder);
    EXPECT_EQ(saved[0], scene[0]);
    // Triples are saved as a flat run, so this entry doesn't come back in the form it was read. A
    // fill stays a fill rather than growing into 18 numbers. The JSON library compares numbers by
    // value, so 1 and 1.0 are equal here.
    EXPECT_EQ(saved[1]["pixels"], json::parse("[1, 2, 3, 4, 5, 6]"));
    EXPECT_EQ(saved[2], scene[2]);
}

TEST_F(ImageListTest, BadSceneImagesGiveOneLineErrorsNamingThePlace)
{
    struct Case {
        const char* images;
        // The expected start of the error, not its whole text: the place first, then the problem.
        const char* message;
    };
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38. 65536 x 65536 is
    // 2^32, which would wrap to 0 in 32 bits and then agree with the empty "pixels". In the last
    // case "a" and "b" hold 4 + 134217728 = 134217732 pixels; "c" brings that to 268435460, 4 over
    // the bound, so the error names images[2].
    const Case cases[] = {
        {R"({"name": "x"})", "scene.json: images: must be an array"},
        {R"([{"width": 1, "height": 1, "fill": [0, 0, 0]}])", "scene.json: images[0]: needs a \"file\""},
        {R"([{"name": "x", "height": 1, "fill": [0, 0, 0]}])", "scene.json: images[0]: missing \"width\""},
        {R"([{"name": "x", "width": 1.5, "height": 1, "fill": [0, 0, 0]}])",
         "scene.json: images[0].width: must be a whole number"},
        {R"([{"name": "x", "width": 1, "height": 1, "fill": [0, 0]}])",
         "scene.json: images[0].fill: must be an array of three numbers"},
        {R"([{"name": "x", "width": 2, "height": 1, "pixels": [[0, 0, 0]]}])",
         "scene.json: images[0].pixels: must hold width x height"},
        {R"([{"name": "x", "width": 1, "height": 1}])", "scene.json: images[0]: needs either"},
        {R"([{"file": "absent.hdr"}])", "scene.json: images[0].file: cannot load image"},
        {R"([{"name": "x", "width": 1, "height": 1, "fill": [0, 1e39, 0]}])",
         "scene.json: images[0].fill[1]: must be a finite number within the float range"},
        {R"([{"name": "x", "width": 1, "height": 2, "pixels": [0, 0, 0, 0, 0, -1e39]}])",
         "scene.json: images[0].pixels[5]: must be a finite number within the float range"},
        {R"([{"name": "x", "width": 1, "height": 1, "pixels": [[0, 0, 1e39]]}])",
         "scene.json: images[0].pixels[0][2]: must be a finite number"},
        {R"([{"name": "x", "width": 1, "height": 1, "fil": [0, 0, 0]}])",
         "scene.json: images[0].fil: unknown image field"},
        {R"([{"file": "sky.hdr", "width": 4}])", "scene.json: images[0].width: not used with \"file\""},
        // Refused before any memory is taken (65536 x 65536 once ended in std::bad_alloc).
        {R"([{"name": "x", "width": 16384, "height": 16384, "fill": [0, 0, 0]}])",
         "scene.json: images[0]: 16384 x 16384 pixels are more than the 134217728 an image may have"},
        {R"([{"name": "x", "width": 65536, "height": 65536, "pixels": []}])",
         "scene.json: images[0]: 65536 x 65536 pixels are more than the 134217728 an image may have"},
        // The scene's images together are bounded too, and refused before any of them is made:
        // eight of the largest in 591 bytes once asked for 13 GB.
        {R"([{"name": "a", "width": 2, "height": 2, "fill": [0, 0, 0]},
             {"name": "b", "width": 16384, "height": 8192, "fill": [0, 0, 0]},
             {"name": "c", "width": 16384, "height": 8192, "fill": [0, 0, 0]},
             {"name": "d", "width": 16384, "height": 8192, "fill": [0, 0, 0]},
             {"name": "e", "width": 16384, "height": 8192, "fill": [0, 0, 0]},
             {"name": "f", "width": 16384, "height": 8192, "fill": [0, 0, 0]},
             {"name": "g", "width": 16384, "height": 8192, "fill": [0, 0, 0]},
             {"name": "h", "width": 16384, "height": 8192, "fill": [0, 0, 0]},
             {"name": "i", "width": 16384, "height": 8192, "fill": [0, 0, 0]}])",
         "scene.json: images[2]: 16384 x 8192 pixels beside the 134217732 of the scene's other images are more "
         "than the 268435456 they may hold together"},
    };
    for (const Case& c : cases) {
        // A new list for each case, so the emptiness check below speaks of this case alone. In the
        // last case two good entries come before the refused one, and still neither may be in the
        // list.
        sim::ImageList list;
        try {
            sim::loadImagesJson(json::parse(c.images), list, folder, "scene.json");
            ADD_FAILURE() << "no error for " << c.images;
            continue;
        } catch (const sim::SimError& error) {
            const std::string message = error.what();
            // rfind with position 0 can match only at the start, which makes this a "starts with"
            // test.
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.images << "\n  gave: " << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        EXPECT_TRUE(list.images().empty()) << "refused before any image is made: " << c.images;
    }
}

// The bound on the scene's images together, as a file's header is checked against it before its
// pixels are read and an image made in memory before its pixels are made.
TEST_F(ImageListTest, TheSceneImagesTogetherAreBounded)
{
    struct Case {
        int64_t width, height;
        size_t held; // by the scene's other images
        const char* problem; // empty: none
    };
    const size_t bound = sim::kMaxSceneImagePixels;
    // 16384 x 8192 is 134217728, both the most one image may have and half the bound. The second
    // case fills the bound exactly and is accepted; the third holds one pixel more and is refused.
    // The last is beside nothing at all, so only the limit on a single image can refuse it.
    const Case cases[] = {
        {16384, 8192, 0, ""},
        {16384, 8192, bound - 16384 * 8192, ""},
        {16384, 8192, bound - 16384 * 8192 + 1,
         "16384 x 8192 pixels beside the 134217729 of the scene's other images are more than the 268435456 they "
         "may hold together"},
        {1, 1, bound, "1 x 1 pixels beside the 268435456 of the scene's other images are more than the 268435456"},
        {16384, 8193, 0, "16384 x 8193 pixels are more than the 134217728 an image may have"},
    };
    for (const Case& c : cases) {
        const std::string problem = sim::pixelsProblem(c.width, c.height, c.held);
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " beside " + std::to_string(c.held));
        // The empty case needs its own exact check, because every string starts with an empty one
        // and the prefix test would pass on any problem.
        if (*c.problem == '\0') EXPECT_EQ(problem, "");
        else EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    }

    // A list that holds nearly the bound refuses what goes past it before the pixels are made.
    sim::ImageList list;
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    list.addFilled("small", 4, 4, grey);
    // A filled image counts as width x height, 4 * 4 = 16, though it is given as one colour.
    EXPECT_EQ(list.pixelsHeld(), 16u);
    // roomFor() adds the 16 pixels held to the number passed in. With - 16 the sum meets the bound
    // exactly and there is no problem; with - 15 it is one pixel over.
    EXPECT_EQ(list.roomFor(16384, 8192, bound - 16384 * 8192 - 16), "");
    EXPECT_NE(list.roomFor(16384, 8192, bound - 16384 * 8192 - 15), "");
}

} // namespace
