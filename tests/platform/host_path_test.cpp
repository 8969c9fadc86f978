#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/host_path.h"
#include "platform/text/cp932.h"
#include "tests/support/unprivileged_child.h"
#include "temp_folder.h"

namespace {
// Shift-JIS spellings (byte literals) of the UTF-8 names created on disk.
const std::string kSaveSjis = "\x83\x5a\x81\x5b\x83\x75";        // セーブ
const std::string kShowSjis = "\x95\x5c\x8e\xa6";                // 表示 (second byte 0x5C)
const std::string kSoftSjis = "\x83\x5c\x83\x74\x83\x67";        // ソフト (second byte 0x5C)
const std::string kNewSjis = "\x90\x56\x8b\x4b";                 // 新規

class HostPath : public ::testing::Test {
protected:
    void SetUp() override {
        dir.WriteFile("Data/Image.PNG", "png");
        dir.MakeFolder("Data/sub");
        dir.WriteFile("data2.txt", "2");
        dir.WriteFile("Mixed.txt", "upper");
        dir.WriteFile("mixed.TXT", "lower");
        dir.WriteFile("\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96/\xe8\xa1\xa8\xe7\xa4\xba.txt", "s");  // セーブ/表示.txt
        dir.WriteFile("\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88.dat", "f");                        // ソフト.dat
    }
    TempFolder dir;
};
}  // namespace

TEST_F(HostPath, ResolvesExistingPathsWithoutCaseAndWithDots) {
    struct Case {
        std::string path;
        std::optional<std::string> want;  // relative to the base; nullopt: refused or missing
    };
    const Case cases[] = {
        {"data\\image.png", "Data/Image.PNG"},
        {"DATA/IMAGE.png", "Data/Image.PNG"},
        {".\\data\\.\\\\image.png", "Data/Image.PNG"},
        {"data\\SUB\\..\\image.png", "Data/Image.PNG"},
        {"data\\sub\\", "Data/sub"},
        {"Data\\..\\DATA2.TXT", "data2.txt"},
        {"mixed.txt", "Mixed.txt"},  // no exact spelling: the byte-wise smallest
        {"mixed.TXT", "mixed.TXT"},  // exact spelling wins
        {"Mixed.txt", "Mixed.txt"},
        {kSaveSjis + "\\" + kShowSjis + ".TXT", "\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96/\xe8\xa1\xa8\xe7\xa4\xba.txt"},
        {kSoftSjis + ".DAT", "\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88.dat"},
        {"data\\nothere.png", std::nullopt},
        {"data\\image.png\\x", std::nullopt},  // a file is no folder
        {"..\\outside", std::nullopt},
        {"data\\..\\..\\x", std::nullopt},
        {"data\\sub\\..\\..\\..\\", std::nullopt},
        {"\x80" "bad", std::nullopt},        // not CP932
        {std::string("a\0b", 3), std::nullopt},
        {"", std::nullopt},
        {"\xef\xbd\x84" "ata", std::nullopt},  // only ASCII letters fold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        std::optional<std::string> got = ResolveExistingPath(dir.path(), c.path);
        if (c.want) EXPECT_EQ(got, dir / *c.want);
        else EXPECT_EQ(got, std::nullopt);
    }
    EXPECT_EQ(ResolveExistingPath(dir.path(), "."), dir.path());
}

TEST_F(HostPath, AbsolutePathsOnlyWhenAllowed) {
    std::string abs = dir.path() + "/DATA/image.png";
    std::string backslashed = abs;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    ResolveOptions allow{.allowAbsolute = true};
    for (const std::string& p : {abs, backslashed, "C:" + backslashed, "c:" + abs}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(ResolveExistingPath(dir.path(), p), std::nullopt);
        EXPECT_EQ(ResolveExistingPath(dir.path(), p, allow), dir / "Data/Image.PNG");
        EXPECT_EQ(MapPathForCreate(dir.path(), p), "");
    }
    // Relative to a drive's current folder: no meaning here.
    EXPECT_EQ(ResolveExistingPath(dir.path(), "C:data\\image.png", allow), std::nullopt);
    EXPECT_EQ(ResolveExistingPath(dir.path(), "\\..\\", allow), std::nullopt);
}

