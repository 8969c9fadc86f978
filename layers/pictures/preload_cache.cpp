/*
 * Fills a picture cache, split into categories, from a ring of queued paths on a background
 * thread, so that layer loads can copy ready pixels instead of decoding. QueuePreload writes a
 * slot and wakes the thread. The thread copies the slot at readIndex and runs PreloadPicture,
 * which locates, loads and decodes through RunPictureDecodeJob and inserts the result as the
 * newest entry of its category. Only after that does the thread advance the ring.
 * StartPreloadThread installs FindInPictureCache and CopyCachedPicture as the loader's probe and
 * copier, and StopPreloadThread removes them; the queue, the cache and the counters are all
 * guarded by g_PreloadLock.
 */
#include "layers/pictures/preload_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/system/engine_state.h"
#include "core/threads/thread_state.h"
#include "layers/game_picture_files.h"
#include "layers/pictures/picture_decode_thread.h"
#include "layers/pictures/picture_decoders.h"
#include "platform/threads/threads.h"

namespace {

constexpr uint32_t kIdleWaitMs = 20;     // the ring is empty
constexpr uint32_t kRequestPauseMs = 3;  // between two requests
constexpr ErrorCode kErrNoMemoryForFile = 104030;

// "あれ？"
constexpr char kNoPixelsMessage[] = "\202\240\202\352\201H";

std::mutex g_PreloadLock;
PreloadQueue g_PreloadQueue;
PictureCache g_PictureCache;
PreloadCounters g_Counters;

struct PreloadThread {
    std::mutex life;
    std::thread thread;
    std::atomic<bool> stop{false};
    Event wake{false, false};  // auto-reset: a request was queued, or stop
};
PreloadThread g_Preload;

// Codes from kFormatBmp to kFormatGif form one range, plus PSD, QKG and WebP; kFormatPsb is left
// out.
bool IsCachedFormat(int code) {
    // E-mote data is left to the layer load, which makes its player from the file.
    return (code >= kFormatBmp && code <= kFormatGif) || code == kFormatPsd || code == kFormatQkg ||
           code == kFormatWebp;
}

// Index of the name in a category, or -1. Called under the lock.
int FindEntry(const std::vector<PictureCacheEntry>& entries, std::string_view name) {
    // The first case-insensitive Shift-JIS match wins; InsertEntry keeps each name at most once in
    // a category.
    for (size_t i = 0; i < entries.size(); ++i)
        if (EqualNoCaseSjis(entries[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Moves the named entry to the newest end of its category; false when it is not there any more.
bool RefreshEntry(int category, std::string_view name) {
    std::lock_guard<std::mutex> g(g_PreloadLock);
    auto& entries = g_PictureCache.categories[category];
    const int i = FindEntry(entries, name);
    if (i < 0) return false;
    // Rotation moves entry i to the end and keeps the order of the others: A B C with i = 0
    // becomes B C A.
    std::rotate(entries.begin() + i, entries.begin() + i + 1, entries.end());
    return true;
}

struct PreloadDecodeJob {
    std::span<const uint8_t> file;
    int format;
    std::string_view name;
    DecodedPicture* out;
};

int RunPreloadDecode(void* context) {
    auto* job = static_cast<PreloadDecodeJob*>(context);
    // The report is dropped: no message box may be raised from the pre-load thread, and a picture
    // that fails here is reported when a layer loads it.
    DecodeReport report;
    // The decode uses the options current at the time of the decode, the same ones a layer load
    // would use.
    return DecodePicture(job->file, job->format, job->name, GetPictureDecodeOptions(), *job->out, report);
}

void InsertEntry(int category, PictureCacheEntry entry) {
    std::lock_guard<std::mutex> g(g_PreloadLock);
    auto& entries = g_PictureCache.categories[category];
    // A name already in the category is removed first, so re-inserting it replaces the old entry
    // and does not duplicate it.
    if (const int i = FindEntry(entries, entry.name); i >= 0) entries.erase(entries.begin() + i);
    // The front is the oldest entry, so a full category drops it before the new entry is appended;
    // decodes counts each insertion.
    if (entries.size() >= static_cast<size_t>(kPictureCacheEntries)) entries.erase(entries.begin());
    entries.push_back(std::move(entry));
    ++g_Counters.decodes;
}

void PreloadThreadMain() {
    SetThreadName("qk-preload");
    SetThreadState(kPreloadThreadState, kThreadRunning);
    for (;;) {
        PreloadRequest request;
        bool have = false;
        {
            std::lock_guard<std::mutex> g(g_PreloadLock);
            if (g_PreloadQueue.count > 0) {
                // Copied so that PreloadPicture runs without the lock. The slot stays counted
                // until the thread advances the ring, so QueuePreload cannot overwrite it
                // meanwhile.
                request = g_PreloadQueue.slots[g_PreloadQueue.readIndex];
                have = true;
            }
        }
        if (!have) {
            // With nothing queued, the thread waits up to 20 ms or until woken, then checks the
            // exit conditions.
            WaitEventOrStop(g_Preload.wake, kIdleWaitMs);
        } else {
            PreloadPicture(request);
            {
                std::lock_guard<std::mutex> g(g_PreloadLock);
                g_PreloadQueue.readIndex = (g_PreloadQueue.readIndex + 1) % kPreloadQueueSlots;
                // The guard keeps count from going negative if ClearPreloadState reset it while
                // the picture was being preloaded.
                if (g_PreloadQueue.count > 0) --g_PreloadQueue.count;
            }
            WaitForServiceStop(kRequestPauseMs);
        }
        if (g_QuitFlag.load() != 0 || g_Preload.stop.load() || ServiceStopRequested()) break;
    }
    SetThreadState(kPreloadThreadState, kPreloadThreadFinished);
}

}  // namespace

bool QueuePreload(std::string_view path, int32_t category) {
    // A category out of range is refused before the ring is touched.
    if (category < 0 || category >= kPictureCacheCategories) return false;
    {
        std::lock_guard<std::mutex> g(g_PreloadLock);
        // A full ring refuses the request rather than overwrite a pending one.
        if (g_PreloadQueue.count >= kPreloadQueueSlots) return false;
        PreloadRequest& slot = g_PreloadQueue.slots[g_PreloadQueue.writeIndex];
        // The path is cut at a character boundary to at most kPreloadPathBytes - 1 bytes.
        slot.path.assign(path.substr(0, CutAtCharBoundary(path, kPreloadPathBytes - 1)));
        slot.category = category;
        slot.kind = kResourcePicture;
        g_PreloadQueue.writeIndex = (g_PreloadQueue.writeIndex + 1) % kPreloadQueueSlots;
        ++g_PreloadQueue.count;
    }
    g_Preload.wake.Set();
    return true;
}

int PreloadQueuedCount() {
    std::lock_guard<std::mutex> g(g_PreloadLock);
    return g_PreloadQueue.count;
}

// The first category holding the name fills the buffer's category, slot and format, and the
// function returns kSourceCache; otherwise it returns 0. The slot may move before the copy, which
// FindCachedEntry handles.
int FindInPictureCache(FileBuffer& buffer, std::string_view name) {
    std::lock_guard<std::mutex> g(g_PreloadLock);
    for (int c = 0; c < kPictureCacheCategories; ++c) {
        const int i = FindEntry(g_PictureCache.categories[c], name);
        if (i < 0) continue;
        buffer.source = kSourceCache;
        buffer.cacheCategory = c;
        buffer.cacheSlot = i;
        buffer.format = g_PictureCache.categories[c][i].format;
        return kSourceCache;
    }
    return 0;
}

namespace {

// The cached entry of that name under the lock: the slot the locator saw first, else by name (the
// thread may have moved it since). Null when it is gone.
const PictureCacheEntry* FindCachedEntry(const FileBuffer& located, std::string_view name) {
    // The remembered slot is tried first, then the name within the same category, then every
    // category.
    const int c = located.cacheCategory;
    if (c >= 0 && c < kPictureCacheCategories) {
        const auto& entries = g_PictureCache.categories[c];
        const int i = located.cacheSlot;
        if (i >= 0 && static_cast<size_t>(i) < entries.size() && EqualNoCaseSjis(entries[i].name, name))
            return &entries[i];
        if (const int j = FindEntry(entries, name); j >= 0) return &entries[j];
    }
    for (int k = 0; k < kPictureCacheCategories; ++k)
        if (const int j = FindEntry(g_PictureCache.categories[k], name); j >= 0) return &g_PictureCache.categories[k][j];
    return nullptr;
}

}  // namespace

int CopyCachedPicture(const FileBuffer& located, std::string_view name, DecodedPicture& out) {
    out = DecodedPicture{};
    enum { kCopied, kGone, kNoPixels, kNoMemory } outcome;
    {
        // The copy is made under the lock, so the thread cannot evict or move the entry halfway
        // through.
        std::lock_guard<std::mutex> g(g_PreloadLock);
        const PictureCacheEntry* entry = FindCachedEntry(located, name);
        PixelBlock block;
        if (!entry) {
            outcome = kGone;
        } else if (!entry->pixels) {
            outcome = kNoPixels;
        } else if (!(block = AllocZeroed(entry->size))) {
            outcome = kNoMemory;
        } else {
            std::memcpy(block.get(), entry->pixels.get(), entry->size);
            out.pixels = std::move(block);
            out.width = entry->width;
            out.height = entry->height;
            out.hasAlpha = entry->hasAlpha != 0;
            ++g_Counters.copies;
            outcome = kCopied;
        }
    }
    // Reported once the lock is released: a message box must not hold up the pre-load thread.
    switch (outcome) {
        case kCopied: return 0;
        // An entry evicted since it was located returns 1 with no message.
        case kGone: return 1;
        case kNoPixels: ShowMessage("", kNoPixelsMessage); return -3;
        case kNoMemory: ShowErrorF(kErrNoMemoryForFile, 1, name); return -3;
    }
    return -3;
}

bool PreloadPicture(const PreloadRequest& request) {
    const int category = request.category;
    if (category < 0 || category >= kPictureCacheCategories) return false;
    FileBuffer buffer;
    std::string found;
    if (LocateResourceFile(buffer, found, request.path, request.kind) != 0) return false;
    // A picture already cached in the requested category only moves to the newest end and is not
    // loaded again.
    if (buffer.source == kSourceCache && buffer.cacheCategory == category && RefreshEntry(category, found))
        return true;
    const int format = buffer.format;
    if (!IsCachedFormat(format)) return false;
    // A name cached in another category is read again from the other sources.
    const int locate = buffer.source == kSourceCache ? 1 : 0;
    if (LoadFile(buffer, found, 0, locate) != 0) return false;

    DecodedPicture picture;
    PreloadDecodeJob job{buffer.bytes(), format, found, &picture};
    // A failed decode, or one without pixels, caches nothing. job.file points into the buffer, so
    // the bytes are freed only after the decode.
    if (RunPictureDecodeJob(RunPreloadDecode, &job) != 0 || !picture.pixels) return false;
    buffer.FreeData();

    PictureCacheEntry entry;
    entry.name = std::move(found);
    entry.size = PictureBlockBytes(picture.width, picture.height);
    entry.format = static_cast<uint8_t>(format);
    entry.pixels = std::move(picture.pixels);
    entry.width = picture.width;
    entry.height = picture.height;
    entry.hasAlpha = picture.hasAlpha ? 1 : 0;
    InsertEntry(category, std::move(entry));
    return true;
}

int StartPreloadThread() {
    std::lock_guard<std::mutex> life(g_Preload.life);
    // A thread that is still joinable makes a second start fail with -1.
    if (g_Preload.thread.joinable()) return -1;
    // The queue and cache are emptied before the probe and copier are installed, so no stale entry
    // is ever found.
    ClearPreloadState();
    SetPictureCacheProbe(FindInPictureCache);
    SetCachedPictureCopier(CopyCachedPicture);
    g_Preload.stop.store(false);
    g_Preload.wake.Reset();
    try {
        g_Preload.thread = std::thread(PreloadThreadMain);
    } catch (const std::system_error&) {
        return -1;
    }
    return 0;
}

void WakePreloadThread() { g_Preload.wake.Set(); }

void StopPreloadThread() {
    std::lock_guard<std::mutex> life(g_Preload.life);
    if (g_Preload.thread.joinable()) {
        g_Preload.stop.store(true);
        // Waking after setting stop ends the idle wait at once instead of after up to 20 ms.
        g_Preload.wake.Set();
        g_Preload.thread.join();
    }
    // The probe and copier are removed before the cache is cleared, even when no thread ran.
    SetPictureCacheProbe(nullptr);
    SetCachedPictureCopier(nullptr);
    ClearPreloadState();
}

PreloadCounters GetPreloadCounters() {
    std::lock_guard<std::mutex> g(g_PreloadLock);
    return g_Counters;
}

std::vector<std::string> PictureCacheNames(int category) {
    std::vector<std::string> names;
    if (category < 0 || category >= kPictureCacheCategories) return names;
    std::lock_guard<std::mutex> g(g_PreloadLock);
    // Names come oldest first, in the order eviction uses.
    for (const auto& e : g_PictureCache.categories[category]) names.push_back(e.name);
    return names;
}

void ClearPreloadState() {
    std::lock_guard<std::mutex> g(g_PreloadLock);
    // Indices and count are reset together, and paths are cleared, so the ring restarts empty at
    // slot 0.
    g_PreloadQueue.readIndex = g_PreloadQueue.writeIndex = g_PreloadQueue.count = 0;
    for (auto& slot : g_PreloadQueue.slots) slot.path.clear();
    for (auto& entries : g_PictureCache.categories) entries.clear();
    g_Counters = {};
}
