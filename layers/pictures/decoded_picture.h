// The record a picture decoder fills, and the report it leaves for its caller.
//
// Decoders never touch a layer: each decodes into a fresh DecodedPicture and its caller installs
// the result into the CgLayer only when the decode succeeded, so a failed decode leaves the layer
// as it was. Decoders do not report either: they describe what to report in a DecodeReport and the
// caller hands that to the error reporters, adding nothing.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/picture_block.h"

// Error numbers the decoders raise (texts from the error-text table, or built in).
constexpr int32_t kErrOutOfMemory = 100010;       // also the allocator's size refusal
constexpr int32_t kErrBmpSignature = 100070;
constexpr int32_t kErrBmpDataOffset = 100080;
constexpr int32_t kErrBmpCompressed = 100090;
constexpr int32_t kErrPictureTooLarge = 100091;   // a side over 8192, with the name
constexpr int32_t kErrBmpNegativeHeight = 100092;
constexpr int32_t kErrPngLibrary = 100200;
constexpr int32_t kErrPsdRefused = 100220;
constexpr int32_t kErrFileOutOfMemory = 104030;   // with the name

// The reporter a numbered error goes through.
enum class ReportKind : uint8_t {
    kError,         // ShowError: no location, no argument
    kErrorF,        // ShowErrorF: no location, the name as argument
    kScriptErrorF,  // ShowScriptErrorF: script location, the name as argument
};

// What the caller reports after a decode: first the message box (when message is not empty,
// shown with ShowMessage and an empty caption), then the numbered error (when errorCode is not 0).
// Texts are Shift-JIS; the message is already filled in and must be shown as text, never used as
// a format. Every numbered error of the decoders is fatal.
struct DecodeReport {
    std::string message;
    int32_t errorCode = 0;
    ReportKind kind = ReportKind::kError;
    bool fatal = true;
    std::string argument;  // the picture's name for kErrorF and kScriptErrorF

    bool empty() const { return message.empty() && errorCode == 0; }
};

// One image of a GIF. The layer keeps these for its later frames; the rectangle is already
// clipped to the picture, so drawing a frame at left, top never leaves the picture.
struct GifFrame {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t disposal = 0;          // (packed >> 2) & 7 of the graphic control block in force
    int32_t transparent = 0;       // 1 when transparentIndex is see-through
    int32_t delay = 0;             // in 1/100 s
    int32_t transparentIndex = 0;
    int32_t loopCount = 0;         // from the application extension (1 when it carried no data)
    std::array<uint8_t, 768> palette{};  // 256 entries of red, green, blue in force for this image
    std::vector<uint8_t> indices;        // width x height colour indices, rows top-down
};

// The most images kept of one GIF, and the most index bytes kept over all of them: later images
// are read past but not kept.
constexpr size_t kMaxGifFrames = 8192;
constexpr uint64_t kMaxGifFrameBytes = 512ull << 20;

struct DecodedPicture {
    int32_t width = 0;
    int32_t height = 0;
    PixelBlock pixels;       // 4 x width x (height + 1) + 4 bytes, BGRA rows top-down
    bool hasAlpha = false;   // the picture's alpha is meaningful; otherwise it is drawn opaque
    bool emoteData = false;  // an E-mote placeholder: the caller makes the player from the file
    std::vector<GifFrame> gifFrames;

    uint32_t* Pixels() const { return reinterpret_cast<uint32_t*>(pixels.get()); }
    size_t PixelCount() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

// The value every fully transparent pixel of a decoded picture gets.
constexpr uint32_t kTransparentPixel = 0x00808080u;

// Allocates the picture's zeroed pixel block for width x height and sets its size. A side over
// 8192 (or under 1) gives the message "ＣＧサイズが大きすぎます。X=%d, Y=%d" and error 100010;
// no memory gives 100010 when a name is given, else 104030. Null on failure, with the report set.
uint32_t* AllocDecodedPixels(DecodedPicture& picture, int64_t width, int64_t height,
                             std::optional<std::string_view> name, DecodeReport& report);

// Every pixel whose alpha byte is 0 becomes 0x00808080.
void NormaliseTransparentPixels(uint32_t* pixels, size_t count);
void NormaliseTransparentPixels(DecodedPicture& picture);

// The numbered-error and message shapes the decoders use.
void SetScriptErrorReport(DecodeReport& report, int32_t code, std::string_view name);
void SetErrorFReport(DecodeReport& report, int32_t code, std::string_view name);
void SetErrorReport(DecodeReport& report, int32_t code);
