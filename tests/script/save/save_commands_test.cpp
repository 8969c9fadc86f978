// The save and load commands run from assembled scripts: the files they write, byte by byte where
// the layout matters, the memory slots, the slot pack, variable lists, pictures and the errors.
#include "script/save/save_commands.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/compression/compression.h"
#include "platform/files/host_path.h"
#include "script/save/save_file_image.h"
#include "script/save/save_texts.h"
#include "tests/script/save/save_test_support.h"
#include "tests/support/unprivileged_child.h"

namespace {
using namespace save_test;

// Writes each word as four bytes, lowest byte first. For example, {1, 0x0102} gives 01 00 00 00 02
// 01 00 00. This is the form in which the expected unpacked payloads are compared.
std::vector<uint8_t> Payload(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

// Unpacks n packed bytes into a buffer sized to the expected length. A failed call or a different
// length is recorded with EXPECT, so the test goes on. The buffer is returned anyway, so the
// comparison that follows still shows which bytes differ.
std::vector<uint8_t> SnpUnpack(const uint8_t* p, size_t n, size_t unpacked) {
    std::vector<uint8_t> out(unpacked);
    size_t len = unpacked;
    // len goes in as the room in the buffer and comes back as the number of bytes actually
    // produced.
    EXPECT_EQ(SnpUncompress(p, n, out.data(), &len), 0);
    EXPECT_EQ(len, unpacked);
    return out;
}

// Same checks as SnpUnpack, but for the zlib form. Here the destination comes first in the call
// and success is kZlibOk rather than 0.
std::vector<uint8_t> ZlibUnpackAll(const uint8_t* p, size_t n, size_t unpacked) {
    std::vector<uint8_t> out(unpacked);
    size_t len = unpacked;
    EXPECT_EQ(ZlibUnpack(out.data(), &len, p, n), kZlibOk);
    EXPECT_EQ(len, unpacked);
    return out;
}

// Every table entry of a file: the DNOs in use with their offsets, each pointing at its own DNO field.
std::vector<std::pair<uint32_t, uint32_t>> TableOf(const std::vector<uint8_t>& f) {
    // Table entries sit at 12 + 4 * dno, so DNO 1 is at 16 and DNO 1024 at 4108. The table
    // therefore ends at 4112, where the golden file's first record begins. An offset of 0 marks an
    // unused DNO.
    std::vector<std::pair<uint32_t, uint32_t>> used;
    for (uint32_t dno = 1; dno <= 1024; ++dno) {
        const uint32_t at = Le32(f, 12 + 4 * dno);
        if (at == 0) continue;
        used.emplace_back(dno, at);
        // at + 16 <= size: every record opens with 16 bytes (the DNO, two kind bytes, a 16-bit
        // variable number, then the packed and unpacked sizes) before its payload.
        EXPECT_LT(at + 16, f.size() + 1);
        EXPECT_EQ(Le32(f, at), dno) << "table entry of " << dno;
    }
    return used;
}

// Index 0 gives 0xFF445566 and every other index 0x80112233, so a two-pixel picture has two
// different pixels.
uint32_t TwoPixels(size_t i) { return i ? 0x80112233u : 0xFF445566u; }
// Gives each pixel of a small picture its own value. For example, i = 2 gives 2 * 977 = 0x7A2, so
// the pixel is 0xFF0007A2.
uint32_t Ramp(size_t i) { return 0xFF000000u | uint32_t(i * 977); }

using SaveCommandTest = SaveTest;

// Two blocks are built in memory, then a save without a DNO writes both to one file. The checks
// then walk the header, the table and each record by absolute offset.
TEST_F(SaveCommandTest, GoldenFileOfAnIntegerElementAndATwoByOnePicture) {
    MakePictureLayer("p", 2, 1, TwoPixels);
    Start("  save dno=3, var=x\n  save dno=7, layer=\"p\"\n  save file=\"golden\"", ".var int x = 42\n");
    ASSERT_TRUE(Codes().empty()) << Codes().front();
    const std::vector<uint8_t> f = SaveFile("golden.sd");
    // At least the 4112 bytes of header and table plus two 16-byte record headers.
    ASSERT_GT(f.size(), 4112u + 32);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "DOVE");
    EXPECT_EQ(Le32(f, 4), 480u);
    // The record count at offset 8 is 2; offset 12 holds 1024, the number of table entries.
    EXPECT_EQ(Le32(f, 8), 2u);
    EXPECT_EQ(Le32(f, 12), 1024u);

    // DNO 3: kind 0, 1, variable 1000, then the Snp payload: type 1, no dimensions, 8 bytes, 42.
    EXPECT_EQ(Le32(f, 24), 4112u);
    EXPECT_EQ(Le32(f, 4112), 3u);
    EXPECT_EQ(f[4116], 0);
    EXPECT_EQ(f[4117], 1);
    EXPECT_EQ(f[4118] | f[4119] << 8, 1000);
    // The packed size is read from the file. The unpacked size of 20 is five 32-bit words.
    const uint32_t packed3 = Le32(f, 4120);
    EXPECT_EQ(Le32(f, 4124), 20u);
    EXPECT_EQ(SnpUnpack(&f[4128], packed3, 20), Payload({1, 0, 8, 42, 0}));

    // DNO 7 follows: kind 1, 1, 0, then the zlib payload: 1680, 8, the layer record (width 2 at 136,
    // height 1 at 140, nothing else) and the pixels.
    const uint32_t at7 = 4128 + packed3;
    // Records follow one another with no gap: DNO 7 starts right after DNO 3's packed bytes, and
    // its table entry is at 12 + 4 * 7 = 40.
    EXPECT_EQ(Le32(f, 40), at7);
    EXPECT_EQ(Le32(f, at7), 7u);
    EXPECT_EQ(f[at7 + 4], 1);
    EXPECT_EQ(f[at7 + 5], 1);
    EXPECT_EQ(f[at7 + 6] | f[at7 + 7] << 8, 0);
    const uint32_t packed7 = Le32(f, at7 + 8);
    // 8 leading bytes, plus the 1680-byte layer record, plus 2 pixels of 4 bytes, gives 1696.
    ASSERT_EQ(Le32(f, at7 + 12), 8u + 1680 + 8);
    std::vector<uint8_t> expected = Payload({1680, 8});
    // resize fills the layer record with zeros; only width and height are set after it.
    expected.resize(8 + 1680, 0);
    expected[8 + 136] = 2;
    expected[8 + 140] = 1;
    for (uint32_t px : {TwoPixels(0), TwoPixels(1)})
        for (int i = 0; i < 4; ++i) expected.push_back(uint8_t(px >> (8 * i)));
    EXPECT_EQ(ZlibUnpackAll(&f[at7 + 16], packed7, 1696), expected);
    // The file ends exactly at the last record's packed bytes: nothing trails it.
    EXPECT_EQ(f.size(), at7 + 16 + packed7);
    // Every table entry other than 3 and 7 must be zero.
    for (uint32_t dno = 1; dno <= 1024; ++dno)
        if (dno != 3 && dno != 7) {
            ASSERT_EQ(Le32(f, 12 + 4 * dno), 0u) << dno;
        }
    // A successful write empties the block table.
    for (const DataBlock& b : g_DataBlocks) ASSERT_TRUE(b.bytes.empty());
}

// Four passes on one file. First x alone is written. Then 5 is built in memory and written
// together with 6, which appends both. Then x is rewritten with a value that packs longer. Finally
// all three are loaded back.
TEST_F(SaveCommandTest, AppendThenRewriteKeepsTheOrderAndPointsEveryEntryAtItsRecord) {
    Start("  save dno=3, var=x, file=\"f\"\n  wait frames=1\n"
          "  save dno=5, var=y\n  save dno=6, var=z, file=\"f\"\n  wait frames=1\n"
          "  x = 123456789012\n  save dno=3, var=x, file=\"f\"\n  wait frames=1\n"
          "  load file=\"f\", dno=3, var=w\n  load file=\"f\", dno=5, var=v\n  load file=\"f\", dno=6, var=u",
          ".var int x = 1\n.var int y = 2\n.var int z = 3\n.var int w = 0\n.var int v = 0\n.var int u = 0\n");
    // After the first pass only DNO 3 is in the file, at 4112, the first record offset.
    std::vector<uint8_t> f = SaveFile("f.sd");
    EXPECT_EQ(Le32(f, 8), 1u);
    EXPECT_EQ(TableOf(f), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 4112}}));

    NextPass();
    f = SaveFile("f.sd");
    EXPECT_EQ(Le32(f, 8), 3u);
    const auto appended = TableOf(f);
    ASSERT_EQ(appended.size(), 3u);
    EXPECT_EQ(appended[0], (std::pair<uint32_t, uint32_t>{3, 4112}));
    EXPECT_LT(appended[1].second, appended[2].second);  // 5 then 6, after 3
    EXPECT_LT(appended[0].second, appended[1].second);
    // Record 6 is last in the file, so it runs from its offset to the end. Its bytes are kept so
    // the rewrite can be checked against them.
    const std::vector<uint8_t> record6(f.begin() + appended[2].second, f.end());

    NextPass();
    f = SaveFile("f.sd");
    EXPECT_EQ(Le32(f, 8), 3u);
    const auto rewritten = TableOf(f);
    ASSERT_EQ(rewritten.size(), 3u);
    EXPECT_EQ(rewritten[0], (std::pair<uint32_t, uint32_t>{3, 4112}));
    EXPECT_LT(rewritten[0].second, rewritten[1].second);
    EXPECT_LT(rewritten[1].second, rewritten[2].second);
    // The longer value moved 5 and 6 on; their bytes went with them and the file ends with 6.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + rewritten[2].second, f.end()), record6);

    NextPass();
    EXPECT_TRUE(Codes().empty());
    // w, v and u are the fourth to sixth declared variables, so they are kFirstVar + 3 to + 5.
    EXPECT_EQ(Int(kFirstVar + 3), 123456789012);
    EXPECT_EQ(Int(kFirstVar + 4), 2);
    EXPECT_EQ(Int(kFirstVar + 5), 3);
}

