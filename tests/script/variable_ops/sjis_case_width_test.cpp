// The width changes of command 102 against the JIS full-width forms, taken from Unicode through the
// CP932 converter rather than from the engine's own table.
#include "script/variable_ops/sjis_case_width.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base/lead_byte.h"
#include "platform/text/cp932.h"

namespace {

// The JIS X 0208 forms of ASCII 0x20 to 0x7E: the ideographic space, the closing quotation marks for
// the quotes, the yen sign for "\" and the overline for "~"; the full-width forms otherwise.
constexpr const char kJisFullWidthAscii[] =
    "　！”＃＄％＆’（）＊＋，－．／０１２３４５６７８９：；＜＝＞？"
    "＠ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ［￥］＾＿"
    "｀ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ｛｜｝￣";

std::string Sjis(const char* utf8) {
    std::optional<std::string> sjis = Utf8ToSjis(utf8);
    EXPECT_TRUE(sjis.has_value()) << utf8;
    return sjis.value_or("");
}

TEST(WidthTable, EverySingleByteWidensToItsJisFormOrStaysAsItIs) {
    const std::string ascii = Sjis(kJisFullWidthAscii);
    ASSERT_EQ(ascii.size(), 2u * 95);
    for (int b = 0; b < 256; ++b) {
        if (IsLeadByte(static_cast<uint8_t>(b))) continue;  // not a single-byte character
        const std::string single(1, static_cast<char>(b));
        std::string want = single;
        if (b >= 0x20 && b <= 0x7E) want = ascii.substr(2 * static_cast<size_t>(b - 0x20), 2);
        if (b == 0xC7) want = Sjis("ヌ");  // half-width ﾇ
        if (b == 0xC8) want = Sjis("ネ");  // half-width ﾈ
        EXPECT_EQ(WidenSjis(single, 4096), want) << "byte 0x" << std::hex << b;
        if (b >= 0x20 && b <= 0x7E) EXPECT_EQ(NarrowSjis(want), single) << "byte 0x" << std::hex << b;
    }
}

}  // namespace