TEST_F(HostPath, MapForCreateResolvesTheExistingPrefixAndKeepsTheNewTail) {
    struct Case {
        std::string path, want;  // want relative to the base; "" refused
    };
    const Case cases[] = {
        {"DATA\\New Folder\\File.Txt", "Data/New Folder/File.Txt"},
        {"data\\IMAGE.png", "Data/Image.PNG"},
        {"data\\sub\\Deeper\\x.BIN", "Data/sub/Deeper/x.BIN"},
        {kSaveSjis + "\\" + kNewSjis + ".sav", "\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96/\xe6\x96\xb0\xe8\xa6\x8f.sav"},
        {"save\\", "save"},
        {"New\\..\\data\\x", "Data/x"},
        // Two user-defined characters that would spell "/" as a pair are the characters they are.
        {"\xf0\x80\xf0\xafx.txt", "\xee\x80\xbf\xee\x81\xaex.txt"},
        {"..\\x", ""},
        {"new\\..\\..\\x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        EXPECT_EQ(MapPathForCreate(dir.path(), c.path), c.want.empty() ? "" : dir / c.want);
    }
}

TEST(AtomicReplaceFile, WritesNewAndReplacesOldKeepingItsMode) {
    TempFolder dir;
    mode_t savedMask = umask(027);
    std::vector<uint8_t> first = {1, 2, 3};
    ASSERT_TRUE(AtomicReplaceFile(dir / "new.bin", first));
    umask(savedMask);
    EXPECT_EQ(ReadWholeFile(dir / "new.bin"), first);
    struct stat st {};
    ASSERT_EQ(stat((dir / "new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    dir.WriteFile("old.txt", "a longer old content");
    chmod((dir / "old.txt").c_str(), 0604);
    std::string text = "short";
    ASSERT_TRUE(AtomicReplaceFile(dir / "old.txt", std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
    EXPECT_EQ(ReadText(dir / "old.txt"), "short");
    ASSERT_EQ(stat((dir / "old.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    ASSERT_TRUE(AtomicReplaceFile(dir / "old.txt", {}));
    EXPECT_EQ(ReadText(dir / "old.txt"), "");
    std::vector<std::string> entries = dir.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"new.bin", "old.txt"}));  // no temp files left
}

int FolderSyncFailsWithIoError(int) {
    errno = EIO;
    return -1;
}
int FolderSyncUnsupported(int) {
    errno = EINVAL;
    return -1;
}

TEST(AtomicReplaceFile, FolderThatCannotBeSyncedIsReported) {
    TempFolder dir;
    const std::vector<uint8_t> bytes{1, 2, 3};
    SetFolderSyncForTests(FolderSyncFailsWithIoError);
    EXPECT_FALSE(AtomicReplaceFile(dir / "a.bin", bytes)) << "the rename may not be on disk";
    // A file system that cannot sync folders at all is no failure of this write.
    SetFolderSyncForTests(FolderSyncUnsupported);
    EXPECT_TRUE(AtomicReplaceFile(dir / "b.bin", bytes));
    SetFolderSyncForTests(nullptr);
    EXPECT_TRUE(AtomicReplaceFile(dir / "c.bin", bytes));
}

TEST(AtomicReplaceFile, FailureLeavesTheOldStateAndNoTempFile) {
    TempFolder dir;
    std::vector<uint8_t> bytes(1000, 0x5A);
    dir.WriteFile("in the way/keep.txt", "keep");
    EXPECT_FALSE(AtomicReplaceFile(dir / "in the way", bytes));
    EXPECT_EQ(ReadText(dir / "in the way/keep.txt"), "keep");
    EXPECT_FALSE(AtomicReplaceFile(dir / "missing folder/x.bin", bytes));
    EXPECT_FALSE(AtomicReplaceFile(dir / "trailing/", bytes));

    // A write that fails half-way (file size limit) must not touch the old file.
    dir.WriteFile("save.dat", "old save");
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (AtomicReplaceFile(dir / "save.dat", bytes)) _exit(1);
        _exit(errno == EFBIG ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "the write over the size limit reported success";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure does not say the file grew too large";
    EXPECT_EQ(ReadText(dir / "save.dat"), "old save");
    std::vector<std::string> entries = dir.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"in the way", "save.dat"}));
}

TEST(AtomicReplaceFile, ReadOnlyFolderFails) {
    TempFolder dir;
    dir.WriteFile("ro/file.txt", "old");
    chmod((dir / "ro").c_str(), 0555);
    unprivileged::HandOver(dir.path());
    const int status = unprivileged::Run([&] {
        const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
        return AtomicReplaceFile(dir / "ro/file.txt", bytes) ? 1 : 0;
    });
    ASSERT_NE(status, unprivileged::kCouldNotDrop) << "no ordinary user to write as";
    EXPECT_EQ(status, 0) << "a file in a read-only folder was replaced";
    EXPECT_EQ(ReadText(dir / "ro/file.txt"), "old");
    EXPECT_EQ(dir.Entries("ro"), std::vector<std::string>{"file.txt"});
}

TEST(AtomicReplaceFile, AReadOnlyFileIsLeftAsItIs) {
    TempFolder dir;
    dir.WriteFile("saves/s1.sd", "old save");
    chmod((dir / "saves/s1.sd").c_str(), 0444);
    unprivileged::HandOver(dir.path());
    const int status = unprivileged::Run([&] {
        const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
        if (AtomicReplaceFile(dir / "saves/s1.sd", bytes)) return 1;
        return errno == EACCES ? 0 : 2;
    });
    ASSERT_NE(status, unprivileged::kCouldNotDrop) << "no ordinary user to write as";
    EXPECT_NE(status, 1) << "a file made read-only was replaced";
    EXPECT_EQ(status, 0) << "the refusal does not say permission was denied";
    EXPECT_EQ(ReadText(dir / "saves/s1.sd"), "old save");
    struct stat st {};
    ASSERT_EQ(stat((dir / "saves/s1.sd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(dir.Entries("saves"), std::vector<std::string>{"s1.sd"});
}

TEST(AtomicReplaceFile, ALinkStaysALinkAndItsTargetIsReplaced) {
    TempFolder dir;
    dir.WriteFile("synced/s1.sd", "old save");
    dir.MakeFolder("save");
    const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
    struct Case {
        const char* link;
        std::string target;  // as the link holds it
        const char* lands;   // the file that gets the bytes
    };
    const Case cases[] = {
        {"save/s1.sd", dir / "synced/s1.sd", "synced/s1.sd"},    // absolute
        {"save/s2.sd", "../synced/s1.sd", "synced/s1.sd"},       // relative to the link's folder
        {"save/s3.sd", "s2.sd", "synced/s1.sd"},                 // a link to a link
        {"save/s4.sd", "../synced/new.sd", "synced/new.sd"},     // a target not made yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_EQ(symlink(c.target.c_str(), (dir / c.link).c_str()), 0);
        ASSERT_TRUE(AtomicReplaceFile(dir / c.link, bytes));
        struct stat st {};
        ASSERT_EQ(lstat((dir / c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a plain file";
        EXPECT_EQ(ReadText(dir / c.lands), "new");
        dir.WriteFile("synced/s1.sd", "old save");
    }
    std::vector<std::string> synced = dir.Entries("synced");
    std::sort(synced.begin(), synced.end());
    EXPECT_EQ(synced, (std::vector<std::string>{"new.sd", "s1.sd"}));  // no temp file left in either folder
    EXPECT_EQ(dir.Entries("save").size(), 4u);
    // A loop of links is refused.
    ASSERT_EQ(symlink("loop-b", (dir / "save/loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", (dir / "save/loop-b").c_str()), 0);
    EXPECT_FALSE(AtomicReplaceFile(dir / "save/loop-a", bytes));
}

TEST(AtomicReplaceFile, StaleTempFilesAreRemovedAndLiveOnesKept) {
    TempFolder dir;
    dir.WriteFile("save/s1.sd", "save");
    dir.WriteFile("save/.s1.sd.tmp-a1B2c3", "killed while writing");
    dir.WriteFile("save/.s1.sd.tmp-Zz9Yy8", "killed while writing");
    dir.WriteFile("save/.s1.sd.tmp-live01", "being written");
    dir.WriteFile("save/.s2.sd.tmp-q1w2e3", "another save's");
    dir.WriteFile("save/.s1.sd.tmp-longer-name", "not a temp name");
    // A writer that still runs holds the lock on its temp file (here: this process, through its own
    // open file).
    const int live = open((dir / "save/.s1.sd.tmp-live01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    RemoveStaleReplaceTemps(dir / "save/s1.sd");
    close(live);
    std::vector<std::string> entries = dir.Entries("save");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".s1.sd.tmp-live01", ".s1.sd.tmp-longer-name", ".s2.sd.tmp-q1w2e3",
                                                 "s1.sd"}));
    // A temp file being written is never taken by a sweep: both end, the file is whole.
    std::vector<uint8_t> bytes(1 << 20, 0x5A);
    for (int i = 0; i < 20; ++i) {
        pid_t sweeper = fork();
        if (sweeper == 0) {
            for (int k = 0; k < 200; ++k) RemoveStaleReplaceTemps(dir / "save/s1.sd");
            _exit(0);
        }
        EXPECT_TRUE(AtomicReplaceFile(dir / "save/s1.sd", bytes)) << i;
        waitpid(sweeper, nullptr, 0);
    }
    EXPECT_EQ(ReadText(dir / "save/s1.sd").size(), bytes.size());
}

TEST(ReadWholeFile, ReadsRegularFilesOnly) {
    TempFolder dir;
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    dir.WriteFile("big.bin", content);
    dir.WriteFile("empty", "");
    std::optional<std::vector<uint8_t>> got = ReadWholeFile(dir / "big.bin");
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->begin(), got->end()), content);
    EXPECT_EQ(ReadWholeFile(dir / "empty"), std::vector<uint8_t>{});
    EXPECT_EQ(ReadWholeFile(dir / "missing"), std::nullopt);
    EXPECT_EQ(ReadWholeFile(dir.path()), std::nullopt);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(ReadWholeFile(dir / "fifo"), std::nullopt);
}

TEST(AbsoluteProgramFolder, RealPathOfAFolder) {
    TempFolder dir;
    dir.MakeFolder("game");
    dir.WriteFile("file", "x");
    ASSERT_EQ(symlink((dir / "game").c_str(), (dir / "link").c_str()), 0);
    std::string real = AbsoluteProgramFolder(dir.path());  // $TMPDIR may itself be a link
    EXPECT_EQ(AbsoluteProgramFolder(dir / "link/"), real + "/game");
    EXPECT_EQ(AbsoluteProgramFolder(dir / "file"), "");
    EXPECT_EQ(AbsoluteProgramFolder(dir / "missing"), "");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(AbsoluteProgramFolder(""), AbsoluteProgramFolder(cwd));
}

// A folder whose name CP932 cannot spell is reached through its game path, and a file made through
// it lands inside, not beside it under another name.
TEST(GamePathOfHostPath, ReachesFoldersOfAnyName) {
    TempFolder dir;
    for (const std::string name : {"andr\xc3\xa9", "\xed\x95\x9c\xea\xb8\x80 \xed\x8f\xb4\xeb\x8d\x94", "\xf0\x9f\x98\x80"}) {
        SCOPED_TRACE(name);
        dir.WriteFile(name + "/Old.txt", "old");
        const std::string game = GamePathOfHostPath(dir / name);
        ASSERT_EQ(game.front(), '\\');
        ResolveOptions absolute;
        absolute.allowAbsolute = true;
        EXPECT_EQ(ResolveExistingPath("/", game + "\\old.TXT", absolute), dir / (name + "/Old.txt"));
        EXPECT_EQ(MapPathForCreate("/", game + "\\New.txt", absolute), dir / (name + "/New.txt"));
    }
    EXPECT_EQ(dir.Entries().size(), 3u);
}

// The engine's own folders are made where a folder of the same name in another case already is.
TEST(MapHostPathForCreate, TakesWhatExistsInAnotherCase) {
    TempFolder dir;
    dir.MakeFolder("share/brellix_savedata/tarv_hd");
    dir.MakeFolder("Exact");
    dir.MakeFolder("exact");
    EXPECT_EQ(MapHostPathForCreate(dir / "share/BRELLIX_SaveData/tarv_hd/save/"),
              dir / "share/brellix_savedata/tarv_hd/save/");
    EXPECT_EQ(MapHostPathForCreate(dir / "Share/New"), dir / "share/New");
    EXPECT_EQ(MapHostPathForCreate(dir / "exact/x"), dir / "exact/x");
    EXPECT_EQ(MapHostPathForCreate(dir / "Exact"), dir / "Exact");
}

// "\" is an ordinary character of a host name: a folder "a\b" and a file "f\g.txt" are reached
// through their game paths, and what is made through them lands inside, not in a tree "a/b".
TEST(GamePathOfHostPath, ABackslashOfAHostNameStaysInItsName) {
    TempFolder dir;
    dir.WriteFile("a\\b/f\\g.txt", "fg");
    const std::string game = GamePathOfHostPath(dir / "a\\b");
    const std::string file = HostNameToSjis("f\\g.txt");
    ResolveOptions absolute;
    absolute.allowAbsolute = true;
    EXPECT_EQ(ResolveExistingPath("/", game + "\\" + file, absolute), dir / "a\\b/f\\g.txt");
    EXPECT_EQ(ResolveExistingPath(dir / "a\\b", file), dir / "a\\b/f\\g.txt");
    EXPECT_EQ(MapPathForCreate("/", game + "\\New.txt", absolute), dir / "a\\b/New.txt");
    EXPECT_EQ(MapPathForCreate("/", game + "\\save\\", absolute), dir / "a\\b/save");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a\\b"});
}

// A name that exists in two cases is read from the one that holds the file, the exact spelling
// first: saves made into "documents" are still found once a "Documents" is there too.
TEST_F(HostPath, AReadTakesTheTwinThatHoldsTheFile) {
    dir.MakeFolder("Documents/s");
    dir.WriteFile("documents/s/game.sd", "old");
    dir.WriteFile("Documents/s/both.sd", "upper");
    dir.WriteFile("documents/s/both.sd", "lower");
    ResolveOptions absolute;
    absolute.allowAbsolute = true;
    const std::string game = GamePathOfHostPath(dir.path());
    EXPECT_EQ(ResolveExistingPath(dir.path(), "Documents\\s\\game.sd"), dir / "documents/s/game.sd");
    EXPECT_EQ(ResolveExistingPath(dir.path(), "DOCUMENTS\\S\\GAME.SD"), dir / "documents/s/game.sd");
    EXPECT_EQ(ResolveExistingPath("/", game + "\\Documents\\s\\game.sd", absolute), dir / "documents/s/game.sd");
    EXPECT_EQ(ResolveExistingPath(dir.path(), "Documents\\s\\both.sd"), dir / "Documents/s/both.sd");
    EXPECT_EQ(ResolveExistingPath(dir.path(), "documents\\s\\both.sd"), dir / "documents/s/both.sd");
    EXPECT_EQ(ResolveExistingPath(dir.path(), "Documents\\s\\none.sd"), std::nullopt);
}

// Folders whose names differ only in case are one folder: a write goes to the file where a read
// finds it (no second copy in another twin), a new file where new files always went, and the
// folder's twins are all there to be listed, in the order a read tries them.
TEST_F(HostPath, TwinsOfAFolderAreOneFolder) {
    dir.MakeFolder("Documents/s");
    dir.WriteFile("documents/s/game.sd", "old");
    dir.WriteFile("documents/s/Both.sd", "lower");
    dir.WriteFile("Documents/s/both.sd", "upper");
    ResolveOptions absolute;
    absolute.allowAbsolute = true;
    const std::string game = GamePathOfHostPath(dir.path());
    EXPECT_EQ(MapPathForCreate(dir.path(), "Documents\\s\\GAME.SD"), dir / "documents/s/game.sd");
    EXPECT_EQ(MapPathForCreate(dir.path(), "Documents\\s\\both.sd"), dir / "Documents/s/both.sd");
    EXPECT_EQ(MapPathForCreate(dir.path(), "documents\\s\\both.sd"), dir / "documents/s/Both.sd");
    EXPECT_EQ(MapPathForCreate(dir.path(), "Documents\\s\\new.sd"), dir / "Documents/s/new.sd");
    SetHostFolderSpellings({dir / "Documents"});
    EXPECT_EQ(MapPathForCreate("/", game + "\\documents\\s\\game.sd", absolute), dir / "documents/s/game.sd");
    EXPECT_EQ(MapPathForCreate("/", game + "\\documents\\s\\new.sd", absolute), dir / "Documents/s/new.sd");
    SetHostFolderSpellings({});

    using Folders = std::vector<std::string>;
    EXPECT_EQ(ResolveExistingFolders(dir.path(), "documents\\S"), (Folders{dir / "documents/s", dir / "Documents/s"}));
    EXPECT_EQ(ResolveExistingFolders(dir.path(), "DOCUMENTS\\s\\"), (Folders{dir / "Documents/s", dir / "documents/s"}));
    EXPECT_EQ(ResolveExistingFolders("/", game + "\\documents", absolute), (Folders{dir / "documents", dir / "Documents"}));
    EXPECT_EQ(ResolveExistingFolders(dir.path(), "data"), Folders{dir / "Data"});
    EXPECT_EQ(ResolveExistingFolders(dir.path(), "."), Folders{dir.path()});
    EXPECT_EQ(ResolveExistingFolders(dir.path(), "documents\\s\\game.sd"), Folders{});  // a file
    EXPECT_EQ(ResolveExistingFolders(dir.path(), "nothing"), Folders{});
    EXPECT_EQ(ResolveExistingFolders(dir.path(), "..\\x"), Folders{});
}

// The engine's own folders keep the system's spelling when a script names them in lower case: a
// folder made through them is made in that case, whether it exists yet or not, even beside a twin.
TEST(SetHostFolderSpellings, TheEnginesFoldersKeepTheSystemsCase) {
    TempFolder dir;
    dir.MakeFolder("w/Game");
    dir.MakeFolder("w/game");
    dir.MakeFolder("home");
    SetHostFolderSpellings({dir / "w/Game", dir / "home/Documents"});
    ResolveOptions absolute;
    absolute.allowAbsolute = true;
    const std::string game = GamePathOfHostPath(dir.path());
    EXPECT_EQ(MapPathForCreate("/", game + "\\w\\game\\note.txt", absolute), dir / "w/Game/note.txt");
    EXPECT_EQ(MapPathForCreate("/", game + "\\home\\documents\\brellix\\save\\", absolute),
              dir / "home/Documents/brellix/save");
    dir.WriteFile("w/Game/cg/bg.png", "game");
    dir.WriteFile("w/game/cg/bg.png", "twin");
    EXPECT_EQ(ResolveExistingPath("/", game + "\\w\\game\\cg\\bg.png", absolute), dir / "w/Game/cg/bg.png");
    EXPECT_EQ(MapHostPathForCreate(dir / "home/Documents/brellix/"), dir / "home/Documents/brellix/");
    dir.MakeFolder("home/documents");  // a twin made before the desktop's folder
    EXPECT_EQ(MapHostPathForCreate(dir / "home/Documents/brellix/"), dir / "home/Documents/brellix/");
    SetHostFolderSpellings({});
    EXPECT_EQ(MapPathForCreate("/", game + "\\w\\game\\note.txt", absolute), dir / "w/game/note.txt");
}

// Two user-defined characters may be a script's own (a loose file named U+E05E U+E05E, CP932
// F0 9F F0 9F) or the pair the engine writes for a host character (U+977D): the name reaches
// whichever file exists, the host character first.
TEST(ResolveExistingPath, UserDefinedCharactersReachAFileOfThoseCharacters) {
    TempFolder dir;
    const std::string name = "\xf0\x9f\xf0\x9f.txt";
    dir.WriteFile("\xee\x81\x9e\xee\x81\x9e.txt", "private");
    EXPECT_EQ(ResolveExistingPath(dir.path(), name), dir / "\xee\x81\x9e\xee\x81\x9e.txt");
    EXPECT_EQ(ResolveExistingPath(dir.path(), "Sub\\..\\" + name), dir / "\xee\x81\x9e\xee\x81\x9e.txt");
    dir.WriteFile("\xe9\x9d\xbd.txt", "host");
    EXPECT_EQ(ResolveExistingPath(dir.path(), name), dir / "\xe9\x9d\xbd.txt");
}

// Folder listings are kept between lookups in another case; a name made since is still found, in a
// folder that had not changed for long (its listing kept) and in one that has just changed.
TEST(ResolveExistingPath, ANameMadeAfterALookupIsFound) {
    TempFolder dir;
    dir.MakeFolder("old");
    dir.MakeFolder("fresh");
    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "old").c_str(), longAgo, 0), 0);
    for (const char* folder : {"old", "fresh"}) {
        SCOPED_TRACE(folder);
        const std::string game = std::string(folder) + "\\NEW.TXT";
        EXPECT_EQ(ResolveExistingPath(dir.path(), game), std::nullopt);
        dir.WriteFile(std::string(folder) + "/new.txt", "n");
        EXPECT_EQ(ResolveExistingPath(dir.path(), game), dir / (std::string(folder) + "/new.txt"));
        std::filesystem::remove(dir / (std::string(folder) + "/new.txt"));
        EXPECT_EQ(ResolveExistingPath(dir.path(), game), std::nullopt);
    }
}

// A kept listing follows the folder's change time: a name made in the folder is found in another
// case, and taken by a write, even after a tool set the folder's modification time back (tar,
// "cp -a" and unzip restore it).
TEST(ResolveExistingPath, ANameMadeInAFolderWhoseTimeWasSetBackIsFound) {
    TempFolder dir;
    dir.WriteFile("saves/Old.sd", "o");
    struct stat before {};
    ASSERT_EQ(stat((dir / "saves").c_str(), &before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settled: its listing is kept
    EXPECT_EQ(ResolveExistingPath(dir.path(), "saves\\old.sd"), dir / "saves/Old.sd");
    dir.WriteFile("saves/Game.sd", "g");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "saves").c_str(), times, 0), 0);
    EXPECT_EQ(ResolveExistingPath(dir.path(), "saves\\game.sd"), dir / "saves/Game.sd");
    EXPECT_EQ(MapPathForCreate(dir.path(), "saves\\GAME.SD"), dir / "saves/Game.sd");
}
