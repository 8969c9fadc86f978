#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/system/csv_fields.h"

namespace {
using Fields = std::vector<std::string>;

struct CsvCase {
    const char* name;
    std::string file;
    Fields fields;
    int64_t count;
};

class CsvTable : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvTable, FieldsAndCount) {
    const CsvCase& c = GetParam();
    EXPECT_EQ(ReadCsvFields(c.file), c.fields);
    EXPECT_EQ(CountCsvFields(c.file), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CsvTable,
    ::testing::Values(
        // A line without a comma stores nothing; the appended line end makes one more empty line.
        CsvCase{"TwoLines", "a,b,c\r\nx\r\n", {"a", "b", "c", ""}, 4},
        CsvCase{"LastLineWithoutLineEnd", "a,b\r\nc,d", {"a", "b", "c", "d"}, 3},
        CsvCase{"LoneCrAndLoneLf", "a,b\rc,d\ne,f", {"a", "b", "c", "d", "e", "f"}, 5},
        CsvCase{"EmptyLinesStoreOneEmptyField", "a,b\r\n\r\n  \r\nc,d\r\n", {"a", "b", "", "", "c", "d", ""}, 4},
        CsvCase{"BlanksBeforeAFieldDropped", "  a , \tb", {"a ", "b"}, 1},
        CsvCase{"DoubleQuotesKeepCommas", "\"a,b\",c\r\n", {"\"a,b\"", "c", ""}, 2},
        CsvCase{"SingleQuotesKeepCommas", "'a,b',c\r\n", {"'a,b'", "c", ""}, 2},
        // A quote before a blank drops out of the field with the blank.
        CsvCase{"QuoteBeforeBlankDropsOut", "\" a\",b", {"a\"", "b"}, 1},
        // A line end clears the double-quoted state...
        CsvCase{"DoubleQuoteEndsAtLineEnd", "\"a\r\nb,c\r\n", {"b", "c", ""}, 3},
        // ...while the single-quoted state carries over: the comma of the second line is quoted, and
        // neither line stores anything.
        CsvCase{"SingleQuoteCarriesOver", "'a\r\nb,c'\r\nd,e\r\n", {"d", "e", ""}, 4},
        CsvCase{"QuotesOnlyLine", "\"\"\r\na,b", {"", "a", "b"}, 1},
        CsvCase{"EmptyFile", "", {""}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvFields, LongFieldIsCutAtACharacterBoundary) {
    // 4094 ASCII bytes and then two-byte characters: the cut at 4095 bytes would split one.
    std::string field(4094, 'x');
    for (int i = 0; i < 500; ++i) field += "\x82\xa0";
    const Fields fields = ReadCsvFields(field + ",y");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], std::string(4094, 'x'));
    EXPECT_EQ(fields[1], "y");

    const Fields plain = ReadCsvFields(std::string(5000, 'z') + ",w");
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0], std::string(kCsvFieldMaxBytes, 'z'));
}

TEST(CsvFields, TwoByteCharactersAreTakenWhole) {
    // "ー" is 0x81 0x5B and "、" 0x81 0x41: no trail byte is read as a comma, quote or line end.
    const std::string lead = "\x81";
    const std::string text = "a" + lead + "\x2c" + "b," + lead + "\x22" + "c";  // trail bytes ',' and '"'
    const Fields fields = ReadCsvFields(text);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], "a\x81\x2c" "b");
    EXPECT_EQ(fields[1], "\x81\x22" "c");
}

TEST(CsvFields, LeadByteAtTheEndDoesNotSwallowTheLineEnd) {
    // The file's last byte is a lead byte with nothing after it: it stays a byte of its own, and
    // the line end appended after it still ends the line.
    const Fields fields = ReadCsvFields("a,b\x82");
    EXPECT_EQ(fields, (Fields{"a", "b\x82"}));
    EXPECT_EQ(CountCsvFields("a,b\x82"), 1);
    EXPECT_EQ(CountCsvFields("a,b\x82\r\n"), 2);
}
}  // namespace
