/*
 * Formats printf-style text from a span of typed FormatArg values without passing the caller's
 * format to snprintf. SafeFormat parses each placeholder and rebuilds a spec from its flags, its
 * bounded width and precision, and a 64-bit length chosen by the conversion. It then converts the
 * next argument with asInt, asUInt, asReal or asText, so each value passed matches its spec.
 * Missing arguments read as 0 or as empty text, and the output is cut at a character boundary to
 * fit maxBytes.
 */
#include "core/base/safe_format.h"

#include <cstdio>
#include <cstring>

#include "core/base/checked_math.h"
#include "core/base/lead_byte.h"

int64_t FormatArg::asInt() const {
    switch (kind_) {
    case Kind::Int: return i_;
    case Kind::UInt: return static_cast<int64_t>(u_);
    case Kind::Real: return DoubleToInt64(d_);
    case Kind::Text: return 0;
    }
    return 0;
}

// This goes through asInt, so a negative value wraps: -1 gives 0xFFFFFFFFFFFFFFFF.
uint64_t FormatArg::asUInt() const { return static_cast<uint64_t>(asInt()); }

double FormatArg::asReal() const {
    switch (kind_) {
    case Kind::Int: return static_cast<double>(i_);
    case Kind::UInt: return static_cast<double>(u_);
    case Kind::Real: return d_;
    case Kind::Text: return 0;
    }
    return 0;
}

std::string FormatArg::asText() const {
    char buf[64];
    switch (kind_) {
    case Kind::Int: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(i_)); return buf;
    case Kind::UInt: std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(u_)); return buf;
    // %g keeps six significant digits, so 1234567.0 gives "1.23457e+06".
    case Kind::Real: std::snprintf(buf, sizeof buf, "%g", d_); return buf;
    case Kind::Text: return std::string(s_);
    }
    return {};
}

namespace {
// Width and precision are bounded so one placeholder cannot ask for gigabytes.
constexpr int kMaxFieldWidth = 4096;

struct ArgCursor {
    std::span<const FormatArg> args;
    size_t next = 0;
    // Arguments are handed out in order; past the end it yields null, which each caller turns into
    // 0 or empty text.
    const FormatArg* take() { return next < args.size() ? &args[next++] : nullptr; }
};

int ReadNumber(std::string_view fmt, size_t& i, ArgCursor& cur, bool& present) {
    present = false;
    // '*' takes the next argument and clamps it to -4096..4096. Digits saturate at 4096 as they
    // are read, so "%99999d" gets width 4096.
    if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        present = true;
        const FormatArg* a = cur.take();
        int64_t v = a ? a->asInt() : 0;
        return static_cast<int>(ClampI64(v, -kMaxFieldWidth, kMaxFieldWidth));
    }
    int64_t v = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        present = true;
        v = v * 10 + (fmt[i] - '0');
        if (v > kMaxFieldWidth) v = kMaxFieldWidth;
        ++i;
    }
    return static_cast<int>(v);
}

void SkipLength(std::string_view fmt, size_t& i) {
    // Length modifiers are skipped rather than copied, because the rebuilt spec picks its own from
    // the conversion.
    if (fmt.substr(i, 3) == "I64") { i += 3; return; }
    while (i < fmt.size() && std::strchr("hlLqjzt", fmt[i])) ++i;
}

// Runs snprintf on a format we rebuilt ourselves from validated parts.
template <class T>
void Append(std::string& out, const std::string& spec, T value) {
    // The first call only measures. The string then grows by n + 1 so snprintf has room for its
    // NUL, which the last resize drops; when n <= 0 nothing is appended.
    int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return;
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, spec.c_str(), value);
    out.resize(at + static_cast<size_t>(n));
}

void AppendText(std::string& out, std::string_view text, int width, bool hasPrecision, int precision, bool left) {
    // Precision limits bytes but is cut back to a character boundary, so a two-byte character is
    // never split; a negative precision cuts nothing. Padding counts bytes, not characters.
    if (hasPrecision && precision >= 0 && static_cast<size_t>(precision) < text.size())
        text = text.substr(0, CutAtCharBoundary(text, static_cast<size_t>(precision)));
    size_t pad = (width > 0 && static_cast<size_t>(width) > text.size()) ? static_cast<size_t>(width) - text.size() : 0;
    if (!left) out.append(pad, ' ');
    out.append(text);
    if (left) out.append(pad, ' ');
}
}  // namespace

std::string SafeFormat(std::string_view fmt, std::span<const FormatArg> args, size_t maxBytes) {
    std::string out;
    ArgCursor cur{args};
    size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c != '%') {
            // Plain text is copied one whole character at a time.
            size_t n = CharLength(fmt, i);
            out.append(fmt.substr(i, n));
            i += n;
            continue;
        }
        size_t start = i++;
        std::string flags;
        while (i < fmt.size() && std::strchr("-+ #0", fmt[i])) flags += fmt[i++];
        bool hasWidth = false, hasPrecision = false;
        int width = ReadNumber(fmt, i, cur, hasWidth);
        if (width < 0) {  // a negative '*' width means left-justified
            flags += '-';
            width = -width;
        }
        int precision = 0;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            bool digits;
            precision = ReadNumber(fmt, i, cur, digits);
            hasPrecision = true;
        }
        SkipLength(fmt, i);
        // A placeholder cut off by the end of the format is copied literally.
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        char conv = fmt[i++];
        std::string spec = "%" + flags;
        if (hasWidth) spec += std::to_string(width);
        // A negative precision taken from '*' is written as ".0".
        if (hasPrecision) spec += "." + std::to_string(precision < 0 ? 0 : precision);
        const FormatArg* a = nullptr;
        switch (conv) {
        case '%': out += '%'; break;
        case 'd': case 'i':
            a = cur.take();
            // asInt gives 0 for a Text argument.
            Append(out, spec + "lld", static_cast<long long>(a ? a->asInt() : 0));
            break;
        case 'u': case 'x': case 'X': case 'o':
            a = cur.take();
            Append(out, spec + "ll" + conv, static_cast<unsigned long long>(a ? a->asUInt() : 0));
            break;
        case 'c':
            a = cur.take();
            // Only the low byte of the value is printed.
            Append(out, spec + "c", static_cast<int>(static_cast<unsigned char>(a ? a->asInt() : 0)));
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
            a = cur.take();
            Append(out, spec + conv, a ? a->asReal() : 0.0);
            break;
        case 'p':
            a = cur.take();
            // Pointers print as upper-case hex of the 64-bit unsigned value.
            Append(out, spec + "llX", static_cast<unsigned long long>(a ? a->asUInt() : 0));
            break;
        case 's': {
            a = cur.take();
            std::string text = a ? a->asText() : std::string();
            // Strings are padded here rather than by snprintf, so that precision can respect
            // character boundaries.
            AppendText(out, text, width, hasPrecision, precision, flags.find('-') != std::string::npos);
            break;
        }
        default:
            // An unknown conversion is copied as written, but any '*' arguments it read stay
            // consumed.
            out.append(fmt.substr(start, i - start));
            break;
        }
        // The result only keeps a prefix: stop once the room is filled, so a text full of wide
        // placeholders cannot build megabytes that are cut away afterwards.
        if (maxBytes && out.size() >= maxBytes) break;
    }
    // Keeps at most maxBytes - 1 bytes, cut at a character boundary; with maxBytes 5, "abc表" (5
    // bytes) becomes "abc". maxBytes 0 means no limit.
    if (maxBytes && out.size() > maxBytes - 1) out.resize(CutAtCharBoundary(out, maxBytes - 1));
    return out;
}
