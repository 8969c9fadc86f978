// The file commands run from assembled scripts against a temporary game folder: picture saves
// (format, extension and quality rules), folders, copy and delete, opening files and programs,
// queueing pre-loads, and the file information command.
#include "layers/pictures/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/errors/error_report.h"
#include "core/system/settings.h"
#include "layers/cg_layer.h"
#include "layers/layer_command.h"
#include "layers/layer_tree.h"
#include "layers/pictures/preload_cache.h"
#include "platform/backend.h"
#include "platform/dialogs/message_box.h"
#include "platform/files/host_path.h"
#include "platform/process/associated_program.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/task_scheduler.h"
#include "script/variable_access.h"
#include "tests/script/script_test_support.h"
#include "tools/lib/bmp_writer.h"

namespace {

// Slot at which SetUp registers WaitFrames; every script that Run assembles ends with a wait
// command.
constexpr int kSlotWait = 104;

// Sets the current task's frameWait from argument 0 when the arguments fetch, returning -1 either
// way.
int WaitFrames() {
    if (FetchCommandArgs(kSlotWait) != 0) return -1;
    g_CurrentTask->frameWait = static_cast<uint32_t>(g_CommandArgs.Value(0, 1));
    return -1;
}

// Opaque colours that vary with x and y, used for the 4 x 3 cg/p.bmp that SetUp writes before each
// test.
uint32_t Pixel(int x, int y) { return 0xFF000000u | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | 0x40u; }

class FileCommandsTest : public script_test::ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        // Headless mode records desktop opens and message boxes instead of showing them. The
        // preload queue and these records are cleared on both sides of each test so none carries
        // over.
        ForceHeadless(true);
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessDesktopOpens();
        ClearPreloadState();
        InitInterpreter();
        ASSERT_EQ(AttachTaskTreePayloads(), 0);
        ASSERT_EQ(CreateRootLayers(64, 64), 0);
        RegisterLayerCommands();
        RegisterFileCommands();
        RegisterCommandHandler(kSlotWait, WaitFrames);
        BmpSpec spec;
        spec.width = 4;
        spec.height = 3;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) spec.values.push_back(Pixel(x, y));
        Write("cg/p.bmp", EncodeBmp(spec));
    }
    void TearDown() override {
        InitInterpreter();
        ScriptStateTest::TearDown();
        ClearPreloadState();
        ClearHeadlessDesktopOpens();
        ClearHeadlessMessageBoxRequests();
        ForceHeadless(false);
    }
    void Write(const std::string& rel, const std::vector<uint8_t>& bytes) {
        const auto p = game.root() / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> Read(const std::string& rel) {
        // A file that cannot be read yields an empty vector, which is why j.jpg and w.webp are
        // also checked for content.
        return ReadWholeFile((game.root() / rel).string()).value_or(std::vector<uint8_t>{});
    }
    bool Exists(const std::string& rel) { return std::filesystem::exists(game.root() / rel); }
    void Run(const std::string& body, const std::string& vars = "") {
        // vars goes before the script header. Every script first lays "p" from the picture SetUp
        // wrote, and ends with a one-frame wait.
        game.Assemble(vars + ".script main.txt\n*SYSTEM_START\n  lay name=\"p\", file=\"cg\\\\p\", priority=1\n" + body +
                      "  wait frames=1\n");
        ASSERT_EQ(LoadScriptData(), 0) << script_test::LastErrorCode();
        ASSERT_EQ(StartSystemTask(), 0);
        RunTaskPasses();
    }
    script_test::TempGame game;
};

