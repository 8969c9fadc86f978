// The pre-load ring and cache over a real game folder: queueing, eviction by category, refreshes,
// and layer loads that take the cached pixels.
#include "layers/pictures/preload_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/base/object_tree.h"
#include "core/files/file_loader.h"
#include "core/files/game_folder.h"
#include "layers/cg_layer.h"
#include "layers/cg_picture_load.h"
#include "layers/game_picture_files.h"
#include "layers/layer_tree.h"
#include "layers/pictures/picture_decode_thread.h"
#include "platform/threads/threads.h"
#include "tools/lib/bmp_writer.h"
#include "tools/lib/picture_encoders.h"

namespace {

// The red channel comes from the seed, so seed 1 gives 37 (0x25). Green is 40x and blue is 60y.
// These are unmasked, so they only stay in their byte for the small sizes these tests use.
uint32_t Pixel(int x, int y, int seed) { return 0xFF000000u | uint32_t(seed * 37 & 0xFF) << 16 | uint32_t(x * 40) << 8 | uint32_t(y * 60); }

std::vector<uint8_t> Bmp(int w, int h, int seed) {
    BmpSpec spec;
    spec.width = w;
    spec.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) spec.values.push_back(Pixel(x, y, seed));
    return EncodeBmp(spec);
}

class PreloadCacheTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        // Cache and ring state outlive a test, so they are cleared before anything is queued or
        // cached.
        ClearPreloadState();
        SetPictureCacheProbe(FindInPictureCache);
        // The probe and copier let a layer load look up the cache and take its pixels instead of
        // reading the file.
        SetCachedPictureCopier(CopyCachedPicture);
        SetPictureLoadHooks(DefaultPictureLoadHooks());
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(32, 32), 0);
        // The CG layer hangs under the root created just above, so the trees and root layers must
        // exist first.
        layer = CreateCgLayer(CreateChildNode(g_LayerTree.root, "W0/p", false, 1));
        ASSERT_NE(layer, nullptr);
    }
    void TearDown() override {
        // The preload thread is stopped before the trees go away. Destroying the trees must leave
        // no CG layer alive.
        StopPreloadThread();
        DestroyObjectTrees();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        GameFolderTest::TearDown();
    }
    // Works on the calling thread: the tests read the cache and counters straight after, without
    // starting any thread. It returns false when the picture is not cached.
    bool Preload(const std::string& path, int category) { return PreloadPicture({path, category, 0}); }
    CgLayer* layer = nullptr;
};

TEST_F(PreloadCacheTest, RingKeepsTheFirst1024AndRefusesBadCategories) {
    // All four categories, 0 to 3, are used while filling every slot. The next entry is refused
    // and the ring keeps the ones already queued.
    for (int i = 0; i < kPreloadQueueSlots; ++i) EXPECT_TRUE(QueuePreload("pic\\" + std::to_string(i), i % 4));
    EXPECT_FALSE(QueuePreload("pic\\last", 0));
    EXPECT_EQ(PreloadQueuedCount(), kPreloadQueueSlots);
    ClearPreloadState();
    // Categories outside 0..3 are refused and queue nothing.
    EXPECT_FALSE(QueuePreload("pic\\a", -1));
    EXPECT_FALSE(QueuePreload("pic\\a", 4));
    EXPECT_EQ(PreloadQueuedCount(), 0);
}

TEST_F(PreloadCacheTest, The129thPictureEvictsTheOldestOfItsCategoryOnly) {
    for (int i = 0; i <= kPictureCacheEntries; ++i) Write("pic/" + std::to_string(i) + ".bmp", Bmp(1, 1, i));
    // pic\0 is first cached in category 2, so the later eviction can show that category 2 is
    // untouched.
    ASSERT_TRUE(Preload("pic\\0", 2));
    for (int i = 0; i <= kPictureCacheEntries; ++i) ASSERT_TRUE(Preload("pic\\" + std::to_string(i), 1));
    const auto names = PictureCacheNames(1);
    ASSERT_EQ(names.size(), static_cast<size_t>(kPictureCacheEntries));
    EXPECT_EQ(names.front(), "pic\\1.bmp");
    // After 129 pictures in category 1, the oldest (pic\0) is evicted. The list runs oldest first,
    // from pic\1 to pic\128.
    EXPECT_EQ(names.back(), "pic\\128.bmp");
    EXPECT_EQ(PictureCacheNames(2), std::vector<std::string>{"pic\\0.bmp"});
}

