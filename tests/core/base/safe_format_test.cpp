#include <gtest/gtest.h>

#include "core/base/safe_format.h"

TEST(SafeFormat, Conversions) {
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {SafeFormatArgs("%d/%5d/%-4d|/%05d", 7, 42, 3, -12), "7/   42/3   |/-0012"},
        {SafeFormatArgs("%u %x %X %o", 4294967295u, 255, 255, 8), "4294967295 ff FF 10"},
        {SafeFormatArgs("%s|%5s|%-5s|%.2s", "ab", "ab", "ab", "abcdef"), "ab|   ab|ab   |ab"},
        {SafeFormatArgs("%.3f %g", 1.5, 0.25), "1.500 0.25"},
        {SafeFormatArgs("%c%c", 'o', 'k'), "ok"},
        {SafeFormatArgs("100%%"), "100%"},
        {SafeFormatArgs("%I64d %lld %ld", int64_t(-5), int64_t(6), 7L), "-5 6 7"},
        {SafeFormatArgs("%*d|%-*d|", 4, 1, 3, 2), "   1|2  |"},
        // Missing arguments and mismatched kinds never read past the list.
        {SafeFormatArgs("%s%d%s"), "0"},
        {SafeFormatArgs("%d", "text"), "0"},
        {SafeFormatArgs("%s", 12), "12"},
        {SafeFormatArgs("%n %q %"), "%n %q %"},
        // Precision cuts at a character boundary of Shift-JIS text.
        {SafeFormatArgs("%.3s", "\x83\x41\x83\x42"), "\x83\x41"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SafeFormat, RoomIsRespected) {
    const std::string big(5000, 'x');
    const FormatArg args[] = {FormatArg(big)};
    // A room of 1024 keeps 1023 bytes of the 5000-byte argument.
    EXPECT_EQ(SafeFormat("%s", args, 1024).size(), 1023u);
    // Even with a room of 0, the output is not empty; the width of 99999 is capped, giving 4096
    // bytes.
    EXPECT_EQ(SafeFormat("%99999d", std::span<const FormatArg>(), 0).size(), 4096u);  // width is bounded
}
