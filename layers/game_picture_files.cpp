/*
 * Finds a game picture by name, then reads its bytes from whichever source the locator recorded in
 * a FileBuffer. ReadGamePicture depends on LocateGamePicture having run first, because it takes
 * that buffer back out of file.location. Pictures found in the pre-load cache are copied through a
 * function set at run time and held in an atomic.
 */
#include "layers/game_picture_files.h"

#include <atomic>
#include <memory>
#include <string>

#include "core/files/compiler_bridge.h"
#include "core/files/file_buffer.h"
#include "core/files/file_loader.h"

namespace {

// Null until SetCachedPictureCopier runs; until then, every read from the cache fails.
std::atomic<CachedPictureCopyFn> g_CachedPictureCopier{nullptr};

}  // namespace

int LocateGamePicture(std::string_view name, PictureFile& file) {
    auto buffer = std::make_shared<FileBuffer>();
    std::string found;
    const int rc = LocateResourceFile(*buffer, found, name, kResourcePicture);
    // Negative locator results become -1 and positive ones become 1, so callers see only three
    // values.
    if (rc != 0) return rc < 0 ? -1 : 1;
    file.name = std::move(found);
    file.formatCode = buffer->format;
    file.location = std::move(buffer);
    return 0;
}

int ReadGamePicture(PictureFile& file) {
    // The location holds the FileBuffer that LocateGamePicture stored; without one the read fails.
    auto* buffer = static_cast<FileBuffer*>(file.location.get());
    if (!buffer) return -1;
    int rc = -1;
    switch (buffer->source) {
        case kSourceDisk: rc = RequestDiskLoad(*buffer, file.name); break;
        case kSourcePack: rc = RequestPackLoad(*buffer, file.name); break;
        case kSourceCompiler: rc = CopyCompilerMemoryFile(*buffer, file.name); break;
        case kSourceCache: {
            CachedPictureCopyFn copy = g_CachedPictureCopier.load();
            if (!copy) return -1;
            DecodedPicture picture;
            rc = copy(*buffer, file.name, picture);
            // The decoded picture is kept only on 0; any result other than 1 ends the read here.
            if (rc == 0) file.cached = std::move(picture);
            if (rc != 1) return rc;
            // Evicted since it was located: the file itself, from the sources after the cache.
            rc = LoadFile(*buffer, file.name, 0, 1);
            break;
        }
        default: return -1;
    }
    if (rc != 0) {
        // On failure the buffer's data is freed, so nothing partly read stays in it.
        buffer->FreeData();
        return rc;
    }
    file.size = static_cast<size_t>(buffer->size);
    // The bytes move into the file record, and FreeData then releases whatever the buffer still
    // holds.
    file.data = std::move(buffer->data);
    buffer->FreeData();
    return 0;
}

void SetCachedPictureCopier(CachedPictureCopyFn fn) { g_CachedPictureCopier.store(fn); }
