/*
 * Tests loading a named picture into a CG layer through fake locate and read hooks that serve
 * in-memory files from a global map. Each test runs twice, once with the picture decode thread
 * started and once without. The cases cover a successful decode, missing names giving the blank
 * picture, failed decodes keeping the old picture, source and format failures, an already decoded
 * cached picture, GIF frame tables and attaching an E-mote player. SetUp fills the fake files and
 * installs the hooks before any layer loads; TearDown stops the thread, restores the default hooks
 * and checks that no layer or fake player outlives the object trees.
 */
#include "layers/cg_picture_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/cg_layer.h"
#include "layers/pictures/gif_frame_table.h"
#include "layers/layer_tree.h"
#include "layers/pictures/picture_decode_thread.h"
#include "platform/dialogs/message_box.h"
#include "tools/lib/bmp_writer.h"
#include "tools/lib/gif_writer.h"

namespace {

// The game's pictures for these tests: name -> format code and bytes; reads can be made to fail.
struct FakeFile {
    // Copied into PictureFile::formatCode by LocateFake; the loader picks its decoder or refusal
    // from this code.
    int format;
    std::vector<uint8_t> bytes;
};
// Cleared and refilled by every SetUp, so entries a test adds do not reach the next test.
std::map<std::string, FakeFile> g_Files;
bool g_ReadFails = false;
// Points at a test's local optional only while that test loads "cached"; the test sets it back to
// nullptr right after the load.
std::optional<DecodedPicture>* g_CachedPicture = nullptr;
// Counts every ReadFake call, including failing ones, so a test can show which loads reached the
// read step.
int g_Reads = 0;

// Returns -1 for "broken-source", 1 for a name not in g_Files, and 0 after filling the file. The
// name gets ".ext" appended, and that form appears in the E-mote failure message; location holds
// the bare name for ReadFake.
int LocateFake(std::string_view name, PictureFile& file) {
    if (name == "broken-source") return -1;
    auto it = g_Files.find(std::string(name));
    if (it == g_Files.end()) return 1;
    file.name = std::string(name) + ".ext";
    file.formatCode = it->second.format;
    file.location = std::make_shared<std::string>(name);
    return 0;
}

// Returns -3 when g_ReadFails is set. It is only reached for names LocateFake accepted, so
// g_Files.at finds the key.
int ReadFake(PictureFile& file) {
    ++g_Reads;
    if (g_ReadFails) return -3;
    // Relies on LocateFake having stored a std::string in location.
    const auto& key = *static_cast<std::string*>(file.location.get());
    // A cached picture is moved out, so it can be handed over only once and file.data stays empty.
    if (key == "cached" && g_CachedPicture) {
        file.cached = std::move(*g_CachedPicture);
        return 0;
    }
    const auto& bytes = g_Files.at(key).bytes;
    file.data = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), file.data.get());
    file.size = bytes.size();
    return 0;
}

// The live count lets TearDown check that destroying the trees also destroys any attached player.
struct FakePlayer : LayerResource {
    static inline int live = 0;
    FakePlayer() { ++live; }
    ~FakePlayer() override { --live; }
};
bool g_EmoteFails = false;
// Fails with -1 when g_EmoteFails is set or the data is empty; on success it switches the layer to
// emote drawing and gives it a player.
int AttachFakePlayer(CgLayer* layer, std::span<const uint8_t> file) {
    if (g_EmoteFails || file.empty()) return -1;
    layer->texture.drawKind = kDrawEmote;
    layer->emotePlayer = std::make_unique<FakePlayer>();
    return 0;
}

// Opaque ARGB with red x*40, green y*70 and blue 0x11, e.g. (1, 1) gives 0xFF284611. Every x and y
// used stays at or below 5, so no channel spills into the next byte.
uint32_t PixelFormula(int x, int y) { return 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 70) << 8 | 0x11; }

