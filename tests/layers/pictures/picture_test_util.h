// Helpers shared by the decoder tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "layers/pictures/picture_decoders.h"

// Packs 8-bit channels into 0xAARRGGBB. Nothing masks them, so each must be in 0..255.
inline constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// What a decoded pixel becomes: alpha 0 turns into the fixed transparent value.
inline constexpr uint32_t Normalised(uint32_t argb) { return (argb >> 24) == 0 ? 0x00808080u : argb; }

// Holds one decode's return value, picture and report, so tests can check all three together.
struct DecodeRun {
    int result = 0;
    DecodedPicture picture;
    DecodeReport report;
};

// Decodes under the fixed name pic\test, which ExpectScriptError expects as the report argument.
inline DecodeRun RunDecode(const std::vector<uint8_t>& file, int format, const DecodeOptions& options = {}) {
    DecodeRun run;
    run.result = DecodePicture(file, format, "pic\\test", options, run.picture, run.report);
    return run;
}

// Uses the row-major index y x width + x with no bounds check, so the picture must hold pixels.
inline uint32_t PixelAt(const DecodedPicture& p, int x, int y) {
    return p.Pixels()[static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)];
}

// A failed decode leaves nothing behind.
inline void ExpectEmpty(const DecodedPicture& p) {
    EXPECT_EQ(p.pixels, nullptr);
    EXPECT_EQ(p.width, 0);
    EXPECT_EQ(p.height, 0);
    EXPECT_TRUE(p.gifFrames.empty());
}

// A script-error report names the file, is fatal and carries no message text.
inline void ExpectScriptError(const DecodeReport& r, int32_t code) {
    EXPECT_EQ(r.errorCode, code);
    EXPECT_EQ(r.kind, ReportKind::kScriptErrorF);
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.argument, "pic\\test");
    EXPECT_TRUE(r.message.empty());
}

// Returns the largest absolute difference across all four bytes, alpha included: 0xFF102030
// against 0xFF112032 gives 2.
inline int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        if (d > worst) worst = d;
    }
    return worst;
}

// "ＣＧサイズが大きすぎます。X=%d, Y=%d" filled in, as Shift-JIS bytes.
inline std::string TooLargeMessage(int w, int h) {
    // TooLargeMessage(8193, 1) ends in X=8193, Y=1.
    return "\202b\202f\203T\203C\203Y\202\252\221\345\202\253\202\267\202\254\202\334\202\267\201BX=" + std::to_string(w) +
           ", Y=" + std::to_string(h);
}
