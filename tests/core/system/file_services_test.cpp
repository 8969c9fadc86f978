// Listings into the file list, file writes and copies, and the script folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/files/file_loader.h"
#include "core/files/pack_archive.h"
#include "core/system/file_listings.h"
#include "core/system/script_files.h"
#include "core/windows/dropped_files.h"
#include "tests/core/files/game_folder.h"
#include "tests/support/unprivileged_child.h"
#include "tools/lib/pack_writer.h"

namespace {
// "リストが %d 個に達しました. 取得を中断します。" with 8192.
const std::string kListFull =
    "\x83\x8a\x83X\x83g\x82\xaa 8192 \x8c\xc2\x82\xc9\x92" "B\x82\xb5\x82\xdc\x82\xb5\x82\xbd. \x8e\xe6\x93\xbe\x82\xf0"
    "\x92\x86\x92" "f\x82\xb5\x82\xdc\x82\xb7\x81" "B";

// Also empties the file list, which the listings fill, and clears the work folder before and after
// each test.
class FileServicesTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        ClearDroppedFiles();
        SetWorkFolder("");
    }
    void TearDown() override {
        ClearDroppedFiles();
        SetWorkFolder("");
        GameFolderTest::TearDown();
    }
    static std::vector<std::string> FileList() {
        std::vector<std::string> names;
        // "?" marks an index for which DroppedFileName gives no name.
        for (int32_t i = 0; i < DroppedFileCount(); ++i) names.push_back(DroppedFileName(i).value_or("?"));
        return names;
    }
    // Names directly in the game folder; used to check that no temporary file is left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }
    std::string Read(const std::string& rel) const {
        std::ifstream f(Host(rel), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Every entry holds one byte, 'x'; only the names matter for listings.
    void WritePack(const std::string& rel, const std::vector<std::string>& names) {
        std::vector<PackInputEntry> entries;
        for (const std::string& n : names) entries.push_back({n, {'x'}});
        std::optional<BuiltPack> pack = BuildPack(entries, {});
        ASSERT_TRUE(pack.has_value());
        Write(rel, pack->bytes);
    }
};

TEST_F(FileServicesTest, FolderListingByExtensionWithFolders) {
    Write("data/a.png", "1");
    Write("data/b.PNG", "2");
    Write("data/c.txt", "3");
    Write("data/d/e.png", "4");
    Write("data/xpng", "5");
    ListedNames list;
    // The folder name and the extension match without case, the extension must follow a dot
    // ("xpng" is left out), and true adds subfolders.
    EXPECT_EQ(ListFolderFiles(list, "DATA", "png", true), 0);
    // ReplaceFileList puts the names into the file list that FileList reads.
    ReplaceFileList(list);
    // Folders end with "/", which tells scripts a folder from a file.
    EXPECT_EQ(FileList(), (std::vector<std::string>{"a.png", "b.PNG", "d/"}));

    ListedNames all;
    // False leaves out the subfolder "d"; an empty extension takes every file.
    ListFolderFiles(all, "data", "", false);
    EXPECT_EQ(all.names, (std::vector<std::string>{"a.png", "b.PNG", "c.txt", "xpng"}));

    ListedNames none;
    // A missing folder gives an empty list, with no box.
    ListFolderFiles(none, "missing", "", true);
    EXPECT_TRUE(none.names.empty());
    EXPECT_TRUE(BoxTexts().empty());
}

// A folder that exists in several cases is one folder to a game: its listing shows what each twin
// holds, and a name two of them hold once (the exact spelling's, which a read reaches).
TEST_F(FileServicesTest, FolderListingOfCaseTwinsShowsEachNameOnce) {
    Write("Save/a.sd", "1");
    Write("Save/B.sd", "2");
    Write("save/b.sd", "3");
    Write("save/c.sd", "4");
    Write("SAVE/sub/d.sd", "5");
    Write("SAVE/C.SD", "6");
    ListedNames list;
    ListFolderFiles(list, "save", "sd", true);
    EXPECT_EQ(list.names, (std::vector<std::string>{"a.sd", "b.sd", "c.sd", "sub/"}));
    ListedNames upper;
    // Listed as "SAVE", that twin's spellings win (C.SD), B.sd is held only by "Save", and sub/ is
    // gone as folders are off.
    ListFolderFiles(upper, "SAVE", "sd", false);
    EXPECT_EQ(upper.names, (std::vector<std::string>{"a.sd", "B.sd", "C.SD"}));
}

TEST_F(FileServicesTest, FolderListingStopsAt8192WithOneBox) {
    std::filesystem::create_directories(Host("many"));
    // 8200 empty files, more than the list holds.
    for (int i = 0; i < 8200; ++i) std::ofstream(Host("many/f" + std::to_string(i) + ".txt")) << "";
    EXPECT_TRUE(BoxTexts().empty());
    ListedNames list;
    ListFolderFiles(list, "many", "txt", false);
    ListFolderFiles(list, "many", "txt", false);  // a full list takes nothing more and says nothing more
    // kMaxListedNames is the 8192 the box text names.
    EXPECT_EQ(list.names.size(), kMaxListedNames);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kListFull});
}