TEST_F(PreloadCacheTest, PreloadingACachedPictureMakesItNewestWithoutDecoding) {
    Write("pic/a.bmp", Bmp(2, 2, 1));
    Write("pic/b.bmp", Bmp(2, 2, 2));
    ASSERT_TRUE(Preload("pic\\a", 0));
    ASSERT_TRUE(Preload("pic\\b", 0));
    EXPECT_EQ(GetPreloadCounters().decodes, 2u);
    // Letter case and extension differ, yet the cached entry is found: no decode happens, and it
    // moves to the newest end.
    ASSERT_TRUE(Preload("PIC\\A.BMP", 0));
    EXPECT_EQ(GetPreloadCounters().decodes, 2u);
    EXPECT_EQ(PictureCacheNames(0), (std::vector<std::string>{"pic\\b.bmp", "pic\\a.bmp"}));
    // Cached in another category: decoded again from the file into that one.
    ASSERT_TRUE(Preload("pic\\a", 3));
    // An entry cached in another category does not count, so the file is decoded a third time.
    EXPECT_EQ(GetPreloadCounters().decodes, 3u);
    EXPECT_EQ(PictureCacheNames(3), std::vector<std::string>{"pic\\a.bmp"});
}

// A layer load of a name pre-loaded without extension, in another letter case, takes the cached
// pixels, size and has-alpha value: the file is gone by then, so nothing is read or decoded.
TEST_F(PreloadCacheTest, LayerLoadInAnyLetterCaseTakesTheCachedPicture) {
    PngSpec png;
    png.width = 3;
    png.height = 2;
    // PNG colour type 6 is RGBA. Each sample is R = 10i, G = 20, B = 30, A = 100 + i.
    png.colourType = 6;
    for (int i = 0; i < 6; ++i) png.samples.insert(png.samples.end(), {uint8_t(10 * i), 20, 30, uint8_t(100 + i)});
    Write("ev/alpha.png", EncodePng(png));
    ASSERT_TRUE(Preload("ev\\alpha", 1));
    // With the file removed, any read or decode during the load would fail.
    std::filesystem::remove(Host("ev/alpha.png"));

    ASSERT_EQ(LoadCgPicture(layer, "EV\\Alpha"), 0);
    EXPECT_EQ(layer->width, 3);
    EXPECT_EQ(layer->height, 2);
    EXPECT_EQ(layer->hasAlpha, 1);
    // The layer holds ARGB words with alpha on top, built from the RGBA samples.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(layer->pixels()[i], uint32_t(100 + i) << 24 | uint32_t(10 * i) << 16 | 20u << 8 | 30u);
    EXPECT_EQ(GetPreloadCounters().copies, 1u);
    // The only decode is the preload's; the load made one copy.
    EXPECT_EQ(GetPreloadCounters().decodes, 1u);
    // The copy leaves the entry where it was.
    EXPECT_EQ(PictureCacheNames(1), std::vector<std::string>{"ev\\alpha.png"});
    EXPECT_TRUE(ReportCodes().empty());
}

TEST_F(PreloadCacheTest, FailedDecodesAndMissingNamesAreNotCachedAndShowNothing) {
    // A valid PNG signature followed by junk, so decoding starts and then fails.
    Write("pic/bad.png", std::string("\x89PNG\r\n\x1a\nbroken"));
    EXPECT_FALSE(Preload("pic\\bad", 0));
    EXPECT_FALSE(Preload("pic\\missing", 0));
    EXPECT_TRUE(PictureCacheNames(0).empty());
    // A failed preload raises no box and no report.
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_TRUE(ReportCodes().empty());
}

// An entry evicted between the locator's look and the copy: the load reads the file instead.
TEST_F(PreloadCacheTest, EntryGoneBeforeTheCopyFallsBackToTheFile) {
    Write("pic/a.bmp", Bmp(2, 2, 5));
    ASSERT_TRUE(Preload("pic\\a", 0));
    PictureFile file;
    ASSERT_EQ(LocateGamePicture("pic\\a", file), 0);
    // The locator saw the entry, but clearing the state removes it before the read.
    ClearPreloadState();
    ASSERT_EQ(ReadGamePicture(file), 0);
    // The read finds no cached pixels and falls back to the file's bytes instead.
    EXPECT_FALSE(file.cached.has_value());
    EXPECT_GT(file.size, 0u);
}

TEST_F(PreloadCacheTest, TheThreadDrainsTheRing) {
    Write("pic/a.bmp", Bmp(4, 4, 3));
    // Both threads are started, the decode thread first, and they are stopped in reverse order at
    // the end.
    ASSERT_EQ(StartPictureDecodeThread(), 0);
    ASSERT_EQ(StartPreloadThread(), 0);
    ASSERT_TRUE(QueuePreload("pic\\a", 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 2 ms for up to 10 seconds until the ring is empty.
    while (PreloadQueuedCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(PreloadQueuedCount(), 0);
    EXPECT_EQ(PictureCacheNames(0), std::vector<std::string>{"pic\\a.bmp"});
    StopPreloadThread();
    StopPictureDecodeThread();
}

}  // namespace
