// The layer operation command (slot 2) run from assembled scripts: which operation a command
// selects, the value and rectangle checks, the layers it names and creates, the text stage and the
// registration of operations that other parts of the engine provide.
#include "layers/layer_operation_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/cg_layer.h"
#include "layers/effects/picture_operations.h"
#include "layers/layer_command.h"
#include "layers/layer_tree.h"
#include "platform/dialogs/message_box.h"
#include "render/dirty_rect.h"
#include "render/render_state.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/script_data.h"
#include "script/task_scheduler.h"
#include "tests/script/script_test_support.h"

namespace {

// Runs the layop command from assembled scripts and checks what reaches its handlers. Most tests
// register a recorder for every selector and then inspect, per call, the selector, code,
// rectangle, layers and values passed on, or the error codes that stopped the task. Every script
// body ends by creating the layer __end and waiting one frame, so the existence of __end shows
// whether the task got past every earlier command. Handlers write into file-level globals that
// SetUp or the test clears first. Tests that run several scripts reset the interpreter and
// reattach task payloads between runs.
constexpr int kSlotWait = 104;

// Handler for slot 104: stores argument 0 (default 1) as the current task's frame wait, and
// returns -1 whether or not fetching the arguments succeeded.
int WaitFrames() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    g_CurrentTask->frameWait = static_cast<uint32_t>(g_CommandArgs.Value(0, 1));
    return -1;
}

// What the recording handlers saw, in order.
std::vector<CgOperationCall> g_Calls;
int g_RecorderResult = 0;
// Stores a copy of each call and returns g_RecorderResult, so a test can make every recorded
// operation return -1, as the paste test does.
int Record(const CgOperationCall& call) {
    g_Calls.push_back(call);
    return g_RecorderResult;
}

// Every selector the command knows, and the ones this module builds itself.
std::vector<int> AllSelectors() {
    // Ids run without gaps from 24 to 70 inclusive, so RecordEverything registers 47 handlers.
    std::vector<int> s;
    for (int id = 24; id <= 70; ++id) s.push_back(id);
    return s;
}

// Opaque colour built from the position: red x*20, green y*30, blue 0x44; e.g. Pixel(2,1) is
// 0xFF281E44. Values stay distinct only while x*20 and y*30 fit in a byte (x up to 12, y up to 8).
uint32_t Pixel(int x, int y) { return 0xFF000000u | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | 0x44; }

// Prepended to every script. The range text takes command, argument, value, minimum and maximum,
// e.g. "range layop value 257 0 256". Codes without a text here are compared by code only.
const char* kErrorTexts =
    ".error 101000 \"range %s %s %d %d %d\"\n"
    ".error 101291 \"%s group %s\"\n"
    ".error 900050 \"unbound\"\n";

