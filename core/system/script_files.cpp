/*
 * Writes and copies files for scripts, and sets the folder that relative game paths start from.
 * Each destination is mapped by DestinationHostPath, which also accepts absolute paths. WriteWhole
 * then hands the bytes to AtomicReplaceFile. Copies load the source through the file loader first,
 * so anything it can read can be copied out.
 */
#include "core/system/script_files.h"

#include <span>

#include "core/base/lead_byte.h"
#include "core/files/file_buffer.h"
#include "core/files/file_loader.h"
#include "platform/files/host_path.h"

namespace {
// The host path a destination names, relative to the game data folder; "" when it is refused.
std::string DestinationHostPath(std::string_view path) {
    // Empty paths, and paths of kMaxRequestPath bytes or more, are refused before mapping.
    if (path.empty() || path.size() >= kMaxRequestPath) return {};
    ResolveOptions options;
    options.allowAbsolute = true;  // scripts may name files outside the game folder, as for reads
    return MapPathForCreate(GameDataFolder(), path, options);
}

int WriteWhole(std::string_view path, std::span<const uint8_t> bytes) {
    const std::string host = DestinationHostPath(path);
    if (host.empty()) return -1;
    return AtomicReplaceFile(host, bytes) ? 0 : -1;
}
}  // namespace

std::string GamePathSeparators(std::string_view path) {
    std::string out(path);
    // The index steps by whole characters, so only bytes at character starts are tested and trail
    // bytes are never rewritten.
    for (size_t i = 0; i < out.size(); i += CharLength(out, i))
        if (out[i] == '/') out[i] = '\\';
    return out;
}

std::optional<std::string> GetFileNamePart(std::string_view path) {
    const size_t start = FileNameStart(path);
    // A start at or past the end means there is no name part, as for an empty path or one ending
    // in a separator.
    if (start >= path.size()) return std::nullopt;
    return std::string(path.substr(start));
}

int CopyFileOut(std::string_view source, std::string_view destination) {
    FileBuffer buffer;
    // Any nonzero loader result is a failure, and nothing is written.
    if (LoadFile(buffer, source, 1, 1) != 0) return -1;
    return WriteWhole(destination, buffer.bytes());
}

int WriteTextFileOut(std::string_view path, std::string_view text) {
    std::string content(text);
    // CR LF is always appended, even to empty text, so the file holds at least two bytes.
    content += "\r\n";
    return WriteWhole(path, std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
}

int SetScriptFolder(std::string_view path) {
    // The folder must exist as a directory and resolve to a host path. On either failure the work
    // folder stays as it was.
    if (path.empty() || !IsDirectory(path)) return -1;
    std::optional<std::string> host = ResolveGamePath(path);
    if (!host) return -1;
    SetWorkFolder(*host);
    return 0;
}
