#include "layers/game_picture_files.h"

#include <gtest/gtest.h>

#include "core/base/object_tree.h"
#include "core/files/file_loader.h"
#include "core/files/game_folder.h"
#include "core/files/pack_archive.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "layers/pictures/picture_decode_thread.h"
#include "platform/threads/threads.h"
#include "tools/lib/bmp_writer.h"
#include "tools/lib/pack_writer.h"

namespace {

uint32_t PixelFormula(int x, int y) { return 0xFF000000u | uint32_t(x * 50) << 16 | uint32_t(y * 90) << 8 | 0x33; }

std::vector<uint8_t> Bmp(int w, int h) {
    BmpSpec spec;
    spec.width = w;
    spec.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) spec.values.push_back(PixelFormula(x, y));
    return EncodeBmp(spec);
}

// Pictures load through the resource locator and the file loader from a real game folder.
class GamePictureFilesTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        SetPictureLoadHooks(DefaultPictureLoadHooks());
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(32, 32), 0);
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
    void ExpectPicture(int w, int h) {
        ASSERT_EQ(layer->width, w);
        ASSERT_EQ(layer->height, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(layer->pixels()[y * w + x], PixelFormula(x, y));
    }
    CgLayer* layer = nullptr;
};

TEST_F(GamePictureFilesTest, DiskPictureFoundByItsExtension) {
    Write("cg/BG.bmp", Bmp(3, 2));
    EXPECT_EQ(LoadCgPicture(layer, "cg\\bg"), 0);
    ExpectPicture(3, 2);
    EXPECT_TRUE(ReportCodes().empty());
}

TEST_F(GamePictureFilesTest, PackPicture) {
    const PackInputEntry entries[] = {{"cg\\chara.bmp", Bmp(4, 3)}};
    auto pack = BuildPack(entries);
    ASSERT_TRUE(pack.has_value());
    Write("data.qkp", pack->bytes);
    ASSERT_EQ(LoadPackDirectory(), 0);
    EXPECT_EQ(LoadCgPicture(layer, "cg\\chara"), 0);
    ExpectPicture(4, 3);
}

TEST_F(GamePictureFilesTest, MissingPictureIsBlank) {
    EXPECT_EQ(LoadCgPicture(layer, "cg\\none"), 0);
    EXPECT_EQ(layer->width, 1);
    EXPECT_EQ(layer->pixels()[0], 0x00808080u);
    EXPECT_TRUE(ReportCodes().empty());
}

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
