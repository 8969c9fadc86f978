/*
 * Tests finding a pack appended to the program file. ProgramWithArchive builds a fake program with
 * a header block at offset O. CheckAppendedArchiveIn(path, O) must return 1, record the pack place
 * in g_AppendedArchive and set g_ReleaseData only for a well-formed block; LoadFile then reads
 * from that pack alone. The last tests use the test program itself: its own ELF section holds the
 * offset, and a copy patched by the qkres tool is spawned to confirm it reads the new value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/files/appended_archive.h"
#include "core/files/file_loader.h"
#include "core/files/pack_archive.h"
#include "game_folder.h"
#include "platform/process/spawn_process.h"
#include "tools/lib/elf_section.h"
#include "tools/lib/pack_writer.h"

namespace fs = std::filesystem;

namespace {
// A program file: `program` bytes, then at O the block: "QKER", X, the screen-saver flag, 4 unread
// bytes, the preview picture, then the pack at O + X.
std::vector<uint8_t> ProgramWithArchive(size_t program, std::string_view magic, const std::vector<uint8_t>& preview,
                                        const std::vector<uint8_t>& pack) {
    // For program 1000 and an 8-byte preview: magic at 1000..1003, X = 24 at 1004, flag = 8 at
    // 1008, zeros from the resize at 1012..1015, preview at 1016..1023, and the pack from 1024 = O
    // + X.
    std::vector<uint8_t> file = PatternBytes(program, 9);
    size_t o = file.size();
    file.resize(o + 16);
    std::copy(magic.begin(), magic.end(), file.begin() + o);
    StoreLe32(&file[o + 4], static_cast<uint32_t>(16 + preview.size()));
    // The screen-saver flag field is given the preview length, which the final check reads back as
    // 8.
    StoreLe32(&file[o + 8], static_cast<uint32_t>(preview.size()));
    file.insert(file.end(), preview.begin(), preview.end());
    file.insert(file.end(), pack.begin(), pack.end());
    return file;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The size comes from the end position reached by opening with ate; the stream is then rewound
    // and the whole file is read in one call.
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

class AppendedTest : public GameFolderTest {};
}  // namespace

TEST_F(AppendedTest, CheckTable) {
    std::vector<uint8_t> pack = BuildPack(std::vector<PackInputEntry>{{"a.txt", Bytes("in the program")}})->bytes;
    Write("game", ProgramWithArchive(1000, "QKER", {'B', 'M', 1, 2, 3, 4, 5, 6}, pack));
    Write("badmagic", ProgramWithArchive(1000, "QKEX", {}, pack));
    Write("plain", PatternBytes(1000, 1));
    struct Case {
        const char* file;
        uint32_t o;
        int result;
        bool fsBox;
    };
    const Case cases[] = {
        {"game", 4, 0, false},    {"game", 0, -1, true},   {"badmagic", 1000, 0, false},
        {"game", 1000, 1, false}, {"plain", 1000, 0, false},  // O at the end of the file
        {"missing", 1000, 0, false},
    };
    for (const Case& c : cases) {
        // Cleared on each pass so the flags set by the accepted case do not carry into the cases
        // after it.
        ResetFileState();
        // Only the game at O = 1000 gives 1. O = 0 gives -1 with one "FS" box, while an inner
        // offset, a wrong magic, O at the end of the file and a missing file all give 0 without a
        // box.
        EXPECT_EQ(CheckAppendedArchiveIn(Host(c.file), c.o), c.result) << c.file << " " << c.o;
        EXPECT_EQ(g_AppendedArchive.appended, c.result == 1);
        EXPECT_EQ(g_ReleaseData, c.result == 1);
        std::vector<MessageBoxRequest> boxes = HeadlessMessageBoxRequests();
        ASSERT_EQ(boxes.size(), c.fsBox ? 1u : 0u) << c.file << " " << c.o;
        if (c.fsBox) {
            EXPECT_EQ(boxes[0].textSjis, "FS");
            EXPECT_EQ(boxes[0].captionSjis, "");
        }
    }
    ResetFileState();
    ASSERT_EQ(CheckAppendedArchiveIn(Host("game"), 1000), 1);
    // packOffset is X relative to O: the 16 header bytes plus the 8 preview bytes.
    EXPECT_EQ(g_AppendedArchive.packOffset, 24u);
    EXPECT_EQ(g_AppendedArchive.screenSaverFlag, 8u);
}

TEST_F(AppendedTest, PackIsReadFromTheProgramAndLooseFilesAreIgnored) {
    std::vector<uint8_t> pack =
        BuildPack(std::vector<PackInputEntry>{{"qkbin\\qkcfg.qkn", Bytes("cfg")}, {"cg\\a.png", PatternBytes(3000, 4)}})->bytes;
    Write("game", ProgramWithArchive(5000, "QKER", {}, pack));
    Write("loose.qkp", BuildPack(std::vector<PackInputEntry>{{"loose.txt", Bytes("loose")}})->bytes);
    ASSERT_EQ(CheckAppendedArchiveIn(Host("game"), 5000), 1);
    // With the archive appended, only that pack is indexed, so loose.qkp beside the program is
    // left out.
    ASSERT_EQ(LoadPackDirectory(), 0);
    EXPECT_TRUE(g_ReleaseData);
    ASSERT_EQ(g_PackIndex.packs.size(), 1u);

    FileBuffer buf;
    ASSERT_EQ(LoadFile(buf, "cg\\a.png", 1, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(buf.data.get(), buf.data.get() + buf.size), PatternBytes(3000, 4));
    EXPECT_EQ(buf.format, kFormatPng);
    // The third argument 0 turns reporting off, so this miss leaves no error report.
    EXPECT_EQ(LoadFile(buf, "loose.txt", 0, 1), -1);
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(AppendedTest, ProgramCarriesFourInItsOwnSection) {
    // The unpatched test program carries kNoAppendedArchive, so reading the value and the full
    // check both find no archive.
    EXPECT_EQ(ReadResOffset(), kNoAppendedArchive);
    std::vector<uint8_t> self = ReadAll(ProgramFilePath());
    std::optional<ElfSectionPlace> place = FindElfSection(self, kQkResSectionName);
    ASSERT_TRUE(place);
    ASSERT_EQ(place->size, 4u);
    EXPECT_EQ(LoadLe32(&self[place->offset]), kNoAppendedArchive);
    EXPECT_EQ(CheckAppendedArchive(), 0);
    EXPECT_FALSE(FindElfSection(PatternBytes(4096, 2), kQkResSectionName));
}

TEST_F(AppendedTest, QkresPatchesTheValueTheProgramReads) {
    // A copy of this test program, patched by the tool, runs the check below with the new value.
    std::string copy = Host("patched");
    fs::copy_file(ProgramFilePath(), copy);
    // Owner read, write and execute let the tool patch the copy and let the copy run afterwards.
    fs::permissions(copy, fs::perms::owner_all);
    std::string qkres = std::string(QOKARI_TEST_BINARY_DIR) + "/tools/qkres";
    std::optional<pid_t> pid = SpawnProgram({qkres, copy, "4242"});
    ASSERT_TRUE(pid);
    ASSERT_EQ(WaitProcess(*pid), 0);
    std::vector<uint8_t> bytes = ReadAll(copy);
    std::optional<ElfSectionPlace> place = FindElfSection(bytes, kQkResSectionName);
    ASSERT_TRUE(place);
    EXPECT_EQ(LoadLe32(&bytes[place->offset]), 4242u);

    // The variable is set only around the spawn, so the child sees the expected value and later
    // tests in this process do not.
    setenv("QK_EXPECT_RES_OFFSET", "4242", 1);
    pid = SpawnProgram({copy, "--gtest_filter=AppendedArchiveSelf.ReadsItsOwnValue"});
    unsetenv("QK_EXPECT_RES_OFFSET");
    ASSERT_TRUE(pid);
    EXPECT_EQ(WaitProcess(*pid), 0);
}

// Run by the test above in a patched copy of this program.
TEST(AppendedArchiveSelf, ReadsItsOwnValue) {
    const char* want = getenv("QK_EXPECT_RES_OFFSET");
    // Without the variable, as in a plain run of the suite, the unpatched value is expected, so
    // this test passes there too.
    EXPECT_EQ(ReadResOffset(), want ? std::strtoul(want, nullptr, 10) : kNoAppendedArchive);
}
