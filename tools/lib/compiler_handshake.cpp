/*
 * Implements the compiler's side of the handshake over two shared-memory blocks. Open must run
 * first: it maps the control block named from the fixed name plus the suffix, checks its size and
 * version, and reads the engine's folder. Deliver then announces the file count and block size,
 * sets ready, polls for the engine's go, and copies the file records into the second mapping named
 * with the same suffix. Only after that does it write the work folder and the result.
 */
#include "tools/lib/compiler_handshake.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/base/byte_reader.h"
#include "core/files/compiler_bridge.h"

namespace {
// Appends v as four bytes, lowest first.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

// Each record is the name's length including its NUL, the name, a NUL, the data length and the
// data. Name "a" with three data bytes takes 4 + 1 + 1 + 4 + 3 = 13 bytes.
std::vector<uint8_t> BuildCompilerFileBlock(std::span<const CompilerOutputFile> files) {
    std::vector<uint8_t> out;
    for (const CompilerOutputFile& f : files) {
        Put32(out, static_cast<uint32_t>(f.name.size() + 1));
        out.insert(out.end(), f.name.begin(), f.name.end());
        out.push_back(0);
        Put32(out, static_cast<uint32_t>(f.data.size()));
        out.insert(out.end(), f.data.begin(), f.data.end());
    }
    return out;
}

bool CompilerHandshake::Open(const std::string& mappingSuffix) {
    suffix_ = mappingSuffix;
    std::string name = "/" + std::string(kCompilerControlMapping) + suffix_;
    if (!control_.Open(name) || control_.size() < kCompilerControlSize) return false;
    if (control_.Load32(kControlVersion) != kCompilerDataVersion) return false;
    const char* folder = reinterpret_cast<const char*>(control_.data() + kControlFolder);
    // strnlen keeps the read inside the field even when the engine left no NUL in it.
    engineFolder_.assign(folder, strnlen(folder, kControlFolderRoom));
    return true;
}

int CompilerHandshake::Deliver(std::span<const CompilerOutputFile> files, const HandshakeOptions& options) {
    if (options.exitBeforeReady) return 1;
    std::vector<uint8_t> block = BuildCompilerFileBlock(files);
    if (options.garbleBlock) {
        // The last record's size claims more bytes than follow it.
        std::vector<uint8_t> bad = BuildCompilerFileBlock(std::vector<CompilerOutputFile>{{"qkbin\\bad.qkn", {1, 2, 3}}});
        // The record's last seven bytes are its 4-byte data size followed by its three data bytes,
        // so this overwrites the size.
        StoreLe32(bad.data() + bad.size() - 7, 0x7FFFFFFF);
        block.insert(block.end(), bad.begin(), bad.end());
    }
    // The extra record is counted, so the engine expects to parse it.
    uint32_t count = static_cast<uint32_t>(files.size() + (options.garbleBlock ? 1 : 0));
    control_.Store32(kControlFileCount, count);
    control_.Store32(kControlBlockSize, static_cast<uint32_t>(block.size()));
    // Ready is set after count and size, so they are already in place when the engine sees it.
    control_.Store32(kControlReady, 1);

    auto start = std::chrono::steady_clock::now();
    while (control_.Load32(kControlGo) != 1) {
        // The engine is gone when we have been handed to another parent.
        if (getppid() == 1 || std::chrono::steady_clock::now() - start > std::chrono::milliseconds(options.timeoutMs))
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SharedMemory second;
    if (!second.Open("/" + std::string(kCompilerFilesMapping) + suffix_)) return 2;
    // A second mapping smaller than the block gets only its own size of bytes.
    size_t n = std::min(block.size(), second.size());
    if (n) std::memcpy(second.data(), block.data(), n);
    second.Close();

    uint8_t* field = control_.data() + kControlFolder;
    if (options.unterminatedFolder) {
        std::memset(field, 'x', kControlFolderRoom);
    } else if (options.workFolder) {
        std::memset(field, 0, kControlFolderRoom);
        // Copying at most the room less one into the zeroed field keeps the folder NUL-terminated.
        std::memcpy(field, options.workFolder->data(), std::min(options.workFolder->size(), kControlFolderRoom - 1));
    }
    // The result is written last, after the files and folder are in place.
    control_.Store32(kControlResult, options.result);
    return 0;
}
