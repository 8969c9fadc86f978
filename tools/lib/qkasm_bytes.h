// Little-endian byte building for the assembler's writers.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace qkasm {

// Appends values to a growing byte vector, writing every multi-byte integer lowest byte first.
class ByteWriter {
public:
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
    // Copies the double's bit pattern into an integer unchanged and writes it as eight
    // little-endian bytes.
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    void bytes(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void cstring(std::string_view s) {
        bytes(s);
        u8(0);
    }
    void raw(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    size_t size() const { return out_.size(); }
    std::vector<uint8_t>& data() { return out_; }
    // Moves the buffer out to the caller, leaving the writer's own vector in a moved-from state.
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    // Writes the low n bytes of v, lowest first: le(0x1234, 2) appends 34 and then 12.
    void le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> out_;
};

}  // namespace qkasm
