// printf-style formatting that never trusts its format text. Error texts come from a data file and
// message formats from scripts, so a placeholder never reads an argument that is not there, a string
// placeholder never dereferences a number, and the result is cut to a fixed room at a Shift-JIS
// character boundary.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

class FormatArg {
public:
    enum class Kind { Int, UInt, Real, Text };

    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    FormatArg(T v) : kind_(Kind::Int), i_(v) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
    FormatArg(T v) : kind_(Kind::UInt), u_(v) {}
    FormatArg(double v) : kind_(Kind::Real), d_(v) {}
    FormatArg(const char* s) : kind_(Kind::Text), s_(s ? std::string_view(s) : std::string_view("(null)")) {}
    FormatArg(std::string_view s) : kind_(Kind::Text), s_(s) {}
    FormatArg(const std::string& s) : kind_(Kind::Text), s_(s) {}

    Kind kind() const { return kind_; }
    int64_t asInt() const;
    uint64_t asUInt() const;
    double asReal() const;
    std::string asText() const;

private:
    Kind kind_;
    int64_t i_ = 0;
    uint64_t u_ = 0;
    double d_ = 0;
    std::string_view s_;
};

// Formats fmt with args. Conversions: d i u x X o c s f F e E g G p %; flags "-+ #0", width and
// precision (digits or '*'), length modifiers h l ll L I64 q j z t are accepted and ignored.
// Unknown conversions are written as they stand; missing arguments format as 0 or "".
// The result is at most maxBytes - 1 bytes (0 = no limit), cut at a character boundary.
std::string SafeFormat(std::string_view fmt, std::span<const FormatArg> args, size_t maxBytes = 0);

template <class... A>
std::string SafeFormatArgs(std::string_view fmt, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return SafeFormat(fmt, std::span(list, sizeof...(A)));
}
