/*
 * Generates the demo game's pictures, sounds and layer movie in memory and writes them as files.
 * The Rgba functions fill row-major buffers of four bytes per pixel, which Png hands to EncodePng.
 * The two tone functions build complete WAV files byte by byte with Put16 and Put32. DemoMovieClip
 * gives DemoMovieFrame to the Theora encoder to draw each picture. WriteDemoAssets creates the cg,
 * sound and movie folders, ignoring their errors, writes the files in a fixed order and stops at
 * the first failure, leaving the earlier files in place.
 */
#include "demo/demo_assets.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "tools/lib/picture_encoders.h"
#include "tools/lib/theora_clip_writer.h"

namespace fs = std::filesystem;

namespace {
constexpr double kPi = 3.14159265358979323846;

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // An open that failed leaves the stream failed too, so this one check covers both opening and
    // writing. The message is stored only when error is non-null, but the result is returned
    // either way.
    if (!f && error) *error = "cannot write " + path.string();
    return bool(f);
}

// Little-endian, low byte first. Put32 writes two Put16 halves, so 0x12345678 becomes 78 56 34 12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, uint16_t(v));
    Put16(out, uint16_t(v >> 16));
}

std::vector<uint8_t> Png(int width, int height, std::vector<uint8_t> rgba) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = 6;
    spec.samples = std::move(rgba);
    return EncodePng(spec);
}
}  // namespace

// A dusk sky: a vertical gradient with a soft horizon band.
std::vector<uint8_t> DemoBackgroundRgba(int width, int height) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // t runs from 0 at the top row to 1 at the bottom row.
        double t = double(y) / (height - 1);
        // The band is a bell curve peaking at t = 0.7 with value 1. At t = 0.825 it has fallen to
        // about 0.37.
        double band = std::exp(-std::pow((t - 0.7) * 8.0, 2));
        uint8_t r = uint8_t(std::min(255.0, 40 + 150 * t + 60 * band));
        uint8_t g = uint8_t(std::min(255.0, 30 + 70 * t + 50 * band));
        uint8_t b = uint8_t(std::min(255.0, 110 - 50 * t + 30 * band));
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &px[(size_t(y) * width + x) * 4];
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    }
    return px;
}

// A night sky: deep blue, lighter toward the horizon. The demo cross-fades the dusk sky into it.
std::vector<uint8_t> DemoNightRgba(int width, int height) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        double t = double(y) / (height - 1);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &px[(size_t(y) * width + x) * 4];
            // The night colours run from (8, 12, 50) at the top row to (38, 52, 120) at the bottom
            // row.
            p[0] = uint8_t(8 + 30 * t);
            p[1] = uint8_t(12 + 40 * t);
            p[2] = uint8_t(50 + 70 * t);
            p[3] = 255;
        }
    }
    return px;
}

// A round light with a soft edge: alpha falls off toward the rim.
std::vector<uint8_t> DemoSpriteRgba(int size) {
    std::vector<uint8_t> px(size_t(size) * size * 4);
    // For size 96 the centre is 47.5 and the radius is 48. d is the distance from the centre as a
    // fraction of the radius.
    double c = (size - 1) / 2.0, radius = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double d = std::hypot(x - c, y - c) / radius;
            // Alpha stays full up to d = 2/3 and then falls linearly to 0 at the rim. Pixels
            // beyond the rim are fully transparent.
            double a = d >= 1 ? 0 : std::min(1.0, (1 - d) * 3);
            uint8_t* p = &px[(size_t(y) * size + x) * 4];
            p[0] = 255;
            p[1] = uint8_t(230 - 80 * d);
            p[2] = uint8_t(120 + 60 * d);
            p[3] = uint8_t(255 * a);
        }
    return px;
}

// 16-bit stereo PCM of a chord with a gentle attack and release, so a loop point does not click.
std::vector<uint8_t> DemoToneWav(double seconds, const std::vector<double>& frequencies, int rate) {
    // The frame count is truncated: 0.12 s at 22050 gives 2646 frames. Each frame takes 4 bytes
    // (two 16-bit channels), so the data is 10584 bytes and the RIFF size is 36 more.
    const uint32_t frames = uint32_t(seconds * rate);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    Put32(out, 36 + frames * 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 2);
    Put32(out, uint32_t(rate));
    Put32(out, uint32_t(rate) * 4);
    Put16(out, 4);
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, frames * 4);
    // The fade lasts 2% of a second (441 frames at 22050). The envelope rises from 0 over the
    // first fade frames and falls to 0 over the last; i is always below frames, so the unsigned
    // difference stays positive.
    const double fade = 0.02 * rate;
    for (uint32_t i = 0; i < frames; ++i) {
        double env = std::min({1.0, i / fade, (frames - i) / fade});
        double s = 0;
        for (double f : frequencies) s += std::sin(2 * kPi * f * i / rate);
        // The sum of the sines is divided by the number of frequencies, so the peak stays within
        // 6000 whatever the chord. The same sample goes to both channels.
        int16_t v = int16_t(std::lround(env * 6000 * s / double(frequencies.size())));
        Put16(out, uint16_t(v));
        Put16(out, uint16_t(v));
    }
    return out;
}