// The 24-bit file stores no alpha, yet ExpectPicture compares against values with an 0xFF top
// byte, so the decoded pixels must come out opaque.
std::vector<uint8_t> Bmp24(int w, int h) {
    BmpSpec spec;
    spec.width = w;
    spec.height = h;
    spec.bitCount = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) spec.values.push_back(PixelFormula(x, y));
    return EncodeBmp(spec);
}

std::vector<ErrorCode> ReportedCodes() {
    std::vector<ErrorCode> codes;
    for (const ErrorReport& r : GetErrorReports()) codes.push_back(r.code);
    return codes;
}

class CgPictureLoadTest : public ::testing::TestWithParam<bool> {
protected:
    // Error and message-box state is cleared first so each test sees only its own reports. The 64
    // x 64 root layers exist before the "W0/p" node is created under them.
    void SetUp() override {
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(64, 64), 0);
        g_Files.clear();
        g_ReadFails = false;
        g_EmoteFails = false;
        g_Reads = 0;
        g_Files["pic"] = {1, Bmp24(3, 2)};
        g_Files["other"] = {1, Bmp24(5, 4)};
        BmpSpec bad;
        bad.width = 2;
        bad.height = 2;
        bad.values.assign(4, 0xFF000000u);
        auto badBytes = EncodeBmp(bad);
        badBytes[0] = 'X';  // not "BM": 100070
        g_Files["bad-signature"] = {1, badBytes};
        g_Files["garbage-jpeg"] = {3, std::vector<uint8_t>(200, 0x37)};  // libjpeg refuses: silent
        g_Files["sound"] = {5, {1, 2, 3}};
        PictureLoadHooks hooks;
        hooks.locate = LocateFake;
        hooks.read = ReadFake;
        SetPictureLoadHooks(hooks);
        // The parameter decides whether loads go through the decode thread; both runs must give
        // the same results.
        if (GetParam()) {
            ASSERT_EQ(StartPictureDecodeThread(), 0);
        }
        node = CreateChildNode(g_LayerTree.root, "W0/p", false, 1);
        layer = CreateCgLayer(node);
    }
    // The thread is stopped before the default hooks return, so no decode still in flight uses the
    // fakes.
    void TearDown() override {
        StopPictureDecodeThread();
        SetPictureLoadHooks(DefaultPictureLoadHooks());
        DestroyObjectTrees();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        EXPECT_EQ(FakePlayer::live, 0);
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        g_QuitFlag.store(0);
    }
    // Checks that the allocated size equals the logical size and that every pixel matches
    // PixelFormula.
    void ExpectPicture(int w, int h) {
        ASSERT_EQ(layer->width, w);
        ASSERT_EQ(layer->height, h);
        EXPECT_EQ(layer->allocWidth, w);
        EXPECT_EQ(layer->allocHeight, h);
        ASSERT_NE(layer->pixels(), nullptr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(layer->pixels()[y * w + x], PixelFormula(x, y)) << x << "," << y;
    }
    // The blank picture is one pixel of 0x00808080 with the alpha flag clear.
    void ExpectBlank() {
        EXPECT_EQ(layer->width, 1);
        EXPECT_EQ(layer->height, 1);
        ASSERT_NE(layer->pixels(), nullptr);
        EXPECT_EQ(layer->pixels()[0], 0x00808080u);
        EXPECT_EQ(layer->hasAlpha, 0);
    }

    ObjectNode* node = nullptr;
    CgLayer* layer = nullptr;
};