// SetUp builds the interpreter, task payloads and 640x480 root layers, then registers the layer
// commands and the wait handler. TearDown resets operations and the interpreter before the base
// teardown, then expects no CgLayer to remain alive.
class LayerOperationTest : public script_test::ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        ClearHeadlessMessageBoxRequests();
        g_Calls.clear();
        g_RecorderResult = 0;
        // Puts back the default handler table, so registrations from an earlier test do not leak
        // into this one.
        ResetCgOperations();
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
        RegisterLayerCommands();
        RegisterCommandHandler(kSlotWait, WaitFrames);
        // Cleared so the paste test sees only the redraw its own run raises.
        g_RedrawRequested = 0;
    }
    void TearDown() override {
        ResetCgOperations();
        InitInterpreter();
        ScriptStateTest::TearDown();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ClearHeadlessMessageBoxRequests();
    }

    // Runs the lines as the body of SYSTEM_START; a trailing trace of the pass shows whether the
    // task ran through (the wait is reached) or stopped at a failing command.
    void Run(const std::string& body, const std::string& directives = "") {
        game.Assemble(std::string(kErrorTexts) + directives + ".script main.txt\n*SYSTEM_START\n" + body +
                      "  lay name=\"__end\", file=\"\", priority=1\n  wait frames=1\n");
        // An ASSERT inside this helper returns only from Run, so the calling test goes on and
        // fails on its own expectations.
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
        RunTaskPasses();
    }
    // __end stays in the tree after a run, so tests that call Run several times release it first;
    // otherwise this would report an earlier run.
    static bool RanThrough() { return Leaf("__end") != nullptr; }

    // Looks up under the W0/ prefix with false as the second argument; the group test looks up its
    // group with true.
    static ObjectNode* Leaf(const std::string& name) { return FindCgNode("W0/" + name, false); }
    // The node is created under the root with priority 5 unless given, and the swap test relies on
    // that value. The w*h block is filled row by row with Pixel and moved into the layer.
    static ObjectNode* MakePicture(const std::string& name, int w, int h, int64_t priority = 5) {
        ObjectNode* node = CreateChildNode(g_LayerTree.root, "W0/" + name, false, priority);
        CgLayer* l = CreateCgLayer(node);
        PixelBlock block = AllocPictureBlock(w, h);
        auto* p = reinterpret_cast<uint32_t*>(block.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[y * w + x] = Pixel(x, y);
        ReplaceCgPixels(l, std::move(block), w, h);
        return node;
    }
    static void RecordEverything() {
        // Overwrites every selector, including the operations the module builds, so no real
        // operation runs.
        for (int s : AllSelectors()) RegisterCgOperation(s, Record);
    }
    static std::vector<int> CalledSelectors() {
        std::vector<int> s;
        for (const CgOperationCall& c : g_Calls) s.push_back(c.selector);
        return s;
    }
    // Only the codes, in report order, so tests can compare against a one-element vector.
    static std::vector<ErrorCode> Codes() {
        std::vector<ErrorCode> codes;
        for (const ErrorReport& r : GetErrorReports()) codes.push_back(r.code);
        return codes;
    }

    script_test::TempGame game;
};

// ---- Selection ----

