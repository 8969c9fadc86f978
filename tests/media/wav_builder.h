// Builds WAV images byte by byte for the WAV reader and converter tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace wavtest {

struct Bytes {
    std::vector<uint8_t> v;
    Bytes& tag(const char* t) {
        v.insert(v.end(), t, t + 4);
        return *this;
    }
    Bytes& u16(uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
        return *this;
    }
    Bytes& u32(uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        return *this;
    }
    Bytes& raw(std::span<const uint8_t> b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    // A chunk with its true size, padded to even.
    Bytes& chunk(const char* id, std::span<const uint8_t> body) {
        tag(id).u32(static_cast<uint32_t>(body.size())).raw(body);
        if (body.size() & 1) v.push_back(0);
        return *this;
    }
};

struct Fmt {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t blockAlign = 2;
    uint16_t bits = 16;
    std::vector<uint8_t> extra;  // written after cbSize when not empty
    bool withCbSize = false;
};

inline std::vector<uint8_t> FmtBody(const Fmt& f) {
    Bytes b;
    b.u16(f.tag).u16(f.channels).u32(f.rate).u32(f.rate * f.blockAlign).u16(f.blockAlign).u16(f.bits);
    if (f.withCbSize || !f.extra.empty()) b.u16(static_cast<uint32_t>(f.extra.size())).raw(f.extra);
    return b.v;
}

// "RIFF" <size> "WAVE" followed by the chunks; the RIFF size is the true one.
inline std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks) {
    Bytes b;
    b.tag("RIFF").u32(static_cast<uint32_t>(4 + chunks.size())).tag("WAVE").raw(chunks);
    return b.v;
}

inline std::vector<uint8_t> Wav(const Fmt& f, const std::vector<uint8_t>& data) {
    Bytes c;
    c.chunk("fmt ", FmtBody(f)).chunk("data", data);
    return Riff(c.v);
}

// A heap copy of exactly the file's size, so that AddressSanitizer sees any read past its end.
struct ExactCopy {
    std::unique_ptr<uint8_t[]> p;
    size_t n;
    explicit ExactCopy(const std::vector<uint8_t>& v) : p(new uint8_t[v.size() ? v.size() : 1]), n(v.size()) {
        if (n) std::memcpy(p.get(), v.data(), n);
    }
    std::span<const uint8_t> span() const { return {p.get(), n}; }
};

}  // namespace wavtest
