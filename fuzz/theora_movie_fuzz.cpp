// Loads arbitrary bytes as a layer movie and decodes a few of its ticks (first, a later one, back to
// the start), and reads them as a wave stream, through the caller's callbacks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/movie/vudoduzed.h"

namespace {

struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::vector<uint8_t> frame;
    int32_t width = 0, height = 0;
};

int64_t Read(const void* f, void* dest, int64_t position, int64_t count) {
    const auto& in = *static_cast<const Input*>(f);
    const int64_t size = static_cast<int64_t>(in.size);
    if (position < 0 || position >= size || count <= 0) return 0;
    const int64_t n = std::min(count, size - position);
    std::memcpy(dest, in.data + position, static_cast<size_t>(n));
    return n;
}
int64_t Size(const void* f) { return static_cast<int64_t>(static_cast<const Input*>(f)->size); }
uint8_t* Row(void* f, int32_t row) {
    auto& in = *static_cast<Input*>(f);
    if (row < 0 || row >= in.height) return nullptr;
    return in.frame.data() + static_cast<size_t>(row) * in.width * 4;
}
int32_t Resize(void* f, int32_t w, int32_t h) {
    auto& in = *static_cast<Input*>(f);
    if (static_cast<int64_t>(w) * h > 512 * 512) return -1;  // keep the fuzzer's memory small
    in.width = w;
    in.height = h;
    in.frame.assign(static_cast<size_t>(w) * h * 4, 0);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    Input in;
    in.data = data;
    in.size = size;
    VzMovie* m = vudoduzed_m_create();
    if (vudoduzed_m_load(m, &in, Read, Size, &in, Row, Resize, 0) == 1) {
        const int32_t total = vudoduzed_m_totalframe(m);
        for (int32_t tick : {0, total / 2, total - 1, 1}) vudoduzed_m_decodeframe(m, std::max(tick, 0));
    }
    vudoduzed_m_free(m);
    VzWave* w = vudoduzed_w_create();
    vudoduzed_w_load(w, &in, Read, Size);
    vudoduzed_w_free(w);
    return 0;
}