TEST_F(LayerOperationTest, FirstPresentSelectorInTableOrderRuns) {
    struct Case {
        const char* selectors;
        std::vector<int> ran;
    };
    // Each case expects exactly one call. The first two cases show that the order of selectors in
    // the command does not change which one runs.
    const Case cases[] = {
        {"brightness=5, flip=1", {42}},
        {"flip=1, brightness=5", {42}},
        {"compose=1, scale=1, outw=4, outh=4", {24}},
        {"negate=1, swirl=1", {62}},  // swirl is tried before negate
        {"copy=1, trim=3", {40}},
        {"capture=1, paste=1", {69}},
        {"swap2=1, copyattr=1", {65}},
        {"sepia=5, rotatesmooth=1", {30}},
        {"alpharamp=1, fill3=1, wave3=1", {56}},
        {"difference2=1, compose37=1", {37}},
        {"resize=1, trim=0", {40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selectors);
        g_Calls.clear();
        ResetCgOperations();
        RecordEverything();
        MakePicture("src", 4, 4);
        Run(std::string("  layop src=\"src\", out=\"out\", ") + c.selectors + "\n");
        EXPECT_EQ(CalledSelectors(), c.ran);
        EXPECT_TRUE(GetErrorReports().empty());
        EXPECT_TRUE(RanThrough());
        // Destroys and recreates the object trees, then reattaches payloads and root layers, so
        // the next case starts without src, out or __end.
        InitInterpreter();
        DestroyObjectTrees();
        ASSERT_EQ(CreateObjectTrees(), 0);
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
    }
}

TEST_F(LayerOperationTest, OperationCodesCarryTheFilterMethodAndRotator) {
    struct Case {
        const char* selector;
        int code;
    };
    // Every line is given outw=2 and outh=2, so the scale selectors pass their size check. The 27
    // codes are compared by index, so the calls must arrive in line order.
    const Case cases[] = {
        {"scale=1", 10},     {"scale20=3", 23}, {"scale30=0", 30}, {"scale40=1", 41}, {"scale50=2", 52},
        {"rotate=2", 12},    {"rotatesmooth=1", 0}, {"saturation=5", 30}, {"tone=5", 12}, {"sepia=5", 39},
        {"brightness=5", 1}, {"threshold=5", 19}, {"flip=1", 38}, {"mirror=0", 11}, {"mosaic=5", 20},
        {"filter1=5", 2},    {"filter6=5", 7},  {"scatter=5", 10}, {"wave1=1", 21}, {"wave3=1", 23},
        {"swirl=1", 40},     {"negate=1", 28},  {"fill1=1", 24},  {"fill3=1", 24},  {"alpharamp=1", 27},
        {"copyattr=1", 8},   {"copy=1", 9},
    };
    RecordEverything();
    MakePicture("src", 4, 4);
    std::string body;
    for (const Case& c : cases) body += std::string("  layop src=\"src\", out=\"o\", outw=2, outh=2, ") + c.selector + "\n";
    Run(body);
    // Asserted first so the indexed comparison below cannot read past either array.
    ASSERT_EQ(g_Calls.size(), std::size(cases));
    for (size_t i = 0; i < g_Calls.size(); ++i) EXPECT_EQ(g_Calls[i].code, cases[i].code) << cases[i].selector;
}

// ---- Value checks ----

TEST_F(LayerOperationTest, ValuesOutsideTheirRangeAreRefusedNamingTheArgument) {
    struct Case {
        const char* args;
        bool ok;
        const char* text;  // the report when refused
    };
    // The reports show the limits: value 0..256 for brightness, 0..0xFFFFFF for tone and sepia,
    // 0..1 for flip, 0..15 for trim, and outw and outh 1..8192 for the scale selectors. 0x1000000
    // is printed as 16777216, and an absent outh is checked as 0.
    const Case cases[] = {
        {"brightness=1, value=256", true, ""},
        {"brightness=1, value=257", false, "range layop value 257 0 256"},
        {"brightness=1, value=-1", false, "range layop value -1 0 256"},
        {"brightness=1", true, ""},  // an absent value is 0
        {"tone=1, value=0xFFFFFF", true, ""},
        {"sepia=1, value=0x1000000", false, "range layop value 16777216 0 16777215"},
        {"flip=1, value=2", false, "range layop value 2 0 1"},
        {"negate=1, value=1", true, ""},
        {"trim=1, value=15", true, ""},
        {"trim=1, value=16", false, "range layop value 16 0 15"},
        {"scale=1, outw=8192, outh=1", true, ""},
        {"scale=1, outw=0, outh=5", false, "range layop outw 0 1 8192"},
        {"scale20=1, outw=8193, outh=5", false, "range layop outw 8193 1 8192"},
        {"scale50=1, outw=5, outh=8193", false, "range layop outh 8193 1 8192"},
        {"scale30=1, outw=5", false, "range layop outh 0 1 8192"},
        {"wave1=1, value=-7", true, ""},  // waves check nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ResetErrorReporting();
        g_QuitFlag.store(0);
        g_Calls.clear();
        RecordEverything();
        // src is made once and reused across cases; __end is released so RanThrough reflects only
        // this case.
        if (!Leaf("src")) MakePicture("src", 4, 4);
        if (ObjectNode* end = Leaf("__end")) ReleaseLayerNode(end);
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        Run(std::string("  layop src=\"src\", ") + c.args + "\n");
        EXPECT_EQ(g_Calls.size(), c.ok ? 1u : 0u);
        EXPECT_EQ(RanThrough(), c.ok);
        if (!c.ok) {
            ASSERT_EQ(GetErrorReports().size(), 1u);
            EXPECT_EQ(GetErrorReports()[0].code, 101000);
            EXPECT_NE(GetErrorReports()[0].text.find(c.text), std::string::npos) << GetErrorReports()[0].text;
            // A refused value also sets the quit flag, besides reporting and stopping the task.
            EXPECT_EQ(g_QuitFlag.load(), 1);
        }
    }
}

TEST_F(LayerOperationTest, RectangleAndOutputConditionsReportTheirErrors) {
    struct Case {
        const char* args;
        ErrorCode code;
    };
    // A zero code marks a case that must run through without a report. rotate and swap1 fail only
    // when a rectangle side is given: left=0 alone is enough.
    const Case cases[] = {
        {"rotate=1, left=0", 101282},          {"rotatesmooth=1, bottom=3", 101282},
        {"mosaic=1, top=1", 101283},           {"scatter=1, right=1", 101284},
        {"out=\"o\", swap1=1, left=0", 101281}, {"swap2=1", 101297},
        {"compose=1", 101298},                 {"compose2=1", 101298},
        {"crossfade=1", 101298},               {"compose37=1", 101298},
        {"difference=1", 101298},              {"difference2=1", 101298},
        {"copy=1", 101296},                    {"copyattr=1", 101296},
        {"rotate=1", 0},                       {"out=\"o\", swap1=1", 0},
        {"capture=1", 0},  // capture without an output quietly does nothing
    };
    RecordEverything();
    MakePicture("src", 4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ResetErrorReporting();
        g_QuitFlag.store(0);
        if (ObjectNode* end = Leaf("__end")) ReleaseLayerNode(end);
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        Run(std::string("  layop src=\"src\", ") + c.args + "\n");
        if (c.code) {
            EXPECT_EQ(Codes(), std::vector<ErrorCode>{c.code});
            EXPECT_FALSE(RanThrough());
        } else {
            EXPECT_TRUE(Codes().empty());
            EXPECT_TRUE(RanThrough());
        }
    }
}

// ---- Layers ----

TEST_F(LayerOperationTest, MissingSourceDoesNothingAndSucceeds) {
    RecordEverything();
    // value=-1 would be refused for brightness, so the empty report list shows that nothing was
    // checked once the source was missing.
    Run("  layop src=\"ghost\", out=\"o\", brightness=1, value=-1\n");
    EXPECT_TRUE(RanThrough());
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(Leaf("o"), nullptr);  // the source is looked up first
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(LayerOperationTest, NamedLayersAreCreatedWithPriorityOneAndPassedOn) {
    RecordEverything();
    MakePicture("src", 4, 4);
    MakePicture("two", 2, 2, 9);
    // outnum=3 turns the output name o into the layer o.3. The layer two already exists with
    // priority 9, and t does not exist yet.
    Run("  layop src=\"src\", out=\"o\", outnum=3, second=\"two\", third=\"t\", brightness=1\n");
    ASSERT_EQ(g_Calls.size(), 1u);
    const CgOperationCall& c = g_Calls[0];
    EXPECT_EQ(c.nameCount, 3);
    EXPECT_EQ(c.source, Leaf("src"));
    ASSERT_NE(Leaf("o.3"), nullptr);
    EXPECT_EQ(c.output, Leaf("o.3"));
    EXPECT_EQ(c.second, Leaf("two"));
    EXPECT_EQ(c.third, Leaf("t"));
    EXPECT_EQ(Leaf("o.3")->priority, 1);
    EXPECT_EQ(Leaf("t")->priority, 1);
    EXPECT_EQ(Leaf("two")->priority, 9);  // an existing layer is only found
    ASSERT_NE(NodeLayer(Leaf("t")), nullptr);
    // The count follows the highest name given: a second name alone makes two.
    g_Calls.clear();
    Run("  layop src=\"src\", second=\"two\", brightness=1\n");
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].nameCount, 2);
}