TEST_F(SaveCommandTest, RoundTripOfEachKind) {
    MakePictureLayer("p", 5, 3, Ramp);
    MakePictureLayer("q", 2, 2, TwoPixels, 9);
    // q is moved and its opacity changed so the checks below can show that the load does not carry
    // these values over.
    NodeLayer(FindCgNode("W0/q", false))->x = 40;
    NodeLayer(FindCgNode("W0/q", false))->opacity = 100;
    Start("  save dno=1, var=@ints\n  save dno=2, var=@reals\n  save dno=3, var=@texts\n"
          "  save dno=4, var=r\n  save dno=5, var=texts[1]\n  save dno=6, layer=\"p\", file=\"all\"\n  wait frames=1\n"
          "  load file=\"all\", dno=1, var=@ints2\n  load file=\"all\", dno=2, var=@reals2\n"
          "  load file=\"all\", dno=3, var=@texts2\n  load file=\"all\", dno=4, var=reals2[1]\n"
          "  load file=\"all\", dno=5, var=one[5]\n  load file=\"all\", dno=6, layer=\"q\"",
          ".var int ints[2][3] = -7\n.var real reals[4] = 2.25\n.var str texts[3] = \"\x82\xa0\x82\xa2\"\n"
          ".var real r = -0.5\n.var int ints2[2][3] = 0\n.var real reals2[4] = 0\n.var str texts2[3] = \"\"\n"
          ".var str one[8] = \"old\"\n");
    // Set after Start, so the first run saved the declared values. Hence the rerun below.
    g_Variables[kFirstVar].ints[4] = INT64_MIN;
    // An embedded NUL shows that strings are saved by length, not up to a terminator.
    g_Variables[kFirstVar + 2].strings[1] = std::string("a\0b", 3);
    // The first pass ran with the values above not yet set: run it again on a fresh start.
    FreeDataBlocks(-1);
    ASSERT_EQ(StartSystemTask(), 0);
    RunTaskPasses();
    NextPass();
    ASSERT_TRUE(Codes().empty()) << Codes().front();
    // ints2 (kFirstVar + 4) is 2 by 3, so six elements; the fifth (index 4) carries INT64_MIN.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Int(kFirstVar + 4, i), i == 4 ? INT64_MIN : -7);
    EXPECT_EQ(GetRealVarElement(kFirstVar + 5, 0), 2.25);
    EXPECT_EQ(GetRealVarElement(kFirstVar + 5, 1), -0.5);  // the single real went to element 1 only
    EXPECT_EQ(GetRealVarElement(kFirstVar + 5, 2), 2.25);
    EXPECT_EQ(Str(kFirstVar + 6, 1), std::string("a\0b", 3));
    EXPECT_EQ(Str(kFirstVar + 6, 2), "\x82\xa0\x82\xa2");
    // one is kFirstVar + 7. Only element 5 received texts[1]; the other seven keep "old".
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Str(kFirstVar + 7, i), i == 5 ? std::string("a\0b", 3) : "old") << i;

    // The picture replaced q with a fresh layer at q's path and priority: only size and pixels came.
    ObjectNode* q = FindCgNode("W0/q", false);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->priority, 9);
    const CgLayer* l = NodeLayer(q);
    EXPECT_EQ(l->width, 5);
    EXPECT_EQ(l->height, 3);
    // 0 and 256 differ from the 40 and 100 set above, so these are the fresh layer's values, not
    // q's old ones.
    EXPECT_EQ(l->x, 0);
    EXPECT_EQ(l->opacity, 256);
    // 5 by 3 gives 15 pixels, checked in order.
    for (size_t i = 0; i < 15; ++i) ASSERT_EQ(l->pixels()[i], Ramp(i)) << i;
}

