// JPEG frame sequences: loading and checking the file, showing frames in two sizes with alpha,
// the frame clamp, damaged and hostile files, and commands 109 to 111 from scripts.
#include "layers/pictures/jpeg_frame_sequence.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/errors/error_report.h"
#include "layers/cg_layer.h"
#include "layers/layer_command.h"
#include "layers/layer_tree.h"
#include "platform/dialogs/message_box.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"
#include "tests/script/script_test_support.h"
#include "tools/lib/jpeg_sequence_writer.h"
#include "tools/lib/picture_encoders.h"

namespace {

// The command slot at which SetUp registers WaitFrames.
constexpr int kSlotWait = 104;

// Reads this command's arguments and, if that succeeds, stores argument 0 as the current task's
// frame wait; -1 is returned on both paths.
int WaitFrames() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    g_CurrentTask->frameWait = static_cast<uint32_t>(g_CommandArgs.Value(0, 1));
    return -1;
}

struct Rgb {
    uint8_t r, g, b;
};

// Encodes a w x h picture of one colour, three samples per pixel.
std::vector<uint8_t> FlatJpeg(int w, int h, Rgb c) {
    std::vector<uint8_t> samples;
    for (int i = 0; i < w * h; ++i) samples.insert(samples.end(), {c.r, c.g, c.b});
    return EncodeJpeg(w, h, 3, samples, 100);
}
// Encodes a one-component w x h picture of value v, used here as a frame's alpha picture.
std::vector<uint8_t> FlatGrey(int w, int h, uint8_t v) { return EncodeJpeg(w, h, 1, std::vector<uint8_t>(size_t(w) * h, v), 100); }

// Frames 0 and 2 are 8 x 4, frame 1 is 4 x 2; each has a flat colour and a flat alpha.
const Rgb kColours[3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}};
const uint8_t kAlphas[3] = {220, 120, 20};
const int kWidths[3] = {8, 4, 8};
const int kHeights[3] = {4, 2, 4};

// Each frame pairs a colour picture with an alpha picture of the same size, taken from the k
// tables at the same index.
std::vector<JpegSequenceFrame> ThreeFrames() {
    std::vector<JpegSequenceFrame> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back({FlatJpeg(kWidths[i], kHeights[i], kColours[i]), FlatGrey(kWidths[i], kHeights[i], kAlphas[i])});
    return frames;
}

// Overwrites the four bytes at offset at with v, so a test can change one header word in place.
void PutLe32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }

class JpegFrameSequenceTest : public script_test::ScriptStateTest {
protected:
    // The layer tree, root layers and command tables are set up before RegisterJpegAnimeCommands,
    // and the wait handler is bound last.
    void SetUp() override {
        ScriptStateTest::SetUp();
        ClearHeadlessMessageBoxRequests();
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        ASSERT_EQ(CreateRootLayers(64, 64), 0);
        RegisterLayerCommands();
        RegisterJpegAnimeCommands();
        RegisterCommandHandler(kSlotWait, WaitFrames);
    }
    // The interpreter is reset before the base class tears down, so that LiveCgLayerCount can
    // confirm every layer made by the script was released.
    void TearDown() override {
        InitInterpreter();
        ScriptStateTest::TearDown();
        EXPECT_EQ(LiveCgLayerCount(), 0);
        ClearHeadlessMessageBoxRequests();
    }
    void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
        const auto p = game.root() / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The assembled script always creates layer "a" first and ends with a one-frame wait; vars is
    // prepended, so variable declarations come before the script body.
    void Run(const std::string& body, const std::string& vars = "") {
        game.Assemble(vars + ".script main.txt\n*SYSTEM_START\n  lay name=\"a\", file=\"\", priority=1\n" + body +
                      "  wait frames=1\n");
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
        RunTaskPasses();
    }
    static ObjectNode* Node() { return FindCgNode("W0/a", false); }
    static CgLayer* Layer() { return NodeLayer(Node()); }
    // The layer shows frame i: its size, its flat colour and the alpha bytes.
    void ExpectFrame(int i) {
        CgLayer* l = Layer();
        ASSERT_EQ(l->width, kWidths[i]);
        ASSERT_EQ(l->height, kHeights[i]);
        for (int p = 0; p < kWidths[i] * kHeights[i]; ++p) {
            const uint32_t v = l->pixels()[p];
            EXPECT_NEAR(int(v >> 16 & 0xFF), kColours[i].r, 3) << "frame " << i;
            EXPECT_NEAR(int(v >> 8 & 0xFF), kColours[i].g, 3) << "frame " << i;
            EXPECT_NEAR(int(v & 0xFF), kColours[i].b, 3) << "frame " << i;
            EXPECT_NEAR(int(v >> 24), kAlphas[i], 2) << "frame " << i;
        }
    }
    script_test::TempGame game;
};

