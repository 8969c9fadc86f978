/*
 * Tests the resource loader, which answers a name from the picture cache, the compiler's memory
 * files, the packs and the disk, in an order set by the locator settings. LoaderTest resets the
 * sources around each test. Its helpers write packs, install compiler blocks, and read a file back
 * as text, or as "<rc>" when the load fails. The tests cover source order, extension order for
 * resources, name normalisation with Shift-JIS, case-insensitive disk names, error codes and
 * boxes, the reader thread, the game's error texts, the work folder, and refusal of files that are
 * not regular.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/files/compiler_bridge.h"
#include "core/files/file_loader.h"
#include "core/threads/engine_locks.h"
#include "game_folder.h"
#include "platform/threads/threads.h"
#include "tools/lib/compiler_handshake.h"
#include "tools/lib/pack_writer.h"

namespace {
// キャッシュ読み込みエラーです。
const std::string kCacheReadError =
    "\x83L\x83\x83\x83""b\x83V\x83\x85\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x83G\x83\x89\x81[\x82\xc5\x82\xb7\x81""B";
// 背景 (Shift-JIS and UTF-8).
const std::string kHaikeiSjis = "\x94\x77\x8c\x69";
const std::string kHaikeiUtf8 = "\xe8\x83\x8c\xe6\x99\xaf";

class LoaderTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        ResetFileSources();
    }
    void TearDown() override {
        ResetFileSources();
        GameFolderTest::TearDown();
    }
    void WritePack(const std::string& rel, const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<PackInputEntry> entries;
        for (const auto& [name, text] : files) entries.push_back({name, Bytes(text)});
        Write(rel, BuildPack(entries)->bytes);
    }
    void InstallCompiler(const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<CompilerOutputFile> out;
        for (const auto& [name, text] : files) out.push_back({name, Bytes(text)});
        ASSERT_TRUE(InstallCompilerFiles(BuildCompilerFileBlock(out), static_cast<uint32_t>(out.size())));
    }
    // The file's bytes as text, or "<rc>" when the load failed.
    static std::string Read(const std::string& name, int report = 0, uint8_t* source = nullptr) {
        FileBuffer buf;
        // The last argument 1 has the load locate the name itself; other loads here pass 0 with a
        // source already stored in the buffer.
        int rc = LoadFile(buf, name, report, 1);
        if (source) *source = buf.source;
        if (rc != 0) {
            EXPECT_EQ(buf.data, nullptr);
            return "<" + std::to_string(rc) + ">";
        }
        return std::string(buf.data.get(), buf.data.get() + buf.size);
    }
};

// Installed with SetPictureCacheProbe: every .png name is claimed at cache category 1, slot 7, and
// any other name gets 0.
int CacheHoldsPng(FileBuffer& buffer, std::string_view name) {
    if (!EndsWithNoCase(name, ".png")) return 0;
    buffer.source = kSourceCache;
    buffer.format = kFormatPng;
    buffer.cacheCategory = 1;
    buffer.cacheSlot = 7;
    return kSourceCache;
}
}  // namespace

TEST_F(LoaderTest, SourceOrderTable) {
    struct Case {
        bool appended, release, diskFirstDev, diskFirstRelease;
        bool diskFirst;
    };
    const Case cases[] = {
        {false, false, false, false, false}, {false, false, true, false, true},  {false, false, false, true, false},
        {false, true, false, false, false},  {false, true, false, true, true},   {false, true, true, false, false},
        {true, true, true, true, false},
    };
    for (const Case& c : cases) {
        g_AppendedArchive.appended = c.appended;
        g_ReleaseData = c.release;
        LocatorSettings s;
        s.diskFirstDevelopment = c.diskFirstDev;
        s.diskFirstRelease = c.diskFirstRelease;
        SetLocatorSettings(s);
        // In these cases cache and compiler always lead. Disk precedes packs when there is no
        // appended archive and the flag for the data kind is set; for example, release data with
        // diskFirstRelease puts disk first, while release data with only diskFirstDevelopment
        // keeps packs first.
        std::array<SourceSlot, 4> want = c.diskFirst ? std::array{kSlotCache, kSlotCompiler, kSlotDisk, kSlotPacks}
                                                     : std::array{kSlotCache, kSlotCompiler, kSlotPacks, kSlotDisk};
        EXPECT_EQ(GetSourceOrder(), want) << c.appended << c.release << c.diskFirstDev << c.diskFirstRelease;
    }
}

TEST_F(LoaderTest, SourcesAnswerInOrder) {
    Write("same.txt", "disk");
    Write("only-disk.txt", "disk only");
    WritePack("data.qkp", {{"same.txt", "pack"}, {"both.txt", "pack both"}});
    InstallCompiler({{"both.txt", "compiler"}});
    ASSERT_EQ(LoadPackDirectory(), 0);
    uint8_t source = 0;
    // By default packs precede disk, so the name present in both gives the pack's text.
    EXPECT_EQ(Read("same.txt", 0, &source), "pack");
    EXPECT_EQ(source, kSourcePack);
    // Compiler files precede packs, and the name still matches in other case.
    EXPECT_EQ(Read("BOTH.txt", 0, &source), "compiler");
    EXPECT_EQ(source, kSourceCompiler);
    EXPECT_EQ(Read("only-disk.txt", 0, &source), "disk only");
    EXPECT_EQ(source, kSourceDisk);

    LocatorSettings s;
    s.diskFirstDevelopment = true;
    SetLocatorSettings(s);
    // With the development flag set, disk now answers first for the same name.
    EXPECT_EQ(Read("same.txt"), "disk");
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(LoaderTest, ExtensionOrderIsOuterAndSourcesInner) {
    LocatorSettings s;
    s.pictureOrder = {1, 3, 0, 2, 0, 0, 0};  // png, jpg, bmp
    SetLocatorSettings(s);
    Write("BG/Title.jpg", "jpeg bytes");
    WritePack("data.qkp", {{"bg\\title.bmp", "bmp bytes"}});
    ASSERT_EQ(LoadPackDirectory(), 0);

    FileBuffer buf;
    std::string found;
    // The disk jpg wins over the pack bmp although packs precede disk, because each extension is
    // tried in every source before the next extension.
    ASSERT_EQ(LocateResourceFile(buf, found, "bg\\TITLE", kResourcePicture), 0);
    // The found name comes back normalised to lower case with backslashes, not in the spelling
    // used on disk.
    EXPECT_EQ(found, "bg\\title.jpg");
    EXPECT_EQ(buf.source, kSourceDisk);
    EXPECT_EQ(buf.format, kFormatJpg);
    // Loading the found name with last argument 0 reads from the disk source recorded by the
    // locate.
    ASSERT_EQ(LoadFile(buf, found, 1, 0), 0);
    EXPECT_EQ(std::string(buf.data.get(), buf.data.get() + buf.size), "jpeg bytes");

    // Without jpg in the order the pack's bmp is next.
    s.pictureOrder = {1, 2, 0, 0, 0, 0, 0};
    SetLocatorSettings(s);
    ASSERT_EQ(LocateResourceFile(buf, found, "bg\\title", kResourcePicture), 0);
    EXPECT_EQ(found, "bg\\title.bmp");
    EXPECT_EQ(buf.source, kSourcePack);
    EXPECT_EQ(buf.format, kFormatBmp);

    // A sound named with its extension is looked up under that name only.
    Write("se/x.ogg.ogg", "wrong");
    // 1 is the not-found result of locating; only se\x.ogg itself is tried, so x.ogg.ogg is never
    // reached.
    EXPECT_EQ(LocateResourceFile(buf, found, "se\\x.ogg", kResourceSound), 1);
    Write("se/y.wav", "wave");
    // A slash is accepted, and the name is returned with a backslash and in lower case.
    EXPECT_EQ(LocateResourceFile(buf, found, "se/Y", kResourceSound), 0);
    EXPECT_EQ(found, "se\\y.wav");
    EXPECT_EQ(buf.format, kFormatWav);
}

TEST_F(LoaderTest, NamesAreNormalised) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"BG\\..\\Title", "title"},
        {"Data\\BG\\..\\Title.PNG", "data\\title.png"},
        {"a\\.\\b", "a\\b"},
        {"..\\..\\a", "a"},
        {":\\sys\\x", "sys\\x"},
        {":x", "x"},
        {"/x/", "x"},
        {"a\\\\b", "a\\\\b"},
        {"d\\.5\\..", "d\\.5\\.."},
        {kHaikeiSjis + "\\A\x83\x41", kHaikeiSjis + "\\a\x83\x41"},  // "ア" keeps its second byte "A"
        {"\x95\x5c\\B", "\x95\x5c\\b"},                             // "表" ends in the "\" byte
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(256, 'a'), std::nullopt},
    };
    // ".." removes the previous component and leading ones are dropped, a leading ":" and outer
    // separators are stripped, and lower-casing skips second bytes of double-byte characters; 255
    // characters fit, but 256 give no name.
    for (const Case& c : cases) EXPECT_EQ(NormaliseResourceName(c.in), c.out) << c.in;

    Write("title.png", "t");
    FileBuffer buf;
    std::string found;
    EXPECT_EQ(LocateResourceFile(buf, found, "BG\\..\\Title", kResourcePicture), 0);
    EXPECT_EQ(found, "title.png");
}

TEST_F(LoaderTest, DiskNamesIgnoreCaseAndAreShiftJis) {
    Write("Data/" + kHaikeiUtf8 + " A.TXT", "sjis file");
    Write("\xe8\xa1\xa8/x.txt", "hyou");  // 表: its second Shift-JIS byte is "\"
    // The test writes the names in UTF-8 on disk; Shift-JIS requests find them whatever their case
    // and separator.
    EXPECT_EQ(Read("data\\" + kHaikeiSjis + " a.txt"), "sjis file");
    EXPECT_EQ(Read("DATA/" + kHaikeiSjis + " A.txt"), "sjis file");
    // The 0x5c second byte of 表 is not taken as a folder separator.
    EXPECT_EQ(Read("\x95\x5c\\X.TXT"), "hyou");
    EXPECT_TRUE(IsDirectory("DATA"));
    EXPECT_FALSE(IsPlainFile("data"));
    // A directory is not a plain file, so reading it fails.
    EXPECT_EQ(Read("data"), "<-1>");
}

TEST_F(LoaderTest, MissingFilesAndReporting) {
    EXPECT_EQ(Read("missing.txt", 0), "<-1>");
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_TRUE(HeadlessMessageBoxRequests().empty());
    EXPECT_EQ(g_QuitFlag.load(), 0);

    // With reporting on, the miss is a fatal report 104060 whose text starts with the bracketed
    // name, 13 characters here.
    EXPECT_EQ(Read("missing.txt", 1), "<-1>");
    ASSERT_EQ(ReportCodes(), std::vector<ErrorCode>{104060});
    EXPECT_TRUE(GetErrorReports()[0].fatal);
    EXPECT_EQ(GetErrorReports()[0].text.substr(0, 13), "[missing.txt]");

    // Names that do not fit the request slot are not found.
    ResetFileState();
    std::string longName(1100, 'a');
    EXPECT_EQ(Read(longName, 1), "<-1>");
    EXPECT_EQ(ReportCodes(), std::vector<ErrorCode>{104060});

    // A pack that vanished after start-up.
    ResetFileState();
    WritePack("data.qkp", {{"p.txt", "p"}});
    ASSERT_EQ(LoadPackDirectory(), 0);
    std::filesystem::remove(Host("data.qkp"));
    // The pack stays indexed after its file is removed, so the read fails with 901040 instead of
    // the not-found code.
    EXPECT_EQ(Read("p.txt", 1), "<-1>");
    EXPECT_EQ(ReportCodes(), std::vector<ErrorCode>{901040});

    // Reading without a recorded source.
    FileBuffer none;
    EXPECT_EQ(LoadFile(none, "p.txt", 1, 0), -2);
}

TEST_F(LoaderTest, CachedPicturesAreReadFromTheOtherSources) {
    SetPictureCacheProbe(CacheHoldsPng);
    Write("cg/a.png", "png bytes");
    FileBuffer buf;
    std::string found;
    ASSERT_EQ(LocateResourceFile(buf, found, "cg\\a", kResourcePicture), 0);
    EXPECT_EQ(buf.source, kSourceCache);
    EXPECT_EQ(buf.cacheSlot, 7);
    // Asking for bytes with the cache location gives the cache message...
    EXPECT_EQ(LoadFile(buf, found, 1, 0), -1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCacheReadError});
    // ...while a located load reads the file.
    EXPECT_EQ(Read("cg\\a.png"), "png bytes");
    // Although the probe claims every .png, a located load reads from the other sources, so a name
    // missing there fails.
    EXPECT_EQ(Read("cg\\b.png"), "<-1>");
}

TEST_F(LoaderTest, FileReaderThreadServesConcurrentCallers) {
    // Locks must exist before the reader thread starts, and the stop flag is cleared so the reader
    // does not end at once.
    InitLocks();
    ResetServiceStop();
    Write("disk.bin", std::string(100000, 'd'));
    WritePack("data.qkp", {{"pack.txt", "from the pack"}});
    ASSERT_EQ(LoadPackDirectory(), 0);
    StartFileReaderThread();
    ASSERT_TRUE(FileReaderRunning());
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                good += (Read("disk.bin").size() == 100000) + (Read("pack.txt") == "from the pack");
        });
    for (std::thread& th : threads) th.join();
    // 4 threads times 50 rounds times 2 reads gives 400 when every read returns the right bytes.
    EXPECT_EQ(good.load(), 400);
    RequestServiceStop();
    JoinFileReaderThread();
    EXPECT_FALSE(FileReaderRunning());
    // After the reader has ended, callers read for themselves.
    EXPECT_EQ(Read("pack.txt"), "from the pack");
    // Undoes the stop request and InitLocks for the tests that follow.
    ResetServiceStop();
    DeleteCriticalSections();
}

TEST_F(LoaderTest, ErrorTextsComeFromTheGame) {
    // Without QKBIN/QKE.QKN the load fails and reports 104060.
    EXPECT_EQ(LoadErrorTexts(), -1);
    EXPECT_EQ(ReportCodes(), std::vector<ErrorCode>{104060});

    ResetFileState();
    std::string qke(16, '\0');
    // Byte 8 of the 16-byte header is the pair count; the other header bytes stay zero.
    qke[8] = 1;  // one pair
    // Each pair is a 4-byte little-endian number, here 0x000F4240 = 1000000, followed by its
    // NUL-terminated text.
    qke += std::string("\x40\x42\x0f\x00", 4) + "text of the game" + '\0';  // 1000000
    Write("QKBIN/QKE.QKN", qke);
    EXPECT_EQ(LoadErrorTexts(), 0);
    EXPECT_EQ(GetErrorText(1000000), "text of the game");
    // Drops the loaded texts so they do not carry into later tests.
    ClearErrorTexts();
}

TEST_F(LoaderTest, WorkFolderIsWhereDiskFilesAreRead) {
    Write("here.txt", "program folder");
    Write("work/here.txt", "work folder");
    EXPECT_EQ(Read("here.txt"), "program folder");
    SetWorkFolder(Host("work"));
    EXPECT_EQ(GameDataFolder(), Host("work"));
    // Once SetWorkFolder is called, disk reads come from the work folder rather than the program
    // folder.
    EXPECT_EQ(Read("here.txt"), "work folder");
}

// A FIFO named as a game file must not block the reader: opening one for reading waits for a writer.
// If the load does block, a writer appears after a while and the load completes late, so the test
// fails instead of hanging.
TEST_F(LoaderTest, NonRegularFilesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(Host("pipe.png").c_str(), 0600), 0);
    std::atomic<bool> loadDone{false};
    std::atomic<bool> writerCame{false};
    std::thread unblocker([&] {
        // Waits up to 500 times 10 ms, about 5 seconds, for the load to finish before acting as a
        // writer.
        for (int i = 0; i < 500 && !loadDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (loadDone) return;
        writerCame = true;
        // O_NONBLOCK keeps this open from waiting itself; with a reader blocked on the FIFO it
        // succeeds and releases that reader.
        int fd = ::open(Host("pipe.png").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });

    // Located: a FIFO is not a file, so it is not found.
    EXPECT_EQ(Read("pipe.png", 1), "<-1>");
    EXPECT_EQ(ReportCodes(), std::vector<ErrorCode>{104060});
    // Read from disk directly (the name was located as a file and replaced since): the read error.
    ResetFileState();
    FileBuffer direct;
    direct.source = kSourceDisk;
    // -3 is the read error, raised with a message box whose text starts with the name.
    EXPECT_EQ(LoadFile(direct, "pipe.png", 1, 0), -3);
    ASSERT_EQ(HeadlessMessageBoxRequests().size(), 1u);
    EXPECT_EQ(HeadlessMessageBoxRequests()[0].textSjis.substr(0, 9), "pipe.png ");
    loadDone = true;
    unblocker.join();
    EXPECT_FALSE(writerCame) << "the load waited for a writer";

    // A character device: never a game file either.
    ResetFileState();
    // With the program folder pointed at /dev, null and zero name character devices.
    g_ProgramFolder = "/dev";
    EXPECT_EQ(Read("null", 1), "<-1>");
    EXPECT_EQ(ReportCodes(), std::vector<ErrorCode>{104060});
    FileBuffer device;
    device.source = kSourceDisk;
    EXPECT_EQ(LoadFile(device, "zero", 1, 0), -3);
    // Restored so the rest of the test run uses the test's own folder.
    g_ProgramFolder = dir_;
}