// Upper case is lowered, an existing ".SD" suffix is not doubled, and a multi-byte name stays one
// file name.
TEST_F(SaveCommandTest, FileNamesAreLowerCasedAndGetTheSuffix) {
    Start("  save dno=1, var=x, file=\"SAVE01\"\n  save dno=1, var=x, file=\"Game.SD\"\n"
          "  save dno=1, var=x, file=\"\x83\x5c\x83\x74\x83\x67\"",  // "ソフト": a second byte 0x5C is no separator
          ".var int x = 1\n");
    EXPECT_TRUE(Codes().empty());
    EXPECT_TRUE(std::filesystem::exists(SavePath("save01.sd")));
    EXPECT_TRUE(std::filesystem::exists(SavePath("game.sd")));
    // The name on disk is the script's bytes in another multi-byte encoding. Its 0x5C byte did not
    // split it into a folder.
    EXPECT_TRUE(std::filesystem::exists(SavePath("\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88.sd")));
}

TEST_F(SaveCommandTest, TheWholeFolderChainOfAUserFolderLocationIsCreated) {
    // As for a save location below the documents folder: several folders are missing.
    const std::filesystem::path folder = game.root() / "docs" / "My Games" / "BRELLIX_SaveData" / "tarv_hd" / "save";
    // File names are appended straight to g_SaveFolder, so the folder needs its trailing slash.
    g_SaveFolder = folder.string() + "/";
    Start("  save dno=1, var=x, file=\"deep\"", ".var int x = 1\n");
    EXPECT_TRUE(Codes().empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "deep.sd"));
}

// Pass one builds 1022 and 1023 and moves them into memory slot 7. Pass two loads them back. Pass
// three builds the slot pack, then tries to store it in slot 3, which is refused.
TEST_F(SaveCommandTest, SlotsHoldBlocksUpTo1023AndRefuseTheSlotPack) {
    Start("  save dno=1022, var=x\n  save dno=1023, var=y\n  save slot=7\n  wait frames=1\n"
          "  x = 0\n  y = 0\n  load slot=7, dno=1022, var=x\n  load slot=7, dno=1023, var=y\n  wait frames=1\n"
          "  save slot=99999\n  save slot=3",
          ".var int x = 11\n.var int y = 22\n");
    EXPECT_FALSE(g_MemorySlots[7].data.empty());
    // The slot holds a whole file image, so its record count is at offset 8, as in a file.
    EXPECT_EQ(Le32(g_MemorySlots[7].data, 8), 2u);
    NextPass();
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(Int(kFirstVar), 11);
    EXPECT_EQ(Int(kFirstVar + 1), 22);
    NextPass();
    // Putting the pack into a slot is refused with 101000, the same code as the out-of-range DNO
    // and slot cases.
    EXPECT_EQ(Codes(), std::vector<ErrorCode>{101000});
    EXPECT_TRUE(g_MemorySlots[3].data.empty());
    EXPECT_FALSE(BlockOf(kSlotPackDno).bytes.empty());  // kept for a file write
}

