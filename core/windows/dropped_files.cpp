/*
 * Keeps the last dropped names and a count that scripts may set apart from the list, both under
 * kGlobalLock. Replacement builds the new list outside the lock and swaps it in. Readers get
 * copies, and DroppedFileName checks the index against both the count and the list size, because a
 * script-set count may exceed the list.
 */
#include "core/windows/dropped_files.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/base/lead_byte.h"
#include "core/threads/engine_locks.h"
#include "platform/files/host_path.h"

namespace {
// Guarded by the global lock.
std::vector<std::string> g_DroppedNames;
int32_t g_DroppedCount = 0;
}  // namespace

// The folder separator is added before the 520-byte check, so it counts toward the limit. An empty
// converted path gives nothing.
std::optional<std::string> DroppedNameFromHostPath(const DroppedPath& path) {
    std::optional<std::string> sjis = GamePathOfHostPath(path.hostPathUtf8);
    if (sjis->empty()) return std::nullopt;
    if (path.folder) CloseWithSeparator(*sjis);
    if (sjis->size() > kDroppedNameMaxBytes) return std::nullopt;
    return sjis;
}

size_t ReplaceDroppedFiles(std::span<const DroppedPath> paths) {
    std::vector<std::string> names;
    // Only the first 65536 paths are looked at, and a path without a fitting name is skipped. With
    // three paths and one too long, the count is 2.
    const size_t taken = std::min(paths.size(), kMaxDroppedFiles);
    names.reserve(taken);
    for (size_t i = 0; i < taken; ++i)
        if (std::optional<std::string> name = DroppedNameFromHostPath(paths[i])) names.push_back(std::move(*name));
    return ReplaceDroppedFileNames(std::move(names));
}

size_t ReplaceDroppedFileNames(std::vector<std::string> names) {
    if (names.size() > kMaxDroppedFiles) names.resize(kMaxDroppedFiles);
    const size_t count = names.size();
    {
        EngineLockGuard lock(kGlobalLock);
        g_DroppedNames.swap(names);
        g_DroppedCount = static_cast<int32_t>(count);
    }
    return count;  // the old list goes with `names`, outside the lock
}

int32_t DroppedFileCount() {
    EngineLockGuard lock(kGlobalLock);
    return g_DroppedCount;
}

void SetDroppedFileCount(int32_t count) {
    EngineLockGuard lock(kGlobalLock);
    g_DroppedCount = count;
}

std::optional<std::string> DroppedFileName(int64_t index) {
    EngineLockGuard lock(kGlobalLock);
    // The count may exceed the list after SetDroppedFileCount, so both bounds are checked.
    if (index < 0 || index >= g_DroppedCount || static_cast<uint64_t>(index) >= g_DroppedNames.size())
        return std::nullopt;
    return g_DroppedNames[static_cast<size_t>(index)];
}

void ClearDroppedFiles() {
    // Declared before the guard, so the old names are destroyed after the lock is released.
    std::vector<std::string> old;
    EngineLockGuard lock(kGlobalLock);
    g_DroppedNames.swap(old);
    g_DroppedCount = 0;
}