TEST_F(JpegFrameSequenceTest, FramesInTwoSizesWithAlphaAndTheClamp) {
    Write("anim/seq.bin", BuildJpegSequence(ThreeFrames(), 1, {7, 8, 9}));
    // The script names the file in a different case from the path written above, and the test
    // expects it to be found without error.
    Run("  jpganim layer=\"a\", file=\"ANIM/Seq.bin\", frame=1\n");
    ASSERT_TRUE(GetErrorReports().empty()) << script_test::LastErrorCode();
    ExpectFrame(1);
    EXPECT_EQ(Layer()->hasAlpha, 1);
    // Requests below 0, including INT64_MIN, show frame 0, and requests past the end show frame 2.
    // The layer must resize between 8 x 4 and 4 x 2 as the frame changes.
    const std::pair<int64_t, int> clamp[] = {{-5, 0}, {0, 0}, {2, 2}, {3, 2}, {5, 2}, {1, 1}, {INT64_MIN, 0}};
    for (auto [asked, shown] : clamp) {
        EXPECT_EQ(ShowJpegAnimeFrame(Node(), asked), 0);
        ExpectFrame(shown);
    }
}

// Flag 2 decodes the alpha pictures but leaves has alpha 0.
TEST_F(JpegFrameSequenceTest, AlphaFlagTwoWritesAlphaWithoutHasAlpha) {
    // The second BuildJpegSequence argument is the alpha flag; here it is 2.
    Write("seq.bin", BuildJpegSequence(ThreeFrames(), 2, {0, 0, 0}));
    Run("  jpganim layer=\"a\", file=\"seq.bin\", frame=0\n");
    ExpectFrame(0);
    EXPECT_EQ(Layer()->hasAlpha, 0);
}

// Two frames that share one range: each decode unscrambles its own copy, so both decode.
TEST_F(JpegFrameSequenceTest, FramesSharingBytesBothDecode) {
    std::vector<uint8_t> file = BuildJpegSequence(ThreeFrames(), 1, {0, 0, 0});
    for (int word : {0, 1, 2}) {  // frame 1 takes frame 0's offset and sizes
        uint32_t v;
        // The table is laid out word by word across frames: word k of frame j sits at 32 + 4 * (3
        // * k + j). Word 0 of frame 0 is at 32, and word 0 of frame 1 is at 36.
        std::memcpy(&v, &file[32 + 4 * (3 * word)], 4);
        PutLe32(file, 32 + 4 * (3 * word + 1), v);
    }
    Write("seq.bin", file);
    Run("  jpganim layer=\"a\", file=\"seq.bin\", frame=1\n");
    ExpectFrame(0);
    // Showing frame 0 and then frame 1 again checks that one decode did not change the bytes the
    // other frame reads.
    ASSERT_EQ(ShowJpegAnimeFrame(Node(), 0), 0);
    ExpectFrame(0);
    ASSERT_EQ(ShowJpegAnimeFrame(Node(), 1), 0);
    ExpectFrame(0);
}

TEST_F(JpegFrameSequenceTest, ACorruptFrameDoesNotStopTheNext) {
    std::vector<JpegSequenceFrame> frames = ThreeFrames();
    // Keeps the first two bytes and sets the rest of frame 1's colour picture to 0xFF.
    for (size_t i = 2; i < frames[1].colour.size(); ++i) frames[1].colour[i] = 0xFF;  // SOI, then nothing valid
    Write("seq.bin", BuildJpegSequence(frames, 1, {0, 0, 0}));
    Run("  jpganim layer=\"a\", file=\"seq.bin\", frame=0\n");
    // A frame that fails to decode returns -2, adds no error report and still lets frame 2 show.
    EXPECT_EQ(ShowJpegAnimeFrame(Node(), 1), -2);
    EXPECT_EQ(ShowJpegAnimeFrame(Node(), 2), 0);
    ExpectFrame(2);
    EXPECT_TRUE(GetErrorReports().empty());
}

// An alpha picture larger than its colour picture stops at the picture's last pixel.
TEST_F(JpegFrameSequenceTest, LargerAlphaStopsAtThePicture) {
    // A 64 x 64 alpha picture paired with a 4 x 2 colour picture; the layer keeps the colour size,
    // and all 8 pixels take alpha 77.
    std::vector<JpegSequenceFrame> frames{{FlatJpeg(4, 2, kColours[1]), FlatGrey(64, 64, 77)}};
    Write("seq.bin", BuildJpegSequence(frames, 1, {0, 0, 0}));
    Run("  jpganim layer=\"a\", file=\"seq.bin\", frame=0\n");
    ASSERT_EQ(Layer()->width, 4);
    for (int p = 0; p < 8; ++p) EXPECT_NEAR(int(Layer()->pixels()[p] >> 24), 77, 2);
}

