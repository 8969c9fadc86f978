/*
 * Tests the picture loader against real files in a temporary game folder. SetUp starts the file
 * reader thread and the picture decode thread. LoadCgPicture finds a name with LocateGamePicture,
 * either loose on disk or in a loaded pack, then reads and decodes it into one leaf layer. Each
 * test writes BMP, QKG or pack files built by the tool writers from a single pixel formula, so
 * ExpectPicture needs only the expected size. TearDown stops the decode thread before the reader
 * and destroys the trees, and requires that no layer remains alive.
 */
#include "layers/game_picture_files.h"

#include <gtest/gtest.h>

#include "core/base/object_tree.h"
#include "core/files/file_loader.h"
#include "core/files/game_folder.h"
#include "core/files/pack_archive.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "layers/pictures/picture_decode_thread.h"
#include "layers/pictures/qkg_decoder.h"
#include "platform/threads/threads.h"
#include "tools/lib/bmp_writer.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/qkg_writer.h"

namespace {

// Every test picture carries this formula. For example, (1, 1) gives 0xFF325A33.
uint32_t PixelFormula(int x, int y) { return 0xFF000000u | uint32_t(x * 50) << 16 | uint32_t(y * 90) << 8 | 0x33; }

// Encodes a w x h BMP of the formula, leaving BmpSpec's bit count as it is.
std::vector<uint8_t> Bmp(int w, int h) {
    BmpSpec spec;
    spec.width = w;
    spec.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) spec.values.push_back(PixelFormula(x, y));
    return EncodeBmp(spec);
}

// The same pixels as the engine's own QKG (zlib parts).
std::vector<uint8_t> Qkg(int w, int h) {
    // Splits each formula pixel into bytes, lowest first: blue, green, red, then alpha. This is
    // the order the bytes are handed to EncodeQkg.
    std::vector<uint8_t> bgra;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int shift = 0; shift < 32; shift += 8) bgra.push_back(static_cast<uint8_t>(PixelFormula(x, y) >> shift));
    return EncodeQkg(w, h, bgra, 1);
}

// Pictures load through the resource locator and the file loader from a real game folder.
class GamePictureFilesTest : public GameFolderTest {
protected:
    // The reader thread starts before the decode thread, and TearDown stops them in the opposite
    // order.
    void SetUp() override {
        GameFolderTest::SetUp();
        SetPictureLoadHooks(DefaultPictureLoadHooks());
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(32, 32), 0);
        // The single leaf under W0, at priority 1, that receives every picture the tests load.
        layer = CreateCgLayer(CreateChildNode(g_LayerTree.root, "W0/p", false, 1));
        ASSERT_NE(layer, nullptr);
        StartFileReaderThread();
        ASSERT_EQ(StartPictureDecodeThread(), 0);
    }
    void TearDown() override {
        StopPictureDecodeThread();
        RequestServiceStop();
        JoinFileReaderThread();
        ResetServiceStop();
        DestroyObjectTrees();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        GameFolderTest::TearDown();
    }
    // Checks the size first, so the pixel loop reads only inside the layer's buffer. It then
    // compares each row-major pixel with the formula.
    void ExpectPicture(int w, int h) {
        ASSERT_EQ(layer->width, w);
        ASSERT_EQ(layer->height, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(layer->pixels()[y * w + x], PixelFormula(x, y));
    }
    CgLayer* layer = nullptr;
};

// The file is written as cg/BG.bmp and requested as cg\bg. The locator matches regardless of case
// and of separator, and supplies the extension itself.
TEST_F(GamePictureFilesTest, DiskPictureFoundByItsExtension) {
    Write("cg/BG.bmp", Bmp(3, 2));
    EXPECT_EQ(LoadCgPicture(layer, "cg\\bg"), 0);
    ExpectPicture(3, 2);
    EXPECT_TRUE(ReportCodes().empty());
}