// Slot 0 and slot 499 (the first and last of the 500) get records. The pack of all slots is
// written to a file, then loaded into the slots again.
TEST_F(SaveCommandTest, TheSlotPackCarriesEverySlotThroughAFile) {
    Start("  save dno=2, var=x, slot=0\n  save dno=9, var=y, slot=499\n  save slot=99999\n  save file=\"slots\"\n"
          "  wait frames=1\n  load file=\"slots\", dno=1024\n  load slot=499, dno=9, var=x",
          ".var int x = 5\n.var int y = 6\n");
    // Copies are taken before ClearMemorySlots, so the later comparison can only pass through the
    // file.
    const std::vector<uint8_t> slot0 = g_MemorySlots[0].data, slot499 = g_MemorySlots[499].data;
    const std::vector<uint8_t> f = SaveFile("slots.sd");
    ASSERT_EQ(TableOf(f).size(), 1u);
    // The pack: kind 0, 1, 0, the entries' length, the sum of (slot size + 8); 500 entries.
    const uint32_t at = Le32(f, 12 + 4 * 1024);
    EXPECT_EQ(f[at + 4], 0);
    EXPECT_EQ(Le32(f, at + 12), 500u * 8 + slot0.size() + slot499.size());
    // The first entry starts right after the 16-byte record header. Its leading word, slot 0's
    // size, is read straight from the file.
    EXPECT_EQ(Le32(f, at + 16), slot0.size());
    ClearMemorySlots();
    NextPass();
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(g_MemorySlots[0].data, slot0);
    EXPECT_EQ(g_MemorySlots[499].data, slot499);
    EXPECT_TRUE(g_MemorySlots[1].data.empty());
    // x got y's 6 through slot 499, which was refilled from the file.
    EXPECT_EQ(Int(kFirstVar), 6);
}

// With every slot empty, each of the 500 entries holds 0 + 8 bytes. That makes 4000 bytes of
// entries after a 12-byte head, and both length words are 4000.
TEST_F(SaveCommandTest, ASlotPackOfEmptySlotsHas500EightByteEntries) {
    Start("  save slot=99999", "");
    const std::vector<uint8_t>& pack = BlockOf(kSlotPackDno).bytes;
    ASSERT_EQ(pack.size(), 12u + 4000);
    EXPECT_EQ(Le32(pack, 4), 4000u);
    EXPECT_EQ(Le32(pack, 8), 4000u);
}

TEST_F(SaveCommandTest, AListRestoresItsTypeAndScopeAndEndsThePass) {
    // ints1=1 names the int variables of scope 1, which are a and b. c is in scope 2 and d is a
    // real, so neither is in the list.
    Start("  save dno=4, ints1=1, file=\"l\"\n  wait frames=1\n  a = 0\n  b[2] = 0\n  c = 0\n"
          "  load file=\"l\", dno=4\n  a = a + 100",
          ".var int a = 5 scope=1\n.var int b[3] = 7 scope=1\n.var int c = 9 scope=2\n.var real d = 1 scope=1\n");
    const std::vector<uint8_t> f = SaveFile("l.sd");
    // DNO 4's table entry is at 12 + 4 * 4 = 28.
    const uint32_t at = Le32(f, 12 + 16);
    EXPECT_EQ(f[at + 4], 2);
    // Unpacked: the estimates of a (32) and b (24 + 4 + 24).
    EXPECT_EQ(Le32(f, at + 12), 32u + 52);
    NextPass();
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(Int(kFirstVar), 5);  // the line after the load waits for the next pass
    EXPECT_EQ(Int(kFirstVar + 1, 2), 7);
    // c was not in the list, so it keeps the 0 set before the load.
    EXPECT_EQ(Int(kFirstVar + 2), 0);
    NextPass();
    EXPECT_EQ(Int(kFirstVar), 105);
}

TEST_F(SaveCommandTest, AStringTooLongToLoadIsRefusedWhenSaving) {
    // (No expression can hold such a text: the whole variable is named.)
    Start("  wait frames=1\n  save dno=1, var=@s, file=\"long\"", ".var str s[2] = \"\"\n");
    // 4097 bytes of 'a', stored directly into element 1.
    ASSERT_EQ(StoreStringElement(kFirstVar, 1, std::string(4097, 'a')), 0);
    NextPass();
    EXPECT_EQ(Codes(), std::vector<ErrorCode>{108070});
    EXPECT_FALSE(std::filesystem::exists(SavePath("long.sd")));
    // The refusal comes before any block is kept, so DNO 1 can still be built later.
    EXPECT_TRUE(BlockOf(1).bytes.empty());
}

// ---- Errors ----

struct ErrorCase {
    // Used as the test instance's printed label and, after cleaning, its name.
    const char* label;
    // One script line, run after two leading spaces, with the variables and layer that
    // ReportsItsErrorWithTheQuitFlag sets up.
    const char* body;
    // The last error code expected.
    ErrorCode code;
};

// Paths with a separator, an overlong name, out-of-range DNOs and slots, type and size mismatches,
// and a file with foreign magic.
const ErrorCase kErrorCases[] = {
    {"slash", "save file=\"a/b\", dno=1, var=x", 102150},
    {"backslash", "save file=\"a\\\\b\", dno=1, var=x", 102150},
    {"name of 33 bytes", "save file=\"abcdefghijabcdefghijabcdefghijabc\", dno=1, var=x", 102160},
    {"block built twice", "save dno=3, var=x\n  save dno=3, var=x", 102170},
    {"no such file", "load file=\"nothing\", dno=1, var=x", 102100},
    {"neither file nor slot", "load dno=1, var=x", 102100},
    {"no such record", "save dno=1, var=x, file=\"e\"\n  load file=\"e\", dno=9, var=x", 102110},
    {"empty slot", "load slot=4, dno=1, var=x", 102110},
    {"slot 500", "save slot=500, dno=1, var=x", 101000},
    {"slot -1", "load slot=-1, dno=1, var=x", 101000},
    {"a variable at 1024", "save dno=1024, var=x", 101000},
    {"dno 0", "save dno=0, var=x", 101000},
    {"dno 1025", "save dno=1, var=x, file=\"e\"\n  load file=\"e\", dno=1025, var=x", 101000},
    {"other size", "save dno=1, var=@ten, file=\"e\"\n  load file=\"e\", dno=1, var=@eleven", 108090},
    {"whole into element", "save dno=1, var=@ten, file=\"e\"\n  load file=\"e\", dno=1, var=eleven[2]", 108080},
    {"element into whole array", "save dno=1, var=x, file=\"e\"\n  load file=\"e\", dno=1, var=@ten", 108080},
    {"other type", "save dno=1, var=x, file=\"e\"\n  load file=\"e\", dno=1, var=r", 102120},
    {"picture into variable", "save dno=1, layer=\"p\", file=\"e\"\n  load file=\"e\", dno=1, var=x", 108050},
    {"variable into layer", "save dno=1, var=x, file=\"e\"\n  load file=\"e\", dno=1, layer=\"p\"", 108100},
    {"missing layer", "save dno=1, layer=\"none\", file=\"e\"", 101250},
    {"bad magic", "load file=\"junk\", dno=1, var=x", 108030},
};

