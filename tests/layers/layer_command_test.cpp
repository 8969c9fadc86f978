// The layer command run from assembled scripts through the interpreter, the argument fetch against
// the real command table and the picture loader on real files of a temporary game folder.
#include "layers/layer_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/object_tree.h"
#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "platform/dialogs/message_box.h"
#include "render/dirty_rect.h"
#include "render/render_state.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/command_table.h"
#include "script/task_scheduler.h"
#include "tests/script/script_test_support.h"
#include "tools/lib/bmp_writer.h"
#include "tools/lib/picture_encoders.h"

namespace {
using script_test::TempGame;

// Slot the wait handler is registered on; the lay command's own slot is kLayerCommandSlot.
constexpr int kSlotWait = 104;
// What the area beyond a loaded picture reads back as when the layer is enlarged.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// What an alpha-0 pixel reads back as, and the only pixel of the blank picture.
constexpr uint32_t kTransparent = 0x00808080u;

// Stands in for the wait command: yields for the given number of frames.
int WaitFrames() {
    // Sets the current task's frame wait from argument 0 and returns -1 on both paths. Each "wait
    // frames=1" therefore ends a pass that NextPass can resume.
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    g_CurrentTask->frameWait = static_cast<uint32_t>(g_CommandArgs.Value(0, 1));
    return -1;
}

// The pixels of the test pictures, 0xAARRGGBB.
uint32_t OpaquePixel(int x, int y) {
    // Each channel is masked to 8 bits, so large coordinates wrap instead of spilling into the
    // next channel. At (40, 0), red is 280 & 0xFF = 24.
    return 0xFF000000u | uint32_t(x * 7 & 0xFF) << 16 | uint32_t(y * 5 & 0xFF) << 8 | uint32_t((x + y) & 0xFF);
}
uint32_t AlphaPixel(int x, int y) {
    // Alpha varies with x and y, so some pixels are fully transparent. (0, 0) has alpha 0 and
    // decodes to kTransparent, while (1, 0) has alpha 40.
    const uint32_t a = (x * 40 + y * 3) % 256;
    return a << 24 | uint32_t(200 - x) << 16 | uint32_t(y * 9) << 8 | 0x31;
}
// A mask whose blue channel runs through every step of the pictures' alpha.
uint32_t MaskPixel(int x, int y) { return 0xFF000000u | 0x123400u | uint32_t((x * 30 + y * 7) & 0xFF); }
// What a decoded pixel becomes: alpha 0 turns into the fixed transparent value.
uint32_t Decoded(uint32_t argb) { return (argb >> 24) == 0 ? kTransparent : argb; }

// Builds an RGBA PNG (colour type 6), writing red, green, blue and then alpha for each pixel.
std::vector<uint8_t> PngOf(int w, int h, uint32_t (*pixel)(int, int)) {
    PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colourType = 6;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixel(x, y);
            spec.samples.insert(spec.samples.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        }
    return EncodePng(spec);
}

std::vector<uint8_t> BmpOf(int w, int h, uint32_t (*pixel)(int, int)) {
    BmpSpec spec;
    spec.width = w;
    spec.height = h;
    // A 24-bit BMP stores no alpha, so these pictures load with hasAlpha 0.
    spec.bitCount = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) spec.values.push_back(pixel(x, y));
    return EncodeBmp(spec);
}

// ReadCgPixel returns an int64_t, with -1 outside the layer. Sign-extending through int32_t makes
// 0xFF000000 compare as -16777216.
int64_t AsPixel(uint32_t argb) { return static_cast<int32_t>(argb); }

// Recorded calls of the Direct3D seams.
struct GpuCalls {
    bool enabled = false;
    bool offscreen = false;
    int uploads = 0;
    // option starts at -99, so a value of 0 shows that an upload really passed 0.
    int32_t option = -99, tileWidth = 0, tileHeight = 0;
    int frames = 0;
};
// Global, so the capture-less lambdas in UseGpu can record into it. SetUp resets it for each test.
GpuCalls g_Gpu;

class LayerCommandTest : public script_test::ScriptStateTest {
protected:
    // Each test starts with a fresh interpreter, a 640 x 480 root, and the lay and wait handlers
    // registered. The game itself is assembled later by Start.
    void SetUp() override {
        ScriptStateTest::SetUp();
        ClearHeadlessMessageBoxRequests();
        g_Gpu = {};
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        ASSERT_EQ(CreateRootLayers(640, 480), 0);
        RegisterLayerCommands();
        RegisterCommandHandler(kSlotWait, WaitFrames);
    }
    // Hooks are cleared first. After the base teardown no layer may remain and g_GpuCaptureLayer
    // must be null, so freeing a captured layer must also clear that pointer.
    void TearDown() override {
        SetLayerCommandHooks({});
        InitInterpreter();
        ScriptStateTest::TearDown();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        EXPECT_EQ(g_GpuCaptureLayer, nullptr);
        ClearHeadlessMessageBoxRequests();
    }

