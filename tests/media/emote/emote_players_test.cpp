// Players in their slots against the recording runtime: creation and its failures, the 128 slots,
// release, the copy filters' hand-over, time steps and the movement question; and nothing at all without a runtime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "layers/cg_layer.h"
#include "layers/effects/pixel_filters.h"
#include "layers/layer_tree.h"
#include "media/emote/emote_characters.h"
#include "platform/dialogs/message_box.h"
#include "render/render_state.h"
#include "tests/media/emote/emote_test_support.h"
#include "tools/lib/emote_recording_runtime.h"

namespace {

using emote_standin::CallsOf;
using emote_standin::GetState;
using emote_test::AddLayer;
using emote_test::H;
using Calls = std::vector<std::string>;

// "EmotePlayer最大読込数をオーバーしました."
const std::string kSlotsFull =
    "EmotePlayer\x8d\xc5\x91\xe5\x93\xc7\x8d\x9e\x90\x94\x82\xf0\x83I\x81[\x83o\x81[\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// "EmotePlayer読み込みに失敗しました."
const std::string kCreateFailed =
    "EmotePlayer\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd.";
// "EmotePlayerがすでに読み込まれています."
const std::string kAlreadyLoaded =
    "EmotePlayer\x82\xaa\x82\xb7\x82\xc5\x82\xc9\x93\xc7\x82\xdd\x8d\x9e\x82\xdc\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82"
    "\xb7.";

class EmotePlayersTest : public ::testing::Test {
protected:
    // The default config lets every player be made. Tests change GetState().config after binding.
    void SetUp() override {
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(CreateRootLayers(64, 48), 0);
        emote_test::BindRecordingRuntime(config);
    }
    // The runtime is unbound first, then the trees are destroyed. Every handle the runtime handed
    // out must have been released by then.
    void TearDown() override {
        emote_test::UnbindRuntime();
        DestroyObjectTrees();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        EXPECT_TRUE(GetState().livePlayers.empty()) << "every player the runtime made was released";
        ClearHeadlessMessageBoxRequests();
        g_RedrawRequested = 0;
    }
    // Layers are added under "W0/", so nodes are looked up there by name.
    static ObjectNode* Node(const std::string& name) { return FindCgNode("W0/" + name, false); }

