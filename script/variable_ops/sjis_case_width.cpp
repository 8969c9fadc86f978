/*
 * Converts Shift-JIS text for the variable commands: ASCII or code-page letter case, and widening
 * or narrowing between single bytes and their double-byte full-width forms. MapCharacters walks a
 * text character by character, using CharLength from the lead-byte table, and hands single bytes
 * and two-byte codes to per-call lambdas. The case functions and NarrowSjis are built on that
 * walk. WidenSjis walks on its own so it can stop at a byte limit. The double-byte case pairs and
 * the narrowing table are built once from the constant tables, on first use.
 */
#include "script/variable_ops/sjis_case_width.h"

#include <array>
#include <cstdint>

#include "core/base/lead_byte.h"

namespace {
// Full-width forms of ASCII 0x20 to 0x7E (the classic JIS table: "\" is the yen sign, "~" the
// overline).
constexpr std::array<uint16_t, 95> kFullWidthAscii = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  //   ! " # $ % & '
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,  // ( ) * + , - . /
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // 0 - 7
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // 8 9 : ; < = > ?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // @ A - G
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // H - O
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // P - W
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,  // X Y Z [ \ ] ^ _
    0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // ` a - g
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // h - o
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // p - w
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150,          // x y z { | } ~
};
// The first byte with a wide form; the table covers it and the next 94 bytes, up to 0x7E.
constexpr uint8_t kFirstWidened = 0x20;
// ﾇ and ﾈ: half-width katakana that the lead-byte table leaves as single bytes; ヌ and ネ.
constexpr uint8_t kKatakanaNu = 0xC7, kKatakanaNe = 0xC8;
constexpr uint16_t kFullNu = 0x836B, kFullNe = 0x836C;

inline uint16_t CodeAt(std::string_view s, size_t i) {
    // The lead byte becomes the high half; example: bytes 0x12 0x34 give 0x1234.
    return static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]));
}

// The cased double-byte letters: runs of upper-case codes and where their lower-case partners begin.
// A lower-case run steps over the trail byte 0x7F, which no character has.
struct CaseRun {
    uint16_t upper;
    uint16_t lower;
    int count;
};
constexpr CaseRun kCaseRuns[] = {
    {0x8260, 0x8281, 26},  // Ａ-Ｚ / ａ-ｚ
    {0x839F, 0x83BF, 24},  // Α-Ω / α-ω
    {0x8440, 0x8470, 33},  // А-Я / а-я
};
// Must equal the sum of the runs' counts, or the filling loop writes past the array.
constexpr int kCasePairs = 26 + 24 + 33;

struct CasePair {
    uint16_t upper, lower;
};

const std::array<CasePair, kCasePairs>& CasePairs() {
    static const std::array<CasePair, kCasePairs> pairs = [] {
        std::array<CasePair, kCasePairs> out{};
        size_t n = 0;
        for (const CaseRun& run : kCaseRuns) {
            uint16_t lower = run.lower;
            for (int k = 0; k < run.count; ++k, ++lower) {
                // Example: a lower run starting at 0x8470 reaches 0x847F at its sixteenth letter
                // and takes 0x8480 instead, and each later partner stays one higher.
                if ((lower & 0xFF) == 0x7F) ++lower;
                out[n++] = {static_cast<uint16_t>(run.upper + k), lower};
            }
        }
        return out;
    }();
    return pairs;
}

uint16_t MapDoubleByteCase(uint16_t code, bool toUpper) {
    // A linear search over the pairs; a code in no pair is returned unchanged.
    for (const CasePair& p : CasePairs()) {
        if (toUpper && code == p.lower) return p.upper;
        if (!toUpper && code == p.upper) return p.lower;
    }
    return code;
}

inline void PutCode(std::string& out, uint16_t code) {
    out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
}

template <class SingleByte, class DoubleByte>
std::string MapCharacters(std::string_view s, SingleByte single, DoubleByte twoBytes) {
    std::string out;
    // The case and narrowing maps never make a text longer, so the input length is enough room.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (CharLength(s, i) == 2) {
            twoBytes(out, CodeAt(s, i));
            i += 2;
        } else {
            single(out, static_cast<uint8_t>(s[i]));
            ++i;
        }
    }
    return out;
}

std::string ChangeCase(std::string_view s, bool toUpper, bool doubleBytes) {
    return MapCharacters(
        s,
        [toUpper](std::string& out, uint8_t b) {
            if (toUpper && b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
            // Only A-Z and a-z shift; other single bytes are copied as they are.
            if (!toUpper && b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
            out += static_cast<char>(b);
        },
        [toUpper, doubleBytes](std::string& out, uint16_t code) {
            // Without doubleBytes, the code is written back as it was read.
            PutCode(out, doubleBytes ? MapDoubleByteCase(code, toUpper) : code);
        });
}

// The double-byte form of a single byte, or 0.
uint16_t WideForm(uint8_t b) {
    // Example: 0x41 is in range and takes the entry at index 0x21; 0x7F is just past the table and
    // gives 0.
    if (b >= kFirstWidened && b < kFirstWidened + kFullWidthAscii.size()) return kFullWidthAscii[b - kFirstWidened];
    if (b == kKatakanaNu) return kFullNu;
    if (b == kKatakanaNe) return kFullNe;
    return 0;
}
}  // namespace

std::string AsciiUpperSjis(std::string_view s) { return ChangeCase(s, true, false); }
std::string AsciiLowerSjisText(std::string_view s) { return ChangeCase(s, false, false); }
std::string Cp932Upper(std::string_view s) { return ChangeCase(s, true, true); }
std::string Cp932Lower(std::string_view s) { return ChangeCase(s, false, true); }

std::string WidenSjis(std::string_view s, size_t maxBytes) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const size_t length = CharLength(s, i);
        const uint16_t wide = length == 1 ? WideForm(static_cast<uint8_t>(s[i])) : 0;
        const size_t produced = wide ? 2 : length;
        // A character that would pass maxBytes ends the walk, so nothing after it is kept;
        // example: three widened bytes with maxBytes 5 give 4 bytes, since the third form would
        // need 6.
        if (out.size() + produced > maxBytes) break;
        if (wide)
            PutCode(out, wide);
        else
            out.append(s.substr(i, length));
        i += length;
    }
    return out;
}

std::string NarrowSjis(std::string_view s) {
    static const std::array<uint8_t, 0x10000> narrow = [] {
        std::array<uint8_t, 0x10000> table{};
        // Every stored byte is at least kFirstWidened, so a 0 entry can only mean a code with no
        // narrow form.
        for (size_t k = 0; k < kFullWidthAscii.size(); ++k)
            table[kFullWidthAscii[k]] = static_cast<uint8_t>(kFirstWidened + k);
        return table;
    }();
    return MapCharacters(
        s, [](std::string& out, uint8_t b) { out += static_cast<char>(b); },
        [](std::string& out, uint16_t code) {
            if (const uint8_t b = narrow[code])
                out += static_cast<char>(b);
            else
                PutCode(out, code);
        });
}