    // Writes under cg/ in the game root. An empty encoding fails the test before any file is
    // written.
    void WritePicture(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_FALSE(bytes.empty());
        std::filesystem::create_directories(game.root() / "cg");
        std::ofstream(game.root() / "cg" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Assembles the lines as the body of SYSTEM_START (with any directives before the script),
    // loads the game and runs one pass. A trailing wait keeps the task from running off its end.
    int Start(const std::string& body, const std::string& directives = "") {
        game.Assemble(directives + ".script main.txt\n*SYSTEM_START\n" + body + "  wait frames=1\n");
        EXPECT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        EXPECT_EQ(StartSystemTask(), 0);
        // Load and start failures are only recorded with EXPECT, so the pass runs anyway and its
        // result is returned.
        return RunTaskPasses();
    }
    // The next pass (the lines after the previous wait) on fresh dirty rectangles.
    void NextPass() {
        // Clearing the dirty rectangles from the root's first child down, and clearing the redraw
        // flag, means each pass's checks see only that pass's changes.
        ResetDirtyRects(g_LayerTree.root->firstChild);
        g_RedrawRequested = 0;
        RunTaskPasses();
    }

    // Leaves are searched with the last argument false; groups such as W0 or W0/g use true.
    static ObjectNode* Leaf(const std::string& name) { return FindCgNode("W0/" + name, false); }
    static CgLayer* LeafLayer(const std::string& name) { return NodeLayer(Leaf(name)); }
    static CgLayer* W0() { return NodeLayer(FindCgNode("W0", true)); }

    TempGame game;
};

// ---- The command's row of the command table ----

TEST_F(LayerCommandTest, CommandRowDeclaresTheArgumentsAndNoRangeChecks) {
    // An empty body still loads the game, which fills the command table this test reads.
    Start("");
    // Texts: the layer name, the second layer, the picture file, the shared layer, the alpha mask
    // and the rule mask. Integers: every other argument the command reads.
    const std::vector<int> texts = {0, 43, 46, 47, 48, 51};
    std::vector<int> integers = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50, 52, 53, 54, 56, 57};
    // Adds ids 24 through 45, except 43, which is in the text list.
    for (int id = 24; id <= 45; ++id)
        if (id != 43) integers.push_back(id);
    EXPECT_EQ(g_CommandTable.CommandName(kLayerCommandSlot), "lay");
    for (int id = 0; id < kArgumentIdCount; ++id) {
        uint8_t expected = kArgNone;
        if (std::find(texts.begin(), texts.end(), id) != texts.end()) expected = kArgString;
        if (std::find(integers.begin(), integers.end(), id) != integers.end()) expected = kArgInteger;
        // Types 3 and up all mean "not decoded".
        const uint8_t type = g_CommandTable.ValueType(kLayerCommandSlot, id);
        EXPECT_EQ(std::min<uint8_t>(type, kArgNone), expected) << "argument " << id;
        // Bounds are the operators' (opacity += 300 must reach the command), never the fetch's.
        EXPECT_EQ(g_CommandTable.CheckCode(kLayerCommandSlot, id), 0) << "argument " << id;
    }
}

// ---- Operators: each case makes its own layer, sets a start value and applies one operator ----

struct OperatorCase {
    const char* start;   // arguments that set the start value (may be empty)
    const char* change;  // the argument under test
    // Reads back the field under test, widened to int64_t.
    int64_t (*read)(const ObjectNode* node);
    int64_t expected;
};

int64_t Opacity(const ObjectNode* n) { return NodeLayer(n)->opacity; }
int64_t X(const ObjectNode* n) { return NodeLayer(n)->x; }
int64_t X100(const ObjectNode* n) { return NodeLayer(n)->x100; }
int64_t Y(const ObjectNode* n) { return NodeLayer(n)->y; }
int64_t Y100(const ObjectNode* n) { return NodeLayer(n)->y100; }
// Priority lives on the node, not on the layer.
int64_t Priority(const ObjectNode* n) { return n->priority; }
int64_t Saturation(const ObjectNode* n) { return NodeLayer(n)->saturation; }
int64_t Tone(const ObjectNode* n) { return NodeLayer(n)->tone; }
int64_t RulePosition(const ObjectNode* n) { return NodeLayer(n)->rulePosition; }
int64_t Vagueness(const ObjectNode* n) { return NodeLayer(n)->ruleVagueness; }
int64_t Blend(const ObjectNode* n) { return NodeLayer(n)->blendMode; }
int64_t Visible(const ObjectNode* n) { return NodeLayer(n)->visible; }
int64_t ScaleX(const ObjectNode* n) { return NodeLayer(n)->scaleX; }
int64_t Yaw(const ObjectNode* n) { return static_cast<int64_t>(NodeLayer(n)->yaw * 4); }  // quarter steps show fractions
// The cast truncates toward zero.
int64_t Roll(const ObjectNode* n) { return static_cast<int64_t>(NodeLayer(n)->roll); }
int64_t OriginY(const ObjectNode* n) { return NodeLayer(n)->originY; }
int64_t OffsetX(const ObjectNode* n) { return NodeLayer(n)->offsetX; }
int64_t Spare(const ObjectNode* n) { return NodeLayer(n)->spareValue; }
int64_t Saturation2(const ObjectNode* n) { return NodeLayer(n)->saturation2; }
int64_t Tone2(const ObjectNode* n) { return NodeLayer(n)->tone2; }
int64_t UserByte(const ObjectNode* n) { return NodeLayer(n)->userByte; }
int64_t Fade(const ObjectNode* n) { return NodeLayer(n)->fadeValue; }
int64_t KeepBuffer(const ObjectNode* n) { return NodeLayer(n)->keepBufferWhenSmaller; }
int64_t Tag1(const ObjectNode* n) { return NodeLayer(n)->tag1; }
int64_t Tag2(const ObjectNode* n) { return NodeLayer(n)->tag2; }

// Each case runs on a fresh layer. y=-3 then y*=-7 gives y 21, so y100 reads 2100. x=15 then
// x100-=1551 gives x100 -51, and -51 / 100 truncates to x 0. vague=70000 is stored in 16 bits, so
// the expected value goes through the same int16_t cast. tag2 at -1 minus INT64_MAX lands exactly
// on INT64_MIN.
const OperatorCase kOperatorCases[] = {
    // Opacity 0..256: += capped, -= floored, *= and /= clamped, = unclamped, /= 0 keeps.
    {"opacity=100", "opacity+=300", Opacity, 256},
    {"opacity=100", "opacity-=300", Opacity, 0},
    {"opacity=100", "opacity*=3", Opacity, 256},
    {"opacity=100", "opacity*=-1", Opacity, 0},
    {"opacity=100", "opacity/=0", Opacity, 100},
    {"opacity=100", "opacity+=-150", Opacity, -50},  // += has no lower bound
    {"opacity=100", "opacity=300", Opacity, 300},
    // x and x100 stay in step; x100 / 100 truncates toward zero.
    {"x=5", "x+=10", X, 15},
    {"x=5", "x+=10", X100, 1500},
    {"x100=1550", "x=15", X100, 1500},
    {"x=15", "x100=1550", X, 15},
    {"x=15", "x100-=1551", X100, -51},
    {"x=15", "x100-=1551", X, 0},
    {"x=15", "x/=0", X, 15},
    {"y=-3", "y*=-7", Y100, 2100},
    {"y=1", "y100=-199", Y, -1},
    // Priority: -=, *= and /= stop at 1; = and += are unbounded.
    {"priority=5", "priority-=10", Priority, 1},
    {"priority=5", "priority*=0", Priority, 1},
    {"priority=5", "priority/=0", Priority, 5},
    {"priority=5", "priority/=2", Priority, 2},
    {"priority=5", "priority+=-10", Priority, -5},
    {"priority=5", "priority=-3", Priority, -3},
    // Colour values.
    {"saturation=128", "saturation+=200", Saturation, 256},
    {"", "saturation-=200", Saturation, 0},
    {"tone=0xFFFFFF", "tone+=5", Tone, 0x1000000},
    {"", "tone*=0x40000", Tone, 0x1000000},
    {"saturation2=10", "saturation2*=100", Saturation2, 256},
    {"", "tone2-=0x808081", Tone2, 0},
    // Transition and blend.
    {"rulepos=10", "rulepos-=300", RulePosition, 0},
    {"", "vague=70000", Vagueness, static_cast<int16_t>(70000)},
    {"", "blend=3", Blend, 3},
    {"", "visible=0", Visible, 0},
    {"visible=0", "visible=1", Visible, 1},
    // Renderer values.
    {"", "scalex-=2500", ScaleX, 7500},
    {"yaw=4500", "yaw+=50", Yaw, 4550 * 4},
    {"roll=-7", "roll*=3", Roll, -21},
    {"originy=4", "originy-=9", OriginY, -5},
    {"emotex=4", "emotex*=-2", OffsetX, -8},
    {"spare=9", "spare/=2", Spare, 4},
    {"fade=200", "fade+=100", Fade, 256},
    {"", "keepbuffer+=5", KeepBuffer, 1},
    {"", "userbyte=0x1FF", UserByte, 0xFF},
    // Tags take the operator without bounds.
    {"tag1=7", "tag1*=6", Tag1, 42},
    {"tag2=-1", "tag2-=0x7FFFFFFFFFFFFFFF", Tag2, INT64_MIN},
};

TEST_F(LayerCommandTest, OperatorsApplyToTheCurrentValues) {
    // All cases run in one script, so a single load covers every operator.
    std::string body;
    int i = 0;
    for (const OperatorCase& c : kOperatorCases) {
        const std::string name = "\"c" + std::to_string(i++) + "\"";
        // Each case gets its own leaf, c0, c1 and so on, made with an empty file and priority 1.
        // The second loop finds each leaf by the same index.
        body += "  lay name=" + name + ", file=\"\", priority=1\n";
        // An empty start adds no line, so the change applies to the value the layer was created
        // with.
        if (*c.start) body += "  lay name=" + name + ", " + c.start + "\n";
        body += "  lay name=" + name + ", " + c.change + "\n";
    }
    Start(body);
    EXPECT_TRUE(GetErrorReports().empty()) << script_test::LastErrorCode();
    i = 0;
    for (const OperatorCase& c : kOperatorCases) {
        const ObjectNode* node = Leaf("c" + std::to_string(i++));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(c.read(node), c.expected) << c.start << " then " << c.change;
    }
    // No operator, including a clamped or division-by-zero case, may stop the game.
    EXPECT_EQ(g_QuitFlag.load(), 0);
}

TEST_F(LayerCommandTest, PriorityReordersSiblingsAndNamesKeepTheirTexts) {
    // 300 bytes, longer than the 260 a name text keeps.
    const std::string longName(300, 'n');
    Start("  lay name=\"a\", file=\"\", priority=10\n"
          "  lay name=\"b\", file=\"\", priority=20\n"
          "  lay name=\"a\", priority+=15\n"
          "  lay name=\"a\", rule=\"mask\", rulenum=12, layer2=\"" + longName + "\"\n"
          "  lay name=\"b\", rule=\"" + std::string(258, 'r') + "\", rulenum=345\n");
    ObjectNode* w0 = FindCgNode("W0", true);
    ASSERT_NE(w0->firstChild, nullptr);
    // a rises from 10 by 15 to 25, past b's 20, so it moves after b. W0's children are ordered
    // from the lowest priority.
    EXPECT_EQ(w0->firstChild->name, "b");
    EXPECT_EQ(w0->lastChild->name, "a");
    EXPECT_EQ(w0->lastChild->priority, 25);
    // rulenum is appended to the rule name after a dot: mask and 12 give mask.12.
    EXPECT_EQ(LeafLayer("a")->ruleMaskName, "mask.12");
    // The name texts keep at most 260 bytes.
    EXPECT_EQ(LeafLayer("a")->secondLayerName, std::string(260, 'n'));
    // 258 bytes plus ".345" would make 262 bytes, and the 260-byte limit leaves ".3".
    EXPECT_EQ(LeafLayer("b")->ruleMaskName, std::string(258, 'r') + ".3");
}

// ---- Creating layers ----

TEST_F(LayerCommandTest, NumberSuffixNamesTheLayerAndGivesItsPriority) {
    // num=3 makes the leaf ch.3 and, with no priority argument, gives it priority 3. The second
    // line reaches the same layer by name and number.
    Start("  lay name=\"ch\", num=3, file=\"\"\n"
          "  lay name=\"ch\", num=3, x=4\n");
    ObjectNode* node = Leaf("ch.3");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->priority, 3);
    const CgLayer* l = NodeLayer(node);
    EXPECT_EQ(l->x, 4);
    // An empty file name makes the blank 1 x 1 picture.
    EXPECT_EQ(l->width, 1);
    EXPECT_EQ(l->height, 1);
    // The layer sits at x 4 and ReadCgPixel takes root coordinates, so (4, 0) is the layer's only
    // pixel.
    EXPECT_EQ(ReadCgPixel(node, 4, 0, 0), AsPixel(kTransparent));
    EXPECT_TRUE(GetErrorReports().empty());
}

