// Picture decoders: file bytes in, a DecodedPicture out. Pure functions for the picture-decode
// thread and the pre-load thread; none of them touches a layer, a global or the error reporters.
//
// Every decoder returns 0 on success and fills `out`; on failure it returns non-zero, leaves `out`
// empty and describes in `report` what the caller has to report (often nothing). `name` is the
// picture's name (Shift-JIS), used only in reports.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "core/files/file_buffer.h"  // the format codes of located files
#include "layers/pictures/decoded_picture.h"


// Results of the PNG decoder that carry a numbered report (the other failures are silent).
constexpr int kPngResultLibraryError = 101;  // reported as 100200
constexpr int kPngResultBadSize = 102;       // reported as 100091 with the name

using QkgDecodeFn = int (*)(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out,
                            DecodeReport& report);

struct DecodeOptions {
    bool webpAvailable = true;       // the WebP library is present (always, in this build)
    QkgDecodeFn decodeQkg = nullptr;  // the QKG decoder; without one a QKG file fails silently
};

// BMP: 1, 4 and 8 bits through the palette, 24 and 32 bits; bottom-up rows only.
int DecodeBmp(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report);
// PNG through the platform's PNG library; has alpha unless the file is opaque.
int DecodePng(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report);
// JPEG through libjpeg; -2 when libjpeg fails (silent), -3 when the size is refused.
int DecodeJpeg(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report);
// GIF: frame 0 drawn on a canvas of the logical screen size, every frame kept in out.gifFrames.
int DecodeGif(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report);
// PSD: always refused with 100220.
int DecodePsd(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report);
// E-mote data: a 2 x 2 placeholder with emoteData set. With E-mote support loaded the caller then
// turns the layer into an E-mote character from the whole file; without it the placeholder stays.
int DecodeEmoteData(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report);
// The report for an E-mote player that could not be made from the file: the message
// "E-mote 読込に失敗しました. = %s" with the name (the caller's step after DecodeEmoteData; result -1).
DecodeReport EmoteLoadFailedReport(std::string_view name);
// WebP through the platform's WebP library; has alpha always set.
int DecodeWebp(std::span<const uint8_t> file, std::string_view name, bool webpAvailable, DecodedPicture& out,
               DecodeReport& report);

// Decodes by format code and, on success, normalises the transparent pixels. An unknown code
// fails silently with -1 (the loader refuses those codes before it asks for a decode).
int DecodePicture(std::span<const uint8_t> file, int formatCode, std::string_view name, const DecodeOptions& options,
                  DecodedPicture& out, DecodeReport& report);