std::vector<uint8_t> DemoToneWav24(double seconds, const std::vector<double>& frequencies, int rate) {
    const uint32_t frames = uint32_t(seconds * rate);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts the WAVE tag, the 8-byte fmt chunk header, the 40-byte fmt body, the
    // 8-byte data chunk header and 6 bytes per frame (two 3-byte channels).
    Put32(out, 4 + 8 + 40 + 8 + frames * 6);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 40);
    Put16(out, 0xFFFE);  // extensible
    Put16(out, 2);
    Put32(out, uint32_t(rate));
    Put32(out, uint32_t(rate) * 6);
    Put16(out, 6);
    Put16(out, 24);
    // 22 is the byte length of the extension that follows: the 2-byte valid bits, the 4-byte
    // channel mask and the 16-byte sub-format.
    Put16(out, 22);
    Put16(out, 24);  // valid bits
    Put32(out, 3);   // front left and right
    // The PCM sub-format GUID.
    out.insert(out.end(), {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, frames * 6);
    const double fade = 0.02 * rate;
    for (uint32_t i = 0; i < frames; ++i) {
        double env = std::min({1.0, i / fade, (frames - i) / fade});
        double s = 0;
        for (double f : frequencies) s += std::sin(2 * kPi * f * i / rate);
        // Multiplying by 256 gives the 24-bit sample the same level as the 16-bit version. The
        // cast through int32_t keeps negative values in two's complement, and the low three bytes
        // are written low byte first.
        const auto v = uint32_t(int32_t(std::lround(env * 6000 * 256 * s / double(frequencies.size()))));
        for (int c = 0; c < 2; ++c) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    return out;
}

// The television before its movie plays: an opaque black screen.
std::vector<uint8_t> DemoScreenRgba(int width, int height) {
    std::vector<uint8_t> px(size_t(width) * height * 4, 0);
    // The buffer starts all zero, and every fourth byte from index 3, the alpha, becomes 255.
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    return px;
}

// The handle that drags the window: a light bar with three dark grooves, coloured all over (a pure
// black pixel would not drag).
std::vector<uint8_t> DemoGripRgba(int width, int height) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With a height of 14, grooves fall on rows 3, 6 and 9 and run from x = 4 to width -
            // 5. Border pixels get 120 and the rest 190. Blue is raised by 20, so no pixel is pure
            // black.
            const bool groove = y > 2 && y < height - 3 && (y - 3) % 3 == 0 && x > 3 && x < width - 4;
            const bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1;
            const uint8_t v = groove ? 70 : edge ? 120 : 190;
            uint8_t* p = &px[(size_t(y) * width + x) * 4];
            p[0] = v;
            p[1] = v;
            p[2] = uint8_t(v + 20);
            p[3] = 255;
        }
    return px;
}

// The television's picture: a ball bouncing over drifting colour bars.
void DemoMovieFrame(int frame, int width, int height, std::span<uint32_t> bgra) {
    // t is in seconds at 30 pictures per second. The ball swings between 0.1 and 0.9 of the width
    // and bounces between y = height - 12 and y = 24.
    const double t = frame / 30.0;
    const double bx = (0.5 + 0.4 * std::sin(t * 2.1)) * width;
    const double by = height - 12 - std::abs(std::sin(t * 3.3)) * (height - 36);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The bars are 20 pixels wide, cycle through six colours and scroll 2 pixels per
            // picture.
            const int bar = ((x + frame * 2) / 20) % 6;
            const uint32_t r = bar == 0 || bar == 1 || bar == 5 ? 200 : 40;
            const uint32_t g = bar >= 1 && bar <= 3 ? 190 : 40;
            const uint32_t b = bar >= 3 ? 210 : 50;
            const double dx = x - bx, dy = y - by;
            const bool ball = dx * dx + dy * dy < 12.0 * 12.0;
            // Each pixel is packed as 0xAARRGGBB. Pixels within radius 12 of the ball's centre
            // take the fixed ball colour.
            bgra[size_t(y) * width + x] = ball ? 0xFFF8F0E0u : (0xFF000000u | r << 16 | g << 8 | b);
        }
    }
}

std::vector<uint8_t> DemoMovieClip(int width, int height, int frames) {
    TheoraClipParams p;
    p.width = width;
    p.height = height;
    p.frames = frames;
    // The encoder calls the lambda once per picture. width and height are captured by reference
    // and are alive for the whole call.
    return EncodeTheoraClip(p, [&](int frame, std::span<uint32_t> bgra) { DemoMovieFrame(frame, width, height, bgra); });
}

bool WriteDemoAssets(const fs::path& folder, std::string* error) {
    std::error_code ec;
    fs::create_directories(folder / "cg", ec);
    fs::create_directories(folder / "sound", ec);
    fs::create_directories(folder / "movie", ec);
    // The && chain writes the files in the order listed and stops at the first failed write.
    return WriteFile(folder / "cg" / "bg.png", Png(640, 480, DemoBackgroundRgba(640, 480)), error) &&
           WriteFile(folder / "cg" / "night.png", Png(640, 480, DemoNightRgba(640, 480)), error) &&
           WriteFile(folder / "cg" / "light.png", Png(96, 96, DemoSpriteRgba(96)), error) &&
           WriteFile(folder / "sound" / "music.wav", DemoToneWav24(4.0, {220.0, 277.18, 329.63}, 22050), error) &&
           WriteFile(folder / "sound" / "click.wav", DemoToneWav(0.12, {880.0}, 22050), error) &&
           WriteFile(folder / "cg" / "tv.png", Png(160, 120, DemoScreenRgba(160, 120)), error) &&
           WriteFile(folder / "cg" / "grip.png", Png(kDemoGripWidth, kDemoGripHeight,
                                                     DemoGripRgba(kDemoGripWidth, kDemoGripHeight)), error) &&
           WriteFile(folder / "movie" / "tv.ogv", DemoMovieClip(160, 120, 120), error);
}
