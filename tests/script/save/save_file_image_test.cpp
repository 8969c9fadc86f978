// The payload serialisers and the bounded save-file reader: payloads byte for byte, and a hostile
// corpus (every truncation, header byte flips, huge sizes, offsets past the end, wrong DNO fields,
// impossible pictures and variables) that must be refused without touching any variable or layer.
#include "script/save/save_file_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/compression/compression.h"
#include "script/save/save_blocks.h"
#include "script/save/save_commands.h"
#include "script/save/save_texts.h"
#include "tests/script/save/save_test_support.h"

namespace {
using namespace save_test;

// Appends v low byte first, so Put32(out, 0x01020304) pushes 04 03 02 01; every multi-byte field
// the tests build is little-endian this way.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Each word becomes four bytes in order, so Words({1, 0, 8, 7, 0}) is the 20-byte payload of one
// integer element: type 1, no dimensions, 8 data bytes, then the value as a low word and a high
// word.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) Put32(out, w);
    return out;
}

// A block: the record header after the DNO, then the packed payload.
std::vector<uint8_t> Block(uint8_t kind, uint16_t var, const std::vector<uint8_t>& packed, uint32_t unpacked) {
    // Block layout: byte 0 the kind, byte 1 always 1, bytes 2-3 the variable number, then the
    // packed size at offset 4, the unpacked size at offset 8 and the packed bytes from offset 12.
    // Later tests patch offset 8 by hand, and MeasureDataBlock is expected to add these 12 bytes.
    std::vector<uint8_t> b = {kind, 1, uint8_t(var), uint8_t(var >> 8)};
    Put32(b, static_cast<uint32_t>(packed.size()));
    Put32(b, unpacked);
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}
std::vector<uint8_t> Snp(const std::vector<uint8_t>& raw) {
    // The buffer starts at the compressor's worst-case bound, and n, passed in as that capacity,
    // comes back as the length written, so the resize drops the unused tail.
    std::vector<uint8_t> out(SnpCompressedLength(raw.size()));
    size_t n = out.size();
    EXPECT_EQ(SnpCompress(raw.data(), raw.size(), out.data(), &n), 0);
    out.resize(n);
    return out;
}
std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw) {
    // Same pattern as Snp but with the deflate packer at level 6; success is kZlibOk, not 0.
    std::vector<uint8_t> out(ZlibPackBound(raw.size()));
    size_t n = out.size();
    EXPECT_EQ(ZlibPack(out.data(), &n, raw.data(), raw.size(), 6), kZlibOk);
    out.resize(n);
    return out;
}
std::vector<uint8_t> VariableBlock(const std::vector<uint8_t>& payload, uint16_t var = 0) {
    // Variable records are always Snp-packed here; var defaults to 0, and list members pass their
    // own variable number.
    return Block(kRecordVariable, var, Snp(payload), static_cast<uint32_t>(payload.size()));
}
// A picture payload with the given size fields and pixel bytes.
std::vector<uint8_t> PicturePayload(int32_t width, int32_t height, uint32_t pixelBytes, size_t pixelsGiven,
                                    uint32_t recordSize = 1680) {
    // Layout: the declared record size, the declared pixel byte count, then a zeroed 1680-byte
    // record with width at record offset 136 and height at 140, then pixelsGiven bytes. The
    // declared record size can differ from the 1680 bytes actually written, which the "record
    // size" case uses.
    std::vector<uint8_t> p = Words({recordSize, pixelBytes});
    p.resize(8 + 1680, 0);
    StoreLe32(&p[8 + 136], static_cast<uint32_t>(width));
    StoreLe32(&p[8 + 140], static_cast<uint32_t>(height));
    // The bytes are an arbitrary pattern (i * 13 truncated to a byte); only how many there are
    // matters to the reader.
    for (size_t i = 0; i < pixelsGiven; ++i) p.push_back(uint8_t(i * 13));
    return p;
}
std::vector<uint8_t> PictureBlock(const std::vector<uint8_t>& payload) {
    // Picture records are deflate-packed, unlike variable records.
    return Block(kRecordPicture, 0, Zlib(payload), static_cast<uint32_t>(payload.size()));
}

