// The system command and the utility commands run from assembled scripts: the real command table,
// argument fetch and variables, the headless dialogs, clipboard and registry.
#include <sys/statvfs.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/system/engine_state.h"
#include "core/system/host_services.h"
#include "core/system/settings.h"
#include "core/system/system_switches.h"
#include "core/windows/dropped_files.h"
#include "media/emote/emote_characters.h"
#include "platform/backend.h"
#include "platform/clipboard/clipboard.h"
#include "platform/dialogs/message_box.h"
#include "platform/dialogs/text_dialogs.h"
#include "platform/registry/registry_store.h"
#include "script/system_commands.h"
#include "tests/script/script_run_fixture.h"

namespace script_test {
namespace {
// A reference packs its variable number into the upper 32 bits: variable 1100 gives 1100 *
// 4294967296 = 4724464025600, the tref value below, and 1101 gives 4728758992896, the kref value.
constexpr int64_t kRefUnit = int64_t{1} << 32;  // a reference's variable number counts in these

// Runs the real system command table with headless dialogs, clipboard and registry. As the
// expectations below show, each trace and tracetext takes one slot in both Values() and Texts(),
// and a tracetext slot reads 0 in Values(), so the two vectors are indexed by the same positions.
class SystemCommandsTest : public ScriptRunTest {
protected:
    // Every test starts from empty headless queues, no dropped files and no restart request,
    // whatever an earlier test left; answers a test pushes after this are the only ones its script
    // takes.
    void SetUp() override {
        ScriptRunTest::SetUp();
        ForceHeadless(true);
        RegisterSystemCommands();
        ResetSystemCommandState();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
        ClearHeadlessTextDialogs();
        ClearHeadlessClipboard();
        ResetHeadlessRegistry();
        ClearDroppedFiles();
        g_RestartRequest = false;
    }
    // Clears the same state again before headless mode is turned off and the base teardown runs,
    // so a test that fails midway leaves no pushed answers or dropped files behind.
    void TearDown() override {
        ResetSystemCommandState();
        ClearHeadlessMessageBoxRequests();
        ClearHeadlessMessageBoxAnswers();
        ClearHeadlessTextDialogs();
        ClearHeadlessClipboard();
        ResetHeadlessRegistry();
        ClearDroppedFiles();
        g_RestartRequest = false;
        ForceHeadless(false);
        ScriptRunTest::TearDown();
    }
    // One frame is a round of task passes followed by 16 ms on the test clock; commands after a
    // script's wait frames=1 only run in a later call.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            RunTaskPasses();
            AdvanceTestClock(16);
        }
    }
    // Paths are relative to the temporary game root; missing folders are made first, and the bytes
    // go out unchanged in binary mode.
    void WriteGameFile(const std::string& rel, const std::string& bytes) {
        std::filesystem::path p = game_.root() / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Reads the whole file in binary mode, so the CR LF line ends the write commands add compare
    // byte for byte.
    std::string ReadGameFile(const std::string& rel) {
        std::ifstream f(game_.root() / rel, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(SystemCommandsTest, ConstantSubCodesAndUnknownOnes) {
    Start(R"(
.var int r = -7
.script main.txt
*SYSTEM_START
  system code=1, result=r
  trace r
  system code=3, result=r
  trace r
  r = -7
  system code=4, result=r
  trace r
  system code=29, result=r
  trace r
  system code=20021, result=r
  trace r
  wait frames=1000
)");
    Frames(1);
    // Code 1 answers 502 and code 3 answers 0; r is put back to -7 before code 4, so the -7 shows
    // code 4 leaves the result alone; codes 29 and 20021 answer 0, and none of the five raises an
    // error.
    EXPECT_EQ(Values(), (std::vector<int64_t>{502, 0, -7, 0, 0}));
    EXPECT_TRUE(Codes().empty());
}

TEST_F(SystemCommandsTest, TokenizerCarriesTheBlockCommentStateAcrossLines) {
    // Code 22 answers the token count and writes token texts through n1 (variable 1100), kinds
    // through n2 (1101) and the comment state through n3 (1102). The first line leaves the state
    // at 1 inside an open block comment; the second line starts from that state and leaves it at
    // 0.
    Start(R"(
.var str texts[8] = "" number=1100
.var int kinds[8] = -1 number=1101
.var int state = 0 number=1102
.var str line1 = "a /* open\x0d"
.var str line2 = "shut */ y\x0d"
.var int tref = 4724464025600
.var int kref = 4728758992896
.var int sref = 4733053960192
.var int count = -1
.script main.txt
*SYSTEM_START
  system code=22, result=count, s1=line1, n1=tref, n2=kref, n3=sref
  trace count
  trace state
  tracetext texts[0]
  trace kinds[0]
  trace kinds[1]
  system code=22, result=count, s1=line2, n1=tref, n2=kref, n3=sref
  trace count
  trace state
  tracetext texts[0]
  trace kinds[0]
  trace kinds[1]
  wait frames=1000
)");
    Frames(1);
    // Per line: count, state, the tracetext slot, kinds[0], kinds[1]; the first line gives kinds 0
    // and 32, the second 32 and 16.
    EXPECT_EQ(Values(), (std::vector<int64_t>{2, 1, 0, 32, 0, 2, 0, 0, 32, 16}));
    EXPECT_EQ(Texts()[2], "a");
    EXPECT_EQ(Texts()[7], "y");
    // Checks the reference encoding itself, so a change to the unit fails here and not only as odd
    // token output.
    EXPECT_EQ(1100 * kRefUnit, 4724464025600);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(SystemCommandsTest, TokenizerRefusesAStringKindsArray) {
    // Passing the string array again as the kinds reference is refused with error 101140, and the
    // quit flag is set too.
    Start(R"(
.var str texts[4] = "" number=1100
.var str line = "x y\x0d"
.var int tref = 4724464025600
.var int count = -1
.script main.txt
*SYSTEM_START
  system code=22, result=count, s1=line, n1=tref, n2=tref
  wait frames=1000
)");
    Frames(1);
    EXPECT_EQ(Codes(), std::vector<ErrorCode>{101140});
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

TEST_F(SystemCommandsTest, StringArrayLengthsStopAtTheFirstEmpty) {
    // Code 23 writes string lengths through n2 until the first empty string: words[1] is empty, so
    // the count is 1, lengths[1] gets 0, words[2] is never measured and lengths[2] keeps its -1.
    Start(R"(
.var str words[4] = "" number=1200
.var int lengths[4] = -1 number=1201
.var int wref = 5153960755200
.var int lref = 5158255722496
.var int n = -1
.script main.txt
*SYSTEM_START
  words[0] = "ab"
  words[2] = "xyz"
  system code=23, result=n, n1=wref, n2=lref
  trace n
  trace lengths[0]
  trace lengths[1]
  trace lengths[2]
  wait frames=1000
)");
    Frames(1);
    EXPECT_EQ(Values(), (std::vector<int64_t>{1, 2, 0, -1}));
}

TEST_F(SystemCommandsTest, DebugLogLinesAndDeletion) {
    // The log header prints the test clock's local time, so it is fixed here; the old file stands
    // for a log left by an earlier run.
    SetTestLocalTime({2026, 12, 12, 19, 30, 0, 0, 6});
    WriteGameFile("debuglog.txt", "from an old run\n");
    Start(R"(
.var str a = "first"
.var str b = "second"
.script main.txt
*SYSTEM_START
  system code=52, s1=a
  system code=52, s1=b
  wait frames=1
  system code=51
  wait frames=1000
)");
    Frames(1);
    const std::string dashes = "//" + std::string(76, '-') + "\n";
    // The first code 52 of the run replaces the old file with a header between two dash lines;
    // each call then appends its text and a newline.
    EXPECT_EQ(ReadGameFile("debuglog.txt"),
              dashes + "//\x81\xa1" "26/12/12 time=19:30:00\n" + dashes + "first\nsecond\n");
    // The wait frames=1 holds code 51 back; two more frames let it run and delete the file.
    Frames(2);
    EXPECT_FALSE(std::filesystem::exists(game_.root() / "debuglog.txt"));
}

TEST_F(SystemCommandsTest, FilesWrittenAndCopiedAndListed) {
    WriteGameFile("cg/a.png", "A");
    WriteGameFile("cg/B.PNG", "B");
    WriteGameFile("cg/c.txt", "C");
    WriteGameFile("cg/d/e.png", "E");
    Start(R"(
.var str path = "save/note.txt"
.var str text = "hello"
.var str from = "CG/A.PNG"
.var str to = "copy.png"
.var str folder = "cg"
.var str ext = "png"
.var int yes = 1
.var int r = 5
.script main.txt
*SYSTEM_START
  system code=15, s1=path, s2=text, result=r
  trace r
  path = "note.txt"
  system code=15, s1=path, s2=text, result=r
  trace r
  system code=12, s1=from, s2=to
  system code=21, s1=folder, s2=ext, n1=yes
  wait frames=1000
)");
    Frames(1);
    // -1 for the path whose save folder does not exist, 0 for the file written at the root.
    EXPECT_EQ(Values(), (std::vector<int64_t>{-1, 0}));
    EXPECT_FALSE(std::filesystem::exists(game_.root() / "save"));  // no folder: nothing written
    EXPECT_EQ(ReadGameFile("note.txt"), "hello\r\n");
    // The script named CG/A.PNG, yet cg/a.png was copied: the source lookup ignores case.
    EXPECT_EQ(ReadGameFile("copy.png"), "A");
    // Code 21 with n1=1 fills the dropped-file list: png files whatever the case of the extension,
    // and the subfolder as d/ with a trailing slash; c.txt stays out.
    ASSERT_EQ(DroppedFileCount(), 3);
    EXPECT_EQ(DroppedFileName(0), std::optional<std::string>("a.png"));
    EXPECT_EQ(DroppedFileName(1), std::optional<std::string>("B.PNG"));
    EXPECT_EQ(DroppedFileName(2), std::optional<std::string>("d/"));
}

// A game folder deep in nested folders: its path is 1,014 bytes, so dir_program + "data.qkp.new"
// (1,027 bytes) and dir_save + "note.txt" (1,028) do not fit a string operand. Cut to 1,023 bytes
// they would name the game's pack and a file "not" in the save folder: the writes are refused.
// A path that fits is written.
TEST_F(SystemCommandsTest, AWriteToAPathLongerThanAnOperandHoldsIsRefused) {
    // The script only runs at Frames(1), so dir_program and dir_save read the deep folders swapped
    // in below, not the temporary root.
    Start(R"(
.var str p = ""
.var str text = "cut"
.var int r = 5
.script main.txt
*SYSTEM_START
  p = dir_program + "data.qkp.new"
  system code=15, s1=p, s2=text, result=r
  trace r
  p = dir_save + "note.txt"
  system code=15, s1=p, s2=text, result=r
  trace r
  p = dir_program + "ok.txt"
  system code=15, s1=p, s2=text, result=r
  trace r
  wait frames=1000
)");
    std::filesystem::path deep = game_.root();
    while (deep.string().size() < 1014) deep /= std::string(std::min<size_t>(200, 1014 - deep.string().size() - 1), 'd');
    // Each step adds a separator and min(200, 1014 - size - 1) letters, keeping each folder name
    // at 200 bytes or less and landing the path on exactly 1,014 bytes.
    ASSERT_EQ(deep.string().size(), 1014u);
    std::filesystem::create_directories(deep / "save");
    // A pack that a write cut to 1,023 bytes would overwrite; its content is checked afterwards.
    std::ofstream(deep / "data.qkp", std::ios::binary) << "pack";
    // The folders as start-up records them for a game in deep: dir_program in the engine's form.
    const std::string programFolder = g_ProgramFolder, saveFolder = g_SaveFolder;
    // Kept so the folders are put back right after the frame, letting the rest of the test and the
    // teardown see the temporary root again.
    const ProgramPaths paths = g_ProgramPaths;
    g_ProgramFolder = deep.string();
    g_SaveFolder = (deep / "save").string() + "/";
    g_ProgramPaths.programFolder = deep.string() + "\\";
    // Every slash becomes a backslash and every letter is lowercased, after a trailing backslash
    // is added.
    for (char& c : g_ProgramPaths.programFolder) c = c == '/' ? '\\' : static_cast<char>(std::tolower(c));

    Frames(1);
    g_ProgramFolder = programFolder;
    g_SaveFolder = saveFolder;
    g_ProgramPaths = paths;
    // Both overlong writes answer -1, leave the pack as it was, create no .new file and put
    // nothing in save; the short path is written with CR LF added.
    EXPECT_EQ(Values(), (std::vector<int64_t>{-1, -1, 0}));
    std::ifstream pack(deep / "data.qkp", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(pack), {}), "pack");
    EXPECT_FALSE(std::filesystem::exists(deep / "data.qkp.new"));
    EXPECT_TRUE(std::filesystem::is_empty(deep / "save"));
    std::ifstream ok(deep / "ok.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ok), {}), "cut\r\n");
}

// Any other sub-code that reads a text longer than 1,023 bytes does nothing and answers as when it
// fails: a copy gives -1, a listing finds nothing, the free space is 0, the edit dialog and the
// folder dialog are not shown and answer as cancelled, the debug log is not written. 1,023 bytes fit.
TEST_F(SystemCommandsTest, OtherSubCodesRefuseATextLongerThanAnOperandHolds) {
    // The copy source exists, so the copy's -1 comes from the overlong target alone.
    WriteGameFile("cg/a.png", "A");
    // \tmp\fff...\fff...: a folder not made yet, answered for by the file system of /tmp.
    std::string fits = "\\tmp";
    while (fits.size() < 1023) fits += "\\" + std::string(std::min<size_t>(200, 1023 - fits.size() - 1), 'f');
    // Doubles each backslash so the assembler's string literal hands the script single ones; fits
    // is then 1,023 bytes and big, one letter longer, 1,024.
    const auto quoted = [](const std::string& text) {
        std::string q = "\"";
        for (char c : text) q += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return q + "\"";
    };
    Start(".var str fits = " + quoted(fits) + "\n.var str big = " + quoted(fits + "g") + R"(
.var str from = "cg/a.png"
.var str folder = "cg"
.var str ext = ""
.var str out = "kept"
.var int r = 5
.script main.txt
*SYSTEM_START
  system code=12, s1=from, s2=big, result=r
  trace r
  system code=21, s1=folder, s2=ext
  trace sys_dropcount
  system code=21, s1=big, s2=ext
  trace sys_dropcount
  system code=34, s1=fits, result=r
  trace r > 0
  system code=34, s1=big, result=r
  trace r
  system code=10201, s1=big, result=r
  trace r
  system code=21000, s1=big, result=out
  tracetext out
  system code=52, s1=big
  wait frames=1000
)");
    Frames(1);
    // In order: the copy gives -1; the cg listing with an empty extension finds its one file; the
    // overlong listing finds 0; the 1,023-byte path has free space above 0; the overlong one gives
    // 0; the edit dialog answers 0; the last 0 is the tracetext slot.
    EXPECT_EQ(Values(), (std::vector<int64_t>{-1, 1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Texts().back(), "");
    // No text dialog request reached the headless queue at all.
    EXPECT_TRUE(HeadlessTextDialogRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(game_.root() / "debuglog.txt"));
}

TEST_F(SystemCommandsTest, SwitchesDialogsAndTheEditBox) {
    // Taken in order: the first answer by the edit dialog of code 10201, the second by the file
    // dialog of code 10205.
    PushHeadlessTextDialogAnswer({1, "edited"});
    PushHeadlessTextDialogAnswer({1, "/tmp/shot.png"});
    Start(R"(
.var str s = "initial"
.var str out = ""
.var int r = -1
.var int x = 10
.script main.txt
*SYSTEM_START
  system code=27
  system code=20011
  system code=80
  system code=10201, result=r, s1=s
  trace r
  system code=10205, result=out
  tracetext out
  system code=26, result=out, s1=s
  tracetext out
  system code=10102, s1=s, n1=x, n2=x, n3=x, n4=x
  system code=20005
  system code=10104, s1=out
  system code=10105, result=out
  tracetext out
  system code=10103
  system code=10105, result=out
  tracetext out
  wait frames=1000
)");
    Frames(1);
    EXPECT_EQ(Values()[0], 1);
    EXPECT_EQ(Texts()[1], "edited");
    // The answer /tmp/shot.png comes back with backslashes; code 26 answers the same path although
    // its s1 holds initial.
    EXPECT_EQ(Texts()[2], "\\tmp\\shot.png");
    EXPECT_EQ(Texts()[3], "\\tmp\\shot.png");
    // After code 10104 stored out, code 10105 read it back at Texts()[3]; after code 10103 the
    // same read is empty.
    EXPECT_EQ(Texts()[4], "");
    // Codes 27, 20011 and 80 turned on these three switches.
    EXPECT_EQ(g_AlwaysDraw.load(), 1);
    EXPECT_EQ(g_PauseWhileDragging.load(), 1);
    EXPECT_EQ(g_GpuOffscreen.load(), 1);
    const std::vector<TextDialogRequest> requests = HeadlessTextDialogRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].initialSjis, "initial");
    EXPECT_EQ(requests[1].promptSjis, "PNG File(*.png)");
}

// Free disk space answers for the file system that holds the path: the game's own folders (which
// read "\\tmp\\..." here, not "C:\\..."), a folder not made yet, and a drive root, which stands
// for the host's root.
TEST_F(SystemCommandsTest, FreeDiskSpaceIsThatOfTheFileSystemThatHoldsThePath) {
    Start(R"(
.var int n = 0
.var str p = ""
.script main.txt
*SYSTEM_START
  system code=34, result=n, s1=dir_program
  trace n
  system code=34, result=n, s1=dir_save
  trace n
  p = dir_program + "not\\made\\yet"
  system code=34, result=n, s1=p
  trace n
  p = "D:\\games\\save"
  system code=34, result=n, s1=p
  trace n
  wait frames=1000
)");
    Frames(1);
    const std::vector<int64_t> answers = Values();
    ASSERT_EQ(answers.size(), 4u);
    // Free bytes open to an ordinary user: f_bavail blocks of f_frsize bytes each.
    auto freeBytes = [](const std::string& folder) {
        struct statvfs st {};
        EXPECT_EQ(statvfs(folder.c_str(), &st), 0) << folder;
        return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
    };
    // Other programs write meanwhile: the figures agree to within 256 MiB.
    constexpr int64_t kSlack = int64_t{256} << 20;
    // kSlack is 268,435,456 bytes; the disk needs more free than that, or an answer of 0 would
    // pass as near.
    const int64_t game = freeBytes(game_.root().string());
    ASSERT_GT(game, kSlack) << "too little room on this disk to tell the figures from 0";
    EXPECT_NEAR(answers[0], game, kSlack) << "dir_program";
    EXPECT_NEAR(answers[1], game, kSlack) << "dir_save";
    EXPECT_NEAR(answers[2], game, kSlack) << "a folder not made yet";
    // D:\games\save is answered for the host root.
    EXPECT_NEAR(answers[3], freeBytes("/"), kSlack) << "a drive root";
}

TEST_F(SystemCommandsTest, MessageBoxFlagsAndAnswers) {
    // Answers go to the boxes in the order they are shown; the skipped box takes none, so the
    // third answer reaches the Go? box.
    PushHeadlessMessageBoxAnswer(kIdCancel);
    PushHeadlessMessageBoxAnswer(kIdNo);
    PushHeadlessMessageBoxAnswer(kIdCancel);
    Start(R"(
.var int r = -1
.var real f = -1.0
.var str s = "keep"
.script main.txt
*SYSTEM_START
  msgbox caption="Q", text="Save?", yesno=1, yesnocancel=1, defbutton=2, icon=2, result=r
  trace r
  msgbox caption="Q", text="Sure?", yesno=1, result=f
  trace int(f)
  msgbox caption="Q", text="Go?", okcancel=1, defbutton=3, icon=4, result=r
  trace r
  msgbox caption="Q", text="never", skip=1, result=r
  msgbox text="plain"
  msgbox caption="Q", text="Into a text?", yesno=1, result=s
  wait frames=1000
)");
    Frames(1);
    // A result is the pressed button's position in its box, not its id: Cancel gives 3 in
    // yes/no/cancel and 2 in ok/cancel, and No gives 2 in yes/no, also into a real variable.
    EXPECT_EQ(Values(), (std::vector<int64_t>{3, 2, 2}));
    const std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 6u);  // the skipped box is not shown; the 101140 dialog is the last
    // yesnocancel wins over yesno; defbutton and icon numbers map to these flags.
    EXPECT_EQ(boxes[0].flags, kMbYesNoCancel | kMbDefButton2 | kMbIconQuestion);
    EXPECT_EQ(boxes[1].flags, kMbYesNo);
    EXPECT_EQ(boxes[2].flags, kMbOkCancel | kMbDefButton3 | kMbIconError);
    EXPECT_EQ(boxes[3].flags, kMbOk);
    EXPECT_EQ(boxes[3].textSjis, "plain");
    // With no button choice the box is OK only, and a missing caption is empty.
    EXPECT_EQ(boxes[3].captionSjis, "");
    // Storing a box's answer in a string variable is refused with 101140.
    EXPECT_EQ(Codes(), std::vector<ErrorCode>{101140});
}

TEST_F(SystemCommandsTest, InputDialogStoresTheTextAndOne) {
    PushHeadlessTextDialogAnswer({1, "Player One"});
    Start(R"(
.var int r = -1
.var str name = ""
.script main.txt
*SYSTEM_START
  msgbox caption="Name", text="Your name?", input=1, maxlength=6, default="Anon", result=r, textresult=name
  trace r
  tracetext name
  wait frames=1000
)");
    Frames(1);
    EXPECT_EQ(Values()[0], 1);
    // maxlength=6 cuts Player One to its first six bytes.
    EXPECT_EQ(Texts()[1], "Player");
    const std::vector<TextDialogRequest> requests = HeadlessTextDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    // default is the dialog's initial text and text its prompt.
    EXPECT_EQ(requests[0].initialSjis, "Anon");
    EXPECT_EQ(requests[0].promptSjis, "Your name?");
}

// Without a dialog program the box cannot be shown; it ends only with OK, so the game goes on with
// the default text and the OK result, not with what the variables held before.
TEST_F(SystemCommandsTest, InputDialogThatCannotBeShownConfirmsTheDefault) {
    PushHeadlessTextDialogAnswer({-1, ""});
    Start(R"(
.var int r = -1
.var str name = "old"
.script main.txt
*SYSTEM_START
  msgbox caption="Name", text="Your name?", input=1, default="Anon", result=r, textresult=name
  trace r
  tracetext name
  wait frames=1000
)");
    Frames(1);
    EXPECT_EQ(Values()[0], 1);
    EXPECT_EQ(Texts()[1], "Anon");
}

TEST_F(SystemCommandsTest, EndSetsRestartAndQuitAndRunsNothingAfter) {
    Start(R"(
.script main.txt
*SYSTEM_START
  trace 1
  cmd end restart=1
  trace 2
  wait frames=1000
)");
    Frames(1);
    // trace 2 never ran: the end command stops the script where it stands.
    EXPECT_EQ(Values(), std::vector<int64_t>{1});
    EXPECT_EQ(g_QuitFlag.load(), 1);
    EXPECT_TRUE(g_RestartRequest);
}

TEST_F(SystemCommandsTest, EndWithoutRestart) {
    Start(R"(
.script main.txt
*SYSTEM_START
  cmd end
  wait frames=1000
)");
    Frames(1);
    EXPECT_EQ(g_QuitFlag.load(), 1);
    EXPECT_FALSE(g_RestartRequest);
}

TEST_F(SystemCommandsTest, PlayTimersStopAndResumeOneByOne) {
    StartPlayTimers(TimeMs());
    Start(R"(
.script main.txt
*SYSTEM_START
  settings timer3=0
  wait frames=1
  settings timer3=1, timer2=1, timer4=7
  wait frames=1000
)");
    // Copies from before the frame; stoppedAt is read before the frame moves the clock, so it is
    // the stamp the stop takes. timer3 is index 2.
    const std::array<PlayTimer, kPlayTimers> before = g_PlayTimers;
    const uint32_t stoppedAt = TimeMs();
    Frames(1);
    EXPECT_EQ(g_PlayTimers[2].running, 0);
    EXPECT_EQ(g_PlayTimers[2].stopStamp, stoppedAt);
    const uint32_t held = PlayTimerValue(2);
    // The test clock runs on 5,000 ms while timer 3 is stopped.
    AdvanceTestClock(5000);
    EXPECT_EQ(PlayTimerValue(2), held);  // a stopped timer stays constant
    uint32_t resumedAt = 0;
    // The resume waits out wait frames=1; resumedAt is read at the start of the frame that turns
    // the timer back on.
    for (int i = 0; i < 5 && !g_PlayTimers[2].running; ++i) {
        resumedAt = TimeMs();
        Frames(1);
    }
    ASSERT_EQ(g_PlayTimers[2].running, 1);
    // Only timer 3 moved back, by the time it stood still.
    EXPECT_EQ(g_PlayTimers[2].base - before[2].base, resumedAt - stoppedAt);
    // timer2=1 on a running timer and timer4=7 change neither the base nor the running state of
    // those timers.
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(g_PlayTimers[i].base, before[i].base);
        EXPECT_EQ(g_PlayTimers[i].running, 1);
    }
}

TEST_F(SystemCommandsTest, ScreenSaverBlockAndRunWhenInactive) {
    Start(R"(
.script main.txt
*SYSTEM_START
  settings screensaver=0, inactive=0
  wait frames=1000
)");
    // The block is already 1 before the script runs; the frame's settings command clears it.
    EXPECT_EQ(g_ScreenSaverBlock.load(), 1);
    Frames(1);
    EXPECT_EQ(g_ScreenSaverBlock.load(), 0);
    EXPECT_EQ(g_RunWhenInactive, 1);  // no main window is active here: left alone
}

TEST_F(SystemCommandsTest, RegistryReadsByFullRootName) {
    // Nine bytes: a NUL and junk follow C:\G.
    ASSERT_TRUE(RegistryWriteValue(RegistryRoot::CurrentUser, "Software\\Game", "Dir", std::string("C:\\G\0junk", 9)));
    Start(R"(
.var str dir = "untouched"
.var str missing = "old"
.var int number = 5
.script main.txt
*SYSTEM_START
  regread key="HKCU/Software/Game", value="Dir", result=dir
  tracetext dir
  regread key="HKEY_CURRENT_USER/Software/Game", value="Dir", result=dir
  tracetext dir
  regread key="HKEY_CURRENT_USER/Software/Game", value="None", result=missing
  tracetext missing
  regread key="HKEY_CURRENT_USER/Software/Game", value="Dir", result=number
  trace number
  regread key="HKEY_CURRENT_USER/Software/Game", value="None", result=number
  trace number
  wait frames=1000
)");
    Frames(1);
    // The short root name HKCU is not taken, so dir keeps untouched.
    EXPECT_EQ(Texts()[0], "untouched");
    // Reading stops at the embedded NUL.
    EXPECT_EQ(Texts()[1], "C:\\G");
    // A missing value empties a string result; into an int, a string value leaves 5 alone and a
    // missing value gives 0.
    EXPECT_EQ(Texts()[2], "");
    EXPECT_EQ(Values()[3], 5);
    EXPECT_EQ(Values()[4], 0);
}

TEST_F(SystemCommandsTest, RegistryDeletesStayInTheStore) {
    ASSERT_TRUE(RegistryWriteValue(RegistryRoot::CurrentUser, "Software\\Game", "Dir", "x"));
    ASSERT_TRUE(RegistryWriteValue(RegistryRoot::LocalMachine, "Software\\Game", "Dir", "y"));
    ASSERT_TRUE(RegistryWriteValue(RegistryRoot::LocalMachine, "Software\\Other", "V", "z"));
    Start(R"(
.var str key = "Software/Game"
.var str other = "Software/Other"
.var str value = "Dir"
.script main.txt
*SYSTEM_START
  system code=33, s1=key, s2=value
  system code=36, s1=key, s2=value
  system code=37, s1=other
  wait frames=1000
)");
    // The script's forward slashes name the store's backslash keys. Code 33 leaves no CurrentUser
    // key, 36 removes the LocalMachine value but keeps its key, and 37 removes the whole
    // Software\Other key.
    Frames(1);
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "Software\\Game"));
    EXPECT_TRUE(RegistryKeyExists(RegistryRoot::LocalMachine, "Software\\Game"));
    EXPECT_FALSE(RegistryReadValue(RegistryRoot::LocalMachine, "Software\\Game", "Dir").has_value());
    EXPECT_FALSE(RegistryKeyExists(RegistryRoot::LocalMachine, "Software\\Other"));  // its values go with it
}

TEST_F(SystemCommandsTest, ScriptListInformation) {
    Start(R"(
.var int r = -1
.var str name = "x"
.script main.txt value=7
*SYSTEM_START
  scriptinfo count=1, result=r
  trace r
  scriptinfo value=1, index=1, result=r
  trace r
  scriptinfo value=1, index=0, result=r
  trace r
  scriptinfo name=1, index=2, result=name
  tracetext name
  scriptinfo name=1, index=0, result=name
  tracetext name
  scriptinfo emote=1, result=r
  trace r
  wait frames=1000
.script second.txt
*unused
  nop
)");
    Frames(1);
    // Script indexes count from 1: index 1 is main.txt with its value 7, index 2 names second.txt,
    // and index 0 answers 0 and an empty name.
    EXPECT_EQ(Values()[0], 2);
    EXPECT_EQ(Values()[1], 7);
    EXPECT_EQ(Values()[2], 0);
    EXPECT_EQ(Texts()[3], "second.txt");
    EXPECT_EQ(Texts()[4], "");
    // Emote reads 0 with g_EmoteAvailable not set by this test.
    EXPECT_EQ(Values()[5], 0);
}

TEST_F(SystemCommandsTest, ScriptListInformationReadsWhetherTheEmoteRuntimeIsLoaded) {
    // Put back to 0 right after the frame, so other tests see no emote runtime.
    g_EmoteAvailable = 1;
    Start(R"(
.var int r = -1
.script main.txt
*SYSTEM_START
  scriptinfo emote=1, result=r
  trace r
  wait frames=1000
)");
    Frames(1);
    g_EmoteAvailable = 0;
    EXPECT_EQ(Values(), std::vector<int64_t>{1});
}

TEST_F(SystemCommandsTest, CsvCommandsReadAndCount) {
    // The script names the file in another case, and it still opens.
    WriteGameFile("data/list.csv", "a,b,c\r\nx\r\n");
    Start(R"(
.var str fields[6] = "-"
.var int n = -1
.script main.txt
*SYSTEM_START
  csvread file="DATA/List.csv", result=fields[3]
  csvcount file="data/list.csv", go=1, result=n
  trace n
  tracetext fields[0]
  tracetext fields[2]
  tracetext fields[3]
  tracetext fields[4]
  wait frames=1000
)");
    Frames(1);
    // csvcount answers 4 for this two-line file.
    EXPECT_EQ(Values()[0], 4);
    // After the read, elements 0 and 2 hold a and c, element 3 is emptied and element 4 keeps its
    // -.
    EXPECT_EQ(Texts()[1], "a");
    EXPECT_EQ(Texts()[2], "c");
    EXPECT_EQ(Texts()[3], "");
    EXPECT_EQ(Texts()[4], "-");
}

TEST_F(SystemCommandsTest, ClipboardThroughScripts) {
    Start(R"(
.var str got = "none"
.script main.txt
*SYSTEM_START
  clipget go=1, result=got
  tracetext got
  clipset go=1, text="line1\x0d\x0aline2"
  clipget go=1, result=got
  tracetext got
  wait frames=1000
)");
    Frames(1);
    // The empty clipboard ends the pass; the task goes on with the next command at the next frame.
    ASSERT_EQ(Texts().size(), 0u);
    Frames(1);
    // The empty clipboard left got at none; reading back drops the CR LF, while the clipboard
    // itself keeps it.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"none", "line1line2"}));
    EXPECT_EQ(GetClipboardTextSjis(), std::optional<std::string>("line1\r\nline2"));
}
}  // namespace
}  // namespace script_test
