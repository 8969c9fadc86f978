// The compiler's side of the script compiler bridge (core/compiler_bridge.h), for the stand-in
// compiler program and for tests: open the engine's control block, announce the output, wait for
// the engine's go, fill the second block, report the result and the work folder.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/shared_memory/shared_memory.h"

struct CompilerOutputFile {
    std::string name;  // Shift-JIS, e.g. "qkbin\qkc.qkn"
    std::vector<uint8_t> data;
};

// The second block's bytes for these files.
std::vector<uint8_t> BuildCompilerFileBlock(std::span<const CompilerOutputFile> files);

struct HandshakeOptions {
    std::string mappingSuffix;     // the suffix the engine appends to both mapping names
    uint32_t result = 1;           // 1: compiled
    std::optional<std::string> workFolder;  // reported at 132; nothing: keep what the engine wrote
    uint32_t timeoutMs = 60000;    // for the engine's go
    // Faults, for tests of the engine's side:
    bool exitBeforeReady = false;  // end without announcing anything
    bool garbleBlock = false;      // a record that claims more bytes than the block holds
    bool unterminatedFolder = false;  // fill the folder field without a NUL
};

class CompilerHandshake {
public:
    // Opens the engine's control block; false when it does not exist or is not version 555.
    bool Open(const std::string& mappingSuffix);
    // The folder the engine wrote (its program folder).
    const std::string& EngineFolder() const { return engineFolder_; }
    // Hands the files over; 0 when the engine took them, 1 when it never said go, 2 on a failure to
    // open the second block.
    int Deliver(std::span<const CompilerOutputFile> files, const HandshakeOptions& options);

private:
    SharedMemory control_;
    std::string suffix_;
    std::string engineFolder_;
};