// The picture exists only inside data.qkp, so it can be found only after LoadPackDirectory has
// read the pack's directory.
TEST_F(GamePictureFilesTest, PackPicture) {
    const PackInputEntry entries[] = {{"cg\\chara.bmp", Bmp(4, 3)}};
    auto pack = BuildPack(entries);
    ASSERT_TRUE(pack.has_value());
    Write("data.qkp", pack->bytes);
    ASSERT_EQ(LoadPackDirectory(), 0);
    EXPECT_EQ(LoadCgPicture(layer, "cg\\chara"), 0);
    ExpectPicture(4, 3);
}

// QKG pictures are found as other pictures are: by their full name, and by the name without its
// extension (tried after the configured extensions), loose or in a pack.
TEST_F(GamePictureFilesTest, QkgPictureFoundLooseAndPackedByFullAndBaseName) {
    // QKG pictures decode only once their decoder is installed.
    InstallQkgDecoder();
    Write("cg/loose.qkg", Qkg(5, 3));
    const PackInputEntry entries[] = {{"cg\\packed.qkg", Qkg(3, 4)}};
    auto pack = BuildPack(entries);
    ASSERT_TRUE(pack.has_value());
    Write("data.qkp", pack->bytes);
    ASSERT_EQ(LoadPackDirectory(), 0);
    struct Case {
        const char* name;
        int width, height;
    };
    // Both separators and both cases are accepted: cg/LOOSE finds cg/loose.qkg, and cg\packed
    // finds the packed QKG by its base name.
    const Case cases[] = {{"cg\\loose.qkg", 5, 3}, {"cg/LOOSE", 5, 3}, {"cg\\packed.qkg", 3, 4}, {"cg\\packed", 3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureFile file;
        ASSERT_EQ(LocateGamePicture(c.name, file), 0);
        EXPECT_EQ(file.formatCode, kFormatQkg);
        EXPECT_EQ(LoadCgPicture(layer, c.name), 0);
        ExpectPicture(c.width, c.height);
    }
    EXPECT_TRUE(ReportCodes().empty());
}

// With both files present, the configured BMP wins. Once it is removed, the same base name falls
// through to the QKG.
TEST_F(GamePictureFilesTest, QkgIsTriedAfterTheConfiguredExtensions) {
    Write("cg/both.qkg", Qkg(5, 3));
    Write("cg/both.bmp", Bmp(2, 2));
    LocatorSettings settings;
    settings.pictureOrder = {2, 0, 0, 0, 0, 0, 0};  // ".bmp" only
    SetLocatorSettings(settings);
    PictureFile file;
    ASSERT_EQ(LocateGamePicture("cg\\both", file), 0);
    EXPECT_EQ(file.name, "cg\\both.bmp");
    std::filesystem::remove(Host("cg/both.bmp"));
    ASSERT_EQ(LocateGamePicture("cg\\both", file), 0);
    EXPECT_EQ(file.name, "cg\\both.qkg");
    EXPECT_EQ(file.formatCode, kFormatQkg);
}

// A missing file raises no report. The layer gets a 1-pixel-wide blank whose pixel is 0x00808080.
TEST_F(GamePictureFilesTest, MissingPictureIsBlank) {
    EXPECT_EQ(LoadCgPicture(layer, "cg\\none"), 0);
    EXPECT_EQ(layer->width, 1);
    EXPECT_EQ(layer->pixels()[0], 0x00808080u);
    EXPECT_TRUE(ReportCodes().empty());
}

// A buffer whose source is the cache fails to read while no copier is set. The copier installed
// here allocates a 1 x 1 picture, after which the read succeeds and fills file.cached. The copier
// is reset so later tests start without it.
TEST_F(GamePictureFilesTest, CachedSourceWithoutCopierFailsTheRead) {
    PictureFile file;
    auto buffer = std::make_shared<FileBuffer>();
    buffer->source = kSourceCache;
    file.location = buffer;
    EXPECT_NE(ReadGamePicture(file), 0);
    SetCachedPictureCopier([](const FileBuffer&, std::string_view, DecodedPicture& out) {
        DecodeReport report;
        return AllocDecodedPixels(out, 1, 1, "c", report) ? 0 : -1;
    });
    EXPECT_EQ(ReadGamePicture(file), 0);
    EXPECT_TRUE(file.cached.has_value());
    SetCachedPictureCopier(nullptr);
}

}  // namespace
