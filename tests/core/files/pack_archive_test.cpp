/*
 * Tests the pack archive by building packs with the pack writer into a fresh game folder, loading
 * their directories with LoadPackDirectory, and reading entries back through FindInPackIndex
 * followed by ReadPackEntry. PackTest's Load wraps that two-step lookup and maps "not in the
 * index" to 1, so tests compare one code; Text turns a read into its content or "<code>". Cases
 * cover round trips, repair of one damaged byte, damage beyond repair, update packs over ordinary
 * ones, duplicate names, forged hashes, which folders are scanned, header limits and altered
 * directory bytes. Loops over cases call ResetFileState each time because reports, boxes, the
 * index and the quit flag carry over within a test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/base/hash.h"
#include "core/files/pack_archive.h"
#include "core/files/pack_format.h"
#include "game_folder.h"
#include "tools/lib/pack_writer.h"

namespace {
// パックファイルの調査に失敗しました。
const std::string kSurveyFailed =
    "\x83p\x83""b\x83N\x83t\x83@\x83""C\x83\x8b\x82\xcc\x92\xb2\x8d\xb8\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81""B";

// "se\アー表.ogg": the second byte of "ア" is "A" and that of "表" is "\"; neither may change.
const std::string kSjisName = "se\\\x83\x41\x81\x5b\x95\x5c.ogg";

// Adds pack-writing and lookup helpers to the game folder fixture; all paths given to them are
// relative to that folder.
class PackTest : public GameFolderTest {
protected:
    // Returns the built pack as well, so a test can use its layout; the bytes land at rel under
    // the game folder, with its folders made as needed.
    BuiltPack WritePack(const std::string& rel, const std::vector<PackInputEntry>& entries,
                        const PackWriteOptions& options = {}) {
        std::optional<BuiltPack> pack = BuildPack(entries, options);
        EXPECT_TRUE(pack.has_value());
        Write(rel, pack->bytes);
        return *pack;
    }
    // Looks the name up and reads it; the result of the read, data in *out.
    int Load(const std::string& name, std::vector<uint8_t>* out, uint8_t* format = nullptr) {
        FileBuffer buf;
        int found = FindInPackIndex(buf, name);
        // FindInPackIndex gives 2 when the name is in the index; 0 (not there) becomes 1, and any
        // other value, such as -2 for a pack gone from disk, is passed on as it is.
        if (found != 2) return found == 0 ? 1 : found;
        // The format comes from the lookup, before the read, so it is set even when the read then
        // fails.
        if (format) *format = buf.format;
        int rc = ReadPackEntry(buf, name);
        // On success buf owns buf.size bytes at buf.data, copied out here.
        if (rc == 0) out->assign(buf.data.get(), buf.data.get() + buf.size);
        else {
            // A failed read must leave the buffer empty, with no data pointer and size 0, so no
            // partial bytes reach a caller.
            EXPECT_EQ(buf.data, nullptr);
            EXPECT_EQ(buf.size, 0);
        }
        return rc;
    }
    // A read of 0 gives the content as text; any other code gives it in angle brackets, e.g. "<1>"
    // for a name in no pack, so a test compares one string.
    std::string Text(const std::string& name) {
        std::vector<uint8_t> data;
        int rc = Load(name, &data);
        return rc == 0 ? std::string(data.begin(), data.end()) : "<" + std::to_string(rc) + ">";
    }
};

// Auto leaves the choice between storing and zlib to the writer.
PackInputEntry Entry(std::string name, std::vector<uint8_t> data, PackCompression c = PackCompression::Auto) {
    return {std::move(name), std::move(data), c};
}
PackInputEntry TextEntry(std::string name, std::string_view text) { return Entry(std::move(name), Bytes(text)); }
}  // namespace

TEST(PackFormat, HandBuiltDirectoryEntryDecodes) {
    // Written without the pack writer: a name of length 3 sits at a swapped place of the length
    // code (T[3] = 200, stored 255 - 200); a name of length 5 at an unswapped one (stored 250).
    std::vector<uint8_t> dir;
    // Appends v little-endian, lowest byte first.
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) dir.push_back(uint8_t(v >> (8 * i))); };
    auto entry = [&](std::string_view name, uint8_t lengthByte) {
        put32(0x11223344);
        dir.push_back(lengthByte);
        // Each name byte is stored XORed with 0xD4 and then inverted: 'a' (0x61) becomes 0x61 ^
        // 0xD4 = 0xB5, inverted 0x4A.
        for (char c : name) dir.push_back(uint8_t(~(uint8_t(c) ^ 0xD4)));
        dir.push_back(3);  // format
        dir.push_back(1);  // compressed
        put32(1000);
        put32(400);
        // Two 32-bit words, low word first, make the 64-bit offset checked below.
        put32(0x89ABCDEF); put32(1);  // offset 0x1'89ABCDEF
        put32(0xCAFEF00D);
    };
    entry("abc", 55);
    entry("x.jpg", 250);
    PackDirEntry e;
    size_t n = 0;
    ASSERT_TRUE(ParsePackDirEntry(dir, 0, e, &n));
    EXPECT_EQ(e.name, "abc");
    // The entry spans 4 hash + 1 length + 3 name + 1 format + 1 compressed + 4 size + 4 stored
    // size + 8 offset + 4 check = 30 bytes, so n points at the next entry.
    EXPECT_EQ(n, 30u);
    EXPECT_EQ(e.hash, 0x11223344u);
    EXPECT_EQ(e.format, 3);
    EXPECT_EQ(e.compressed, 1);
    EXPECT_EQ(e.size, 1000u);
    EXPECT_EQ(e.storedSize, 400u);
    EXPECT_EQ(e.offset, 0x189ABCDEFull);
    EXPECT_EQ(e.check, 0xCAFEF00Du);
    ASSERT_TRUE(ParsePackDirEntry(dir, n, e, &n));
    EXPECT_EQ(e.name, "x.jpg");
    // With the last byte cut off, the second entry (bytes 30 to 61) no longer fits, and the parse
    // must refuse it instead of reading past the span.
    EXPECT_FALSE(ParsePackDirEntry(std::span(dir).first(dir.size() - 1), 30, e, &n));
}

TEST(PackFormat, NameHashIsOfLowerCaseBackslashName) {
    // The hash is MurmurHash2 with seed 0 over the name lower-cased and with "/" turned into "\".
    EXPECT_EQ(PackNameHash("QKBIN/QKCFG.QKN"), MurmurHash2("qkbin\\qkcfg.qkn", 0));
    // Only the ASCII part is folded: "X" becomes "x" and "/" becomes "\", while kSjisName's trail
    // bytes "A" and "\" pass unchanged.
    EXPECT_EQ(PackLookupName(kSjisName + "/X"), kSjisName + "\\x");
}

TEST_F(PackTest, RoundTripOfSizesAndNames) {
    std::vector<PackInputEntry> entries;
    // Sizes sit at 0 and on either side of the 1024-byte block edge, plus three blocks' worth,
    // each both stored and zlib-compressed.
    const size_t sizes[] = {0, 1023, 1024, 1025, 3000};
    for (PackCompression c : {PackCompression::Store, PackCompression::Zlib})
        for (size_t n : sizes)
            entries.push_back(Entry((c == PackCompression::Zlib ? "z\\" : "s\\") + std::to_string(n) + ".bin",
                                    PatternBytes(n, static_cast<uint32_t>(n)), c));
    // 5 + 246 + 4 = 255 bytes, the longest name a one-byte length can hold.
    std::string longName = "long\\" + std::string(246, 'n') + ".png";
    ASSERT_EQ(longName.size(), 255u);
    entries.push_back(Entry(longName, PatternBytes(10, 1)));
    entries.push_back(Entry(kSjisName, PatternBytes(2000, 2), PackCompression::Zlib));
    entries.push_back(Entry("Bg\\Title.JPG", std::vector<uint8_t>(5000, 'a')));  // compresses well
    WritePack("data.qkp", entries);

    // LoadPackDirectory scans the folder the fixture made the program folder.
    ASSERT_EQ(LoadPackDirectory(), 0);
    EXPECT_EQ(g_PackIndex.entries.size(), entries.size());
    for (const PackInputEntry& e : entries) {
        std::vector<uint8_t> data;
        uint8_t format = 99;
        ASSERT_EQ(Load(e.name, &data, &format), 0) << e.name;
        EXPECT_EQ(data, e.data) << e.name;
        // Each entry's stored format is the one GetFileTypeByExtension gives for its name.
        EXPECT_EQ(format, GetFileTypeByExtension(e.name)) << e.name;
    }
    // Lookups ignore case and take "/" for "\".
    std::vector<uint8_t> data;
    EXPECT_EQ(Load("bg/title.jpg", &data), 0);
    EXPECT_EQ(data.size(), 5000u);
    // The same folder and stem with another extension is a different name: 1, not found.
    EXPECT_EQ(Load("bg\\title.png", &data), 1);
    EXPECT_TRUE(GetErrorReports().empty());
    // No configuration entry is in this pack, so the release flag stays off (see
    // ReleaseFlagFollowsTheGameConfiguration).
    EXPECT_FALSE(g_ReleaseData);
}

TEST_F(PackTest, OneDamagedByteIsRepairedInAnyBlock) {
    // 3000 stored bytes: blocks of 1024, 1024 and a short last block of 952.
    const uint64_t offsets[] = {0, 1500, 2999};
    for (PackCompression c : {PackCompression::Store, PackCompression::Zlib}) {
        for (uint64_t off : offsets) {
            // Each case starts from an empty index and no reports.
            ResetFileState();
            std::vector<uint8_t> data = PatternBytes(3000, 7);
            std::optional<BuiltPack> pack = BuildPack(std::vector{Entry("a.bin", data, c)});
            ASSERT_TRUE(pack);
            // Pattern bytes hardly compress, so even the zlib entry should keep more than two
            // blocks; this assert makes sure every offset lands in the block intended.
            ASSERT_GE(pack->layout[0].storedSize, 2048u + 1);
            // Clamped so the last-byte case still hits the entry's last stored byte when zlib
            // output is shorter than 3000 bytes.
            uint64_t at = std::min<uint64_t>(off, pack->layout[0].storedSize - 1);
            ASSERT_TRUE(DamagePackEntry(*pack, "a.bin", at, 0x5A));
            Write("data.qkp", pack->bytes);
            ASSERT_EQ(LoadPackDirectory(), 0);
            std::vector<uint8_t> got;
            EXPECT_EQ(Load("a.bin", &got), 0) << "offset " << at;
            // Repair is silent: the original bytes come back and no report is raised.
            EXPECT_EQ(got, data);
            EXPECT_TRUE(GetErrorReports().empty());
        }
    }
}

TEST_F(PackTest, DamageBeyondRepairIsReported) {
    struct Case {
        const char* what;
        PackCompression compression;
        bool repair;
        std::vector<uint64_t> damage;
    };
    const Case cases[] = {
        {"two blocks, stored", PackCompression::Store, true, {10, 1030}},
        {"two blocks, zlib", PackCompression::Zlib, true, {10, 2100}},
        {"no repair record", PackCompression::Store, false, {10}},
    };
    for (const Case& c : cases) {
        ResetFileState();
        PackWriteOptions options;
        options.repairRecords = c.repair;
        std::optional<BuiltPack> pack = BuildPack(std::vector{Entry("a.bin", PatternBytes(3000, 3), c.compression)}, options);
        ASSERT_TRUE(pack);
        for (uint64_t off : c.damage) ASSERT_TRUE(DamagePackEntry(*pack, "a.bin", off));
        // Written with an upper-case D: the report below names ".\data.qkp", lower-cased with a
        // backslash.
        Write("Data.qkp", pack->bytes);
        ASSERT_EQ(LoadPackDirectory(), 0);
        std::vector<uint8_t> got;
        EXPECT_EQ(Load("a.bin", &got), -2) << c.what;
        // Exactly one report, fatal, naming both the pack and the entry.
        ASSERT_EQ(ReportCodes(), std::vector<ErrorCode>{104100}) << c.what;
        EXPECT_TRUE(GetErrorReports()[0].fatal);
        EXPECT_NE(GetErrorReports()[0].text.find(".\\data.qkp"), std::string::npos) << GetErrorReports()[0].text;
        EXPECT_NE(GetErrorReports()[0].text.find("File = a.bin"), std::string::npos);
    }
}

TEST_F(PackTest, UpdatePacksTakePrecedence) {
    // Precedence is UPDATE2 over update1 over ordinary packs, and names match without case
    // ("A.TXT" overrides "a.txt"); d.txt exists only in the ordinary pack.
    WritePack("data.qkp", {TextEntry("a.txt", "plain-a"), TextEntry("b.txt", "plain-b"), TextEntry("d.txt", "plain-d")});
    WritePack("pac/update1.qkp", {TextEntry("A.TXT", "u1-a"), TextEntry("b.txt", "u1-b"), TextEntry("c.txt", "u1-c")});
    WritePack("UPDATE2.qkp", {TextEntry("a.txt", "u2-a")});
    // An ordinary pack: the "\" byte that ends ソ (83 5C) does not start a file name "update1.qkp".
    WritePack("pac/ソupdate1.qkp", {TextEntry("e.txt", "so-e")});
    ASSERT_EQ(LoadPackDirectory(), 0);
    EXPECT_EQ(Text("a.txt"), "u2-a");
    EXPECT_EQ(Text("b.txt"), "u1-b");
    EXPECT_EQ(Text("c.txt"), "u1-c");
    EXPECT_EQ(Text("d.txt"), "plain-d");
    EXPECT_EQ(Text("e.txt"), "so-e");
    // Five distinct names: an overridden name counts once, and an update pack repeating an
    // ordinary pack's name raises no report.
    EXPECT_EQ(g_PackIndex.entries.size(), 5u);
    EXPECT_TRUE(GetErrorReports().empty());
}

TEST_F(PackTest, SameNameInTwoOrdinaryPacksStopsTheStart) {
    WritePack("a.qkp", {TextEntry("qkbin\\x.qkn", "1")});
    WritePack("pac/b.qkp", {TextEntry("QKBIN\\X.QKN", "2")});
    // Two ordinary packs holding one name, differing only in case, is a duplicate: the load
    // returns -1 with one non-fatal report quoting the name.
    EXPECT_EQ(LoadPackDirectory(), -1);
    ASSERT_EQ(ReportCodes(), std::vector<ErrorCode>{104150});
    EXPECT_FALSE(GetErrorReports()[0].fatal);
    EXPECT_NE(GetErrorReports()[0].text.find("[QKBIN\\X.QKN]"), std::string::npos);
}

// A stored hash that is not the name's own is damage: such an entry can never be found by its name,
// and it must not make other entries of that hash look like duplicates or slow the load down.
TEST_F(PackTest, EntriesWhoseStoredHashIsNotTheirNamesAreLeftOut) {
    std::vector<PackInputEntry> entries{TextEntry("a.txt", "a"), TextEntry("b.txt", "b"), TextEntry("A.TXT.bak", "c")};
    // 5000 more entries sharing one forged hash would make a load that compared each against each
    // noticeably slow.
    for (int i = 0; i < 5000; ++i) entries.push_back(TextEntry("many\\" + std::to_string(i) + ".txt", "m"));
    std::optional<BuiltPack> pack = BuildPack(entries);
    ASSERT_TRUE(pack.has_value());
    const uint32_t shared = PackNameHash("a.txt");
    for (const PackEntryLayout& e : pack->layout)
        if (e.name != "a.txt") StoreLe32(pack->bytes.data() + e.dirEntryOffset, shared);
    Write("data.qkp", pack->bytes);
    ASSERT_EQ(LoadPackDirectory(), 0);
    EXPECT_TRUE(GetErrorReports().empty());
    // Only a.txt keeps a hash that matches its name; the rest, "A.TXT.bak" included, are left out
    // without a report.
    EXPECT_EQ(g_PackIndex.entries.size(), 1u);
    EXPECT_EQ(Text("a.txt"), "a");
    EXPECT_EQ(Text("b.txt"), "<1>");
}

TEST_F(PackTest, FoldersAndFilesThatAreScanned) {
    WritePack("top.qkp", {TextEntry("top.txt", "top")});
    // The top folder and "pac" are scanned, folder name and extension matched without case;
    // "pac/pac" and other folders are not.
    WritePack("Pac/inner.QKP", {TextEntry("inner.txt", "inner")});
    WritePack("pac/pac/deep.qkp", {TextEntry("deep.txt", "deep")});
    WritePack("other/else.qkp", {TextEntry("else.txt", "else")});
    // Files that are not packs, text or empty, are skipped silently: no report and no box.
    Write("fake.qkp", "not a pack at all, just text");
    Write("empty.qkp", "");
    ASSERT_EQ(LoadPackDirectory(), 0);
    EXPECT_EQ(Text("top.txt"), "top");
    EXPECT_EQ(Text("inner.txt"), "inner");
    EXPECT_EQ(Text("deep.txt"), "<1>");
    EXPECT_EQ(Text("else.txt"), "<1>");
    ASSERT_EQ(g_PackIndex.packs.size(), 2u);
    // Packs are registered by game path, lower-cased, with backslashes and a ".\" start; the top
    // folder's pack comes first.
    EXPECT_EQ(g_PackIndex.packs[1].path, ".\\pac\\inner.qkp");
    EXPECT_TRUE(GetErrorReports().empty());
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(PackTest, ReleaseFlagFollowsTheGameConfiguration) {
    // The mixed-case name still matches the configuration entry, whose presence turns the release
    // flag on.
    WritePack("data.qkp", {TextEntry("QKBIN\\QkCfg.qkn", "cfg")});
    ASSERT_EQ(LoadPackDirectory(), 0);
    EXPECT_TRUE(g_ReleaseData);
}

TEST_F(PackTest, HeaderLimits) {
    PackWriteOptions old;
    // A header version this old is refused with report 104120, and the quit flag is set to 1.
    old.version = 233;
    WritePack("old.qkp", {TextEntry("a", "a")}, old);
    EXPECT_EQ(LoadPackDirectory(), -1);
    EXPECT_EQ(ReportCodes(), std::vector<ErrorCode>{104120});
    EXPECT_EQ(g_QuitFlag.load(), 1);

    // Reset and remove the old pack so only the count limit is tested next.
    ResetFileState();
    std::filesystem::remove(Host("old.qkp"));
    // 101 packs, one more than the limit of 100 that the report text names.
    for (int i = 0; i < 101; ++i) WritePack("p" + std::to_string(1000 + i) + ".qkp", {TextEntry("f" + std::to_string(i), "x")});
    EXPECT_EQ(LoadPackDirectory(), -1);
    ASSERT_EQ(ReportCodes(), std::vector<ErrorCode>{104130});
    EXPECT_NE(GetErrorReports()[0].text.find(" 100 "), std::string::npos);
}

TEST_F(PackTest, MalformedPacks) {
    // Every case writes one pack whose bytes were altered after writing.
    std::optional<BuiltPack> good = BuildPack(std::vector{TextEntry("a.txt", "hello"), TextEntry("b.txt", "world")});
    ASSERT_TRUE(good);
    // Start of a.txt's fixed tail: entry start + fixed size + 5 name bytes − tail size; the tail
    // holds the compressed byte, then size at +1, stored size at +5 and offset at +9.
    const size_t tail0 = good->layout[0].dirEntryOffset + kDirEntryFixedSize + 5 - kDirEntryTailSize;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> alter;
        int load;                  // LoadPackDirectory
        std::vector<ErrorCode> loadReports;
        bool surveyBox;
        int read;                  // reading a.txt after a good load
    };
    // Header damage (count at byte 8, the directory field at byte 12) stops the load, mostly with
    // the survey box and no report; entry damage loads fine and fails only at the read.
    const Case cases[] = {
        {"entry past the directory", [](auto& b) { StoreLe32(&b[12], LoadLe32(&b[12]) - 3); }, -1, {}, true, 0},
        {"count 0xFFFFFFFF", [](auto& b) { StoreLe32(&b[8], 0xFFFFFFFF); }, -1, {104140}, false, 0},
        {"count beyond the directory", [](auto& b) { StoreLe32(&b[8], 3); }, -1, {}, true, 0},
        {"directory past the end", [](auto& b) { StoreLe32(&b[12], 0x7FFFFFF0); }, -1, {}, true, 0},
        {"offset past the end", [&](auto& b) { StoreLe32(&b[tail0 + 9], 0xFFFFFF00); }, 0, {}, false, -2},
        {"stored size past the end", [&](auto& b) { StoreLe32(&b[tail0 + 5], 0x7FFFFFFF); StoreLe32(&b[tail0 + 1], 0x7FFFFFFF); }, 0, {}, false, -2},
        {"stored sizes differ", [&](auto& b) { StoreLe32(&b[tail0 + 1], 4); }, 0, {}, false, -2},
        {"compressed byte 2", [&](auto& b) { b[tail0] = 2; }, 0, {}, false, -2},
        {"zlib size beyond reach", [&](auto& b) { b[tail0] = 1; StoreLe32(&b[tail0 + 1], 0xFFFFFFF0); }, 0, {}, false, -2},
        {"zlib flag on stored bytes", [&](auto& b) { b[tail0] = 1; }, 0, {}, false, -2},
    };
    for (const Case& c : cases) {
        ResetFileState();
        std::vector<uint8_t> bytes = good->bytes;
        c.alter(bytes);
        Write("data.qkp", bytes);
        EXPECT_EQ(LoadPackDirectory(), c.load) << c.what;
        EXPECT_EQ(ReportCodes(), c.loadReports) << c.what;
        EXPECT_EQ(BoxTexts(), c.surveyBox ? std::vector<std::string>{kSurveyFailed} : std::vector<std::string>{})
            << c.what;
        // Reads are tried only after a good load.
        if (c.load != 0) continue;
        std::vector<uint8_t> data;
        EXPECT_EQ(Load("a.txt", &data), c.read) << c.what;
        // A failed read raises exactly one report with code 104100.
        EXPECT_EQ(ReportCodes(), std::vector<ErrorCode>{104100}) << c.what;
        // b.txt is untouched, so it must still read: damage to one entry spoils no other.
        EXPECT_EQ(Text("b.txt"), "world") << c.what;
    }
}

TEST_F(PackTest, UnreadablePackAtLookup) {
    WritePack("data.qkp", {TextEntry("a.txt", "a")});
    ASSERT_EQ(LoadPackDirectory(), 0);
    // The index outlives the file: a name in the deleted pack now gives -2, while a name in no
    // pack still gives 0.
    std::filesystem::remove(Host("data.qkp"));
    FileBuffer buf;
    EXPECT_EQ(FindInPackIndex(buf, "a.txt"), -2);
    EXPECT_EQ(FindInPackIndex(buf, "b.txt"), 0);
}