TEST_F(LayerOperationTest, GroupNamedAsOutputIsRefused) {
    RecordEverything();
    MakePicture("src", 4, 4);
    // The trailing slash names a group. The report prints the W0/-prefixed path without the slash.
    Run("  layop src=\"src\", out=\"grp/\", brightness=1\n");
    EXPECT_EQ(Codes(), std::vector<ErrorCode>{101291});
    EXPECT_NE(GetErrorReports()[0].text.find("layop group W0/grp"), std::string::npos) << GetErrorReports()[0].text;
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_FALSE(RanThrough());
}

std::vector<ObjectNode*> g_Composed;
// Records each group node handed to the composer and reports success.
int RecordCompose(ObjectNode* group) {
    g_Composed.push_back(group);
    return 0;
}

TEST_F(LayerOperationTest, GroupSourceIsComposedWholeFirst) {
    g_Composed.clear();
    RecordEverything();
    SetGroupCanvasComposer(RecordCompose);
    Run("  lay name=\"g/\", width=30, height=20, priority=3\n");
    // Cleared after the lay run, so only composition caused by layop is counted.
    g_Composed.clear();
    InitInterpreter();
    ASSERT_EQ(AttachTaskTreePayloads(), 0);
    // Resets dirty rectangles from the root's first child down, so the whole-canvas compose rect
    // checked below can only come from the layop.
    ResetDirtyRects(g_LayerTree.root->firstChild);
    Run("  layop src=\"g/\", out=\"o\", brightness=1\n");
    // Unset before the assertions, because an early return from a failing ASSERT would otherwise
    // leave the recorder installed for later tests.
    SetGroupCanvasComposer(nullptr);
    ObjectNode* group = FindCgNode("W0/g", true);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(g_Composed, std::vector<ObjectNode*>{group});
    EXPECT_EQ(NodeLayer(group)->dirty.composeRect, DirtyRect::Whole(30, 20));
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].source, group);
    // The right side is width minus one: 30 - 1 = 29.
    EXPECT_EQ(g_Calls[0].rect.right, 29);
}

