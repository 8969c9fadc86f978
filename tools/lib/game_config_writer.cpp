/*
 * Serialises GameConfigFields into a fixed 78-byte block followed by the caption. Each int32 goes
 * at its offset, little-endian, the extension arrays are copied raw, and the caption's length
 * comes before it as a 16-bit value; bytes that are not written stay zero.
 */
#include "tools/lib/game_config_writer.h"

#include <cstring>

namespace {
void Put32(std::vector<uint8_t>& out, size_t at, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    // Two's complement, lowest byte first: -1 gives FF FF FF FF and 640 gives 80 02 00 00.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(u >> (8 * i));
}
}  // namespace

std::vector<uint8_t> GameConfigBytes(const GameConfigFields& f) {
    // The default caption of one space makes a 79-byte result with 1 at offset 76 and 0 at offset
    // 77.
    std::vector<uint8_t> out(78 + f.caption.size(), 0);
    Put32(out, 16, f.screenWidth);
    Put32(out, 20, f.screenHeight);
    Put32(out, 24, f.showOption);
    std::memcpy(&out[28], f.pictureExtensions.data(), 8);
    std::memcpy(&out[36], f.soundExtensions.data(), 4);
    Put32(out, 40, f.threadMode);
    Put32(out, 44, f.debugMode);
    Put32(out, 48, f.soundMode);
    Put32(out, 52, f.resizable);
    Put32(out, 56, f.framed);
    Put32(out, 60, f.spare);
    Put32(out, 64, f.diskFirstDevelopment);
    Put32(out, 68, f.diskFirstRelease);
    out[76] = static_cast<uint8_t>(f.caption.size());
    out[77] = static_cast<uint8_t>(f.caption.size() >> 8);
    // Guarded because &out[78] would index past the end when the caption is empty.
    if (!f.caption.empty()) std::memcpy(&out[78], f.caption.data(), f.caption.size());
    return out;
}