// share makes b a second node for a's record. The reference count reaches 2, and x set through b
// shows on a, but each node keeps its own priority.
TEST_F(LayerCommandTest, SharedLayerShowsTheSameRecord) {
    WritePicture("pic.bmp", BmpOf(3, 2, OpaquePixel));
    Start("  lay name=\"a\", file=\"cg\\\\pic\", priority=1\n"
          "  lay name=\"b\", share=\"a\", priority=2\n"
          "  lay name=\"b\", x=50\n");
    CgLayer* a = LeafLayer("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(LeafLayer("b"), a);
    EXPECT_EQ(a->refCount, 2);
    EXPECT_EQ(a->x, 50);
    EXPECT_EQ(Leaf("b")->priority, 2);
    EXPECT_TRUE(GetErrorReports().empty());
}

// With cmdswitch 3=0 set, a lay on a missing layer is skipped with no report, and the script goes
// on.
TEST_F(LayerCommandTest, SwitchOffLetsMissingLayersPassQuietly) {
    Start("  cmdswitch 3=0\n"
          "  lay name=\"ghost\", x=5\n"
          "  lay name=\"real\", file=\"\", priority=1\n");
    EXPECT_EQ(Leaf("ghost"), nullptr);
    EXPECT_NE(Leaf("real"), nullptr);  // the command went on to the next one
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_EQ(g_QuitFlag.load(), 0);
}

// Only g/ has width, height and priority, so only g/ is created; h/ lacks a height and i/ lacks a
// priority. The later width=100 resizes g's canvas to 100 x 32, all zero, and g/k is placed inside
// it.
TEST_F(LayerCommandTest, GroupGetsACanvasOnlyWithBothSidesAndAPriority) {
    Start("  lay name=\"g/\", width=64, height=32, priority=4\n"
          "  lay name=\"h/\", width=64, priority=4\n"
          "  lay name=\"i/\", width=64, height=32\n"
          "  lay name=\"g/\", width=100\n"
          "  lay name=\"g/k\", file=\"\", priority=1, x=3\n");
    ObjectNode* g = FindCgNode("W0/g", true);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->priority, 4);
    const CgLayer* l = NodeLayer(g);
    EXPECT_EQ(l->width, 100);
    EXPECT_EQ(l->height, 32);
    ASSERT_NE(l->pixels(), nullptr);
    for (int i = 0; i < 100 * 32; ++i) ASSERT_EQ(l->pixels()[i], 0u);
    EXPECT_EQ(FindCgNode("W0/h", true), nullptr);
    EXPECT_EQ(FindCgNode("W0/i", true), nullptr);
    EXPECT_EQ(NodeLayer(FindCgNode("W0/g/k", false))->x, 3);
    EXPECT_TRUE(GetErrorReports().empty());
}

