// Helpers shared by the kernel tests: rows placed at a chosen address offset inside an allocation
// that ends exactly at the row's end (so AddressSanitizer catches any read or write past it), and
// random pixel bytes that favour the values where formulas turn (0, 255, 128).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "render/pixel_kernels.h"

namespace kerneltest {

// `size` bytes that start `offset` bytes after a 64-byte boundary; the allocation ends right after
// them. The bytes before the row are filled with a pattern and must stay untouched.
class PlacedRow {
public:
    PlacedRow(size_t offset, size_t size) : offset_(offset), size_(size) {
        void* p = nullptr;
        if (posix_memalign(&p, 64, offset + size + (offset + size == 0 ? 1 : 0)) != 0) std::abort();
        base_ = static_cast<uint8_t*>(p);
        std::memset(base_, 0xA5, offset);
    }
    PlacedRow(const PlacedRow&) = delete;
    PlacedRow& operator=(const PlacedRow&) = delete;
    ~PlacedRow() { std::free(base_); }

    uint8_t* data() { return base_ + offset_; }
    const uint8_t* data() const { return base_ + offset_; }
    size_t size() const { return size_; }
    void Fill(const std::vector<uint8_t>& bytes) {
        if (size_) std::memcpy(data(), bytes.data(), size_);
    }
    // Row and the guard bytes before it.
    std::vector<uint8_t> All() const { return std::vector<uint8_t>(base_, base_ + offset_ + size_); }

private:
    uint8_t* base_ = nullptr;
    size_t offset_, size_;
};

class ByteSource {
public:
    explicit ByteSource(uint32_t seed) : rng_(seed) {}
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // A colour byte: mostly uniform, sometimes an edge value.
    uint8_t Colour() {
        switch (Uniform(0, 9)) {
        case 0: return 0;
        case 1: return 255;
        case 2: return static_cast<uint8_t>(Uniform(127, 129));
        default: return static_cast<uint8_t>(Uniform(0, 255));
        }
    }
    // An alpha byte: 0 and 255 a third of the time each.
    uint8_t Alpha() {
        switch (Uniform(0, 2)) {
        case 0: return 0;
        case 1: return 255;
        default: return static_cast<uint8_t>(Uniform(0, 255));
        }
    }
    std::vector<uint8_t> Pixels(size_t bytes) {
        std::vector<uint8_t> v(bytes);
        for (size_t i = 0; i < bytes; ++i) v[i] = (i % 4 == 3) ? Alpha() : Colour();
        return v;
    }
    std::mt19937& rng() { return rng_; }

private:
    std::mt19937 rng_;
};

inline std::vector<KernelIsa> SimdIsas() { return {KernelIsa::kSse2, KernelIsa::kAvx2}; }

}  // namespace kerneltest
