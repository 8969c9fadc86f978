// The tables of qkbin besides the command table and the bodies: qkt.qkn, qkt_list.qkn, qkl.qkn,
// qkv.qkn and qkcfg.qkn, with hand-written fixtures laid out field by field.
#include <gtest/gtest.h>

#include <cstring>

#include "core/base/hash.h"
#include "script_test_support.h"

namespace {
using script_test::Bytes;
using script_test::LastErrorCode;
using script_test::LastErrorFatal;

// Adds nothing to ScriptStateTest; each case below resets the script state itself.
class ScriptTablesTest : public script_test::ScriptStateTest {};

// ----- qkt.qkn -----

Bytes ScriptHeader(uint32_t format, uint32_t highestVariable, uint32_t value) {
    // Four zero bytes, then the format, the highest variable number and a value: 16 bytes in all.
    return std::move(Bytes().zeros(4).u32(format).u32(highestVariable).u32(value));
}

TEST_F(ScriptTablesTest, ScriptHeaderSetsTheVariableTableAndValue) {
    // The second field is the highest number, not a count: 1200 gives 1201 entries, numbers 0 to
    // 1200, all still undefined.
    ASSERT_EQ(ParseVariableCount(ScriptHeader(555, 1200, 77).data), 0);
    EXPECT_EQ(g_VariableCount, 1200u);
    EXPECT_EQ(g_ScriptDataValue, 77u);
    EXPECT_EQ(g_Variables.size(), 1201u);
    EXPECT_EQ(g_Variables[1200].type, kVarUndefined);
}

TEST_F(ScriptTablesTest, ScriptHeaderRefusals) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ErrorCode code;
    };
    // The format must be exactly 555, and one either side gives 105000. A number above 65535 or a
    // file cut before a field gives 900000. The 8-byte file ends just before the variable number;
    // the 6-byte one ends inside the format field.
    const Case cases[] = {
        {"format 554", ScriptHeader(554, 10, 0).data, 105000},
        {"format 556", ScriptHeader(556, 10, 0).data, 105000},
        {"variable count above 65535", ScriptHeader(555, 65536, 0).data, 900000},
        {"cut before the count", Bytes().zeros(4).u32(555).data, 900000},
        {"cut before the format", Bytes().zeros(6).data, 900000},
    };
    for (const Case& c : cases) {
        script_test::ResetScriptState();
        EXPECT_EQ(ParseVariableCount(c.bytes), -1) << c.what;
        EXPECT_EQ(LastErrorCode(), c.code) << c.what;
        EXPECT_TRUE(LastErrorFatal()) << c.what;
    }
    script_test::ResetScriptState();
    EXPECT_EQ(ParseVariableCount(ScriptHeader(555, 65535, 0).data), 0) << "65535 is the highest number there is";
}

// ----- qkt_list.qkn -----

void ScriptEntry(Bytes& b, uint32_t number, std::string_view name, uint32_t value) {
    // Entry layout: script number, name length, name bytes, 16 zero bytes, then a value.
    b.u32(number).u32(static_cast<uint32_t>(name.size())).str(name).zeros(16).u32(value);
}

// The entries come out of order. Names are placed by script number and values in file order, and
// the script slots stay empty until loaded. ScriptFileName gives "" for a number beyond the list.
TEST_F(ScriptTablesTest, ScriptListNamesByNumberAndValuesByPosition) {
    Bytes b;
    b.zeros(8).u32(3);
    ScriptEntry(b, 2, "third.txt", 30);
    ScriptEntry(b, 0, "first.txt", 10);
    ScriptEntry(b, 1, "", 20);
    ASSERT_EQ(ParseScriptList(b.data), 0);
    ASSERT_EQ(g_ScriptList.Count(), 3u);
    EXPECT_EQ(g_ScriptList.names[0], "first.txt");
    EXPECT_EQ(g_ScriptList.names[1], "");
    EXPECT_EQ(g_ScriptList.names[2], "third.txt");
    EXPECT_EQ(g_ScriptList.values[0], 30u);  // by position in the file
    EXPECT_EQ(g_ScriptList.values[1], 10u);
    EXPECT_EQ(g_ScriptList.values[2], 20u);
    EXPECT_EQ(g_ScriptList.scripts.size(), 3u);
    EXPECT_EQ(g_ScriptList.scripts[0], nullptr);
    EXPECT_EQ(ScriptFileName(2), "third.txt");
    EXPECT_EQ(ScriptFileName(3), "");
}

