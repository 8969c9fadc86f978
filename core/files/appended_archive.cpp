/*
 * Decides at start-up whether a pack archive is appended to the running program file. The offset O
 * patched into the program's own section is checked against the file itself. ReadExeTail gets the
 * file size and, when the header at O carries the magic, records the pack offset and screen-saver
 * flag in g_AppendedArchive. HasArchiveMarker then confirms the magic before the appended and
 * release flags are set. CheckAppendedArchiveIn resets the shared record first, so each check
 * starts from nothing appended.
 */
#include "core/files/appended_archive.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/base/byte_reader.h"
#include "core/errors/error_report.h"
#include "core/files/pack_archive.h"

AppendedArchive g_AppendedArchive;

// The program's archive offset O. It sits in a section of its own so that a tool can find and
// patch it in the program file after linking; the program as built carries 4 (nothing appended).
// volatile: the compiler must read the patched value, never fold the initial one.
__attribute__((section("qk_res"), used, aligned(4))) volatile uint32_t g_QkResOffset = kNoAppendedArchive;

namespace {
struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

FilePtr OpenProgramFile(const std::string& path) { return FilePtr(std::fopen(path.c_str(), "rb")); }

// Seeks to an absolute position and reads exactly n bytes; a short read, such as one from a
// position near the end of the file, counts as failure.
bool ReadAt(FILE* f, uint64_t pos, void* dst, size_t n) {
    if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
    return std::fread(dst, 1, n, f) == n;
}
}  // namespace

uint32_t ReadResOffset() { return g_QkResOffset; }

std::string ProgramFilePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

uint64_t ReadExeTail(const std::string& programFile, uint32_t resOffset) {
    FilePtr f = OpenProgramFile(programFile);
    if (!f) return 0;
    if (fseeko(f.get(), 0, SEEK_END) != 0) return 0;
    off_t end = ftello(f.get());
    if (end < 0) return 0;
    uint64_t size = static_cast<uint64_t>(end);
    if (resOffset != 0) {
        // Only the first 12 bytes of the 16-byte header are read: the magic at 0, X at 4 and the
        // flag at 8.
        uint8_t head[kAppendedArchiveHeaderSize - 4];
        // Cleared before the read, so a failed read or a wrong magic leaves X at 0 rather than a
        // value from an earlier check.
        g_AppendedArchive.packOffset = 0;
        if (ReadAt(f.get(), resOffset, head, sizeof head) &&
            std::memcmp(head, kAppendedArchiveMagic, sizeof kAppendedArchiveMagic) == 0) {
            g_AppendedArchive.packOffset = LoadLe32(head + 4);
            g_AppendedArchive.screenSaverFlag = LoadLe32(head + 8);
        }
    }
    return size;
}

bool HasArchiveMarker(const std::string& programFile, uint32_t resOffset) {
    FilePtr f = OpenProgramFile(programFile);
    char magic[4];
    return f && ReadAt(f.get(), resOffset, magic, sizeof magic) &&
           std::memcmp(magic, kAppendedArchiveMagic, sizeof magic) == 0;
}

int CheckAppendedArchiveIn(const std::string& programFile, uint32_t resOffset) {
    ResetAppendedArchive();
    g_AppendedArchive.resOffset = resOffset;
    g_AppendedArchive.programFile = programFile;
    // Runs before the O = 0 test, so the record is filled in with path and offset even when the
    // value is refused.
    uint64_t size = ReadExeTail(programFile, resOffset);
    if (resOffset == 0) {
        ShowMessage("", "FS");
        return -1;
    }
    // Nothing is appended when O is still the built-in 4, when the file cannot be sized, or when O
    // equals the file size. For example, a 2000000-byte program carrying O = 2000000 has no block
    // after it.
    if (resOffset == kNoAppendedArchive || size == 0 || resOffset == size) return 0;
    if (!HasArchiveMarker(programFile, resOffset)) return 0;
    g_AppendedArchive.appended = true;
    g_ReleaseData = true;
    return 1;
}

int CheckAppendedArchive() { return CheckAppendedArchiveIn(ProgramFilePath(), ReadResOffset()); }

void ResetAppendedArchive() { g_AppendedArchive = AppendedArchive{}; }