// Headers that do not fit the file are refused with 104010 and leave the previous sequence.
TEST_F(JpegFrameSequenceTest, HostileHeadersAreRefused) {
    const std::vector<uint8_t> good = BuildJpegSequence(ThreeFrames(), 1, {1, 2, 3});
    struct Case {
        size_t at;
        uint32_t value;
    } cases[] = {
        {8, 0},                   // no frames
        {8, 0x80000000u},         // negative count
        {8, 0x10000000u},         // tables beyond the file
        {32, 0xFFFFFFF0u},        // offset beyond the file
        {32 + 12, 0x7FFFFFFFu},   // colour size beyond the file
        {32 + 24 + 8, 0x00FFFFFFu},  // last alpha size beyond the file
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        PutLe32(file, c.at, c.value);
        JpegAnime anime;
        EXPECT_FALSE(ParseJpegAnime(file, anime)) << c.at;
    }
    JpegAnime shortFile;
    // Twenty bytes end before the table at offset 32 begins.
    EXPECT_FALSE(ParseJpegAnime(std::vector<uint8_t>(good.begin(), good.begin() + 20), shortFile));
    // Without the alpha flag the alpha sizes are not used.
    std::vector<uint8_t> noAlpha = good;
    // Offset 12 holds the alpha flag; clearing it makes the parser ignore the oversized alpha size
    // written next.
    PutLe32(noAlpha, 12, 0);
    PutLe32(noAlpha, 32 + 24 + 8, 0x00FFFFFFu);
    JpegAnime anime;
    EXPECT_TRUE(ParseJpegAnime(noAlpha, anime));

    std::vector<uint8_t> bad = good;
    PutLe32(bad, 8, 0);
    Write("good.bin", good);
    Write("bad.bin", bad);
    // The bad file must be refused with 104010 on a layer that already holds the good sequence,
    // and the layer must keep that sequence, whose first value is 1.
    Run("  jpganim layer=\"a\", file=\"good.bin\"\n  jpganim layer=\"a\", file=\"bad.bin\"\n");
    EXPECT_EQ(script_test::LastErrorCode(), 104010);
    ASSERT_NE(dynamic_cast<JpegAnime*>(Layer()->frameSequence.get()), nullptr);
    EXPECT_EQ(dynamic_cast<JpegAnime*>(Layer()->frameSequence.get())->values[0], 1);
}

TEST_F(JpegFrameSequenceTest, InfoFreeAndReplace) {
    Write("one.bin", BuildJpegSequence(ThreeFrames(), 1, {11, 12, 13}));
    std::vector<JpegSequenceFrame> two = ThreeFrames();
    two.pop_back();
    Write("two.bin", BuildJpegSequence(two, 0, {21, 22, 23}));
    Run(R"(  jpganiminfo layer="a", result=none, frames=1
  jpganim layer="a", file="one.bin"
  jpganiminfo layer="a", result=n1, frames=1
  jpganiminfo layer="a", result=w5, word5=1
  jpganim layer="a", file="two.bin"
  jpganiminfo layer="a", result=n2, frames=1
  jpganiminfo layer="a", result=w4, word4=1
  jpganimfree layer="a"
  jpganiminfo layer="a", result=after, word6=1
)",
        ".var int none = -1\n.var int n1\n.var int w5\n.var int n2\n.var int w4\n.var int after = -1\n");
    EXPECT_TRUE(GetErrorReports().empty()) << script_test::LastErrorCode();
    // The variables take slots 1000 to 1005 in declaration order. With no sequence, the frame
    // count is 0, overwriting -1. The numbers show word4 reading the first value (21) and word5
    // the second (12). After jpganimfree, word6 reads 0.
    const int64_t expected[] = {0, 3, 12, 2, 21, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(VarGetInt(1000 + i, 0), expected[i]) << i;
    EXPECT_EQ(Layer()->frameSequence, nullptr);
}

TEST_F(JpegFrameSequenceTest, InfoWithoutSequenceIntoAStringIsFatal) {
    // Asking for info when no sequence is loaded, with the result going into a string variable,
    // must end with 101140.
    Run("  jpganiminfo layer=\"a\", result=s, frames=1\n", ".var str s\n");
    EXPECT_EQ(script_test::LastErrorCode(), 101140);
}

TEST_F(JpegFrameSequenceTest, MissingLayerIsFatal) {
    // Naming a layer that does not exist must give a fatal 101250.
    Run("  jpganim layer=\"nothing\", frame=0\n");
    EXPECT_EQ(script_test::LastErrorCode(), 101250);
    EXPECT_TRUE(script_test::LastErrorFatal());
}

TEST(JpegFrameSequence, ScramblingIsItsOwnInverse) {
    const std::vector<uint8_t> bytes = {0, 1, 2, 0xFF, 0x10, 0x1F, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    // The spot checks fix output bytes 0, 15 and 16, and unscrambling the output again must give
    // back the input exactly.
    const std::vector<uint8_t> once = UnscrambleRange(bytes);
    EXPECT_EQ(once[0], 0x10);
    EXPECT_EQ(once[15], 7 ^ 0x1F);
    EXPECT_EQ(once[16], 7 ^ 0x10);
    EXPECT_EQ(UnscrambleRange(once), bytes);
}

}  // namespace