// A width of 9000 is refused with report 100010, which stops the game. The canvas stays 64 x 32.
TEST_F(LayerCommandTest, GroupCanvasTooWideKeepsItsSize) {
    Start("  lay name=\"g/\", width=64, height=32, priority=4\n"
          "  lay name=\"g/\", width=9000\n");
    const CgLayer* l = NodeLayer(FindCgNode("W0/g", true));
    EXPECT_EQ(l->width, 64);
    EXPECT_EQ(l->height, 32);
    EXPECT_EQ(script_test::LastErrorCode(), 100010);
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

// A command that fails: the report it raises and the layers it leaves.
struct FailureCase {
    // Lines run before the line that would create "after".
    const char* lines;
    ErrorCode code;        // 0: no numbered report
    const char* text;      // the report's text with the test's error texts, or ""
    const char* absent;    // a leaf that must not exist afterwards, or ""
};

// The test's .error directives give texts only to 100240, 101230 and 101250, so only those cases
// check text. An empty share name fails with no report at all. A group given a file raises 101280,
// whether on creation or on a later line.
const FailureCase kFailureCases[] = {
    {"  lay name=\"a\", file=\"\"\n", 100240, "lay: no priority", "a"},
    {"  lay name=\"a\", x=1\n", 101230, "lay: no layer W0/a", "a"},
    {"  lay name=\"b\", share=\"nothing\", priority=1\n", 101250, "lay: missing W0/nothing", "b"},
    {"  lay name=\"b\", share=\"\", priority=1\n", 0, "", "b"},
    {"  lay name=\"g/\", file=\"\", width=4, height=4, priority=1\n", 101280, "", ""},
    {"  lay name=\"g/\", width=4, height=4, priority=1\n  lay name=\"g/\", file=\"\"\n", 101280, "", ""},
    {"  lay name=\"p\", file=\"\", priority=1, width=10\n", 100243, "", ""},
    {"  lay name=\"p\", file=\"\", priority=1, width=0, height=10\n", 100010, "", ""},
    {"  lay name=\"./bad name\", file=\"\", priority=1\n", 100242, "", "bad name"},
    {"  lay name=\"nogroup/p\", file=\"\", priority=1\n", 100230, "", ""},
};

class LayerCommandFailureTest : public LayerCommandTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LayerCommandFailureTest, StopsTheTaskWithItsReport) {
    const FailureCase& c = GetParam();
    // Each text takes the command name and then the layer path, as in "lay: no layer W0/a".
    Start(std::string(c.lines) + "  lay name=\"after\", file=\"\", priority=1\n",
          ".error 100240 \"%s: no priority\"\n"
          ".error 101230 \"%s: no layer %s\"\n"
          ".error 101250 \"%s: missing %s\"\n");
    EXPECT_EQ(Leaf("after"), nullptr);  // the task stopped at the failing command
    // Every numbered failure is fatal and sets the quit flag.
    if (c.code) {
        const std::vector<ErrorReport> reports = GetErrorReports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().code, c.code);
        EXPECT_TRUE(reports.back().fatal);
        if (*c.text) {
            EXPECT_NE(reports.back().text.find(c.text), std::string::npos) << reports.back().text;
        }
        EXPECT_EQ(g_QuitFlag.load(), 1);
    } else {
        EXPECT_TRUE(GetErrorReports().empty());
    }
    if (*c.absent) {
        EXPECT_EQ(Leaf(c.absent), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerCommandFailureTest, ::testing::ValuesIn(kFailureCases));

// ---- Pictures ----

TEST_F(LayerCommandTest, PngAndBmpPicturesShowTheirPixels) {
    // The PNG carries per-pixel alpha and is named with its extension; the BMP is 24-bit and named
    // without one.
    WritePicture("light.png", PngOf(24, 16, AlphaPixel));
    WritePicture("bg.bmp", BmpOf(40, 30, OpaquePixel));
    Start("  lay name=\"bg\", file=\"cg\\\\bg\", priority=1\n"
          "  lay name=\"light\", file=\"cg\\\\light.png\", priority=2, x=100, y=50\n");
    EXPECT_TRUE(GetErrorReports().empty()) << script_test::LastErrorCode();
    ObjectNode* bg = Leaf("bg");
    ObjectNode* light = Leaf("light");
    ASSERT_NE(bg, nullptr);
    ASSERT_NE(light, nullptr);
    // hasAlpha follows the file: 0 for the 24-bit BMP, 1 for the RGBA PNG.
    EXPECT_EQ(NodeLayer(bg)->hasAlpha, 0);
    EXPECT_EQ(NodeLayer(light)->hasAlpha, 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(ReadCgPixel(bg, x, y, 0), AsPixel(OpaquePixel(x, y))) << x << "," << y;
    // Read in root coordinates: the layer sits at (100, 50).
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(ReadCgPixel(light, 100 + x, 50 + y, 0), AsPixel(Decoded(AlphaPixel(x, y)))) << x << "," << y;
    // One pixel outside the 24 x 16 area on either side, at x 99 and x 124, ReadCgPixel returns
    // -1.
    EXPECT_EQ(ReadCgPixel(light, 99, 50, 0), -1);
    EXPECT_EQ(ReadCgPixel(light, 124, 50, 0), -1);
}

// A 640 x 480 picture loaded with width=800, height=600 keeps its pixels at the top left, and the
// rest is filled with opaque black. The buffer is allocated at the new size.
TEST_F(LayerCommandTest, FileResizedToEightHundredBySixHundred) {
    WritePicture("bg.png", PngOf(640, 480, OpaquePixel));
    Start("  lay name=\"bg\", file=\"cg\\\\bg\", priority=1, width=800, height=600\n");
    EXPECT_TRUE(GetErrorReports().empty()) << script_test::LastErrorCode();
    ObjectNode* node = Leaf("bg");
    ASSERT_NE(node, nullptr);
    const CgLayer* l = NodeLayer(node);
    ASSERT_EQ(l->width, 800);
    ASSERT_EQ(l->height, 600);
    EXPECT_EQ(l->allocWidth, 800);
    EXPECT_EQ(l->allocHeight, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const uint32_t expected = (x < 640 && y < 480) ? OpaquePixel(x, y) : kOpaqueBlack;
            ASSERT_EQ(ReadCgPixel(node, x, y, 0), AsPixel(expected)) << x << "," << y;
        }
}

// Asking for 5 x 4 of a 20 x 10 picture crops it to the top-left corner, so (4, 3) keeps its
// original pixel.
TEST_F(LayerCommandTest, SmallerSizeCropsAndBadSizeKeepsThePicture) {
    WritePicture("pic.bmp", BmpOf(20, 10, OpaquePixel));
    Start("  lay name=\"a\", file=\"cg\\\\pic\", priority=1, width=5, height=4\n"
          "  lay name=\"b\", file=\"cg\\\\pic\", priority=1\n"
          "  lay name=\"b\", file=\"cg\\\\pic\", width=8193, height=4\n");
    const ObjectNode* a = Leaf("a");
    EXPECT_EQ(NodeLayer(a)->width, 5);
    EXPECT_EQ(NodeLayer(a)->height, 4);
    EXPECT_EQ(ReadCgPixel(a, 4, 3, 0), AsPixel(OpaquePixel(4, 3)));
    // A side over 8192 is refused; the loaded picture stays.
    const CgLayer* b = LeafLayer("b");
    EXPECT_EQ(b->width, 20);
    EXPECT_EQ(b->height, 10);
    EXPECT_EQ(script_test::LastErrorCode(), 100010);
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

TEST_F(LayerCommandTest, DecodeFailureKeepsTheOldPicture) {
    WritePicture("pic.bmp", BmpOf(6, 5, OpaquePixel));
    // Found by its base name, cg\broken, through the .jpg extension.
    WritePicture("broken.jpg", std::vector<uint8_t>(200, 0x37));  // libjpeg refuses it silently
    Start("  lay name=\"a\", file=\"cg\\\\pic\", priority=1\n"
          "  lay name=\"a\", file=\"cg\\\\broken\"\n"
          "  lay name=\"b\", file=\"cg\\\\broken\", priority=1\n");
    // The failed decode raises no report and does not stop the game.
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_EQ(g_QuitFlag.load(), 0);
    const ObjectNode* a = Leaf("a");
    EXPECT_EQ(NodeLayer(a)->width, 6);
    EXPECT_EQ(ReadCgPixel(a, 5, 4, 0), AsPixel(OpaquePixel(5, 4)));
    // A new layer gets the blank picture.
    const ObjectNode* b = Leaf("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(NodeLayer(b)->width, 1);
    EXPECT_EQ(ReadCgPixel(b, 0, 0, 0), AsPixel(kTransparent));
}

TEST_F(LayerCommandTest, MissingFileGivesTheBlankPicture) {
    Start("  lay name=\"a\", file=\"cg\\\\nowhere\", priority=1\n");
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_EQ(ReadCgPixel(Leaf("a"), 0, 0, 0), AsPixel(kTransparent));
}

// The expected pixel keeps the picture's colour channels and takes its alpha from the mask's blue
// byte. At (1, 0) the mask's blue is 30, so alpha is 30. At (0, 0) alpha is 0, yet the colour
// stays rather than becoming kTransparent.
TEST_F(LayerCommandTest, AlphaMaskTakesTheMaskBlueChannel) {
    WritePicture("pic.bmp", BmpOf(8, 6, OpaquePixel));
    WritePicture("mask.bmp", BmpOf(8, 6, MaskPixel));
    Start("  lay name=\"m\", file=\"cg\\\\mask\", priority=1\n"
          "  lay name=\"p\", file=\"cg\\\\pic\", priority=2, mask=\"m\"\n");
    EXPECT_TRUE(GetErrorReports().empty());
    const ObjectNode* p = Leaf("p");
    EXPECT_EQ(NodeLayer(p)->hasAlpha, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t expected = (OpaquePixel(x, y) & 0xFFFFFFu) | (MaskPixel(x, y) & 0xFFu) << 24;
            ASSERT_EQ(ReadCgPixel(p, x, y, 0), AsPixel(expected)) << x << "," << y;
        }
}

// An 8 x 5 mask against an 8 x 6 picture raises exactly one message box and stops the game. The
// picture gets no alpha, and the line after it never runs.
TEST_F(LayerCommandTest, AlphaMaskOfAnotherSizeStopsTheGame) {
    WritePicture("pic.bmp", BmpOf(8, 6, OpaquePixel));
    WritePicture("mask.bmp", BmpOf(8, 5, MaskPixel));
    Start("  lay name=\"m\", file=\"cg\\\\mask\", priority=1\n"
          "  lay name=\"p\", file=\"cg\\\\pic\", priority=2, mask=\"m\"\n"
          "  lay name=\"after\", file=\"\", priority=1\n");
    const std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    // "レイヤ画像とマスクレイヤ画像のサイズが異なります。"
    EXPECT_EQ(boxes[0].textSjis,
              "\x83\x8c\x83" "C\x83\x84\x89\xe6\x91\x9c\x82\xc6\x83}\x83X\x83N\x83\x8c\x83" "C\x83\x84\x89\xe6\x91\x9c"
              "\x82\xcc\x83T\x83" "C\x83Y\x82\xaa\x88\xd9\x82\xc8\x82\xe8\x82\xdc\x82\xb7\x81" "B");
    EXPECT_EQ(g_QuitFlag.load(), 1);
    EXPECT_EQ(Leaf("after"), nullptr);
    EXPECT_EQ(NodeLayer(Leaf("p"))->hasAlpha, 0);
}

// ---- Dirty rectangles ----

TEST_F(LayerCommandTest, MoveRaisesTheOldAndTheNewArea) {
    WritePicture("pic.bmp", BmpOf(30, 40, OpaquePixel));
    Start("  lay name=\"p\", file=\"cg\\\\pic\", priority=1, x=10, y=20\n"
          "  wait frames=1\n"
          "  lay name=\"p\", x=100\n"
          "  wait frames=1\n"
          "  lay name=\"p\", x=100, y=20, opacity=256, visible=1, tone=0x808080\n"
          "  wait frames=1\n"
          "  lay name=\"p\", opacity=128\n");
    // A new layer's first area is the 1 x 1 it had before its picture, at (0, 0).
    EXPECT_EQ(g_RedrawRequested, 1);
    // The 30 x 40 picture at (10, 20) reaches (39, 59). Joined with the old 1 x 1 at (0, 0), this
    // gives (0, 0)-(39, 59).
    EXPECT_EQ(W0()->dirty.composeRect, (DirtyRect{0, 0, 39, 59}));

    NextPass();  // the move
    EXPECT_EQ(g_RedrawRequested, 1);
    EXPECT_EQ(W0()->dirty.composeValid, 1);
    // The old area, x 10..39, and the new one, x 100..129, both over y 20..59, join into one
    // rectangle.
    EXPECT_EQ(W0()->dirty.composeRect, (DirtyRect{10, 20, 129, 59}));

    NextPass();  // values as they are: nothing changes
    EXPECT_EQ(g_RedrawRequested, 0);
    EXPECT_EQ(W0()->dirty.composeValid, 0);
    EXPECT_EQ(W0()->dirty.changed, 0);

    NextPass();  // opacity: the layer's own area
    EXPECT_EQ(g_RedrawRequested, 1);
    // Only the layer's current area, at x 100, y 20, is raised.
    EXPECT_EQ(W0()->dirty.composeRect, (DirtyRect{100, 20, 129, 59}));
}

// A different rule mask draws the layer differently: the screen is composed again. The same name
// again, spelled with its number apart, changes nothing.
TEST_F(LayerCommandTest, RuleMaskNameChangeRaisesTheLayer) {
    WritePicture("pic.bmp", BmpOf(30, 40, OpaquePixel));
    Start("  lay name=\"p\", file=\"cg\\\\pic\", priority=1, x=10, y=20\n"
          "  wait frames=1\n"
          "  lay name=\"p\", rule=\"mask\"\n"
          "  wait frames=1\n"
          "  lay name=\"p\", rule=\"mask\", rulenum=2\n"
          "  wait frames=1\n"
          "  lay name=\"p\", rule=\"mask.2\"\n");
    const struct {
        const char* step;
        const char* name;
        int redraw;
    } steps[] = {{"name", "mask", 1}, {"number", "mask.2", 1}, {"same name", "mask.2", 0}};
    for (const auto& s : steps) {
        NextPass();
        EXPECT_EQ(LeafLayer("p")->ruleMaskName, s.name) << s.step;
        EXPECT_EQ(g_RedrawRequested, s.redraw) << s.step;
        if (s.redraw) {
            // The raised area is the layer's own 30 x 40 at (10, 20).
            EXPECT_EQ(W0()->dirty.composeRect, (DirtyRect{10, 20, 39, 59})) << s.step;
        }
    }
}

TEST_F(LayerCommandTest, NewPictureRaisesBothAreasInsideAGroup) {
    WritePicture("small.bmp", BmpOf(4, 4, OpaquePixel));
    WritePicture("big.bmp", BmpOf(50, 10, OpaquePixel));
    Start("  lay name=\"g/\", width=200, height=100, priority=1, x=5, y=7\n"
          "  lay name=\"g/p\", file=\"cg\\\\small\", priority=1, x=60, y=30\n"
          "  wait frames=1\n"
          "  lay name=\"g/p\", file=\"cg\\\\big\"\n");
    NextPass();
    const CgLayer* g = NodeLayer(FindCgNode("W0/g", true));
    // Old picture (60,30)-(63,33) and new (60,30)-(109,39) in the group, offset by (5,7) in W0.
    EXPECT_EQ(g->dirty.composeRect, (DirtyRect{60, 30, 109, 39}));
    EXPECT_EQ(W0()->dirty.composeRect, (DirtyRect{65, 37, 114, 46}));
}

// The 10 x 10 layer at x -5 covers x -5..4. W0's rectangle starts at 0, giving (0, 3)-(4, 12).
TEST_F(LayerCommandTest, HidingRaisesTheShownArea) {
    WritePicture("pic.bmp", BmpOf(10, 10, OpaquePixel));
    Start("  lay name=\"p\", file=\"cg\\\\pic\", priority=1, x=-5, y=3\n"
          "  wait frames=1\n"
          "  lay name=\"p\", visible=0\n");
    NextPass();
    EXPECT_EQ(NodeLayer(Leaf("p"))->visible, 0);
    EXPECT_EQ(W0()->dirty.composeRect, (DirtyRect{0, 3, 4, 12}));
    EXPECT_EQ(g_RedrawRequested, 1);
}

// ---- Direct3D seams ----

void UseGpu(bool offscreen) {
    g_Gpu.enabled = true;
    g_Gpu.offscreen = offscreen;
    LayerCommandHooks hooks;
    hooks.gpuEnabled = [] { return g_Gpu.enabled; };
    hooks.gpuOffscreen = [] { return g_Gpu.offscreen; };
    hooks.uploadLayerTexture = [](CgLayer*, int32_t option, int32_t w, int32_t h) {
        ++g_Gpu.uploads;
        g_Gpu.option = option;
        g_Gpu.tileWidth = w;
        g_Gpu.tileHeight = h;
        return 0;
    };
    hooks.renderFrameGpu = [] { ++g_Gpu.frames; };
    SetLayerCommandHooks(hooks);
}

// With no hooks set, texture=1 still leaves the layer drawn by the processor. Only the capture
// takes effect.
TEST_F(LayerCommandTest, DirectThreeDArgumentsWithoutTheRendererOnlyCapture) {
    Start("  lay name=\"p\", file=\"\", priority=1, texture=1, texoption=3, gpudraw=1, capture=1\n");
    EXPECT_EQ(LeafLayer("p")->drawKind(), kDrawProcessor);
    EXPECT_EQ(g_GpuCaptureLayer, LeafLayer("p"));
    EXPECT_TRUE(GetErrorReports().empty());
}

// p uploads with texoption 3 and requests a frame with gpudraw=5, counted once. q uploads without
// an option. Then capture=0 on q leaves no capture layer, although p had set one.
TEST_F(LayerCommandTest, TextureLayerCaptureAndFrameThroughTheRenderer) {
    UseGpu(false);
    Start("  lay name=\"p\", file=\"\", priority=1, texture=1, texoption=3, capture=1, gpudraw=5\n"
          "  lay name=\"q\", file=\"\", priority=1, texture=1\n"
          "  lay name=\"q\", capture=0\n");
    EXPECT_EQ(LeafLayer("p")->drawKind(), kDrawTexture);
    EXPECT_EQ(g_Gpu.uploads, 2);
    EXPECT_EQ(g_Gpu.option, 0);  // q: without the option argument
    // Both uploads pass a 512 x 256 tile size, whatever the size of the layers' 1 x 1 blank
    // pictures.
    EXPECT_EQ(g_Gpu.tileWidth, 512);
    EXPECT_EQ(g_Gpu.tileHeight, 256);
    EXPECT_EQ(g_Gpu.frames, 1);
    EXPECT_EQ(g_GpuCaptureLayer, nullptr);
    SetLayerCommandHooks({});
}

// texoption=3 arrives as option 2. Without the argument, the option is 0, as the test above shows.
TEST_F(LayerCommandTest, TextureOptionIsTheArgumentMinusOne) {
    UseGpu(false);
    Start("  lay name=\"p\", file=\"\", priority=1, texture=1, texoption=3\n");
    EXPECT_EQ(g_Gpu.option, 2);
}

// In offscreen mode, moving the 10 x 10 picture from (0, 0) to x 300 raises only the new area, x
// 300..309.
TEST_F(LayerCommandTest, OffscreenDrawingSkipsTheOldAreaOfAMove) {
    UseGpu(true);
    WritePicture("pic.bmp", BmpOf(10, 10, OpaquePixel));
    Start("  lay name=\"p\", file=\"cg\\\\pic\", priority=1\n"
          "  wait frames=1\n"
          "  lay name=\"p\", x=300\n");
    NextPass();
    EXPECT_EQ(W0()->dirty.composeRect, (DirtyRect{300, 0, 309, 9}));
}

}  // namespace