// gtest prints a parameter through this overload, so a failure names its case by label.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

class SaveErrorTest : public SaveTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SaveErrorTest, ReportsItsErrorWithTheQuitFlag) {
    MakePictureLayer("p", 2, 1, TwoPixels);
    std::filesystem::create_directories(game.root() / "save");
    // Four bytes of foreign magic, then four more, for the "bad magic" case.
    WriteBytes(SavePath("junk.sd"), {'J', 'U', 'N', 'K', 0xE0, 1, 0, 0});
    Start(std::string("  ") + GetParam().body,
          ".var int x = 5\n.var int ten[10] = 1\n.var int eleven[11] = 0\n.var real r = 1.5\n");
    ASSERT_FALSE(Codes().empty());
    EXPECT_EQ(Codes().back(), GetParam().code);
    EXPECT_TRUE(script_test::LastErrorFatal());
    // eleven is kFirstVar + 2. The "whole into element" case would otherwise write element 2.
    EXPECT_EQ(Int(kFirstVar + 2, 2), 0);  // no failed load changed a variable
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// ---- A failing write leaves the old file as it was ----

TEST_F(SaveCommandTest, AWriteThatCannotFinishLeavesTheOldFileByteIdentical) {
    Start("  save dno=1, var=x, file=\"keep\"\n  wait frames=1\n  save dno=2, var=@big, file=\"keep\"",
          ".var int x = 5\n.var int big[200000] = 3\n");
    // The first pass wrote a small file with x alone; it is kept for comparison after the refused
    // write.
    const std::vector<uint8_t> before = SaveFile("keep.sd");
    ASSERT_FALSE(before.empty());
    // Files may not grow past 64 KiB: the new image cannot be written.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // 64 << 10 is 65536 bytes.
    small.rlim_cur = 64 << 10;
    // Ignoring SIGXFSZ turns a write past the limit into a failing call instead of a signal that
    // ends the process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Values that do not pack to nothing.
    for (size_t i = 0; i < 200000; ++i) g_Variables[kFirstVar + 1].ints[i] = int64_t(i * 2654435761u);
    NextPass();
    // The old limit and signal handling are restored before any check, so a failure cannot leave
    // them set for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(Codes(), std::vector<ErrorCode>{102140});
    EXPECT_EQ(SaveFile("keep.sd"), before);
    EXPECT_TRUE(BlockOf(2).bytes.empty());  // freed as by a write that worked: the next save can build it
    size_t files = 0;
    // Counts regular files in the save folder, so a temp file left there would make the count 2.
    for (const auto& e : std::filesystem::directory_iterator(game.root() / "save")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temp file left behind
}

TEST_F(SaveCommandTest, AReadOnlyFolderLeavesTheOldFileByteIdentical) {
    Start("  save dno=1, var=x, file=\"keep\"\n  wait frames=1\n  x = 6\n  save dno=1, var=x, file=\"keep\"",
          ".var int x = 5\n");
    const std::vector<uint8_t> before = SaveFile("keep.sd");
    ASSERT_FALSE(before.empty());
    // The folder is read and exec only, so no file can be created or renamed in it.
    std::filesystem::permissions(game.root() / "save",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    unprivileged::HandOver(game.root());
    // The player's own user: root would write into the folder whatever its mode.
    const int status = unprivileged::Run([] {
        NextPass();
        const std::vector<ErrorReport> reports = GetErrorReports();
        return reports.size() == 1 && reports[0].code == 102140 ? 0 : 1;
    });
    // Write access is given back before the assertions, so the fixture can still remove the
    // folder.
    std::filesystem::permissions(game.root() / "save", std::filesystem::perms::owner_all);
    ASSERT_NE(status, unprivileged::kCouldNotDrop) << "no ordinary user to save as";
    EXPECT_EQ(status, 0) << "not refused with 102140";
    EXPECT_EQ(SaveFile("keep.sd"), before);
}

TEST_F(SaveCommandTest, ASaveFileMadeReadOnlyIsLeftAndTheSaveFails) {
    Start("  save dno=1, var=x, file=\"keep\"\n  wait frames=1\n  x = 6\n  save dno=1, var=x, file=\"keep\"",
          ".var int x = 5\n");
    const std::vector<uint8_t> before = SaveFile("keep.sd");
    ASSERT_FALSE(before.empty());
    // The file is read-only; the folder stays writable.
    chmod(SavePath("keep.sd").c_str(), 0444);
    unprivileged::HandOver(game.root());
    // The player's own user: root would write the file whatever its mode.
    const int status = unprivileged::Run([] {
        NextPass();
        const std::vector<ErrorReport> reports = GetErrorReports();
        if (reports.size() != 1 || reports[0].code != 102140) return 1;
        // Status 2 means the block was not freed after the failed write.
        if (!BlockOf(1).bytes.empty()) return 2;
        return 0;
    });
    ASSERT_NE(status, unprivileged::kCouldNotDrop) << "no ordinary user to save as";
    EXPECT_EQ(status, 0) << "1: not refused with 102140; 2: the block stayed";
    EXPECT_EQ(SaveFile("keep.sd"), before);
    struct stat st {};
    ASSERT_EQ(stat(SavePath("keep.sd").c_str(), &st), 0);
    // The file's mode is still 0444 after the refused save.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(SaveCommandTest, ASaveFileThatIsALinkStaysALink) {
    std::filesystem::create_directories(game.root() / "save");
    std::filesystem::create_directories(game.root() / "synced");
    // One link into the synced folder made before the first save, one to a save that is there.
    std::filesystem::create_symlink("../synced/s1.sd", SavePath("s1.sd"));
    Start("  save dno=1, var=x, file=\"s1\"\n  wait frames=1\n  x = 6\n  save dno=2, var=x, file=\"s1\"\n"
          "  wait frames=1\n  x = 0\n  load file=\"s1\", dno=1, var=x\n  load file=\"s1\", dno=2, var=y",
          ".var int x = 5\n.var int y = 0\n");
    NextPass();
    NextPass();
    EXPECT_TRUE(Codes().empty());
    EXPECT_TRUE(std::filesystem::is_symlink(SavePath("s1.sd")));
    EXPECT_EQ(std::filesystem::read_symlink(SavePath("s1.sd")), "../synced/s1.sd");
    // The target holds both records, so both writes reached the synced file and not a new file
    // beside the link.
    EXPECT_EQ(TableOf(ReadBytes(game.root() / "synced/s1.sd")).size(), 2u);
    EXPECT_EQ(Int(kFirstVar), 5);
    EXPECT_EQ(Int(kFirstVar + 1), 6);
    size_t entries = 0;
    // Only s1.sd is in the synced folder; no temp file is left there.
    for (const auto& e : std::filesystem::directory_iterator(game.root() / "synced")) entries += e.exists();
    EXPECT_EQ(entries, 1u);
}

// The report of a write that failed names the number the system set and the C library's own text for
// it, for low numbers and high ones alike.
int g_FolderSyncError = 0;
// Stands in for the folder sync: every call fails with the errno chosen in g_FolderSyncError.
int FolderSyncFails(int) {
    errno = g_FolderSyncError;
    return -1;
}

TEST_F(SaveCommandTest, AFailedWriteReportsTheSystemsReasonForItsNumber) {
    SetFolderSyncForTests(FolderSyncFails);
    // The destructor puts the default sync back even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { SetFolderSyncForTests(nullptr); }
    } restore;
    for (int number : {EACCES, EIO, ENOSPC, EROFS, ELOOP, EDQUOT, EOVERFLOW, ENOTRECOVERABLE}) {
        SCOPED_TRACE(number);
        ResetErrorReporting();
        // The previous failure set the quit flag; it is cleared so the next Start runs its script.
        g_QuitFlag.store(0);
        g_FolderSyncError = number;
        Start("  save dno=1, var=x, file=\"s1\"", ".var int x = 5\n");
        const std::vector<ErrorReport> reports = GetErrorReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].code, 102140);
        // The expected text: "(", the number, ": ", the C library's message, ")".
        const std::string reason = "(" + std::to_string(number) + ": " + std::strerror(number) + ")";
        EXPECT_NE(reports[0].text.find(reason), std::string::npos) << reports[0].text;
    }
}

