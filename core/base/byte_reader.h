// Bounded little-endian reads over outside bytes. Every read fails (returns false and leaves the
// position unchanged) instead of reading past the end; loaders of tables, packs, pictures and sounds
// all go through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> bytes) : data_(bytes) {}
    ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data), size) {}

    size_t size() const { return data_.size(); }
    size_t pos() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ == data_.size(); }
    std::span<const uint8_t> bytes() const { return data_; }

    bool seek(size_t pos) {
        if (pos > data_.size()) return false;
        pos_ = pos;
        return true;
    }
    bool skip(size_t n) {
        if (n > remaining()) return false;
        pos_ += n;
        return true;
    }

    bool u8(uint8_t& v) { return readLe(v); }
    bool u16(uint16_t& v) { return readLe(v); }
    bool u32(uint32_t& v) { return readLe(v); }
    bool u64(uint64_t& v) { return readLe(v); }
    bool i16(int16_t& v) { return readLe(v); }
    bool i32(int32_t& v) { return readLe(v); }
    bool i64(int64_t& v) { return readLe(v); }
    bool f64(double& v) {
        uint64_t bits;
        if (!u64(bits)) return false;
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }

    // A view of the next n bytes; the reader moves past them.
    bool span(size_t n, std::span<const uint8_t>& out) {
        if (n > remaining()) return false;
        out = data_.subspan(pos_, n);
        pos_ += n;
        return true;
    }
    bool copy(void* dst, size_t n) {
        if (n > remaining()) return false;
        if (n) std::memcpy(dst, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    // A NUL-terminated string; fails when no NUL lies before the end. The NUL is consumed.
    bool cstring(std::string_view& out) {
        const uint8_t* start = data_.data() + pos_;
        const void* nul = remaining() ? std::memchr(start, 0, remaining()) : nullptr;
        if (!nul) return false;
        size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
        out = std::string_view(reinterpret_cast<const char*>(start), len);
        pos_ += len + 1;
        return true;
    }

private:
    template <class T>
    bool readLe(T& v) {
        if (sizeof(T) > remaining()) return false;
        using U = std::make_unsigned_t<T>;
        U acc = 0;
        for (size_t i = 0; i < sizeof(T); ++i) acc |= static_cast<U>(static_cast<U>(data_[pos_ + i]) << (8 * i));
        v = static_cast<T>(acc);
        pos_ += sizeof(T);
        return true;
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// Little-endian stores for writers (save data, tools).
inline void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