TEST_F(ScriptTablesTest, ScriptListRefusals) {
    Bytes numberIsCount;
    // Numbers must be below the count: with two entries, number 2 is refused with 901030.
    numberIsCount.zeros(8).u32(2);
    ScriptEntry(numberIsCount, 0, "a", 0);
    ScriptEntry(numberIsCount, 2, "b", 0);
    Bytes nameBeyondFile;
    // A name length of 1000 with only 33 bytes left in the file.
    nameBeyondFile.zeros(8).u32(1).u32(0).u32(1000).str("abc").zeros(30);
    Bytes countBeyondFile;
    // 0x10000000 entries against 40 bytes of file.
    countBeyondFile.zeros(8).u32(0x10000000).zeros(40);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ErrorCode code;
    };
    const Case cases[] = {
        {"script number equal to the count", numberIsCount.data, 901030},
        {"name longer than the file", nameBeyondFile.data, 900000},
        {"count beyond the file", countBeyondFile.data, 900000},
    };
    for (const Case& c : cases) {
        script_test::ResetScriptState();
        EXPECT_EQ(ParseScriptList(c.bytes), -1) << c.what;
        EXPECT_EQ(LastErrorCode(), c.code) << c.what;
        EXPECT_TRUE(LastErrorFatal()) << c.what;
    }
}

// ----- qkl.qkn and FindLabel -----

struct LabelSpec {
    std::string name;
    // Written to the file as given, so a case can store a hash that does not belong to the name.
    uint32_t hash;
    uint32_t pc;
    uint16_t script;
    uint8_t block, loop;
};

// Layout: 8 zero bytes, the label count and 256 bucket starts (1024 bytes). Then each label has a
// length byte, the name, hash, program counter, 16-bit script number, block depth and loop depth:
// 13 bytes plus the name.
Bytes LabelFile(const std::vector<LabelSpec>& labels, const std::array<uint32_t, 256>& buckets) {
    Bytes b;
    b.zeros(8).u32(static_cast<uint32_t>(labels.size()));
    for (uint32_t start : buckets) b.u32(start);
    for (const LabelSpec& l : labels)
        b.u8(static_cast<uint8_t>(l.name.size())).str(l.name).u32(l.hash).u32(l.pc).u16(l.script).u8(l.block).u8(l.loop);
    return b;
}

// Bucket starts for labels given in ascending order of their hash's top byte.
std::array<uint32_t, 256> Buckets(const std::vector<LabelSpec>& labels) {
    // starts[top] is the index of the first label whose top hash byte is at least top. For top
    // bytes 0x13 and 0x92, entries 0 to 0x13 are 0, 0x14 to 0x92 are 1 and the rest are 2. The
    // labels must come in ascending order of that byte.
    std::array<uint32_t, 256> starts{};
    size_t next = 0;
    for (uint32_t top = 0; top < 256; ++top) {
        while (next < labels.size() && (labels[next].hash >> 24) < top) ++next;
        starts[top] = static_cast<uint32_t>(next);
    }
    return starts;
}

TEST_F(ScriptTablesTest, MurmurHashVectors) {
    // Reference values of the 32-bit function with seed 0.
    EXPECT_EQ(MurmurHash2("", 0), 0x00000000u);
    EXPECT_EQ(MurmurHash2("a", 0), 0x92685F5Eu);
    EXPECT_EQ(MurmurHash2("abc", 0), 0x13577C9Bu);
    EXPECT_EQ(MurmurHash2("abcd", 0), 0x26873021u);
    EXPECT_EQ(MurmurHash2("Hello, world!", 0), 0x403C1E05u);
    EXPECT_EQ(MurmurHash2("SYSTEM_START", 0), 0x674E0092u);
    EXPECT_EQ(MurmurHash2("\x83\x89\x83x\x83\x8b", 0), 0xB3688D6Cu);  // ラベル
}