    emote_standin::Config config;
};

TEST_F(EmotePlayersTest, AttachingMakesThePlayerSetsItUpAndReplacesTheOldOne) {
    CgLayer* a = AddLayer("a");
    const QkEmoteHandle first = EmotePlayerOf(a);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(a->drawKind(), kDrawEmote);
    EXPECT_EQ(GetState().lastFile, emote_test::kPsb) << "the whole file (no device here: no driver)";
    const std::string p = H(first);
    // Creation (119) is followed by the three values at 0.5, then entries 222 and 205, in this
    // order.
    EXPECT_EQ(GetState().calls, (Calls{"119(0, 7)", "214(" + p + ", 0.5)", "218(" + p + ", 0.5)",
                                       "216(" + p + ", 0.5)", "222(" + p + ", 0, 0, 0)", "205(" + p + ")"}));

    // A second load releases the first character before it makes the new one, and keeps kind 2.
    GetState().calls.clear();
    // The second load releases the old player (202) before creating the new one (119). The layer
    // stays in one slot.
    ASSERT_EQ(AttachEmotePlayer(a, emote_test::kPsb), 0);
    const QkEmoteHandle second = EmotePlayerOf(a);
    ASSERT_EQ(GetState().calls.size(), 7u);
    EXPECT_EQ(GetState().calls[0], "202(" + p + ")");
    EXPECT_EQ(GetState().calls[1], "119(0, 7)");
    EXPECT_NE(second, first);
    EXPECT_EQ(a->drawKind(), kDrawEmote);
    EXPECT_EQ(emote_test::SlotsHolding(a), 1);
}

TEST_F(EmotePlayersTest, CreationFailuresShowTheirMessagesAndLeaveNoPlayer) {
    CgLayer* a = AddLayer("a");
    // A layer that already has a player refuses a new one with return 1 and an empty caption.
    EXPECT_EQ(EmoteCreatePlayer(a, emote_test::kPsb), 1);
    EXPECT_EQ(emote_test::BoxTexts(), (Calls{kAlreadyLoaded}));
    EXPECT_EQ(HeadlessMessageBoxRequests()[0].captionSjis, "");

    ClearHeadlessMessageBoxRequests();
    // When the runtime refuses to create a player, the layer is left with neither a player nor a
    // slot.
    GetState().config.failPlayers = true;
    CgLayer* b = AddLayer("b", false);
    EXPECT_NE(AttachEmotePlayer(b, emote_test::kPsb), 0);
    EXPECT_EQ(emote_test::BoxTexts(), (Calls{kCreateFailed}));
    EXPECT_EQ(b->emotePlayer, nullptr);
    EXPECT_EQ(emote_test::SlotsHolding(b), 0);
}

TEST_F(EmotePlayersTest, The129thCharacterOverflowsAndAReleasedSlotIsTakenAgain) {
    std::vector<CgLayer*> layers;
    // Layers are added in order, so slot i holds layer i.
    for (int i = 0; i < kEmoteSlotCount; ++i) layers.push_back(AddLayer("c" + std::to_string(i), true, i + 1));
    for (int i = 0; i < kEmoteSlotCount; ++i) EXPECT_EQ(g_EmoteLayers[size_t(i)], layers[size_t(i)]);
    EXPECT_TRUE(emote_test::BoxTexts().empty());

    // Every slot is already taken, so the player the runtime makes for this layer is released at
    // once.
    CgLayer* extra = AddLayer("extra", false, 500);
    GetState().calls.clear();
    EXPECT_NE(AttachEmotePlayer(extra, emote_test::kPsb), 0);
    EXPECT_EQ(emote_test::BoxTexts(), (Calls{kSlotsFull}));
    EXPECT_EQ(extra->emotePlayer, nullptr);
    // The runtime's player has no slot: it is released again at once, never set up.
    ASSERT_EQ(CallsOf(119).size(), 1u);
    ASSERT_EQ(CallsOf(202).size(), 1u);
    EXPECT_TRUE(CallsOf(214).empty());
    EXPECT_TRUE(CallsOf(205).empty());

    // Deleting a layer releases its character and frees its slot for the next one.
    const QkEmoteHandle h = EmotePlayerOf(layers[40]);
    // Cleared so that the redraw request made by the release can be seen.
    g_RedrawRequested = 0;
    ReleaseLayerNode(Node("c40"));
    EXPECT_EQ(g_EmoteLayers[40], nullptr);
    EXPECT_EQ(CallsOf(202).back(), "202(" + H(h) + ")");
    EXPECT_EQ(g_RedrawRequested, 1);
    // Slot 40 is the only free one after the release, so the extra layer lands there.
    EXPECT_EQ(AttachEmotePlayer(extra, emote_test::kPsb), 0);
    EXPECT_EQ(g_EmoteLayers[40], extra);
}

TEST_F(EmotePlayersTest, ReleasingAPlayerClearsItsSlotAndTheDrawKind) {
    CgLayer* a = AddLayer("a");
    const QkEmoteHandle h = EmotePlayerOf(a);
    ReleaseEmotePlayer(a);
    EXPECT_EQ(a->drawKind(), kDrawProcessor);
    EXPECT_EQ(a->emotePlayer, nullptr);
    EXPECT_EQ(emote_test::SlotsHolding(a), 0);
    EXPECT_EQ(CallsOf(202), (Calls{"202(" + H(h) + ")"}));
    ReleaseEmotePlayer(a);  // nothing more
    EXPECT_EQ(CallsOf(202).size(), 1u);
}

TEST_F(EmotePlayersTest, TheCopyFiltersMoveTheSlotWithTheCharacter) {
    // With the hand-over hook set, a copy filter moves the source's player and slot to the output.
    SetEmoteHandOverHook(MoveEmoteSlot);
    for (const int32_t code : {kFilterCopyWithAttributes, kFilterCopy}) {
        CgLayer* source = AddLayer("src");
        CgLayer* output = AddLayer("out");
        const QkEmoteHandle moved = EmotePlayerOf(source), replaced = EmotePlayerOf(output);
        // Both layers of the previous pass are released, so src is again the first player and
        // takes slot 0.
        const int slot = 0;
        ASSERT_EQ(g_EmoteLayers[slot], source);
        g_EmoteStepMs[slot] = 20.0f;
        GetState().calls.clear();
        ASSERT_EQ(ApplyCgFilter(code, Node("src"), Node("out"), 0, 0, 1, 1, 0, 0, true, 0), 0);
        // The output's own player is released. The source's player is not released but moved.
        EXPECT_EQ(CallsOf(202), (Calls{"202(" + H(replaced) + ")"})) << code;
        EXPECT_EQ(EmotePlayerOf(output), moved) << code;
        EXPECT_EQ(g_EmoteLayers[slot], output) << code;
        EXPECT_EQ(emote_test::SlotsHolding(source), 0) << code;
        // After the move the source draws as a texture rather than a character.
        EXPECT_EQ(source->drawKind(), kDrawTexture) << code;
        EXPECT_EQ(source->emotePlayer, nullptr) << code;
        EXPECT_EQ(g_EmoteStepMs[slot], 20.0f) << "the pending step stays with the character";
        // The character now goes with the output: deleting the source leaves it alone.
        ReleaseLayerNode(Node("src"));
        EXPECT_EQ(g_EmoteLayers[slot], output) << code;
        ReleaseLayerNode(Node("out"));
        EXPECT_EQ(CallsOf(202).back(), "202(" + H(moved) + ")") << code;
        // SlotsHolding(nullptr) counts empty slots, so all are free again before the next filter
        // code.
        EXPECT_EQ(emote_test::SlotsHolding(nullptr), kEmoteSlotCount) << code;
    }
    // A source without character hands nothing over.
    AddLayer("plain", false);
    CgLayer* keeps = AddLayer("keeps");
    // The source has no player, so the output keeps its own player and slot.
    ASSERT_EQ(ApplyCgFilter(kFilterCopy, Node("plain"), Node("keeps"), 0, 0, 1, 1, 0, 0, true, 0), 0);
    EXPECT_NE(EmotePlayerOf(keeps), 0u);
    EXPECT_EQ(emote_test::SlotsHolding(keeps), 1);
    // A filter whose output is its source keeps the character where it is.
    CgLayer* self = AddLayer("self");
    const QkEmoteHandle h = EmotePlayerOf(self);
    // Source and output are the same node, so nothing moves and nothing is released.
    ASSERT_EQ(ApplyCgFilter(kFilterCopy, Node("self"), Node("self"), 0, 0, 1, 1, 0, 0, true, 0), 0);
    EXPECT_EQ(EmotePlayerOf(self), h);
    EXPECT_EQ(self->drawKind(), kDrawEmote);
    EXPECT_EQ(emote_test::SlotsHolding(self), 1);
    // Cleared so the hook does not reach other tests.
    SetEmoteHandOverHook(nullptr);
}

TEST_F(EmotePlayersTest, FrameTimeStepsAdvanceThePlayersOnTheNextFrame) {
    CgLayer* a = AddLayer("a");
    CgLayer* b = AddLayer("b");
    const std::string pa = H(EmotePlayerOf(a)), pb = H(EmotePlayerOf(b));
    struct Case {
        uint32_t elapsed;
        const char* frames;  // what the next frame sends through entry 254
    };
    // Each value sent is elapsed × 0.06 (20 → 1.2, 10000 → 600, 1 → 0.06). Elapsed above 10000
    // (20000, 10001) sends 0.96, the value for 16.
    const Case cases[] = {{20, "1.2"}, {20000, "0.96"}, {10000, "600"}, {10001, "0.96"}, {1, "0.06"}};
    GetState().calls.clear();
    // Each call sends the step stored by the previous call, then stores its own. Case i is
    // therefore checked on the following call, and the last call passes 0.
    AdvanceEmotePlayers(cases[0].elapsed);
    EXPECT_TRUE(CallsOf(254).empty()) << "the first frame only stores its step";
    for (size_t i = 0; i < std::size(cases); ++i) {
        GetState().calls.clear();
        AdvanceEmotePlayers(i + 1 < std::size(cases) ? cases[i + 1].elapsed : 0);
        EXPECT_EQ(CallsOf(254), (Calls{"254(" + pa + ", " + cases[i].frames + ")",
                                       "254(" + pb + ", " + cases[i].frames + ")"}))
            << "elapsed " << cases[i].elapsed;
    }
    // A step the GPU frame already applied (cleared) is not applied again.
    AdvanceEmotePlayers(20);
    // Slot 0 holds a, so clearing its step leaves only b to advance.
    g_EmoteStepMs[0] = 0.0f;
    GetState().calls.clear();
    AdvanceEmotePlayers(20);
    EXPECT_EQ(CallsOf(254), (Calls{"254(" + pb + ", 1.2)"}));
}

TEST_F(EmotePlayersTest, MovementIsAskedTwiceOfEveryPlayer) {
    CgLayer* a = AddLayer("a");
    CgLayer* b = AddLayer("b");
    GetState().calls.clear();
    EXPECT_FALSE(AnyEmotePlayerAnimating());
    const std::string pa = H(EmotePlayerOf(a)), pb = H(EmotePlayerOf(b));
    // Each player is asked entry 255, then entry 246 with an empty name. Both replies are checked
    // per player.
    EXPECT_EQ(GetState().calls, (Calls{"255(" + pa + ")", "246(" + pa + ", \"\")", "255(" + pb + ")",
                                       "246(" + pb + ", \"\")"}));
    GetState().config.animatingOf[EmotePlayerOf(b)] = 1;
    EXPECT_TRUE(AnyEmotePlayerAnimating());
    GetState().config.animatingOf.clear();
    GetState().config.timelinePlaying = 1;
    EXPECT_TRUE(AnyEmotePlayerAnimating());
    // A timeline reply of 2 does not count as movement, so no player is animating.
    GetState().config.timelinePlaying = 2;  // only 1 means moving
    EXPECT_FALSE(AnyEmotePlayerAnimating());
}

TEST_F(EmotePlayersTest, ShutDownReleasesEveryPlayerThenTheDriver) {
    CgLayer* a = AddLayer("a");
    // 0x100 is the 256 seen in the 102 call below.
    g_EmoteDriver = 0x100;  // as the Direct3D start makes it
    const QkEmoteHandle h = EmotePlayerOf(a);
    GetState().calls.clear();
    UnloadEmoteDlls();
    // The players are released before the driver.
    EXPECT_EQ(GetState().calls, (Calls{"202(" + H(h) + ")", "102(256)"}));
    EXPECT_EQ(a->drawKind(), kDrawProcessor);
    EXPECT_EQ(g_EmoteAvailable, 0);
    EXPECT_EQ(g_EmoteDriver, 0u);
}

TEST(EmoteWithoutRuntime, NothingIsCalledAndNothingBreaks) {
    UseEmoteRuntimeEntries(nullptr);
    // A null table with no program folder still returns 0 from loading but leaves characters
    // unavailable.
    ASSERT_EQ(LoadEmoteDlls(), 0);  // no program folder: no library files
    EXPECT_EQ(g_EmoteAvailable, 0);
    ASSERT_EQ(CreateObjectTrees(), 0);
    ASSERT_EQ(CreateRootLayers(16, 16), 0);
    CgLayer* a = AddLayer("a", false);
    // Every call after this must do nothing and fail nothing when there is no runtime.
    EXPECT_NE(AttachEmotePlayer(a, emote_test::kPsb), 0);
    EXPECT_EQ(a->emotePlayer, nullptr);
    AdvanceEmotePlayers(20);
    EXPECT_FALSE(AnyEmotePlayerAnimating());
    EmoteProgress(a, 20);
    EmoteDraw(a);
    ResetEmoteTransforms();
    MoveEmoteSlot(a, a);
    UnloadEmoteDlls();
    DestroyObjectTrees();
    EXPECT_EQ(LiveCgLayerCount(), 0);
}

TEST(EmoteRuntimeTable, AnIncompleteOrOlderTableIsRefused) {
    QkEmoteEntries entries = *emote_standin::RecordingEmoteEntries();
    EXPECT_TRUE(EmoteEntriesComplete(&entries));
    // A single missing entry makes the table incomplete, and loading it leaves characters
    // unavailable.
    entries.draw = nullptr;
    EXPECT_FALSE(EmoteEntriesComplete(&entries));
    UseEmoteRuntimeEntries(&entries);
    EXPECT_EQ(LoadEmoteDlls(), 0);
    EXPECT_EQ(g_EmoteAvailable, 0);
    entries = *emote_standin::RecordingEmoteEntries();
    // A size one pointer short of the full table is refused, as is a null table.
    entries.size = sizeof(QkEmoteEntries) - sizeof(void*);
    EXPECT_FALSE(EmoteEntriesComplete(&entries));
    EXPECT_FALSE(EmoteEntriesComplete(nullptr));
    // Cleared so later tests do not load this edited table.
    UseEmoteRuntimeEntries(nullptr);
}

}  // namespace
