/*
 * Tests the exchange with the external script compiler through shared-memory blocks. BridgeTest
 * gives each test process its own mapping suffix and installs the qkcompile tool as the compiler,
 * along with a settings file holding that suffix and per-test options. RunScriptCompiler runs it,
 * keeps the .qkn tables it hands back in g_CompilerFiles for LoadFile to serve under qkbin names,
 * and may switch the work folder. Further tests cover failure results, the bounds of the
 * file-block parser, argument splitting for other programs, and block names private to one run.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files/compiler_bridge.h"
#include "core/files/file_loader.h"
#include "game_folder.h"
#include "tools/lib/compiler_handshake.h"

namespace fs = std::filesystem;

namespace {
// QOKARIコンパイラとデータ通信が出来ませんでした。
const std::string kCannotTalk =
    "QOKARI\x83R\x83\x93\x83p\x83""C\x83\x89\x82\xc6\x83""f\x81[\x83^\x92\xca\x90M\x82\xaa\x8fo\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B";
const std::string kStandIn = std::string(QOKARI_TEST_BINARY_DIR) + "/tools/qkcompile";

// True while a block of this name can still be opened; used to check that the bridge removes its
// blocks after a run.
bool ShmExists(const std::string& name) {
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

class BridgeTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        // The pid in the suffix keeps test processes running side by side from sharing block
        // names.
        suffix_ = "-test-" + std::to_string(getpid());
        SetCompilerMappingSuffix(suffix_);
        // Compiler files and the work folder are global, so they are cleared on both sides of each
        // test.
        ClearCompilerFiles();
        SetWorkFolder("");
    }
    void TearDown() override {
        SetCompilerMappingSuffix("");
        ClearCompilerFiles();
        SetWorkFolder("");
        GameFolderTest::TearDown();
    }
    // Installs the stand-in compiler (under a name of other case) with these settings.
    void InstallStandIn(const std::string& settings) {
        fs::create_directories(Host("System/zedid"));
        // The link is named ZEDID.EXE inside a lower-case zedid folder, so the bridge has to find
        // the compiler while ignoring case.
        fs::create_symlink(kStandIn, Host("System/zedid/ZEDID.EXE"));
        // The suffix is passed to the tool so both sides agree on the block names.
        Write("System/zedid/qkcompile.cfg", "suffix=" + suffix_ + "\n" + settings);
    }
    std::string suffix_;
};
}  // namespace

TEST_F(BridgeTest, FilesAreServedAndTheWorkFolderIsSet) {
    Write("src/qkc.qkn", "command table");
    Write("src/QKT.qkn", "script list");
    Write("src/notes.txt", "not a table");
    Write("work/save.txt", "in the work folder");
    InstallStandIn("source=src\nwork=work\n");
    int calls = 0;
    ASSERT_EQ(RunScriptCompiler([&] { ++calls; }), 0);
    EXPECT_EQ(calls, 1);
    // notes.txt is left out, so only the two .qkn tables are handed over.
    ASSERT_EQ(g_CompilerFiles.files.size(), 2u);
    // The work folder comes back in resolved form, hence the comparison with the canonical path.
    EXPECT_EQ(GameDataFolder(), fs::canonical(Host("work")).string());

    FileBuffer buf;
    // Asked under qkbin and in other case than qkc.qkn, the name still resolves to the compiler's
    // table.
    ASSERT_EQ(LoadFile(buf, "qkbin\\QKC.qkn", 1, 1), 0);
    EXPECT_EQ(buf.source, kSourceCompiler);
    EXPECT_EQ(std::string(buf.data.get(), buf.data.get() + buf.size), "command table");
    ASSERT_EQ(LoadFile(buf, "qkbin\\qkt.qkn", 1, 1), 0);
    EXPECT_EQ(std::string(buf.data.get(), buf.data.get() + buf.size), "script list");
    ASSERT_EQ(LoadFile(buf, "save.txt", 1, 1), 0);
    EXPECT_EQ(buf.source, kSourceDisk);
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_FALSE(ShmExists(CompilerMappingShmName(kCompilerControlMapping)));
    EXPECT_FALSE(ShmExists(CompilerMappingShmName(kCompilerFilesMapping)));
}

TEST_F(BridgeTest, NoFilesKeepsTheProgramFolder) {
    fs::create_directories(Host("empty"));
    InstallStandIn("source=empty\n");
    ASSERT_EQ(RunScriptCompiler(), 0);
    EXPECT_TRUE(g_CompilerFiles.files.empty());
    EXPECT_EQ(GameDataFolder(), g_ProgramFolder);
}

TEST_F(BridgeTest, FailuresOfTheCompiler) {
    struct Case {
        const char* settings;
        int result;
        bool message;
    };
    const Case cases[] = {
        {"exit-early=1\n", 1, false},
        {"result=0\n", 1, false},
        {"garble=1\n", -1, true},
        {"unterminated-folder=1\n", -1, true},
    };
    for (const Case& c : cases) {
        ResetFileState();
        // Removed on each pass because creating the symlink fails when one is left from the
        // previous case.
        fs::remove_all(Host("System"));
        Write("qkbin/a.qkn", "a");
        InstallStandIn(c.settings);
        // An early exit or a zero result gives 1 without a message; garbled data or an
        // unterminated folder gives -1 with kCannotTalk.
        EXPECT_EQ(RunScriptCompiler(), c.result) << c.settings;
        EXPECT_EQ(BoxTexts(), c.message ? std::vector<std::string>{kCannotTalk} : std::vector<std::string>{}) << c.settings;
        EXPECT_EQ(GameDataFolder(), g_ProgramFolder);
        if (c.result == -1) {
            EXPECT_TRUE(g_CompilerFiles.files.empty()) << c.settings;
        }
        EXPECT_FALSE(ShmExists(CompilerMappingShmName(kCompilerControlMapping)));
    }
}

TEST_F(BridgeTest, MissingCompiler) {
    // No compiler at all, and a file under that name that cannot run, both give 1 without any
    // message box.
    EXPECT_EQ(RunScriptCompiler(), 1);
    Write("system/ZEDid/ZEDid.exe", "not a program");  // present but not executable
    EXPECT_EQ(RunScriptCompiler(), 1);
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
}

TEST_F(BridgeTest, CompilerBlocksAreBounded) {
    std::vector<CompilerOutputFile> files = {{"qkbin\\a.qkn", {1, 2, 3}}, {"qkbin\\b.qkn", {}}};
    std::vector<uint8_t> block = BuildCompilerFileBlock(files);
    std::vector<CompilerMemoryFile> out;
    // The file count is passed apart from the block, and the parser checks the files it is asked
    // for against the bytes it has.
    ASSERT_TRUE(ParseCompilerFileBlock(block, 2, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, "qkbin\\a.qkn");
    EXPECT_EQ(out[1].size, 0u);
    EXPECT_TRUE(ParseCompilerFileBlock(block, 1, out));
    EXPECT_FALSE(ParseCompilerFileBlock(block, 3, out));                                  // more files than bytes
    EXPECT_FALSE(ParseCompilerFileBlock(std::span(block).first(block.size() - 1), 2, out));  // short
    std::vector<uint8_t> noNul = block;
    // The first name starts after a 4-byte field, so its 11 characters sit at 4..14 and the
    // terminator at 15.
    noNul[4 + 11] = 'x';  // the first name's NUL
    EXPECT_FALSE(ParseCompilerFileBlock(noNul, 2, out));
    std::vector<uint8_t> zeroName(8, 0);
    // Eight zero bytes, whose first name would be empty, are refused.
    EXPECT_FALSE(ParseCompilerFileBlock(zeroName, 1, out));
}

TEST_F(BridgeTest, ExternalProgramsGetTheirArguments) {
    EXPECT_EQ(RunExternalProgram("", "x", true), -1);
    // -1 is returned even though touch runs; the two files it made show the quoted part reached it
    // as one argument.
    EXPECT_EQ(RunExternalProgram("/usr/bin/touch", "one \"two words\"", true), -1);
    EXPECT_TRUE(fs::exists(Host("one")));
    EXPECT_TRUE(fs::exists(Host("two words")));
    EXPECT_EQ(RunExternalProgram("no-such-program-here", "", true), -1);
}

// Blocks are private to one run: a second game in development mode (or anyone who made a block
// under a name first) keeps its blocks, and this run still hands over its tables.
TEST_F(BridgeTest, BlocksOfOtherRunsAreLeftAloneAndNamesArePrivate) {
    Write("src/qkc.qkn", "command table");
    InstallStandIn("source=src\n");
    SharedMemory otherControl, otherFiles, squatter;
    ASSERT_TRUE(otherControl.Create("/" + std::string(kCompilerControlMapping) + suffix_, kCompilerControlSize));
    ASSERT_TRUE(otherFiles.Create("/" + std::string(kCompilerFilesMapping) + suffix_, 16));
    ASSERT_TRUE(squatter.Create(CompilerMappingShmName(kCompilerControlMapping), kCompilerControlSize));
    // A marker in the block under this run's own name, used to see whether the run writes over it.
    squatter.Store32(kControlVersion, 1);

    ASSERT_EQ(RunScriptCompiler(), 0);
    EXPECT_EQ(g_CompilerFiles.files.size(), 1u);
    EXPECT_TRUE(ShmExists("/" + std::string(kCompilerControlMapping) + suffix_));
    EXPECT_TRUE(ShmExists("/" + std::string(kCompilerFilesMapping) + suffix_));
    EXPECT_TRUE(ShmExists(CompilerMappingShmName(kCompilerControlMapping)));
    EXPECT_EQ(squatter.Load32(kControlVersion), 1u) << "the squatter's block was not written";

    const std::string ids = "-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
    // The private name carries the user id and the process id after the suffix.
    EXPECT_NE(CompilerMappingShmName(kCompilerFilesMapping).find(suffix_ + ids), std::string::npos);
}