TEST_P(CgPictureLoadTest, LoadsAPicture) {
    // An adjusted copy left over from before must be dropped by a successful load.
    layer->adjustedCopy = AllocZeroed(8);
    EXPECT_EQ(LoadCgPicture(layer, "pic"), 0);
    ExpectPicture(3, 2);
    EXPECT_EQ(layer->hasAlpha, 0);
    EXPECT_EQ(layer->adjustedCopy, nullptr);
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_P(CgPictureLoadTest, MissingNameGivesTheBlankPictureSilently) {
    // "pic" is loaded first, so the blank picture is shown to replace a real one, not just to be
    // the initial state.
    EXPECT_EQ(LoadCgPicture(layer, "pic"), 0);
    EXPECT_EQ(LoadCgPicture(layer, "nowhere"), 0);
    ExpectBlank();
    EXPECT_EQ(LoadCgPicture(layer, ""), 0);
    ExpectBlank();
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
}

// A failed decode keeps the picture the layer had; a layer that had none gets the blank one.
TEST_P(CgPictureLoadTest, FailedDecodeKeepsTheOldPicture) {
    struct Case {
        const char* name;
        std::vector<ErrorCode> reports;
    };
    const Case cases[] = {{"bad-signature", {100070}}, {"garbage-jpeg", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetErrorReporting();
        ASSERT_EQ(LoadCgPicture(layer, "pic"), 0);
        // Set by hand because "pic" itself loads with hasAlpha 0; a failed load must leave the
        // flag alone.
        layer->hasAlpha = 1;
        // An unchanged block address shows that the pixels were kept, not reloaded.
        const uint8_t* before = layer->pixelBytes();

        EXPECT_EQ(LoadCgPicture(layer, c.name), 0);  // the game goes on unless the decoder reported
        EXPECT_EQ(ReportedCodes(), c.reports);
        EXPECT_EQ(layer->pixelBytes(), before);
        EXPECT_EQ(layer->hasAlpha, 1);
        ExpectPicture(3, 2);

        // A layer with no picture yet gets the blank picture when the decode fails.
        CgLayer* fresh = CreateCgLayer(CreateChildNode(g_LayerTree.root, "W0/new", false, 1));
        EXPECT_EQ(LoadCgPicture(fresh, c.name), 0);
        EXPECT_EQ(fresh->width, 1);
        ASSERT_NE(fresh->pixels(), nullptr);
        EXPECT_EQ(fresh->pixels()[0], 0x00808080u);
        // Released in each iteration so the next case can create "W0/new" again.
        ReleaseLayerNode(FindCgNode("W0/new", false));
    }
    // Cleared in case a reported decode error raised it.
    g_QuitFlag.store(0);
    // A later load still works.
    EXPECT_EQ(LoadCgPicture(layer, "other"), 0);
    ExpectPicture(5, 4);
}

TEST_P(CgPictureLoadTest, SourceAndFormatFailures) {
    ASSERT_EQ(LoadCgPicture(layer, "pic"), 0);

    EXPECT_EQ(LoadCgPicture(layer, "broken-source"), -1);
    EXPECT_EQ(LoadCgPicture(layer, "sound"), -1);
    // Only "sound" is reported; the locate failure of "broken-source" returns -1 without a report.
    EXPECT_EQ(ReportedCodes(), std::vector<ErrorCode>{100030});
    // The single read is the first "pic" load.
    EXPECT_EQ(g_Reads, 1);  // a refused format is never read

    g_ReadFails = true;
    // A read failure returns 1 and keeps the picture already shown.
    EXPECT_EQ(LoadCgPicture(layer, "other"), 1);
    ExpectPicture(3, 2);
}

TEST_P(CgPictureLoadTest, CachedPictureIsInstalledWithoutDecoding) {
    std::optional<DecodedPicture> cached{DecodedPicture{}};
    ASSERT_NE(AllocDecodedPixels(*cached, 2, 1, "cached", *std::make_unique<DecodeReport>()), nullptr);
    cached->Pixels()[0] = PixelFormula(0, 0);
    cached->Pixels()[1] = PixelFormula(1, 0);
    cached->hasAlpha = true;
    // Empty bytes make the test fail if the loader decodes instead of installing the cached
    // picture.
    g_Files["cached"] = {2, {}};  // no bytes: a decode would fail
    g_CachedPicture = &cached;
    EXPECT_EQ(LoadCgPicture(layer, "cached"), 0);
    g_CachedPicture = nullptr;
    ExpectPicture(2, 1);
    EXPECT_EQ(layer->hasAlpha, 1);
}

TEST_P(CgPictureLoadTest, GifKeepsItsFramesWithTheLayer) {
    GifSpec gif;
    gif.screenWidth = 2;
    gif.screenHeight = 1;
    // Palette entry 0 is red and entry 1 is blue, so the first frame's indices {0, 1} give
    // 0xFFFF0000 then 0xFF0000FF.
    gif.globalPalette = {255, 0, 0, 0, 0, 255};
    for (int i = 0; i < 3; ++i) {
        GifImageSpec image;
        image.width = 2;
        image.height = 1;
        // Frames 0 and 2 start with red and frame 1 starts with blue, so the frames differ.
        image.indices = {uint8_t(i & 1), 1};
        image.minCodeSize = 2;
        gif.images.push_back(image);
    }
    g_Files["anim"] = {4, EncodeGif(gif)};
    ASSERT_EQ(LoadCgPicture(layer, "anim"), 0);
    ASSERT_NE(layer->gifFrames, nullptr);
    EXPECT_EQ(layer->gifFrames->frames.size(), 3u);
    EXPECT_EQ(layer->pixels()[0], 0xFFFF0000u);
    EXPECT_EQ(layer->pixels()[1], 0xFF0000FFu);
    // The frames stay after a later picture that is not a GIF, and go with the record.
    ASSERT_EQ(LoadCgPicture(layer, "pic"), 0);
    EXPECT_NE(layer->gifFrames, nullptr);
}

TEST_P(CgPictureLoadTest, EmoteDataMakesAPlayerOrKeepsTheLayer) {
    // Without an attach hook this data still loads as a 2 x 2 placeholder picture.
    g_Files["chara"] = {9, {'P', 'S', 'B', 0}};
    ASSERT_EQ(LoadCgPicture(layer, "pic"), 0);

    // Without E-mote support the placeholder picture stays a plain picture.
    ASSERT_EQ(LoadCgPicture(layer, "chara"), 0);
    EXPECT_EQ(layer->width, 2);
    EXPECT_EQ(layer->drawKind(), kDrawProcessor);
    EXPECT_EQ(layer->emotePlayer, nullptr);

    // A copy of the current hooks, so the fake locate and read stay in place and only the E-mote
    // hook is added.
    PictureLoadHooks hooks = GetPictureLoadHooks();
    hooks.attachEmotePlayer = AttachFakePlayer;
    SetPictureLoadHooks(hooks);
    // Reloading "pic" lets the failed attach below show that it keeps the previous picture.
    ASSERT_EQ(LoadCgPicture(layer, "pic"), 0);
    g_EmoteFails = true;
    // A failed attach still returns 0 but raises exactly one message box that names the file.
    EXPECT_EQ(LoadCgPicture(layer, "chara"), 0);
    ExpectPicture(3, 2);
    EXPECT_EQ(layer->drawKind(), kDrawProcessor);
    auto boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    // "E-mote 読込に失敗しました. = %s"
    EXPECT_EQ(boxes[0].textSjis, "E-mote \x93\xc7\x8d\x9e\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd. = chara.ext");

    g_EmoteFails = false;
    // A successful attach keeps the 2 x 2 placeholder, switches to emote drawing and leaves
    // exactly one live player.
    EXPECT_EQ(LoadCgPicture(layer, "chara"), 0);
    EXPECT_EQ(layer->width, 2);
    EXPECT_EQ(layer->height, 2);
    EXPECT_EQ(layer->drawKind(), kDrawEmote);
    EXPECT_NE(layer->emotePlayer, nullptr);
    EXPECT_EQ(FakePlayer::live, 1);
}

INSTANTIATE_TEST_SUITE_P(DecodeThread, CgPictureLoadTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnDecodeThread" : "OnCaller"; });

}  // namespace