// Format choice, extension and quality rules: each save is compared with a save whose arguments
// spell the rule's outcome out.
TEST_F(FileCommandsTest, SaveFormatExtensionAndQualityRules) {
    // Traced by the checks: jpeg without a quality saves like quality 90, and "OUT/Upper.JPG"
    // becomes out/upper.jpg. Quality 0 saves like 1. For png, quality 12 saves like 9 and no
    // quality like 5. With no format given png is chosen; format=1 gives bmp unless jpeg=1 is also
    // set. Webp at quality 101 is lossless.
    Run(R"(  file folder="out", mkdir=1
  file path="out/j", layer="p", jpeg=1
  file path="out/j90", layer="p", jpeg=1, quality=90
  file path="OUT/Upper.JPG", layer="p", jpeg=1
  file path="out/q0", layer="p", jpeg=1, quality=0
  file path="out/q1", layer="p", jpeg=1, quality=1
  file path="out/l12", layer="p", png=1, quality=12
  file path="out/l9", layer="p", png=1, quality=9
  file path="out/d", layer="p"
  file path="out/d5", layer="p", png=1, quality=5
  file path="out/b", layer="p", format=1
  file path="out/bj", layer="p", format=1, jpeg=1
  file path="out/w", layer="p", webp=1, quality=101
)");
    EXPECT_TRUE(GetErrorReports().empty()) << script_test::LastErrorCode();
    EXPECT_FALSE(Read("out/j.jpg").empty());
    EXPECT_EQ(Read("out/j.jpg"), Read("out/j90.jpg"));
    EXPECT_EQ(Read("out/upper.jpg"), Read("out/j90.jpg"));  // lower-cased, no second extension
    EXPECT_FALSE(Exists("out/upper.jpg.jpg"));
    EXPECT_EQ(Read("out/q0.jpg"), Read("out/q1.jpg"));
    EXPECT_NE(Read("out/q1.jpg"), Read("out/j.jpg"));
    EXPECT_EQ(Read("out/l12.png"), Read("out/l9.png"));
    EXPECT_EQ(Read("out/d.png"), Read("out/d5.png"));
    // A 54-byte header plus 3 rows of 4 pixels at 3 bytes each; a 12-byte row needs no padding.
    EXPECT_EQ(Read("out/b.bmp").size(), 54u + 12u * 3u);
    EXPECT_TRUE(Exists("out/bj.jpg"));
    const std::vector<uint8_t> webp = Read("out/w.webp");
    ASSERT_GT(webp.size(), 16u);
    EXPECT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8L");  // lossless
}

// A group name saves the group's canvas: ":W0/" is the window's composed picture.
TEST_F(FileCommandsTest, AGroupNameSavesItsCanvas) {
    Run("  file path=\"screen\", layer=\":W0/\", format=1\n");
    EXPECT_TRUE(GetErrorReports().empty()) << script_test::LastErrorCode();
    // The root layers are 64 x 64, so the canvas is 64 rows of 192 bytes after the 54-byte header.
    EXPECT_EQ(Read("screen.bmp").size(), 54u + 64u * 3u * 64u);
}

TEST_F(FileCommandsTest, SavingAMissingLayerIsFatal) {
    Run("  file path=\"shot\", layer=\"nothing\"\n");
    EXPECT_EQ(script_test::LastErrorCode(), 101250);
    EXPECT_TRUE(script_test::LastErrorFatal());
    EXPECT_FALSE(Exists("shot.png"));
}

TEST_F(FileCommandsTest, FoldersCopyAndDelete) {
    Write("data/a.txt", std::vector<uint8_t>{'h', 'i'});
    Write("old/x.txt", std::vector<uint8_t>{'x'});
    // Source paths match regardless of case, and the copy's destination name is lower-cased.
    // Copying a missing file creates nothing and reports nothing, and after the delete no "old"
    // folder remains.
    Run(R"(  file folder="a/b/c", mkdir=1
  file path="DATA/A.TXT", dest="data/B.txt", copy=1
  file path="missing.txt", dest="data/c.txt", copy=1
  file path="old/x.txt", folder="old", delete=1
)");
    EXPECT_TRUE(std::filesystem::is_directory(game.root() / "a/b/c"));
    EXPECT_EQ(Read("data/b.txt"), (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_FALSE(Exists("data/c.txt"));
    EXPECT_FALSE(Exists("old"));
    EXPECT_TRUE(GetErrorReports().empty());
}

// A document goes to the desktop (recorded by the headless backend), a web URL too; a program is
// started with the parameters as its arguments, and openwait returns once it has ended.
TEST_F(FileCommandsTest, OpeningDocumentsUrlsAndPrograms) {
    Write("doc/readme.txt", std::vector<uint8_t>{'r'});
    // tool.sh writes its first two arguments, joined by "|", to the file named by its third;
    // params splits into one, two words and out.txt.
    const std::string script = "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > \"$3\"\n";
    Write("tool.sh", std::vector<uint8_t>(script.begin(), script.end()));
    ::chmod((game.root() / "tool.sh").c_str(), 0755);
    Run(R"(  file path="doc/readme.txt", open=1
  file path="https://example.com/a b", open=1
  file path="tool.sh", params="one \"two words\" out.txt", openwait=1
)");
    const auto opens = HeadlessDesktopOpens();
    // Only the document and the URL count as desktop opens, the URL kept as given with its space.
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0], (game.root() / "doc/readme.txt").string());
    EXPECT_EQ(opens[1], "https://example.com/a b");
    const std::vector<uint8_t> out = Read("out.txt");
    EXPECT_EQ(std::string(out.begin(), out.end()), "one|two words");
}

