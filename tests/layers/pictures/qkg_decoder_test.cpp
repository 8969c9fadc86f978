// QKG decoding on both paths (inline with one worker, on workers 0 and 1 with two or more).
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "core/base/object_tree.h"
#include "core/files/game_folder.h"
#include "core/files/pack_archive.h"
#include "core/threads/worker_pool.h"
#include "layers/cg_layer.h"
#include "layers/cg_picture_load.h"
#include "layers/layer_tree.h"
#include "layers/pictures/picture_decode_thread.h"
#include "layers/pictures/qkg_decoder.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/qkg_writer.h"

namespace {

// A pattern with every channel varying, alpha never 0 (lossless WebP may change colours under a
// zero alpha).
std::vector<uint8_t> Pattern(int w, int h) {
    std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &bgra[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 7 + y);
            p[1] = static_cast<uint8_t>(y * 13 + 5);
            p[2] = static_cast<uint8_t>((x ^ y) * 3);
            p[3] = static_cast<uint8_t>(1 + (x + 2 * y) % 255);
        }
    return bgra;
}

// Runs the test body with a pool of n workers (1: no pool, inline).
class WorkerPoolScope {
public:
    explicit WorkerPoolScope(int n) {
        InstallQkgDecoder();
        if (n > 1) {
            EXPECT_EQ(StartWorkerThreads(n), 0);
        }
    }
    ~WorkerPoolScope() { StopWorkerThreads(); }
};

struct Decoded {
    int result;
    DecodedPicture picture;
    DecodeReport report;
};
Decoded Decode(const std::vector<uint8_t>& file) {
    Decoded d{};
    d.result = DecodeQkg(file, "pic\\q", d.picture, d.report);
    return d;
}

void PutLe32(std::vector<uint8_t>& f, size_t at, int32_t v) { std::memcpy(&f[at], &v, 4); }

class QkgRoundTrip : public ::testing::TestWithParam<std::tuple<int, int, std::pair<int, int>>> {};

TEST_P(QkgRoundTrip, GivesThePixelsBack) {
    const auto [codec, workers, size] = GetParam();
    const auto [w, h] = size;
    WorkerPoolScope pool(workers);
    const std::vector<uint8_t> bgra = Pattern(w, h);
    const std::vector<uint8_t> file = EncodeQkg(w, h, bgra, codec);
    ASSERT_FALSE(file.empty());
    Decoded d = Decode(file);
    ASSERT_EQ(d.result, 0) << d.report.message;
    EXPECT_TRUE(d.report.empty());
    EXPECT_EQ(d.picture.width, w);
    EXPECT_EQ(d.picture.height, h);
    EXPECT_TRUE(d.picture.hasAlpha);
    EXPECT_EQ(std::memcmp(d.picture.pixels.get(), bgra.data(), bgra.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(CodecsWorkersSizes, QkgRoundTrip,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3), ::testing::Values(1, 2, 4),
                                            ::testing::Values(std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 5},
                                                              std::pair{1920, 3})));

class QkgBothPaths : public ::testing::TestWithParam<int> {};

// A zlib file whose part 2 is damaged: the same message and failure inline and on the workers.
TEST_P(QkgBothPaths, CorruptPartTwoFailsTheSameWay) {
    WorkerPoolScope pool(GetParam());
    std::vector<uint8_t> file = EncodeQkg(16, 8, Pattern(16, 8), 1);
    int32_t packed1;
    std::memcpy(&packed1, &file[36], 4);
    for (size_t i = 56 + packed1 + 2; i < file.size(); ++i) file[i] ^= 0x5A;
    Decoded d = Decode(file);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.report.message, "Uncompress Status Error 2.");
    EXPECT_EQ(d.picture.pixels, nullptr);
}

// Snp reports either part as part 1's error.
TEST_P(QkgBothPaths, CorruptSnpPartTwoReportsErrorOne) {
    WorkerPoolScope pool(GetParam());
    std::vector<uint8_t> file = EncodeQkg(16, 8, Pattern(16, 8), 2);
    int32_t packed1;
    std::memcpy(&packed1, &file[36], 4);
    file.resize(file.size() - 3);
    PutLe32(file, 52, static_cast<int32_t>(file.size() - 56 - packed1));
    Decoded d = Decode(file);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.report.message, "Uncompress Status Error 1.");
}