std::vector<uint8_t> ImageOf(std::initializer_list<std::pair<uint32_t, std::vector<uint8_t>>> blocks) {
    // A later pair with the same DNO overwrites the earlier one's bytes.
    for (const auto& [dno, bytes] : blocks) BlockOf(dno).bytes = bytes;
    std::vector<uint8_t> image;
    // Composes an image of the whole block table, so DNOs not set above are absent. The table is
    // freed afterwards so one image's blocks never leak into the next.
    EXPECT_TRUE(ComposeSaveImage(nullptr, kDataBlockCount, image));
    FreeDataBlocks(-1);
    return image;
}

// The variable numbers follow declaration order from kFirstVar: x +0, arr +1, s +2, r +3, t +4,
// pos +5 and other +6. pos and other carry scope=1.
class SaveImageTest : public SaveTest {
protected:
    void SetUp() override {
        SaveTest::SetUp();
        Start("", ".var int x = 7\n.var int arr[3] = 4\n.var str s[2][3] = \"\"\n.var real r = 2.5\n"
                  ".var str t = \"ab\"\n.var int pos[2] = 9 scope=1\n.var int other = 3 scope=1\n");
        // Pixel i of q is 0xFF000000 + i. The node and layer pointers are kept so ExpectUntouched
        // can tell by identity whether a refused load replaced either.
        target_ = MakePictureLayer("q", 2, 2, [](size_t i) { return uint32_t(0xFF000000u + i); });
        targetLayer_ = NodeLayer(target_);
    }
    static std::vector<uint8_t> Serialised(VariableSource source) {
        std::vector<uint8_t> out;
        // Any result but Ok fails the test, and the returned bytes are then whatever was written.
        EXPECT_EQ(SerializeVariable(source, out), BuildResult::Ok);
        return out;
    }
    // Loads a record into x (or, for pictures, into layer q); the result of the load entry.
    int Load(const std::vector<uint8_t>& image, uint32_t dno, bool intoLayer = false) {
        LoadTarget target;
        // Loads go into element 0 of x, not the whole array; a layer is attached only for picture
        // loads. Tests read 0 as restored, -1 as refused and kLoadedList for a list record.
        target.variable = {kFirstVar, false, 0};
        if (intoLayer) {
            target.layer = FindCgNode("W0/q", false);
            target.layerPath = "W0/q";
        }
        return LoadFromSaveImage(image, dno, false, "t.sd", "save\\t.sd", target);
    }
    // Nothing a refused load could have changed did change.
    void ExpectUntouched() {
        // These are the values SetUp gave: x 7, pos[1] 9, other 3, q still 2 wide with pixel 3 at
        // 0xFF000003, and every memory slot empty.
        EXPECT_EQ(Int(kFirstVar), 7);
        EXPECT_EQ(Int(kFirstVar + 5, 1), 9);
        EXPECT_EQ(Int(kFirstVar + 6), 3);
        EXPECT_EQ(FindCgNode("W0/q", false), target_);
        EXPECT_EQ(NodeLayer(target_), targetLayer_);
        EXPECT_EQ(targetLayer_->width, 2);
        EXPECT_EQ(targetLayer_->pixels()[3], 0xFF000003u);
        for (const MemorySaveSlot& s : g_MemorySlots) ASSERT_TRUE(s.data.empty());
    }
    ObjectNode* target_ = nullptr;
    CgLayer* targetLayer_ = nullptr;
};

// ---- Payloads ----

TEST_F(SaveImageTest, VariablePayloadsAndTheirEstimates) {
    struct Case {
        VariableSource source;
        std::vector<uint8_t> payload;
    };
    // A real payload is type 2, no dimensions, 8 data bytes, then the IEEE bits of 2.5 as a low
    // word and a high word.
    std::vector<uint8_t> real = Words({2, 0, 8});
    const double r = 2.5;
    uint64_t bits;
    std::memcpy(&bits, &r, 8);
    Put32(real, uint32_t(bits));
    Put32(real, uint32_t(bits >> 32));
    // Texts store a 4-byte length per element: six empty texts take 24 data bytes of zero lengths,
    // and "ab" takes 6 (a length of 2 plus two bytes). Integers take 8 bytes each, so arr's three
    // 4s take 24.
    const Case cases[] = {
        {{kFirstVar, false, 0}, Words({1, 0, 8, 7, 0})},                              // one integer element: 20 bytes
        {{kFirstVar + 1, true, 0}, Words({1, 1, 3, 24, 4, 0, 4, 0, 4, 0})},          // a whole integer array
        {{kFirstVar + 2, true, 0}, Words({3, 2, 2, 3, 24, 0, 0, 0, 0, 0, 0})},       // whole 2 x 3 empty texts
        {{kFirstVar + 3, false, 0}, real},                                            // one real element
        {{kFirstVar + 4, false, 0}, [] { auto p = Words({3, 0, 6, 2}); p.push_back('a'); p.push_back('b'); return p; }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Serialised(c.source), c.payload) << c.source.var;
        // The estimate must equal the exact payload plus the 12-byte block header.
        EXPECT_EQ(MeasureDataBlock(c.source), c.payload.size() + 12) << c.source.var;
    }
}