TEST_F(FileServicesTest, PackListingMatchesNinePrefixBytesAcrossPacks) {
    WritePack("a.qkp", {"cg\\event\\e01.png", "cg\\event\\e02.png", "cg\\bg\\b01.png", "se\\x.ogg"});
    WritePack("pac/b.qkp", {"CG\\EVENT\\E01.PNG", "cg\\event\\e03.png", "cg\\eventx.png"});
    ASSERT_EQ(ScanPackFolders(".", 8), 0);
    ASSERT_EQ(g_PackIndex.packs.size(), 2u);
    ListedNames list;
    // "cg\event\" is exactly nine bytes; names match without case across packs, E01 is listed
    // once, and "cg\eventx.png" differs at the ninth byte.
    EXPECT_EQ(ListPackEntries(list, "cg\\event\\"), 0);
    EXPECT_EQ(list.names, (std::vector<std::string>{"cg\\event\\e01.png", "cg\\event\\e02.png", "cg\\event\\e03.png"}));

    // A prefix shorter than nine bytes matches only names equal to it.
    ListedNames shortPrefix;
    // "se\x.ogg" is eight bytes, so it matches only the equal name.
    ListPackEntries(shortPrefix, "se\\x.ogg");
    EXPECT_EQ(shortPrefix.names, std::vector<std::string>{"se\\x.ogg"});
    ListedNames noMatch;
    // Three bytes, and no entry is named "se\".
    ListPackEntries(noMatch, "se\\");
    EXPECT_TRUE(noMatch.names.empty());
}

TEST_F(FileServicesTest, PackListingReportsAMissingPackAndSkipsADamagedOne) {
    WritePack("a.qkp", {"cg\\event\\e01.png"});
    Write("b.qkp", std::string("QKP\0\x2b\x02\0\0\xff\xff\0\0\xff\xff\xff\x7f", 16) + std::string(16, '\0'));
    ClearPackIndex();
    // Registered directly instead of by scanning, so the damaged b.qkp reaches the listing.
    ASSERT_EQ(RegisterPackFile({".\\a.qkp", Host("a.qkp"), 0}), 0);
    ASSERT_EQ(RegisterPackFile({".\\b.qkp", Host("b.qkp"), 0}), 0);
    ListedNames list;
    EXPECT_EQ(ListPackEntries(list, "cg\\event\\"), 0);  // the directory bound refuses b.qkp
    EXPECT_EQ(list.names, std::vector<std::string>{"cg\\event\\e01.png"});

    std::filesystem::remove(Host("a.qkp"));
    ListedNames failed;
    // A registered pack gone from disk fails the listing: -1, report 901040 and the quit flag set.
    EXPECT_EQ(ListPackEntries(failed, "cg\\event\\"), -1);
    EXPECT_EQ(ReportCodes(), std::vector<ErrorCode>{901040});
    EXPECT_EQ(g_QuitFlag.load(), 1);
}