// ---- Rectangle ----

TEST_F(LayerOperationTest, RectangleIsClampedToTheSourceUnlessTheOperationTakesItAsGiven) {
    RecordEverything();
    MakePicture("src", 6, 4);
    Run("  layop src=\"src\", brightness=1\n"
        "  layop src=\"src\", brightness=1, left=-5, top=2, right=99, bottom=-1\n"
        "  layop src=\"src\", brightness=1, left100=-5, right100=9999, bottom100=123\n"
        "  layop src=\"src\", out=\"o\", compose=1, left=-5, top=20, right=99\n"
        "  layop src=\"src\", resize=1, left=-2, bottom=7\n"
        "  layop src=\"src\", scale=1, outw=3, outh=2, left100=-50\n");
    ASSERT_EQ(g_Calls.size(), 6u);
    const auto rect = [](const CgOpRect& r) {
        return std::vector<int64_t>{r.left, r.top, r.right, r.bottom};
    };
    // With no sides given on the 6x4 source, the rectangle is 0,0,5,3 (width-1, height-1), and the
    // hundredths are the same values times 100.
    EXPECT_EQ(rect(g_Calls[0].rect), (std::vector<int64_t>{0, 0, 5, 3}));
    EXPECT_EQ(rect(g_Calls[0].rect100), (std::vector<int64_t>{0, 0, 500, 300}));
    EXPECT_FALSE(g_Calls[0].rectGiven);
    // Clamped side by side: left -5 becomes 0, top 2 is kept, right 99 becomes 5, bottom -1
    // becomes 0. The result is left with bottom above top.
    EXPECT_EQ(rect(g_Calls[1].rect), (std::vector<int64_t>{0, 2, 5, 0}));
    EXPECT_EQ(rect(g_Calls[1].rect100), (std::vector<int64_t>{0, 200, 500, 0}));
    EXPECT_TRUE(g_Calls[1].rectGiven);
    // Only hundredth sides were given: left100 -5 becomes 0, right100 9999 becomes 500, bottom100
    // 123 is kept, and rectGiven stays false.
    EXPECT_EQ(rect(g_Calls[2].rect100), (std::vector<int64_t>{0, 0, 500, 123}));
    EXPECT_FALSE(g_Calls[2].rectGiven);
    // compose takes the given sides unclamped; the absent bottom still defaults to height-1 = 3.
    EXPECT_EQ(rect(g_Calls[3].rect), (std::vector<int64_t>{-5, 20, 99, 3}));
    // resize keeps left -2 and bottom 7 as given, while the absent top and right take 0 and 5.
    EXPECT_EQ(rect(g_Calls[4].rect), (std::vector<int64_t>{-2, 0, 5, 7}));
    EXPECT_EQ(rect(g_Calls[5].rect100), (std::vector<int64_t>{-50, 0, 500, 300}));
    // outw=3 and outh=2 are passed on in hundredths as 300 and 200; left100 -50 is not clamped for
    // scale.
    EXPECT_EQ(g_Calls[5].outWidth100, 300);
    EXPECT_EQ(g_Calls[5].outHeight100, 200);
}