TEST_F(ScriptTablesTest, LabelsReadAndFoundByName) {
    std::vector<LabelSpec> labels;
    for (const char* name : {"SYSTEM_START", "menu", "ending", "a"})
        labels.push_back({name, MurmurHash2(name, 0), 7, 1, 2, 3});
    // stable_sort by top byte gives the order Buckets needs, and labels with an equal top byte
    // keep their listed order.
    std::stable_sort(labels.begin(), labels.end(), [](auto& x, auto& y) { return (x.hash >> 24) < (y.hash >> 24); });
    auto buckets = Buckets(labels);
    buckets[0] = 99;  // whatever the file says, bucket 0 starts at 0
    // 2 is the script count, so script number 1 is in range.
    ASSERT_EQ(ParseLabels(LabelFile(labels, buckets).data, 2, g_LabelTable), 0);
    ASSERT_EQ(g_LabelTable.labels.size(), 4u);
    EXPECT_EQ(g_LabelTable.bucketStart[0], 0u);
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(FindLabel(labels[i].name), static_cast<int>(i)) << labels[i].name;
        const LabelRecord& r = g_LabelTable.labels[i];
        EXPECT_EQ(r.programCounter, 7u);
        EXPECT_EQ(r.scriptNumber, 1);
        EXPECT_EQ(r.blockDepth, 2);
        EXPECT_EQ(r.loopDepth, 3);
    }
    EXPECT_EQ(FindLabel("MENU"), -1) << "names are case-sensitive";
    EXPECT_EQ(FindLabel("absent"), -1);
    EXPECT_EQ(FindLabel(""), -1);
}

TEST_F(ScriptTablesTest, EqualHashesAreToldApartByNameAndTheLowerIndexWins) {
    // Three records under the stored hash of "x": the name decides, and of two equal names the lower
    // index wins. "y" is not found: a lookup hashes the name it is given.
    const uint32_t hashOfX = MurmurHash2("x", 0);
    const std::vector<LabelSpec> labels = {{"y", hashOfX, 1, 0, 0, 0}, {"x", hashOfX, 2, 0, 0, 0}, {"x", hashOfX, 3, 0, 0, 0}};
    ASSERT_EQ(ParseLabels(LabelFile(labels, Buckets(labels)).data, 1, g_LabelTable), 0);
    // Index 1 is the first of the two "x" records, the one with program counter 2.
    EXPECT_EQ(FindLabel("x"), 1);
    EXPECT_EQ(g_LabelTable.labels[1].programCounter, 2u);
    EXPECT_EQ(FindLabel("y"), -1);
}

TEST_F(ScriptTablesTest, FindLabelScansPastItsBucketToTheEnd) {
    // A label stored after a later bucket's labels is still found: the scan runs to the table's end.
    const uint32_t hash = MurmurHash2("late", 0);
    // The top byte 0xFF puts "other" in the last bucket, yet it is stored before "late". With
    // every start at 0, the scan passes it on the hash and reaches index 1.
    g_LabelTable.labels = {{"other", 0xFF000000, 0, 0, 0, 0}, {"late", hash, 4, 0, 0, 0}};
    g_LabelTable.bucketStart.fill(0);
    EXPECT_EQ(FindLabel("late"), 1);
    // A bucket start at or past the count finds nothing.
    g_LabelTable.bucketStart[hash >> 24] = 2;
    EXPECT_EQ(FindLabel("late"), -1);
    g_LabelTable.bucketStart[hash >> 24] = 0xFFFFFFFF;
    EXPECT_EQ(FindLabel("late"), -1);
}

TEST_F(ScriptTablesTest, LabelRefusals) {
    // Script 2 is out of range with a script count of 2.
    const std::vector<LabelSpec> badScript = {{"x", MurmurHash2("x", 0), 0, 2, 0, 0}};
    // One label with an empty bucket array makes 8 + 4 + 1024 + 14 = 1050 bytes. Dropping the last
    // byte cuts the record; keeping 500 bytes cuts the buckets.
    const std::vector<uint8_t> good = LabelFile({{"x", 1, 0, 0, 0, 0}}, {}).data;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ErrorCode code;
    };
    const Case cases[] = {
        {"script number not in the list", LabelFile(badScript, {}).data, 901030},
        {"record cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), 900000},
        {"buckets cut short", std::vector<uint8_t>(good.begin(), good.begin() + 500), 900000},
        {"count beyond the file", Bytes().zeros(8).u32(1000).zeros(1024 + 13).data, 900000},
    };
    for (const Case& c : cases) {
        script_test::ResetScriptState();
        EXPECT_EQ(ParseLabels(c.bytes, 2, g_LabelTable), -1) << c.what;
        EXPECT_EQ(LastErrorCode(), c.code) << c.what;
        EXPECT_TRUE(LastErrorFatal()) << c.what;
    }
}

