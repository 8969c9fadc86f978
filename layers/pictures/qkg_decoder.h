// QKG, the engine's own picture format: a 56-byte header and the BGRA pixels in two parts (rows
// top-down), each packed on its own so that two workers can unpack the halves at once.
//
// Header (little-endian): "QKG\0", width, height, (unused), codec (0 raw, 1 zlib, 2 Snp, 3 WebP),
// (unused x 3), part 1 unpacked and packed size, (unused x 2), part 2 unpacked and packed size;
// part 1's data at 56, part 2's right after it. A WebP part is a whole WebP picture of its rows.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "layers/pictures/decoded_picture.h"

constexpr size_t kQkgHeaderBytes = 56;
constexpr int32_t kQkgCodecRaw = 0;
constexpr int32_t kQkgCodecZlib = 1;
constexpr int32_t kQkgCodecSnp = 2;
constexpr int32_t kQkgCodecWebp = 3;
constexpr int32_t kJobQkgPartBase = 1000;  // worker jobs 1000 + codec unpack one part each

// The header's fields, read without any check.
struct QkgHeader {
    bool magicOk = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t codec = 0;
    int64_t unpacked[2] = {};
    int64_t packed[2] = {};
};
// False when the file is shorter than the header.
bool ReadQkgHeader(std::span<const uint8_t> file, QkgHeader& header);

// Decodes a QKG file. Both parts are unpacked on workers 0 and 1 when the pool has two or more
// workers, inline otherwise; either way the parts come from the header's fields and a failure is
// reported the same way:
// - wrong magic: the message "File Check Error.", and the decode goes on;
// - a side outside 1..8192: 100091 with the name (-1);
// - a part whose range leaves the file, or whose unpacked size is not whole rows of the picture,
//   or parts that do not add up to the picture: "File Check Error." (-1);
// - a codec above 3: -1, silent;
// - a part that does not unpack to exactly its size: "Uncompress Status Error 1." (part 1, and
//   either part of the Snp codec) or "Uncompress Status Error 2." (-1).
// The picture has alpha.
int DecodeQkg(std::span<const uint8_t> file, std::string_view name, DecodedPicture& out, DecodeReport& report);

// Registers the worker jobs 1000 to 1003 and makes DecodeQkg the picture-decode thread's QKG decoder.
void InstallQkgDecoder();