TEST_F(SaveCommandTest, ASaveIntoALinkLoopReportsTheLoop) {
    std::filesystem::create_directories(game.root() / "save");
    // s1.sd links to itself, so opening through it fails with ELOOP.
    std::filesystem::create_symlink("s1.sd", SavePath("s1.sd"));
    Start("  save dno=1, var=x, file=\"s1\"", ".var int x = 5\n");
    const std::vector<ErrorReport> reports = GetErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 102140);
    // The text shows the errno number and the C library's message for ELOOP.
    EXPECT_NE(reports[0].text.find("[s1.sd] cannot be written (40: Too many levels of symbolic links)"),
              std::string::npos)
        << reports[0].text;
    EXPECT_TRUE(std::filesystem::is_symlink(SavePath("s1.sd")));
}

TEST_F(SaveCommandTest, AnOldRecordNumberedAbove1024StopsTheWriteAndKeepsTheFile) {
    Start("  save dno=1, var=x, file=\"bad\"\n  wait frames=1\n  save dno=1, var=x, file=\"bad\"", ".var int x = 5\n");
    std::vector<uint8_t> f = SaveFile("bad.sd");
    // The first record's DNO field, at 4112, is made 2000.
    StoreLe32(&f[4112], 2000);
    WriteBytes(SavePath("bad.sd"), f);
    NextPass();
    EXPECT_EQ(SaveFile("bad.sd"), f);
    ASSERT_EQ(Boxes().size(), 1u);
    // Exactly one box, showing the bad DNO.
    EXPECT_EQ(Boxes()[0], SafeFormatArgs(kBadDnoText, 2000));
    EXPECT_TRUE(BlockOf(1).bytes.empty());
}

// ---- A file with faults: a save after a refused one never meets the blocks of the refused one ----