// ----- qkv.qkn and InitVariables -----

void IntVar(Bytes& b, uint8_t kind, uint16_t script, uint16_t number, std::initializer_list<uint32_t> dims, int64_t v) {
    // Record layout: kind, scope (2 here), script, number, type 1 for integers, dimension count,
    // each dimension, then an 8-byte initial value.
    b.u8(kind).u8(2).u16(script).u16(number).u8(1).u8(static_cast<uint8_t>(dims.size()));
    for (uint32_t d : dims) b.u32(d);
    b.u64(static_cast<uint64_t>(v));
}

TEST_F(ScriptTablesTest, VariableDefinitionsCreateStartUpVariables) {
    // Highest number 1010, so variables 1000 to 1004 exist.
    ASSERT_EQ(ParseVariableCount(ScriptHeader(555, 1010, 0).data), 0);
    Bytes b;
    b.zeros(8).u16(5);
    IntVar(b, 1, 0, 1000, {2, 3}, 7);
    b.u8(3).u8(1).u16(0).u16(1001).u8(2).u8(0).u64(0x4004000000000000ull);  // real 2.5, kind 3
    // A string whose initial value is the expression M "hi".
    b.u8(1).u8(4).u16(0).u16(1002).u8(3).u8(1).u32(2).u16(7).u8('M').u16(4).str("\"hi\"");
    IntVar(b, 2, 5, 1003, {}, 9);       // belongs to script 5: not created at start-up
    // Type 9 ends its record after the dimension count, with no value bytes.
    b.u8(1).u8(0).u16(0).u16(1004).u8(9).u8(0);  // a type without initial value
    ASSERT_EQ(ParseVariableDefs(b.data, g_VariableDefs), 0);
    ASSERT_EQ(g_VariableDefs.records.size(), 5u);
    // -1 creates every variable except script 5's kind-2 one, which waits for InitVariables(5).
    ASSERT_EQ(InitVariables(-1), 0);

    const ScriptVariable& ints = g_Variables[1000];
    EXPECT_EQ(ints.type, kVarInt);
    EXPECT_EQ(ints.scope, 2);
    EXPECT_EQ(ints.dimCount, 2);
    // Dimensions 2 x 3 give 6 elements, each set to the initial value 7.
    EXPECT_EQ(ints.elementCount, 6u);
    EXPECT_EQ(ints.ints, std::vector<int64_t>(6, 7));
    EXPECT_EQ(g_Variables[1001].type, kVarReal);
    EXPECT_EQ(g_Variables[1001].reals, std::vector<double>(1, 2.5));
    EXPECT_EQ(g_Variables[1002].strings, std::vector<std::string>(2, "hi"));
    EXPECT_EQ(g_Variables[1003].type, kVarUndefined);
    EXPECT_EQ(g_Variables[1004].type, 9);

    ASSERT_EQ(InitVariables(5), 0);
    EXPECT_EQ(g_Variables[1003].ints, std::vector<int64_t>(1, 9));
}

TEST_F(ScriptTablesTest, VariableDefinitionRefusals) {
    Bytes nineDims;
    nineDims.zeros(8).u16(1);
    // Nine dimensions are refused.
    IntVar(nineDims, 1, 0, 1000, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0);
    Bytes cutValue;
    // An integer with no dimensions but only 4 of its 8 value bytes.
    cutValue.zeros(8).u16(1).u8(1).u8(0).u16(0).u16(1000).u8(1).u8(0).u32(0);
    Bytes cutString;
    // A string whose expression claims 50 bytes but has 1.
    cutString.zeros(8).u16(1).u8(1).u8(0).u16(0).u16(1000).u8(3).u8(0).u16(50).str("M");
    Bytes countBeyond;
    // 60000 records in 20 bytes.
    countBeyond.zeros(8).u16(60000).zeros(20);
    for (const auto& bytes : {nineDims.data, cutValue.data, cutString.data, countBeyond.data}) {
        script_test::ResetScriptState();
        EXPECT_EQ(ParseVariableDefs(bytes, g_VariableDefs), -1);
        EXPECT_EQ(LastErrorCode(), 900000);
        EXPECT_TRUE(LastErrorFatal());
    }
}