// A rectangle whose far side ends before its near side once clamped (bottom far above a top at the
// last row) has no pixels: the filter leaves every layer as it is and reports nothing, never a
// size or memory error.
TEST_F(LayerOperationTest, RectangleEmptiedByTheClampingFiltersNothing) {
    // Installs the real picture operations, so any pixel actually filtered would differ from the
    // Pixel pattern checked below.
    RegisterPictureOperations();
    MakePicture("p", 5, 7);
    // On the 5x7 picture, bottom -100000 clamps to 0, which is above top 6, and right -3 clamps to
    // 0, which is left of 4. The swirl's sides are inverted as given.
    Run("  layop src=\"p\", brightness=1, value=200, top=6, bottom=-100000\n"
        "  layop src=\"p\", negate=1, left=4, right=-3\n"
        "  layop src=\"p\", out=\"o\", sepia=1, top=6, bottom=-100000\n"
        "  layop src=\"p\", swirl=1, value=90, left=3, right=0, top=5, bottom=1\n");
    EXPECT_TRUE(RanThrough());
    EXPECT_TRUE(Codes().empty());
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
    const CgLayer* p = NodeLayer(Leaf("p"));
    ASSERT_EQ(p->width, 5);
    ASSERT_EQ(p->height, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(p->pixels()[y * 5 + x], Pixel(x, y)) << x << "," << y;
    // The sepia line still creates o, but the empty rectangle leaves it without pixels.
    EXPECT_EQ(NodeLayer(Leaf("o"))->pixelBytes(), nullptr);
    EXPECT_EQ(g_QuitFlag.load(), 0);
}

// ---- The text stage ----

std::vector<int64_t> g_FontSlots;
std::vector<std::string> g_Texts;
// Records the font slot each call selects, as selectorValue.
int SelectFont(const CgOperationCall& c) {
    g_FontSlots.push_back(c.selectorValue);
    return 0;
}
// Records the text with the rectangle's left and top and the value, e.g. "ab@4,5 edge 12" for the
// first line below.
int DrawText(const CgOperationCall& c) {
    g_Texts.push_back(std::string(c.text) + "@" + std::to_string(c.rect.left) + "," + std::to_string(c.rect.top) +
                      " edge " + std::to_string(c.value));
    return 0;
}

TEST_F(LayerOperationTest, TextStageSelectsTheFontDrawsAndLeavesSlotZero) {
    g_FontSlots.clear();
    g_Texts.clear();
    RecordEverything();
    RegisterCgOperation(kOpFontSlot, SelectFont);
    RegisterCgOperation(kOpDrawText, DrawText);
    MakePicture("src", 40, 20);
    Run("  layop src=\"src\", font=3, drawtext=1, text=\"ab\", left=4, top=5, value=12\n"
        "  layop src=\"src\"\n"
        "  layop src=\"src\", out=\"o\", font=2, compose=1\n"
        "  layop src=\"src\", brightness=1, font=5\n");
    EXPECT_EQ(g_Texts, std::vector<std::string>{"ab@4,5 edge 12"});
    // Font 3, then slot 0 at the end; a command without selectors selects 0; font 2 then the
    // composite (which ends the command); the brightness filter precedes the text stage.
    EXPECT_EQ(g_FontSlots, (std::vector<int64_t>{3, 0, 0, 2}));
    // Only two calls reach Record, 34 then 42, because the font and text handlers replaced their
    // recorders.
    EXPECT_EQ(CalledSelectors(), (std::vector<int>{34, 42}));
    EXPECT_TRUE(RanThrough());
}

TEST_F(LayerOperationTest, TextWithoutATextEndsTheTask) {
    g_Texts.clear();
    RegisterCgOperation(kOpDrawText, DrawText);
    MakePicture("src", 4, 4);
    // drawtext with no text argument: the task stops, yet no error is reported, unlike the checks
    // above.
    Run("  layop src=\"src\", drawtext=1\n");
    EXPECT_TRUE(g_Texts.empty());
    EXPECT_FALSE(RanThrough());
    EXPECT_TRUE(GetErrorReports().empty());
}

// ---- Operations that are not built and registration ----

TEST_F(LayerOperationTest, OperationWithoutHandlerReportsUnbound) {
    // 69 and 70 start unbound while the listed ids are built; id 23 is outside the table and has
    // no entry at all.
    for (int s : {69, 70}) EXPECT_FALSE(IsCgOperationBuilt(s)) << s;
    for (int s : {24, 31, 34, 35, 36, 37, 38, 39, 40, 41, 46, 62, 63, 64, 65, 67, 68}) EXPECT_TRUE(IsCgOperationBuilt(s)) << s;
    EXPECT_EQ(FindCgOperation(23), nullptr);
    MakePicture("src", 4, 4);
    Run("  layop src=\"src\", paste=1\n");
    // paste (69) is unbound by default, so it reports 900050 and stops the task.
    EXPECT_EQ(Codes(), std::vector<ErrorCode>{900050});
    EXPECT_FALSE(RanThrough());
    // Without font support, a command that selects nothing still succeeds.
    ResetErrorReporting();
    g_QuitFlag.store(0);
    InitInterpreter();
    ASSERT_EQ(AttachTaskTreePayloads(), 0);
    Run("  layop src=\"src\"\n");
    EXPECT_TRUE(RanThrough());
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(LayerOperationTest, RegisteringNullPutsBackTheUnboundHandler) {
    RegisterCgOperation(kOpComposite, Record);
    EXPECT_EQ(FindCgOperation(kOpComposite), Record);
    // Registering null installs CgOperationNotBuilt, not the built default. Only ResetCgOperations
    // brings the built composite back.
    RegisterCgOperation(kOpComposite, nullptr);
    EXPECT_EQ(FindCgOperation(kOpComposite), CgOperationNotBuilt);
    ResetCgOperations();
    EXPECT_TRUE(IsCgOperationBuilt(kOpComposite));
}

TEST_F(LayerOperationTest, PasteRaisesTheRedrawWhateverItsResultAndFillsSetAlpha) {
    RecordEverything();
    // Every recorded operation returns -1 here. The fill1 line is still called after paste, so the
    // failing paste result does not stop the task.
    g_RecorderResult = -1;
    MakePicture("src", 4, 4);
    Run("  layop src=\"src\", out=\"o\", paste=1\n"
        "  layop src=\"src\", out=\"f1\", fill1=1\n");
    EXPECT_EQ(g_RedrawRequested, 1);
    EXPECT_EQ(CalledSelectors(), (std::vector<int>{69, 58}));
    EXPECT_EQ(NodeLayer(Leaf("f1"))->hasAlpha, 0);
    g_Calls.clear();
    InitInterpreter();
    ASSERT_EQ(AttachTaskTreePayloads(), 0);
    g_RecorderResult = 0;
    // fill2 is run with the recorder returning 0 again, and the new layer f2 ends with hasAlpha 1,
    // whereas f1 stayed at 0.
    Run("  layop src=\"src\", out=\"f2\", fill2=2\n");
    EXPECT_EQ(NodeLayer(Leaf("f2"))->hasAlpha, 1);
}

// ---- The operations built here, end to end ----

TEST_F(LayerOperationTest, CrossfadeWritesTheThirdLayer) {
    MakePicture("a", 4, 3);
    ObjectNode* b = MakePicture("b", 4, 3);
    // b: every pixel the same, so the result is a formula of a's pixel.
    for (int i = 0; i < 12; ++i) NodeLayer(b)->pixels()[i] = 0xFF204060u;
    MakePicture("dest", 4, 3);
    // With value=255 and b filled with one colour, every pixel of dest must equal that colour
    // whatever a holds.
    Run("  layop src=\"a\", out=\"o\", second=\"b\", third=\"dest\", crossfade=1, value=255\n");
    const CgLayer* d = NodeLayer(Leaf("dest"));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d->pixels()[i], 0xFF204060u) << i;
    EXPECT_EQ(NodeLayer(Leaf("o"))->pixelBytes(), nullptr);  // the output is only created
    EXPECT_TRUE(RanThrough());
}

TEST_F(LayerOperationTest, CompositeAtThePositionAndSwapByName) {
    MakePicture("a", 2, 2);
    ObjectNode* dest = MakePicture("d", 5, 5, 3);
    for (int i = 0; i < 25; ++i) NodeLayer(dest)->pixels()[i] = 0xFF000000u;
    // a (2x2) is composed at left 3, top -1 onto the black 5x5 d: a's row 1 lands on d's row 0 at
    // columns 3 and 4, and a's row 0 falls off the top. lay then moves a and sets its opacity, and
    // swap2 exchanges the pictures of a and d.
    Run("  layop src=\"a\", out=\"d\", compose=1, left=3, top=-1\n"
        "  lay name=\"a\", x=7, opacity=100\n"
        "  layop src=\"a\", out=\"d\", swap2=1\n");
    // After the swap the name "a" shows the composed picture, at a's old place and opacity.
    const ObjectNode* a = Leaf("a");
    const CgLayer* l = NodeLayer(a);
    ASSERT_EQ(l->width, 5);
    EXPECT_EQ(l->pixels()[0 * 5 + 3], Pixel(0, 1));
    EXPECT_EQ(l->pixels()[0 * 5 + 4], Pixel(1, 1));
    EXPECT_EQ(l->pixels()[1 * 5 + 3], 0xFF000000u);
    EXPECT_EQ(l->x, 7);
    EXPECT_EQ(l->opacity, 100);
    // a keeps its own priority 5 from MakePicture, not d's 3.
    EXPECT_EQ(a->priority, 5);
    EXPECT_TRUE(RanThrough());
}

TEST_F(LayerOperationTest, TrimAndResizeThroughTheCommand) {
    ObjectNode* s = MakePicture("s", 4, 4);
    uint32_t* p = NodeLayer(s)->pixels();
    // Every pixel is made fully transparent, then only (2,1) gets alpha 0x80, so trim should keep
    // just that pixel as a 1x1 layer.
    for (int i = 0; i < 16; ++i) p[i] &= 0x00FFFFFFu;
    p[1 * 4 + 2] |= 0x80000000u;
    Run("  layop src=\"s\", out=\"t\", trim=1, value=15, value2=0\n"
        "  layop src=\"s\", resize=1, left=1, top=0, right=0, bottom=-3\n");
    const CgLayer* t = NodeLayer(Leaf("t"));
    ASSERT_EQ(t->width, 1);
    ASSERT_EQ(t->height, 1);
    EXPECT_EQ(t->pixels()[0], (Pixel(2, 1) & 0x00FFFFFFu) | 0x80000000u);
    const CgLayer* r = NodeLayer(s);
    // From the 4x4 source, left=1 and bottom=-3 give 5x1: pixel 0 holds the filler 0x00808080 and
    // pixel 1 holds the old (0,0).
    ASSERT_EQ(r->width, 5);
    ASSERT_EQ(r->height, 1);
    EXPECT_EQ(r->pixels()[0], 0x00808080u);
    EXPECT_EQ(r->pixels()[1], Pixel(0, 0) & 0x00FFFFFFu);
    EXPECT_TRUE(RanThrough());
}

}  // namespace