enum class OldFault { Damaged, ForeignMagic, Unwritable };
struct FaultCase {
    const char* label;
    OldFault fault;
    // sameName: the second save goes to the same file as the first.
    bool sameName;  // the second save goes to the same file, else to another
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class SaveAfterAFaultTest : public SaveTest, public ::testing::WithParamInterface<FaultCase> {};

// A first save meets the fault. After a change to x, a second save goes to the same file or to
// another. Neither save may find the refused save's block still built.
TEST_P(SaveAfterAFaultTest, TheNextSaveWorksOrMeetsTheSameRefusal) {
    const FaultCase& c = GetParam();
    std::filesystem::create_directories(game.root() / "save");
    if (c.fault == OldFault::Damaged) {
        // A valid one-record file, cut by one byte.
        Start("  save dno=1, var=x, file=\"old\"", ".var int x = 5\n");
        std::vector<uint8_t> f = SaveFile("old.sd");
        f.pop_back();
        WriteBytes(SavePath("old.sd"), f);
        // Resets the interpreter and clears errors and boxes, so only the second Start's results
        // are checked.
        InitInterpreter();
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
    } else if (c.fault == OldFault::ForeignMagic) {
        WriteBytes(SavePath("old.sd"), {'J', 'U', 'N', 'K', 0xE0, 1, 0, 0});
    } else {
        // A non-empty folder at old.sd's path, so the file cannot be replaced.
        std::filesystem::create_directories(SavePath("old.sd") / "in the way");
    }
    const std::string second = c.sameName ? "old" : "new";
    Start("  save dno=1, var=x, file=\"old\"\n  wait frames=1\n  x = 9\n  save dno=1, var=x, file=\"" + second + "\"",
          ".var int x = 5\n");
    const std::vector<ErrorCode> firstCodes = Codes();
    const std::vector<std::string> firstBoxes = Boxes();
    // No box from either save may contain the load's warning text.
    for (const std::string& box : firstBoxes)
        EXPECT_EQ(box.find("\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xf0\x8b\xad\x90\xa7\x93I"), std::string::npos)
            << "a save showed the load's warning";  // 読み込みを強制
    EXPECT_TRUE(BlockOf(1).bytes.empty()) << "the refused write left its block";
    // The player goes on (a refusal with the quit flag would end a real run; the blocks are what
    // matter here).
    g_QuitFlag.store(0);
    ResetErrorReporting();
    ClearHeadlessMessageBoxRequests();
    NextPass();
    // A refused save ends its pass, so one more pass is needed to reach the line after the wait.
    if (!firstCodes.empty()) NextPass();  // a refused save ended its pass before the wait
    const std::vector<ErrorCode> secondCodes = Codes();
    // Any 102170 ("block built twice") would mean the refused save's block was still there.
    EXPECT_EQ(std::count(secondCodes.begin(), secondCodes.end(), 102170), 0) << "the block was still built";
    // A damaged file under the same name is rewritten (see the test below), so only foreign magic
    // and an unwritable path refuse again.
    const bool refusedAgain = c.sameName && c.fault != OldFault::Damaged;
    if (refusedAgain) {
        EXPECT_EQ(secondCodes, firstCodes);
        EXPECT_FALSE(firstCodes.empty());
    } else {
        EXPECT_TRUE(secondCodes.empty());
        SaveDataFile index;
        const std::vector<uint8_t> written = SaveFile(second + ".sd");
        ASSERT_EQ(ReadSaveFileIndex(written, index), SaveReadResult::Ok);
        EXPECT_FALSE(index.damaged);
        EXPECT_NE(index.Find(1), nullptr);
    }
    EXPECT_TRUE(BlockOf(1).bytes.empty());
}

const FaultCase kFaultCases[] = {
    {"damaged, same name", OldFault::Damaged, true},
    {"damaged, another name", OldFault::Damaged, false},
    {"foreign magic, same name", OldFault::ForeignMagic, true},
    {"foreign magic, another name", OldFault::ForeignMagic, false},
    {"unwritable, same name", OldFault::Unwritable, true},
    {"unwritable, another name", OldFault::Unwritable, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SaveAfterAFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) {
                             std::string name = info.param.label;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// ---- One damaged record costs only itself ----

// A file of records 1, 2 and 3 (x, y, z) whose record 2 is damaged by the given change.
struct RecordFault {
    // Test label, shown by SCOPED_TRACE.
    const char* label;
    // SIZE_MAX - 1: table entry 2 is pointed at record 1 instead.
    size_t at;  // from record 2's DNO field; SIZE_MAX: the file is cut inside record 2
    // Written as a 32-bit little-endian word at the field.
    uint32_t value;
};

// Each fault damages record 2 of a three-record file in one way. Loads of 1 and 3 must still work.
// The next save must set the damaged file aside and write a whole one, and a later save must find
// nothing to report.
TEST_F(SaveCommandTest, ADamagedRecordCostsOnlyItselfAndTheRewriteKeepsTheOldFileBeside) {
    const RecordFault faults[] = {
        {"wrong number field", 0, 7},
        {"unknown kind", 4, 9 | 1 << 8},
        {"packed size past the end", 8, 1000000},
        {"duplicate: entry 2 points at record 1", SIZE_MAX - 1, 0},
        {"cut inside the last record", SIZE_MAX, 0},
    };
    for (const RecordFault& fault : faults) {
        SCOPED_TRACE(fault.label);
        // A fresh fixture and an empty save folder for each fault.
        TearDown();
        SetUp();
        std::filesystem::remove_all(game.root() / "save");
        // Pass 1 writes 1, 2 and 3. Pass 2 loads 1 and 3. Passes 3 and 4 each save DNO 4 into the
        // file.
        Start("  save dno=1, var=x\n  save dno=2, var=y\n  save dno=3, var=z, file=\"slots\"\n  wait frames=1\n"
              "  x = 0\n  z = 0\n  load file=\"slots\", dno=1, var=x\n  load file=\"slots\", dno=3, var=z\n"
              "  wait frames=1\n  w = 40\n  save dno=4, var=w, file=\"slots\"\n  wait frames=1\n"
              "  w = 41\n  save dno=4, var=w, file=\"slots\"",
              ".var int x = 11\n.var int y = 22\n.var int z = 33\n.var int w = 0\n");
        std::vector<uint8_t> f = SaveFile("slots.sd");
        const auto table = TableOf(f);
        ASSERT_EQ(table.size(), 3u);
        // TableOf lists entries by DNO, so these are records 2 and 3. Record 1 runs up to at2 and
        // record 3 to the end.
        const size_t at2 = table[1].second, at3 = table[2].second;
        std::vector<uint8_t> intact1(f.begin() + table[0].second, f.begin() + at2);
        std::vector<uint8_t> intact3(f.begin() + at3, f.end());
        if (fault.at == SIZE_MAX) {
            // Record 2 moved last, and cut short.
            std::vector<uint8_t> moved(f.begin(), f.begin() + at2);
            moved.insert(moved.end(), f.begin() + at3, f.end());
            // Record 3 now starts where record 2 was, and record 2's entry points at the current
            // end.
            StoreLe32(&moved[12 + 4 * 3], static_cast<uint32_t>(at2));
            StoreLe32(&moved[12 + 4 * 2], static_cast<uint32_t>(moved.size()));
            // Record 2 goes last, without its final byte.
            moved.insert(moved.end(), f.begin() + at2, f.begin() + at3 - 1);
            f = moved;
        } else if (fault.at == SIZE_MAX - 1) {
            // Entry 2 now points at a record whose DNO field holds 1.
            StoreLe32(&f[12 + 4 * 2], static_cast<uint32_t>(table[0].second));
        } else {
            // At offset 4, the value 9 | 1 << 8 writes 09 01 00 00: kind 9, then 1, and variable
            // 0.
            StoreLe32(&f[at2 + fault.at], fault.value);
        }
        WriteBytes(SavePath("slots.sd"), f);
        const std::vector<uint8_t> damaged = f;

        NextPass();  // loads 1 and 3
        EXPECT_TRUE(Codes().empty()) << Codes().front();
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(Int(kFirstVar), 11);
        EXPECT_EQ(Int(kFirstVar + 2), 33);

        // Saving 4 rewrites the file. The damaged one is kept as slots.sd.damaged and named in a
        // single box.
        NextPass();  // a save rewrites the file: 1 and 3 kept whole, the old file kept beside
        EXPECT_TRUE(Codes().empty());
        EXPECT_EQ(SaveFile("slots.sd.damaged"), damaged);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_NE(Boxes()[0].find("save\\slots.sd.damaged]"), std::string::npos) << Boxes()[0];
        f = SaveFile("slots.sd");
        SaveDataFile index;
        ASSERT_EQ(ReadSaveFileIndex(f, index), SaveReadResult::Ok);
        EXPECT_FALSE(index.damaged);
        ASSERT_NE(index.Find(1), nullptr);
        ASSERT_NE(index.Find(3), nullptr);
        ASSERT_NE(index.Find(4), nullptr);
        // Record 2 is not carried into the new file.
        EXPECT_EQ(index.Find(2), nullptr);
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + index.Find(1)->offset, f.begin() + index.Find(1)->offset + intact1.size()),
                  intact1);
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + index.Find(3)->offset, f.begin() + index.Find(3)->offset + intact3.size()),
                  intact3);