TEST_F(ScriptTablesTest, InitVariablesStopsAtANumberBeyondTheTableEvenWhenNotSelected) {
    ASSERT_EQ(ParseVariableCount(ScriptHeader(555, 1000, 0).data), 0);
    Bytes b;
    b.zeros(8).u16(2);
    // Listed first, so InitVariables meets number 1001, above the highest 1000, before it reaches
    // 1000; not being selected does not exempt it.
    IntVar(b, 2, 7, 1001, {}, 1);  // another script's variable, number N + 1
    IntVar(b, 1, 0, 1000, {}, 5);
    ASSERT_EQ(ParseVariableDefs(b.data, g_VariableDefs), 0);
    EXPECT_EQ(InitVariables(-1), -1);
    EXPECT_EQ(LastErrorCode(), 900070);
    EXPECT_TRUE(LastErrorFatal());
    EXPECT_EQ(g_Variables[1000].type, kVarUndefined) << "the walk stopped before it";
}

TEST_F(ScriptTablesTest, InitVariablesElementLimits) {
    struct Case {
        std::initializer_list<uint32_t> dims;
        ErrorCode code;
    };
    const Case cases[] = {
        {{2000, 2001}, 101100},       // 4,002,000 elements
        {{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, 101100},  // a product that would overflow
        {{0}, 101110},
        {{0xFFFFFFFE, 0xFFFFFFFD}, 101110},  // -2 x -3: negative sizes are no shape
    };
    for (const Case& c : cases) {
        script_test::ResetScriptState();
        ASSERT_EQ(ParseVariableCount(ScriptHeader(555, 1000, 0).data), 0);
        Bytes b;
        b.zeros(8).u16(1);
        IntVar(b, 1, 0, 1000, c.dims, 0);
        ASSERT_EQ(ParseVariableDefs(b.data, g_VariableDefs), 0);
        EXPECT_EQ(InitVariables(-1), -1);
        EXPECT_EQ(LastErrorCode(), c.code);
    }
    script_test::ResetScriptState();
    ASSERT_EQ(ParseVariableCount(ScriptHeader(555, 1000, 0).data), 0);
    Bytes limit;
    limit.zeros(8).u16(1);
    IntVar(limit, 1, 0, 1000, {2000, 2000}, 0);
    ASSERT_EQ(ParseVariableDefs(limit.data, g_VariableDefs), 0);
    EXPECT_EQ(InitVariables(-1), 0) << "4,000,000 elements are allowed";
    EXPECT_EQ(g_Variables[1000].elementCount, 4000000u);
}

// ----- qkcfg.qkn -----

struct ConfigFields {
    // The defaults give a valid 640 x 480 config; each refusal case changes one field.
    int32_t width = 640, height = 480, show = 1, thread = 0;
    std::string caption = "Game";
};

std::vector<uint8_t> ConfigFile(const ConfigFields& f) {
    Bytes b;
    // 16 zero bytes, then width, height and show option as 32-bit fields.
    b.zeros(16).u32(static_cast<uint32_t>(f.width)).u32(static_cast<uint32_t>(f.height)).u32(static_cast<uint32_t>(f.show));
    // 8 picture-extension bytes and 4 sound-extension bytes, stored as given.
    b.raw({1, 3, 2, 0, 0, 0, 0, 0}).raw({2, 1, 0, 0});
    // Thread mode, then debug (0x101, of which only the low byte counts), sound mode, resizable,
    // framed, the spare byte, and the development and release disk flags.
    b.u32(static_cast<uint32_t>(f.thread)).u32(0x101).u32(2).u32(1).u32(0).u32(7).u32(1).u32(0);
    // A zero field, then the caption's 16-bit length and its bytes. The fixed part ends at 78
    // bytes, so cutting to 77 splits the length field.
    b.u32(0).u16(static_cast<uint16_t>(f.caption.size())).str(f.caption);
    return b.data;
}

TEST_F(ScriptTablesTest, GameConfigFields) {
    GameConfig config;
    // {1920, 1080} is the primary screen's size, used only when width and height are both 0.
    ASSERT_EQ(ParseGameConfig(ConfigFile({}), {1920, 1080}, config), 0);
    EXPECT_EQ(config.screenWidth, 640);
    EXPECT_EQ(config.screenHeight, 480);
    EXPECT_EQ(config.showOption, 1);
    EXPECT_EQ(config.pictureExtensions, (std::array<uint8_t, 8>{1, 3, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(config.soundExtensions, (std::array<uint8_t, 4>{2, 1, 0, 0}));
    EXPECT_EQ(config.threadMode, 0);
    EXPECT_EQ(config.debugMode, 1) << "the low byte of 0x101";
    EXPECT_EQ(config.soundMode, 2);
    EXPECT_EQ(config.resizable, 1);
    EXPECT_EQ(config.framed, 0);
    EXPECT_EQ(config.spareByte, 7);
    EXPECT_EQ(config.diskFirstDevelopment, 1);
    EXPECT_EQ(config.diskFirstRelease, 0);
    EXPECT_EQ(config.caption, "Game");
    // Each texture side is the smallest power of two at least the screen side, with 256 as the
    // floor and 4096 as the cap: 640 gives 1024 and 480 gives 512.
    EXPECT_EQ(config.textureWidth, 1024);
    EXPECT_EQ(config.textureHeight, 512);
}

TEST_F(ScriptTablesTest, GameConfigScreenSizeAndTextures) {
    struct Case {
        int32_t width, height;
        int32_t expectWidth, expectHeight, textureWidth, textureHeight;
    };
    const Case cases[] = {
        {0, 0, 1920, 1080, 2048, 2048},  // the primary screen
        {128, 16, 128, 16, 256, 256},
        {8192, 8192, 8192, 8192, 4096, 4096},
        {2048, 2049, 2048, 2049, 2048, 4096},
    };
    for (const Case& c : cases) {
        GameConfig config;
        ConfigFields f;
        f.width = c.width;
        f.height = c.height;
        ASSERT_EQ(ParseGameConfig(ConfigFile(f), {1920, 1080}, config), 0) << c.width << "x" << c.height;
        EXPECT_EQ(config.screenWidth, c.expectWidth);
        EXPECT_EQ(config.screenHeight, c.expectHeight);
        EXPECT_EQ(config.textureWidth, c.textureWidth);
        EXPECT_EQ(config.textureHeight, c.textureHeight);
    }
}

TEST_F(ScriptTablesTest, GameConfigRefusals) {
    struct Case {
        const char* what;
        ConfigFields fields;
        ErrorCode code;
    };
    auto with = [](auto change) {
        ConfigFields f;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"width 0 with height 480", with([](auto& f) { f.width = 0; }), 901020},
        {"width 127", with([](auto& f) { f.width = 127; }), 901020},
        {"width 8193", with([](auto& f) { f.width = 8193; }), 901020},
        {"height 15", with([](auto& f) { f.height = 15; }), 901020},
        {"height 8193", with([](auto& f) { f.height = 8193; }), 901020},
        {"caption of 129 bytes", with([](auto& f) { f.caption = std::string(129, 'c'); }), 901000},
        {"thread mode 2", with([](auto& f) { f.thread = 2; }), 901020},
        {"thread mode -1", with([](auto& f) { f.thread = -1; }), 901020},
    };
    for (const Case& c : cases) {
        script_test::ResetScriptState();
        GameConfig config;
        EXPECT_EQ(ParseGameConfig(ConfigFile(c.fields), {1920, 1080}, config), -1) << c.what;
        EXPECT_EQ(LastErrorCode(), c.code) << c.what;
        EXPECT_TRUE(LastErrorFatal()) << c.what;
    }
    script_test::ResetScriptState();
    std::vector<uint8_t> cut = ConfigFile({});
    // 77 bytes end inside the 16-bit caption length that starts at 76.
    cut.resize(77);
    GameConfig config;
    EXPECT_EQ(ParseGameConfig(cut, {}, config), -1);
    EXPECT_EQ(LastErrorCode(), 900000);
    // One caption byte short of what the length field claims.
    std::vector<uint8_t> shortCaption = ConfigFile({});
    shortCaption.pop_back();
    EXPECT_EQ(ParseGameConfig(shortCaption, {}, config), -1);
    EXPECT_EQ(LastErrorCode(), 900000);
}

TEST_F(ScriptTablesTest, GameConfigCaptionBounds) {
    GameConfig config;
    ConfigFields f;
    // 128 bytes is the longest caption accepted.
    f.caption = std::string(128, 'c');
    ASSERT_EQ(ParseGameConfig(ConfigFile(f), {}, config), 0);
    EXPECT_EQ(config.caption.size(), 128u);
    f.caption.clear();
    ASSERT_EQ(ParseGameConfig(ConfigFile(f), {}, config), 0);
    EXPECT_EQ(config.caption, " ") << "an empty caption becomes a blank";
}
}  // namespace