// ---- The reader ----

struct Corpus {
    std::vector<uint8_t> image;
};

TEST_F(SaveImageTest, AValidImageOfEveryKindReadsAndRestores) {
    std::vector<uint8_t> list;
    ASSERT_EQ(BuildListBlock(kVarInt, 1, list), BuildResult::Ok);
    // Slot 4 gets an image holding x = 11 only for packing; it is cleared before loading, so a
    // non-empty slot 4 afterwards proves the pack record restored it.
    g_MemorySlots[4].data = ImageOf({{1, VariableBlock(Words({1, 0, 8, 11, 0}))}});
    std::vector<uint8_t> pack;
    ASSERT_EQ(PackMemorySlots(pack), BuildResult::Ok);
    g_MemorySlots[4].data.clear();
    const std::vector<uint8_t> image = ImageOf({{1, VariableBlock(Words({1, 0, 8, 5, 0}))},
                                                {2, PictureBlock(PicturePayload(3, 2, 24, 24))},
                                                {3, list},
                                                {kSlotPackDno, pack}});
    SaveDataFile index;
    ASSERT_EQ(ReadSaveFileIndex(image, index), SaveReadResult::Ok);
    EXPECT_EQ(index.records.size(), 4u);
    EXPECT_EQ(Load(image, 1), 0);
    EXPECT_EQ(Int(kFirstVar), 5);
    EXPECT_EQ(Load(image, 2, true), 0);
    EXPECT_EQ(NodeLayer(FindCgNode("W0/q", false))->width, 3);
    // A list record reports kLoadedList instead of 0.
    EXPECT_EQ(Load(image, 3), kLoadedList);
    EXPECT_EQ(Load(image, kSlotPackDno), 0);
    // Offset 8 of a save image is its record count; the restored slot 4 image holds one record.
    EXPECT_EQ(Le32(g_MemorySlots[4].data, 8), 1u);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(SaveImageTest, EveryTruncationAndEveryHeaderByteFlipIsRefused) {
    std::vector<uint8_t> list;
    ASSERT_EQ(BuildListBlock(kVarInt, 1, list), BuildResult::Ok);
    const std::vector<uint8_t> image = ImageOf({{1, VariableBlock(Words({1, 0, 8, 5, 0}))},
                                                {2, PictureBlock(PicturePayload(3, 2, 24, 24))},
                                                {3, list}});
    SaveDataFile index;
    ASSERT_EQ(ReadSaveFileIndex(image, index), SaveReadResult::Ok);
    ASSERT_FALSE(index.damaged);
    // The records lie back to back, so record 2's offset is where record 1 ends and record 3's is
    // where record 2 ends.
    const size_t end1 = index.Find(2)->offset, end2 = index.Find(3)->offset;  // records 1, 2, 3 in a row
    for (size_t n = 0; n < image.size(); ++n) {
        const std::vector<uint8_t> cut(image.begin(), image.begin() + n);
        const SaveReadResult result = ReadSaveFileIndex(cut, index);
        // A prefix is never an undamaged, readable image: either the read fails or the index is
        // marked damaged.
        ASSERT_TRUE(result != SaveReadResult::Ok || index.damaged) << n;
        // Loading every prefix would be slow, so only every 97th length and the last 40 lengths,
        // which cover record 3's end, are loaded.
        if (n % 97 == 0 || n + 40 > image.size()) {
            // A record the cut reaches is refused; one that ends before it still loads.
            ASSERT_EQ(Load(cut, 1), n >= end1 ? 0 : -1) << n;
            ASSERT_EQ(Load(cut, 2, true), n >= end2 ? 0 : -1) << n;
        }
    }
    // Every byte before kRecordsStart is header or table, and any full flip there must be caught.
    for (size_t at = 0; at < kRecordsStart; ++at) {
        std::vector<uint8_t> flipped = image;
        flipped[at] ^= 0xFF;
        const SaveReadResult result = ReadSaveFileIndex(flipped, index);
        ASSERT_TRUE(result != SaveReadResult::Ok || index.damaged) << at;
    }
    // Flips inside the records: refused or restored, never a crash or a read outside the image.
    for (size_t at = kRecordsStart; at < image.size(); ++at)
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            std::vector<uint8_t> flipped = image;
            flipped[at] ^= mask;
            // The load results are ignored; the test passes if nothing crashes or reads outside
            // the image.
            Load(flipped, 1);
            Load(flipped, 2, true);
            Load(flipped, 3);
        }
}