        // The second save of 4 finds the file whole, so no new box appears and no second damaged
        // copy is made.
        NextPass();  // the file is whole now: said once
        EXPECT_TRUE(Codes().empty());
        EXPECT_EQ(Boxes().size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(SavePath("slots.sd.damaged2")));
    }
}

TEST_F(SaveCommandTest, AnEarlierDamagedCopyIsNeverOverwritten) {
    Start("  save dno=1, var=x, file=\"s\"\n  wait frames=1\n  save dno=1, var=x, file=\"s\"", ".var int x = 5\n");
    std::vector<uint8_t> f = SaveFile("s.sd");
    // Offset 8 holds the record count. 9 disagrees with the one table entry.
    StoreLe32(&f[8], 9);  // a count that disagrees with the table
    WriteBytes(SavePath("s.sd"), f);
    // An existing slots-style copy under the first damaged name.
    WriteBytes(SavePath("s.sd.damaged"), {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    NextPass();
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(SaveFile("s.sd.damaged"), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    // The damaged file went to the next free name, .damaged2, instead.
    EXPECT_EQ(SaveFile("s.sd.damaged2"), f);
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(SaveCommandTest, ASaveRemovesTheTempFilesThatKilledSavesOfItLeft) {
    std::filesystem::create_directories(game.root() / "save");
    // No lock is held on these, so they are taken as left by killed saves of s1.
    const char* stale[] = {".s1.sd.tmp-Ab12Cd", ".s1.sd.tmp-zzzzzz"};
    // The first is locked below. The second belongs to another file, s2.
    const char* kept[] = {".s1.sd.tmp-live01", ".s2.sd.tmp-Ab12Cd"};  // being written; another save's
    for (const char* name : stale) WriteBytes(SavePath(name), std::vector<uint8_t>(5000, 1));
    for (const char* name : kept) WriteBytes(SavePath(name), std::vector<uint8_t>(5000, 1));
    // A read-only descriptor is enough to take a flock.
    const int live = open(SavePath(kept[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);  // as a running save holds its own
    Start("  save dno=1, var=x, file=\"s1\"", ".var int x = 5\n");
    // Closing the descriptor drops the lock only after the save has run.
    close(live);
    EXPECT_TRUE(Codes().empty());
    for (const char* name : stale) EXPECT_FALSE(std::filesystem::exists(SavePath(name))) << name;
    for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(SavePath(name))) << name;
}

TEST_F(SaveCommandTest, AFreeCommandDropsTheBuiltBlocks) {
    // freeblocks drops blocks 1 and 5. DNO 1 can then be built again without 102170, while 5 stays
    // empty.
    Start("  save dno=1, var=x\n  save dno=5, var=x\n  freeblocks\n  save dno=1, var=x", ".var int x = 5\n");
    EXPECT_TRUE(Codes().empty());
    EXPECT_FALSE(BlockOf(1).bytes.empty());
    EXPECT_TRUE(BlockOf(5).bytes.empty());
}

}  // namespace
