#include "platform/codecs/gsm610.h"

#include <memory>

#include <gsm.h>

namespace {

constexpr size_t kGsmFirstFrameBytes = 33;  // the second frame starts inside byte 32, in its high nibble
constexpr size_t kGsmFrameSamples = 160;

struct GsmDestroy {
    void operator()(gsm_state* g) const { gsm_destroy(g); }
};

}  // namespace

bool GsmWavDecode(std::span<const uint8_t> data, std::span<uint8_t> out) {
    const size_t blocks = data.size() / kGsmWavBlockBytes;
    if (out.size() / (2 * kGsmWavBlockSamples) < blocks) return false;
    std::unique_ptr<gsm_state, GsmDestroy> g(gsm_create());
    if (!g) return false;
    int wav49 = 1;
    gsm_option(g.get(), GSM_OPT_WAV49, &wav49);
    gsm_signal samples[kGsmWavBlockSamples];
    uint8_t* dst = out.data();
    for (size_t b = 0; b < blocks; ++b) {
        // libgsm reads without writing, but its interface takes non-const bytes.
        auto* block = const_cast<gsm_byte*>(data.data() + b * kGsmWavBlockBytes);
        // In WAV49 mode the decoder alternates between the 33-byte and the 32-byte half of a block.
        gsm_decode(g.get(), block, samples);
        gsm_decode(g.get(), block + kGsmFirstFrameBytes, samples + kGsmFrameSamples);
        for (gsm_signal v : samples) {
            const auto u = static_cast<uint16_t>(v);
            *dst++ = static_cast<uint8_t>(u);
            *dst++ = static_cast<uint8_t>(u >> 8);
        }
    }
    return true;
}