TEST_F(FileServicesTest, WriteAndCopyReplaceWholeFiles) {
    // A backslash game path; a missing folder is not made, so the write fails.
    EXPECT_EQ(WriteTextFileOut("out\\note.txt", "hello"), -1);  // no folder "out"
    EXPECT_EQ(WriteTextFileOut("note.txt", "hello"), 0);
    // The text write ends the content with CR LF.
    EXPECT_EQ(Read("note.txt"), "hello\r\n");
    EXPECT_EQ(WriteTextFileOut("NOTE.TXT", "again"), 0);  // the existing file, found without case
    EXPECT_EQ(Read("note.txt"), "again\r\n");

    Write("src.bin", std::string("a\0b", 3));
    EXPECT_EQ(CopyFileOut("src.bin", "copy.bin"), 0);
    EXPECT_EQ(Read("copy.bin"), std::string("a\0b", 3));
    // A failed copy leaves the existing destination as it was.
    EXPECT_EQ(CopyFileOut("nothing.bin", "copy.bin"), -1);
    EXPECT_EQ(Read("copy.bin"), std::string("a\0b", 3));
}

TEST_F(FileServicesTest, UnwritableDestinationKeepsTheOldFile) {
    Write("locked/keep.txt", "old content");
    Write("src.txt", "new bytes");
    // Mode 0555 forbids writes inside "locked".
    chmod(Host("locked").c_str(), 0555);
    unprivileged::HandOver(Host(""));
    // A player's own user: root would write into the folder whatever its mode.
    const int status = unprivileged::Run([] {
        if (WriteTextFileOut("locked\\keep.txt", "new") != -1) return 1;
        if (CopyFileOut("src.txt", "locked\\keep.txt") != -1) return 2;
        return 0;
    });
    // Write permission is given back before any assert, so TearDown can remove the folder.
    chmod(Host("locked").c_str(), 0755);
    ASSERT_NE(status, unprivileged::kCouldNotDrop) << "no ordinary user to write as";
    EXPECT_EQ(status, 0) << "1: the write, 2: the copy said it succeeded";
    EXPECT_EQ(Read("locked/keep.txt"), "old content");
}

TEST_F(FileServicesTest, AWriteThatFailsHalfwayKeepsTheOldFile) {
    // Writes beyond 4096 bytes fail (for root too): the new content never replaces the old file.
    Write("keep.txt", "old content");
    Write("big.bin", std::string(10000, 'b'));
    // The old limit is saved so it can be put back right after the two writes.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write over the file size limit fails with an error instead of ending
    // the process.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int written = WriteTextFileOut("keep.txt", std::string(10000, 'n'));
    const int copied = CopyFileOut("big.bin", "keep.txt");
    // Restored before the checks, so later steps of the test are not limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(copied, -1);
    EXPECT_EQ(Read("keep.txt"), "old content");
    // Only keep.txt and big.bin remain.
    EXPECT_EQ(Entries().size(), 2u);  // no temp file is left behind
}

TEST_F(FileServicesTest, ScriptFolderMovesTheBaseOfRelativePaths) {
    Write("sub/inner/a.txt", "A");
    // A missing folder is refused with -1.
    EXPECT_EQ(SetScriptFolder("nothing"), -1);
    EXPECT_EQ(SetScriptFolder("sub"), 0);
    // Relative game paths now resolve under "sub".
    EXPECT_TRUE(IsPlainFile("inner\\a.txt"));
    EXPECT_EQ(WriteTextFileOut("inner\\b.txt", "B"), 0);
    EXPECT_EQ(Read("sub/inner/b.txt"), "B\r\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_NE(std::string(cwd), Host("sub"));  // the process stays where it was
}

TEST(ScriptPaths, FileNamePart) {
    // Both "\" and "/" separate folders.
    EXPECT_EQ(GetFileNamePart("cg\\bg/a.png"), std::optional<std::string>("a.png"));
    EXPECT_EQ(GetFileNamePart("a.png"), std::optional<std::string>("a.png"));
    // A path ending in a separator, or an empty one, has no file name.
    EXPECT_EQ(GetFileNamePart("cg\\"), std::nullopt);
    EXPECT_EQ(GetFileNamePart(""), std::nullopt);
    // "表" ends in the byte of "\": it is no separator.
    EXPECT_EQ(GetFileNamePart("\x95\x5c.png"), std::optional<std::string>("\x95\x5c.png"));
}

TEST(ScriptPaths, SlashesBecomeBackslashesOutsideTwoByteCharacters) {
    // A "/" that is the second byte of a two-byte character stays.
    EXPECT_EQ(GamePathSeparators("a/b\x81/c/"), "a\\b\x81/c\\");
}
}  // namespace
