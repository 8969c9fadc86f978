#include "platform/text/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace {
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in; on a byte that does not convert it calls onBad(in, out) when given (which
    // must consume input), otherwise fails.
    template <class OnBad>
    std::optional<std::string> Run(std::string_view in, OnBad onBad) {
        if (!ok()) return std::nullopt;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out(in.size() * 3 + 16, '\0');
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        size_t used = 0;
        while (srcLeft > 0) {
            char* dst = out.data() + used;
            size_t dstLeft = out.size() - used;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (r != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ, or EINVAL for a sequence cut off at the end.
            if (!onBad(src, srcLeft, out, used)) return std::nullopt;
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t cd_;
};

// One converter per thread and direction: an iconv_t carries state and must not be shared.
Converter& ToUtf8() {
    thread_local Converter c("UTF-8", "CP932");
    return c;
}
Converter& ToSjis() {
    thread_local Converter c("CP932", "UTF-8");
    return c;
}

bool Refuse(char*&, size_t&, std::string&, size_t&) { return false; }

void PutQuestionMark(std::string& out, size_t& used) {
    if (used == out.size()) out.resize(out.size() * 2 + 1);
    out[used++] = '?';
}

// The length of the UTF-8 sequence that starts the input: that of a well-formed character, else 1
// (a stray or cut-off byte).
size_t Utf8SequenceLength(const char* src, size_t left) {
    const auto lead = static_cast<unsigned char>(src[0]);
    const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xC2 && lead <= 0xDF ? 2
                                                         : 1;
    if (length > left) return 1;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) return 1;
    return length;
}
}  // namespace

std::optional<std::string> SjisToUtf8(std::string_view sjis) { return ToUtf8().Run(sjis, Refuse); }

std::optional<std::string> Utf8ToSjis(std::string_view utf8) { return ToSjis().Run(utf8, Refuse); }

// ---- Host names ----

namespace {
// A pair encodes a value below 1250 * 1250: a code point (at most 0x10FFFF), or 0x110000 + a byte
// that is not UTF-8.
constexpr uint8_t kPairLeadFirst = 0xF0, kPairLeadLast = 0xF9;
constexpr uint8_t kPairTrailFirst = 0x80, kPairTrailLast = 0xFC;
constexpr uint32_t kPairTrails = kPairTrailLast - kPairTrailFirst + 1;                       // 125
constexpr uint32_t kPairDigits = (kPairLeadLast - kPairLeadFirst + 1) * kPairTrails;          // 1250
constexpr uint32_t kRawByteBase = 0x110000;
constexpr uint32_t kPrivateFirst = 0xE000, kPrivateLast = 0xE757;  // CP932's user-defined area

void AppendDigit(std::string& out, uint32_t d) {
    out += static_cast<char>(kPairLeadFirst + d / kPairTrails);
    out += static_cast<char>(kPairTrailFirst + d % kPairTrails);
}

void AppendPair(std::string& out, uint32_t value) {
    AppendDigit(out, value / kPairDigits);
    AppendDigit(out, value % kPairDigits);
}

// Digit of the two-byte character at s[i], or -1 when it is not one of the pair's characters.
int PairDigit(std::string_view s, size_t i) {
    if (i + 1 >= s.size()) return -1;
    const uint8_t lead = static_cast<uint8_t>(s[i]), trail = static_cast<uint8_t>(s[i + 1]);
    if (lead < kPairLeadFirst || lead > kPairLeadLast || trail < kPairTrailFirst || trail > kPairTrailLast) return -1;
    return static_cast<int>((lead - kPairLeadFirst) * kPairTrails + (trail - kPairTrailFirst));
}

// Length of the well-formed UTF-8 sequence at s[i] and its code point; 0 when the bytes there are
// not one.
size_t DecodeUtf8At(std::string_view s, size_t i, uint32_t& cp) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    size_t n = 0;
    uint32_t min = 0;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const uint8_t c = static_cast<uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The Shift-JIS of utf8 when it converts back to the same bytes: a character that CP932 only
// takes one way (U+301C becomes 0x8160, which reads U+FF5E) would name another file.
std::optional<std::string> ConvertsBack(std::string_view utf8) {
    std::optional<std::string> sjis = Utf8ToSjis(utf8);
    if (!sjis || SjisToUtf8(*sjis) != utf8) return std::nullopt;
    return sjis;
}

bool IsCp932Lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Characters written as a pair even though CP932 has them: the user-defined area (so that two such
// characters in a script are never mistaken for a pair) and "\\", which is a separator in game
// paths but an ordinary character in a host name.
bool AlwaysPaired(uint32_t cp) { return (cp >= kPrivateFirst && cp <= kPrivateLast) || cp == '\\'; }

// Whether HostNameToSjis ever writes this value as a pair. Any other pair of user-defined
// characters is just that: two characters of a script's own text.
bool IsPairValue(uint32_t value) {
    if (value >= kRawByteBase) return value - kRawByteBase >= 0x80 && value - kRawByteBase <= 0xFF;  // never UTF-8
    if (value >= 0xD800 && value <= 0xDFFF) return false;
    if (AlwaysPaired(value)) return true;
    std::string utf8;
    AppendUtf8(utf8, value);
    return !ConvertsBack(utf8);
}
}  // namespace

std::string HostNameToSjis(std::string_view hostName) {
    // The private-use characters all start with 0xEE in UTF-8; without one or a "\\", a name that
    // converts whole needs no pairs.
    if (hostName.find_first_of("\xEE\\") == std::string_view::npos)
        if (std::optional<std::string> whole = ConvertsBack(hostName)) return *whole;
    std::string out;
    for (size_t i = 0; i < hostName.size();) {
        uint32_t cp = 0;
        const size_t n = DecodeUtf8At(hostName, i, cp);
        if (n == 0) {
            AppendPair(out, kRawByteBase + static_cast<uint8_t>(hostName[i]));
            ++i;
            continue;
        }
        std::optional<std::string> one;
        if (!AlwaysPaired(cp)) one = ConvertsBack(hostName.substr(i, n));
        if (one) {
            out += *one;
        } else {
            AppendPair(out, cp);
        }
        i += n;
    }
    return out;
}

namespace {
// Walks sjis, turning each pair into what it stands for and the text between pairs with plain.
template <class Plain>
std::optional<std::string> DecodePairs(std::string_view sjis, Plain plain) {
    std::string out;
    size_t plainStart = 0;
    auto flushPlain = [&](size_t end) {
        if (end == plainStart) return true;
        std::optional<std::string> part = plain(sjis.substr(plainStart, end - plainStart));
        if (!part) return false;
        out += *part;
        return true;
    };
    for (size_t i = 0; i < sjis.size();) {
        const int hi = PairDigit(sjis, i);
        const int lo = hi >= 0 ? PairDigit(sjis, i + 2) : -1;
        const uint32_t value = static_cast<uint32_t>(hi) * kPairDigits + static_cast<uint32_t>(lo);
        if (lo < 0 || !IsPairValue(value)) {
            i += IsCp932Lead(static_cast<uint8_t>(sjis[i])) ? 2 : 1;
            continue;
        }
        if (!flushPlain(i)) return std::nullopt;
        if (value >= kRawByteBase) {
            out += static_cast<char>(value - kRawByteBase);
        } else {
            AppendUtf8(out, value);
        }
        i += 4;
        plainStart = i;
    }
    if (!flushPlain(sjis.size())) return std::nullopt;
    return out;
}

std::optional<std::string> PlainLossy(std::string_view sjis) {
    auto replace = [](char*& src, size_t& srcLeft, std::string& out, size_t& used) {
        ++src;
        --srcLeft;
        PutQuestionMark(out, used);
        return true;
    };
    return ToUtf8().Run(sjis, replace).value_or(std::string());
}
}  // namespace

std::optional<std::string> SjisToHostName(std::string_view sjis) { return DecodePairs(sjis, SjisToUtf8); }

// A host name a script shows (a path built on dir_program in a message, say) reads as the name.
std::string SjisToUtf8Lossy(std::string_view sjis) { return DecodePairs(sjis, PlainLossy).value_or(std::string()); }

std::string Utf8ToSjisLossy(std::string_view utf8) {
    auto replace = [](char*& src, size_t& srcLeft, std::string& out, size_t& used) {
        const size_t length = Utf8SequenceLength(src, srcLeft);
        src += length;
        srcLeft -= length;
        PutQuestionMark(out, used);
        return true;
    };
    return ToSjis().Run(utf8, replace).value_or(std::string());
}
