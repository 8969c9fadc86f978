#include "platform/text/cp932.h"

#include <iconv.h>

#include <cerrno>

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

std::string SjisToUtf8Lossy(std::string_view sjis) {
    auto replace = [](char*& src, size_t& srcLeft, std::string& out, size_t& used) {
        ++src;
        --srcLeft;
        PutQuestionMark(out, used);
        return true;
    };
    return ToUtf8().Run(sjis, replace).value_or(std::string());
}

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