TEST_F(FileCommandsTest, PreloadQueuesTheLowerCasedPathInCategoryValueMinusOne) {
    // preload=2 queues one entry, while 9 would need category 8 and queues nothing. With
    // sse2Allowed cleared, preload=1 queues nothing either, and the setting is restored
    // afterwards.
    Run(R"(  file path="CG/P", preload=2
  file path="cg/q", preload=9
)");
    EXPECT_EQ(PreloadQueuedCount(), 1);  // category 8 does not exist
    g_EngineSettings.sse2Allowed = false;
    ClearPreloadState();
    Run("  file path=\"cg/p\", preload=1\n");
    EXPECT_EQ(PreloadQueuedCount(), 0);
    g_EngineSettings.sse2Allowed = true;
}

TEST_F(FileCommandsTest, FileInfoExistsSizeAndProgram) {
    Write("data/blob.bin", std::vector<uint8_t>(1234, 7));
    Write("snd/se.wav", std::vector<uint8_t>{1});
    // A folder name exists, but folder= naming a file does not. Path matching ignores case, and
    // picture and sound names are found without extensions. A folder's size is 0, exists into a
    // real stores 1.0, and program into a string or an int stores that type's zero here.
    Run(R"(  fileinfo folder="data", exists=1, result=r0
  fileinfo folder="data/blob.bin", exists=1, result=r1
  fileinfo path="DATA/BLOB.BIN", exists=1, result=r2
  fileinfo picture="cg/p", exists=1, result=r3
  fileinfo sound="snd/se", exists=1, result=r4
  fileinfo picture="cg/none", exists=1, result=r5
  fileinfo path="data/blob.bin", size=1, result=r6
  fileinfo folder="data", size=1, result=r7
  fileinfo path="data/blob.bin", exists=1, result=real
  fileinfo folder="data", program=1, result=text
  fileinfo path="data/blob.bin", program=1, result=r8
)",
        ".var int r0 = -1\n.var int r1 = -1\n.var int r2 = -1\n.var int r3 = -1\n.var int r4 = -1\n"
        ".var int r5 = -1\n.var int r6 = -1\n.var int r7 = -1\n.var real real = 0\n.var str text = \"x\"\n"
        ".var int r8 = -1\n");
    EXPECT_TRUE(GetErrorReports().empty()) << script_test::LastErrorCode();
    // r0 to r7 are variables 1000 to 1007 in declaration order, then real 1008, text 1009 and r8
    // 1010.
    const int64_t expected[] = {1, 0, 1, 1, 1, 0, 1234, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(VarGetInt(1000 + i, 0), expected[i]) << "r" << i;
    EXPECT_EQ(VarGetReal(1008, 0), 1.0);
    EXPECT_EQ(VarGetString(1009, 0), "");
    EXPECT_EQ(VarGetInt(1010, 0), 0);
}

TEST_F(FileCommandsTest, ExistsIntoAStringIsFatal) {
    // exists cannot be stored into a string variable; the error 101140 is fatal.
    Run("  fileinfo folder=\"cg\", exists=1, result=s\n", ".var str s\n");
    EXPECT_EQ(script_test::LastErrorCode(), 101140);
    EXPECT_TRUE(script_test::LastErrorFatal());
}

TEST(FileCommandHelpers, ParametersSplitOnBlanksWithQuotes) {
    // Blanks split parameters. Quotes group blanks into one parameter and are dropped, even inside
    // a word, and an empty pair gives an empty parameter.
    EXPECT_EQ(SplitProgramParameters(" a  \"b c\" d\"e f\" \"\" "),
              (std::vector<std::string>{"a", "b c", "de f", ""}));
    // The first two slashes become backslashes; the one after byte 0x95 is kept.
    EXPECT_EQ(SlashesToBackslashes("a/b/\x95/"), "a\\b\\\x95/");  // "/" after a lead byte is its trail
}

TEST(AssociatedProgram, AnExecutableOpensItself) {
    // An existing executable maps to itself, and a missing file to an empty string.
    EXPECT_EQ(FindAssociatedProgram("/bin/sh"), "/bin/sh");
    EXPECT_EQ(FindAssociatedProgram("/no/such/file.txt"), "");
}

}  // namespace