TEST_F(SaveImageTest, DamagedFieldsAreRefusedBeforeAnythingChangesAndSpareTheOtherRecord) {
    const std::vector<uint8_t> good = ImageOf({{1, VariableBlock(Words({1, 0, 8, 5, 0}))},
                                               {2, VariableBlock(Words({1, 0, 8, 6, 0}))}});
    // Header words: magic at 0, format at 4, count at 8, table size at 12, then the table offsets
    // of record 1 at 16 and record 2 at 20. Each record starts with a 4-byte DNO word, followed by
    // the block header, so kind is at +4, packed size at +8 and unpacked size at +12.
    const uint32_t first = kRecordsStart;
    struct Case {
        const char* label;
        size_t at;
        uint32_t value;
        SaveReadResult expected;
        uint32_t refused;      // the record whose load is refused; 0: none
        bool otherLoads;       // the record(s) beside it still load
    };
    const Case cases[] = {
        {"magic", 0, 0x45564F44 + 1, SaveReadResult::BadMagic, 1, false},
        {"format", 4, 481, SaveReadResult::BadFormat, 1, false},
        {"table size", 12, 1023, SaveReadResult::Damaged, 1, false},
        {"count", 8, 3, SaveReadResult::Ok, 0, true},
        {"offset past the end", 16, static_cast<uint32_t>(good.size() + 100), SaveReadResult::Ok, 1, true},
        {"offset into the table", 16, 4000, SaveReadResult::Ok, 1, true},
        {"duplicate: entry 2 at record 1", 20, first, SaveReadResult::Ok, 2, true},
        {"offsets overlap", 20, first + 4, SaveReadResult::Ok, 2, true},
        {"wrong DNO field", first, 5, SaveReadResult::Ok, 1, true},
        {"DNO field above 1024", first, 2000, SaveReadResult::DnoOutOfRange, 1, true},
        {"huge packed size", first + 8, 0xFFFFFFFF, SaveReadResult::Ok, 1, true},
        {"huge unpacked size", first + 12, 0xFFFFFFFF, SaveReadResult::Ok, 1, true},
        {"unpacked beyond the compressor", first + 12, 40000, SaveReadResult::Ok, 1, true},
        {"unknown kind", first + 4, 7 | 1 << 8, SaveReadResult::Ok, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> image = good;
        // Each case overwrites exactly one 4-byte field of a fresh copy of the good image.
        StoreLe32(&image[c.at], c.value);
        SaveDataFile index;
        EXPECT_EQ(ReadSaveFileIndex(image, index), c.expected);
        if (c.expected == SaveReadResult::Ok) {
            // Damage that still lets the index be read always sets damaged, even when both records
            // load.
            EXPECT_TRUE(index.damaged);
        }
        if (c.refused != 0) {
            EXPECT_EQ(Load(image, c.refused), -1);
            ExpectUntouched();
        }
        for (uint32_t dno : {1u, 2u}) {
            if (dno == c.refused) continue;
            EXPECT_EQ(Load(image, dno), c.otherLoads ? 0 : -1) << dno;
            // Loading record dno puts 4 + dno into x (5 or 6). Resetting x to 7 lets the next
            // case's ExpectUntouched see the fixture value again.
            EXPECT_EQ(Int(kFirstVar), c.otherLoads ? int64_t(4 + dno) : 7) << dno;
            g_Variables[kFirstVar].ints[0] = 7;
        }
    }
}

TEST_F(SaveImageTest, ImpossiblePicturesLeaveTheLayerAlone) {
    struct Case {
        const char* label;
        std::vector<uint8_t> payload;
        // For pictures, a size out of range reports 100010 and a wrong record size reports 108110.
        // Pixel counts that disagree with width × height × 4 (16 bytes for 2 × 2) only raise the
        // invalid-file box.
        ErrorCode code;  // 0: the invalid-file box
    };
    const Case cases[] = {
        {"width -1", PicturePayload(-1, 1, 0, 0), 100010},
        {"width 9000", PicturePayload(9000, 1, 36000, 0), 100010},
        {"height 2^20", PicturePayload(1, 1 << 20, 4u << 20, 0), 100010},
        {"pixel bytes do not match the size", PicturePayload(2, 2, 12, 12), 0},
        {"fewer pixels than the size", PicturePayload(2, 2, 16, 12), 0},
        {"more pixels than the size", PicturePayload(2, 2, 16, 20), 0},
        {"record size", PicturePayload(1, 1, 4, 4, 1679), 108110},
    };
    for (const Case& c : cases) {
        // Reports and boxes are cleared per case, so Codes().back() and the single box belong to
        // this case alone.
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        const std::vector<uint8_t> image = ImageOf({{2, PictureBlock(c.payload)}});
        EXPECT_EQ(Load(image, 2, true), -1) << c.label;
        ExpectUntouched();
        if (c.code) {
            ASSERT_FALSE(Codes().empty()) << c.label;
            EXPECT_EQ(Codes().back(), c.code) << c.label;
        } else {
            EXPECT_TRUE(Codes().empty()) << c.label;
            ASSERT_EQ(Boxes().size(), 1u) << c.label;
            EXPECT_EQ(Boxes()[0], SafeFormatArgs(kInvalidSaveFileText, "save\\t.sd")) << c.label;
        }
    }
}

TEST_F(SaveImageTest, ImpossibleVariablesLeaveTheVariablesAlone) {
    // The declared 5004 data bytes are a 4-byte length of 5000 plus 5000 bytes, so the sizes agree
    // and only the text's length is refused.
    std::vector<uint8_t> longText = Words({3, 0, 5004, 5000});
    longText.resize(longText.size() + 5000, 'a');
    struct Case {
        const char* label;
        std::vector<uint8_t> payload;
        ErrorCode code;  // 0: a box
        std::string box;
        uint32_t var = kFirstVar;
    };
    // Cases with no error code expect exactly one invalid-file box naming the display path. The
    // two text cases target t, which is why t is also checked to stay "ab".
    const Case cases[] = {
        {"type 7", Words({7, 0, 8, 1, 0}), 900000, ""},
        {"nine dimensions", Words({1, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 8, 1, 0}), 900000, ""},
        {"data above 40,000,000 bytes", Words({1, 0, 40000001}), 108070, ""},
        {"data shorter than its size", Words({1, 0, 16, 1, 0}), 0, SafeFormatArgs(kInvalidSaveFileText, "save\\t.sd")},
        {"bytes after the data", Words({1, 0, 8, 1, 0, 0}), 0, SafeFormatArgs(kInvalidSaveFileText, "save\\t.sd")},
        {"two integers for one element", Words({1, 0, 16, 1, 0, 2, 0}), 0,
         SafeFormatArgs(kInvalidSaveFileText, "save\\t.sd")},
        {"a text of 5000 bytes", longText, 0, SafeFormatArgs(kInvalidSaveFileText, "save\\t.sd"), kFirstVar + 4},
        {"a text longer than its data", Words({3, 0, 8, 9, 0}), 0, SafeFormatArgs(kInvalidSaveFileText, "save\\t.sd"),
         kFirstVar + 4},
    };
    for (const Case& c : cases) {
        ResetErrorReporting();
        ClearHeadlessMessageBoxRequests();
        const std::vector<uint8_t> image = ImageOf({{1, VariableBlock(c.payload)}});
        LoadTarget target;
        target.variable = {c.var, false, 0};
        EXPECT_EQ(LoadFromSaveImage(image, 1, false, "t.sd", "save\\t.sd", target), -1) << c.label;
        ExpectUntouched();
        EXPECT_EQ(Str(kFirstVar + 4), "ab");
        if (c.code) {
            ASSERT_FALSE(Codes().empty()) << c.label;
            EXPECT_EQ(Codes().back(), c.code) << c.label;
        } else {
            ASSERT_EQ(Boxes().size(), 1u) << c.label;
            EXPECT_EQ(Boxes()[0], c.box) << c.label;
        }
    }
}

TEST_F(SaveImageTest, AListWithOneBadMemberRestoresNoMember) {
    // pos (two integers) is fine, other gets a real payload: neither changes.
    std::vector<uint8_t> members;
    for (const auto& [var, payload] : {std::pair{kFirstVar + 5, Words({1, 1, 2, 16, 1, 0, 2, 0})},
                                       std::pair{kFirstVar + 6, Words({2, 0, 8, 0, 0})}}) {
        const std::vector<uint8_t> b = VariableBlock(payload, static_cast<uint16_t>(var));
        members.insert(members.end(), b.begin(), b.end());
    }
    // The list header uses variable number 0 and an unpacked size of 100. Its members are complete
    // variable blocks, each carrying its own variable number.
    std::vector<uint8_t> list = {kRecordList, 1, 0, 0};
    Put32(list, static_cast<uint32_t>(members.size()));
    Put32(list, 100);
    list.insert(list.end(), members.begin(), members.end());
    const std::vector<uint8_t> image = ImageOf({{3, list}});
    // The whole list is refused with 102120. pos, though its member was valid, keeps 9, because no
    // member is applied unless all are.
    EXPECT_EQ(Load(image, 3), -1);
    EXPECT_EQ(Codes(), std::vector<ErrorCode>{102120});
    ExpectUntouched();
}

TEST_F(SaveImageTest, AStoredLengthThatIsNotThePayloadsIsAnUnpackError) {
    // The header says 24 bytes; the Snp data holds 20.
    std::vector<uint8_t> block = VariableBlock(Words({1, 0, 8, 5, 0}));
    // Offset 8 of a Block is the unpacked-size field; saying 24 while the Snp data holds 20 raises
    // the unpack-error box.
    StoreLe32(&block[8], 24);
    const std::vector<uint8_t> image = ImageOf({{1, block}});
    EXPECT_EQ(Load(image, 1), -1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kSnpUnpackErrorText});
    ExpectUntouched();
}

