// The picture writers: a layer's picture to a BMP, PNG, JPEG or WebP file. Paths are game paths
// (Shift-JIS, "\" or "/"). Each file is written whole through a temp file, fsync and rename, so a
// failed encode or write leaves no file and an old file stays as it was. Messages go through
// ShowMessage (no owner).
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

struct CgLayer;

// The bytes of a 24-bit bottom-up BMP of the pixels (alpha dropped).
std::vector<uint8_t> EncodeBmp24(const uint32_t* pixels, int32_t width, int32_t height);

// 0; -1 after "File Create Error." when the file cannot be written (or the layer has no picture).
int SaveBMP(const CgLayer* layer, std::string_view path);
// Level 0..9; RGBA when the layer has alpha, else RGB. 0; -1 after
// "[SavePNG] File Create Error.\r\n\r\n%s" (the path) when the file cannot be written, -1 silently
// when the encoder fails.
int SavePNG(const CgLayer* layer, std::string_view path, int level);
// Quality 1..100. 0; -2 when libjpeg fails; -1 after "File Create Error." when the file cannot be
// written.
int SaveJPEG(const CgLayer* layer, int quality, std::string_view path);
// Quality 0..100, or -1 for lossless. 0; -1 after "エンコードエラー." when the encoder fails, or after
// "[SaveWEBP] File Create Error.\r\n\r\n%s" (the path) when the file cannot be written.
int SaveWEBP(const CgLayer* layer, std::string_view path, int quality);

constexpr size_t kMaxDirectoryTreePath = 523;
// Creates every folder named by a prefix of the path that ends just before a "\" or "/" (a
// Shift-JIS second byte equal to "\" does not count); the part after the last separator is not
// created. 0; -1 when the path is longer than 523 bytes or a folder could not be made.
int CreateDirectoryTree(std::string_view path);

// Host path of a game path for writing (the game data folder for relative paths); "" when refused.
std::string HostPathForWrite(std::string_view path);
