/*
 * Checks the hash helpers against fixed results: MurmurHash2 over text with a seed, the same hash
 * of equal bytes placed at eight different offsets, and Crc32 over bytes, including continuing
 * from an earlier CRC.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/hash.h"

TEST(MurmurHash2, KnownVectors) {
    struct Case { const char* text; uint32_t seed; uint32_t want; };
    // Values from an independent implementation of the 32-bit MurmurHash2 (m = 0x5bd1e995, r = 24).
    const Case cases[] = {
        {"", 0, 0x00000000u},
        {"", 1, 0x5bd15e36u},
        {"a", 0, 0x92685f5eu},
        {"abc", 0, 0x13577c9bu},
        {"abcd", 0, 0x26873021u},
        {"Hello, world!", 0, 0x403c1e05u},
    };
    for (const Case& c : cases) EXPECT_EQ(MurmurHash2(c.text, c.seed), c.want) << c.text;
}

TEST(MurmurHash2, UnalignedInputGivesSameHash) {
    std::vector<char> buf(64);
    const char* text = "unaligned input of some length";
    // Each offset copies the same bytes to a different address in the buffer, so the hash must not
    // depend on where its input starts.
    for (size_t off = 0; off < 8; ++off) {
        std::memcpy(buf.data() + off, text, std::strlen(text));
        EXPECT_EQ(MurmurHash2(buf.data() + off, std::strlen(text), 7), MurmurHash2(text, std::strlen(text), 7));
    }
}

TEST(Crc32, KnownVectors) {
    auto crc = [](const std::string& s) {
        return Crc32(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
    };
    EXPECT_EQ(crc(""), 0u);
    EXPECT_EQ(crc("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    // Chaining two halves gives the CRC of the whole.
    std::string a = "12345", b = "6789";
    uint32_t first = crc(a);
    // Passing the first half's CRC as the second argument continues it, so the second half ends at
    // the whole string's CRC.
    EXPECT_EQ(Crc32(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()), first), 0xCBF43926u);
}