TEST_P(QkgBothPaths, WrongMagicIsShownAndStillDecoded) {
    WorkerPoolScope pool(GetParam());
    const std::vector<uint8_t> bgra = Pattern(2, 2);
    std::vector<uint8_t> file = EncodeQkg(2, 2, bgra, 0);
    file[0] = 'X';
    Decoded d = Decode(file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.report.message, "File Check Error.");
    EXPECT_EQ(std::memcmp(d.picture.pixels.get(), bgra.data(), bgra.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, QkgBothPaths, ::testing::Values(1, 2));

TEST(QkgDecoder, SidesOutsideTheLimitsAreRefusedWith100091) {
    for (auto [w, h] : {std::pair{8193, 1}, std::pair{1, 8193}, std::pair{0, 2}, std::pair{2, -1}}) {
        std::vector<uint8_t> file = EncodeQkg(1, 1, Pattern(1, 1), 0);
        PutLe32(file, 4, w);
        PutLe32(file, 8, h);
        Decoded d = Decode(file);
        EXPECT_EQ(d.result, -1);
        EXPECT_EQ(d.report.errorCode, 100091) << w << "x" << h;
        EXPECT_EQ(d.report.argument, "pic\\q");
    }
}

// Header fields that do not fit the file or the picture.
TEST(QkgDecoder, PartsThatDoNotFitAreRefused) {
    WorkerPoolScope pool(1);
    const std::vector<uint8_t> good = EncodeQkg(4, 4, Pattern(4, 4), 0);  // parts of 32 and 32 bytes
    struct Case {
        size_t at;
        int32_t value;
    } cases[] = {
        {36, 1000},        // part 1 packed range beyond the file
        {52, 33},          // part 2 packed range beyond the file
        {36, -1},          // negative size
        {32, 24},          // not whole rows
        {48, 16},          // parts not covering the picture
        {32, 48},          // parts larger than the picture
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        PutLe32(file, c.at, c.value);
        Decoded d = Decode(file);
        EXPECT_EQ(d.result, -1) << c.at << "=" << c.value;
        EXPECT_EQ(d.report.message, "File Check Error.");
    }
    Decoded shortFile = Decode(std::vector<uint8_t>(good.begin(), good.begin() + 40));
    EXPECT_EQ(shortFile.result, -1);
}

TEST(QkgDecoder, CodecAboveThreeFails) {
    std::vector<uint8_t> file = EncodeQkg(2, 2, Pattern(2, 2), 0);
    PutLe32(file, 16, 4);
    Decoded d = Decode(file);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.picture.pixels, nullptr);
}

// Part sizes come from the header: an uneven split (one row, then the rest) decodes too.
TEST(QkgDecoder, UnevenSplitFromTheHeader) {
    WorkerPoolScope pool(2);
    const std::vector<uint8_t> bgra = Pattern(5, 4);
    for (int codec = 0; codec <= 3; ++codec) {
        Decoded d = Decode(EncodeQkg(5, 4, bgra, codec, 1));
        ASSERT_EQ(d.result, 0) << codec;
        EXPECT_EQ(std::memcmp(d.picture.pixels.get(), bgra.data(), bgra.size()), 0) << codec;
    }
}

// A pack entry whose format code says QKG, whatever its name, loads into a layer through the
// picture-decode thread with its parts on two workers.
class QkgLayerLoadTest : public GameFolderTest {};

TEST_F(QkgLayerLoadTest, PackEntryWithTheQkgCodeLoadsIntoALayer) {
    InstallQkgDecoder();
    ASSERT_EQ(StartWorkerThreads(2), 0);
    ASSERT_EQ(StartPictureDecodeThread(), 0);
    SetPictureLoadHooks(DefaultPictureLoadHooks());
    ASSERT_EQ(CreateObjectTrees(), 0);
    ASSERT_EQ(CreateRootLayers(32, 32), 0);
    CgLayer* layer = CreateCgLayer(CreateChildNode(g_LayerTree.root, "W0/q", false, 1));
    const std::vector<uint8_t> bgra = Pattern(6, 5);
    const PackInputEntry entries[] = {{"cg\\chara.png", EncodeQkg(6, 5, bgra, 2), PackCompression::Store, 8}};
    auto pack = BuildPack(entries);
    ASSERT_TRUE(pack.has_value());
    Write("data.qkp", pack->bytes);
    ASSERT_EQ(LoadPackDirectory(), 0);

    ASSERT_EQ(LoadCgPicture(layer, "cg\\chara"), 0);
    EXPECT_EQ(layer->width, 6);
    EXPECT_EQ(layer->height, 5);
    EXPECT_EQ(layer->hasAlpha, 1);
    EXPECT_EQ(std::memcmp(layer->pixelBytes(), bgra.data(), bgra.size()), 0);
    EXPECT_TRUE(ReportCodes().empty());
    StopPictureDecodeThread();
    StopWorkerThreads();
    DestroyObjectTrees();
}

}  // namespace
