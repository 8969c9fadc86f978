// The pre-load cache: scripts queue picture names into a ring of 1024 requests; the pre-load thread
// decodes them one at a time (through the picture-decode thread) and keeps the pixels in four
// categories of at most 128 entries each, oldest first. The resource locator looks here first, and
// a layer load of a cached name copies the pixels without reading or decoding the file.
//
// The ring and the cache are guarded by the pre-load lock, a lock of this module that exists as
// long as the process, so the thread and the script side are kept apart also before the engine's
// locks exist. The one nesting allowed is the file lock, then the pre-load lock; the pre-load thread
// never takes the file lock while it holds the pre-load lock.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/picture_block.h"
#include "core/files/file_buffer.h"
#include "layers/pictures/decoded_picture.h"

constexpr int kPreloadQueueSlots = 1024;
constexpr int kPictureCacheCategories = 4;
constexpr int kPictureCacheEntries = 128;
constexpr size_t kPreloadPathBytes = 261;  // NUL included: names keep at most 260 bytes

struct PreloadRequest {
    std::string path;
    int32_t category = 0;
    uint8_t kind = 0;  // always 0: a picture
};

struct PreloadQueue {
    std::array<PreloadRequest, kPreloadQueueSlots> slots;
    int readIndex = 0;
    int writeIndex = 0;
    int count = 0;
};

struct PictureCacheEntry {
    std::string name;     // the name the locator found (extension included)
    uint64_t size = 0;    // bytes of the pixel block: (height + 1) x width x 4 + 4
    uint8_t format = 0;   // format code of the file it was decoded from
    PixelBlock pixels;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t hasAlpha = 0;
};

// Each category from oldest (front) to newest (back), never more than kPictureCacheEntries.
struct PictureCache {
    std::array<std::vector<PictureCacheEntry>, kPictureCacheCategories> categories;
};

// Queues a picture for category 0..3. False, and nothing queued, when the ring holds 1024
// requests or the category is outside 0..3.
bool QueuePreload(std::string_view path, int32_t category);
int PreloadQueuedCount();

// The locator's probe: 4 with source, category, slot and format set when a cached name equals name
// without regard to case; 0 when not.
int FindInPictureCache(FileBuffer& buffer, std::string_view name);

// Copies the cached picture of that name (found again under the lock, whatever slot the locator
// saw) into out: 0; 1 when it is no longer cached; -3 when no memory (104030 with the name, fatal).
int CopyCachedPicture(const FileBuffer& located, std::string_view name, DecodedPicture& out);

// Pre-loads one request now on the calling thread (what the thread does for each request): locates
// it, refreshes an entry already cached in its category, or reads and decodes the file and appends
// it as the newest entry (evicting the oldest of a full category). Nothing is shown or reported on
// failure, and a failed decode is not cached. True when the category holds the picture afterwards.
bool PreloadPicture(const PreloadRequest& request);

// Starts the pre-load thread with an empty ring and points the locator and the picture loader at
// the cache. 0; -1 when it already runs or cannot start.
int StartPreloadThread();
// Ends the thread (it ends by itself on the quit flag or the service stop), joins it, empties the
// ring and the cache and unhooks the locator. Safe when it does not run.
void StopPreloadThread();
// Ends the thread's idle wait now (it sees the quit flag at once instead of after its turn).
void WakePreloadThread();

// Counters for tests and benchmarks: pictures decoded for the cache, and cached copies handed out.
struct PreloadCounters {
    uint64_t decodes = 0;
    uint64_t copies = 0;
};
PreloadCounters GetPreloadCounters();

// Snapshot of a category's names, oldest first (tests).
std::vector<std::string> PictureCacheNames(int category);
// Empties the ring and the cache (the thread must not be running).
void ClearPreloadState();
