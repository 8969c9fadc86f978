/*
 * Turns a layer's pixels into BMP, PNG, JPEG or WebP bytes and writes them to a game path, and
 * makes chains of folders. Each Save function checks HasPicture, encodes into a vector, then
 * WriteWhole maps the path through HostPathForWrite and passes the bytes to AtomicReplaceFile. A
 * path that maps to an empty host path counts as a write failure. Each format has its own message
 * and return code for each failure. CreateDirectoryTree walks the path one character at a time so
 * that bytes inside a multibyte character are never taken for separators.
 */
#include "layers/pictures/picture_writers.h"

#include <cstring>
#include <string>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/system/settings.h"
#include "layers/cg_layer.h"
#include "platform/files/file_operations.h"
#include "platform/files/host_path.h"
#include "platform/pictures/jpeg_codec.h"
#include "platform/pictures/png_codec.h"
#include "platform/pictures/webp_codec.h"

namespace {

constexpr char kFileCreateError[] = "File Create Error.";
constexpr char kPngCreateError[] = "[SavePNG] File Create Error.\r\n\r\n%s";
constexpr char kWebpCreateError[] = "[SaveWEBP] File Create Error.\r\n\r\n%s";
// "エンコードエラー."
constexpr char kEncodeError[] = "\203G\203\223\203R\201[\203h\203G\203\211\201[.";
constexpr uint32_t kBmpHeaderBytes = 54;

// Writes the low `bytes` bytes of v, lowest first, at offset at; the caller sizes out so they fit.
void PutLe(std::vector<uint8_t>& out, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A null layer, a null pixel block, or a width or height below 1 counts as no picture.
bool HasPicture(const CgLayer* layer) {
    return layer && layer->pixelBlock && layer->width >= 1 && layer->height >= 1;
}

bool WriteWhole(std::string_view path, const std::vector<uint8_t>& bytes) {
    const std::string host = HostPathForWrite(path);
    return !host.empty() && AtomicReplaceFile(host, bytes);
}

}  // namespace

std::string HostPathForWrite(std::string_view path) {
    ResolveOptions options;
    options.allowAbsolute = true;
    return MapPathForCreate(GameDataFolder(), path, options);
}

std::vector<uint8_t> EncodeBmp24(const uint32_t* pixels, int32_t width, int32_t height) {
    // BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, and (15 + 3) & ~3 =
    // 16.
    const uint32_t rowBytes = (3u * static_cast<uint32_t>(width) + 3u) & ~3u;
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
    std::vector<uint8_t> out(kBmpHeaderBytes + imageBytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    // The header holds the total size, then the pixel data offset of 54, a 40-byte info header,
    // width, positive height, 1 plane and 24 bits. The vector starts zeroed, so every other field,
    // compression included, is 0.
    PutLe(out, 2, kBmpHeaderBytes + imageBytes, 4);
    PutLe(out, 10, kBmpHeaderBytes, 4);
    PutLe(out, 14, 40, 4);
    PutLe(out, 18, static_cast<uint32_t>(width), 4);
    PutLe(out, 22, static_cast<uint32_t>(height), 4);
    PutLe(out, 26, 1, 2);
    PutLe(out, 28, 24, 2);
    for (int32_t i = 0; i < height; ++i) {
        // A positive height means bottom-up rows, so file row i takes source row height - 1 - i.
        const uint32_t* src = pixels + static_cast<size_t>(height - 1 - i) * static_cast<size_t>(width);
        uint8_t* dst = &out[kBmpHeaderBytes + static_cast<size_t>(i) * rowBytes];
        for (int32_t x = 0; x < width; ++x) {
            // The low three bytes of each pixel are stored lowest first, and the top byte is
            // dropped.
            dst[3 * x + 0] = static_cast<uint8_t>(src[x]);
            dst[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            dst[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
        }
    }
    return out;
}

int SaveBMP(const CgLayer* layer, std::string_view path) {
    // A missing picture and a failed write give the same message and -1.
    if (!HasPicture(layer) || !WriteWhole(path, EncodeBmp24(layer->pixels(), layer->width, layer->height))) {
        ShowMessage("", kFileCreateError);
        return -1;
    }
    return 0;
}

int SavePNG(const CgLayer* layer, std::string_view path, int level) {
    std::vector<uint8_t> png;
    // A missing picture or a failed encoder returns -1 with no message; only a failed write shows
    // one.
    if (!HasPicture(layer) ||
        !PngEncodeBgra(layer->pixelBytes(), layer->width, layer->height, layer->hasAlpha != 0, level, png))
        return -1;
    if (!WriteWhole(path, png)) {
        ShowMessage("", kPngCreateError, path);
        return -1;
    }
    return 0;
}

int SaveJPEG(const CgLayer* layer, int quality, std::string_view path) {
    // A missing picture shares -2 with an encoder failure, with no message.
    if (!HasPicture(layer)) return -2;
    std::vector<uint8_t> jpeg;
    if (!JpegEncodeBgra(layer->pixelBytes(), layer->width, layer->height, quality, jpeg)) return -2;
    if (!WriteWhole(path, jpeg)) {
        ShowMessage("", kFileCreateError);
        return -1;
    }
    return 0;
}

int SaveWEBP(const CgLayer* layer, std::string_view path, int quality) {
    std::vector<uint8_t> webp;
    // A missing picture is reported with the encode-error message, like a failed encoder.
    if (!HasPicture(layer) || !WebpEncodeBgra(layer->pixelBytes(), layer->width, layer->height, quality, webp)) {
        ShowMessage("", kEncodeError);
        return -1;
    }
    if (!WriteWhole(path, webp)) {
        ShowMessage("", kWebpCreateError, path);
        return -1;
    }
    return 0;
}

int CreateDirectoryTree(std::string_view path) {
    // A path over the limit fails before any folder is made.
    if (path.size() > kMaxDirectoryTreePath) return -1;
    int result = 0;
    bool afterSeparator = true;  // a leading separator, or a run of them, names no folder
    for (size_t i = 0; i < path.size();) {
        // Stepping by CharLength keeps a second byte equal to "\" from counting as a separator.
        // For example, "a\b\c" makes "a" and "a\b", but not "a\b\c".
        const size_t n = CharLength(path, i);
        const bool separator = n == 1 && (path[i] == '\\' || path[i] == '/');
        if (separator && !afterSeparator) {
            const std::string_view prefix = path.substr(0, i);
            if (!(prefix.size() == 2 && prefix[1] == ':')) {  // a drive ("C:") is no folder to make
                const std::string host = HostPathForWrite(prefix);
                // A failed folder sets -1, but the loop goes on and still tries the deeper
                // prefixes.
                if (host.empty() || !CreateFolder(host)) result = -1;
            }
        }
        afterSeparator = separator;
        i += n;
    }
    ForgetSaveFolderLookup();  // the save folder may be among the folders made, in another case
    return result;
}