TEST_F(SaveImageTest, ASlotThatFailsToUnpackLeavesEverySlotAsItWas) {
    g_MemorySlots[2].data = ImageOf({{1, VariableBlock(Words({1, 0, 8, 11, 0}))}});
    g_MemorySlots[9].data = g_MemorySlots[2].data;
    std::vector<uint8_t> pack;
    ASSERT_EQ(PackMemorySlots(pack), BuildResult::Ok);
    // Damage the deflate data of slot 9 (the second packed entry), keeping its sizes.
    const size_t slot2At = 12 + 2 * 8;
    const uint32_t slot2Packed = Le32(pack, slot2At + 4);
    // After slot 2's data come six empty entries (slots 3 to 8), then slot 9's own 8-byte entry;
    // its deflate data starts after that.
    const size_t slot9Data = slot2At + 8 + slot2Packed + 6 * 8 + 8;
    // Only bytes inside the deflate stream change, so the sizes still check out and the failure
    // comes from inflating.
    pack[slot9Data + 2] ^= 0x55;
    pack[slot9Data + 3] ^= 0x55;
    // Slot 2 keeps its data and slot 9 is emptied, so afterwards a changed slot 2 or a non-empty
    // slot 9 would show a partial restore.
    const std::vector<uint8_t> before2 = g_MemorySlots[2].data;
    g_MemorySlots[9].data.clear();
    const std::vector<uint8_t> image = ImageOf({{kSlotPackDno, pack}});
    EXPECT_EQ(Load(image, kSlotPackDno), -1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kLoadErrorText});
    EXPECT_EQ(g_MemorySlots[2].data, before2);
    EXPECT_TRUE(g_MemorySlots[9].data.empty());
}

}  // namespace
