// The script compiler bridge: during development start-up runs the compiler program
// system\ZEDid\ZEDid.exe and takes the compiled tables from it through two shared-memory blocks;
// they become the compiler memory files that LoadFile serves before packs and disk. The compiler
// also names the folder to work in.
//
// Control block (512 bytes, little-endian 32-bit fields): 0 ready (compiler), 4 go (engine),
// 12 result (compiler, 1 success), 16 file count, 20 size of the second block (0 means 16),
// 128 data version (the engine writes 555), 132 a NUL-terminated folder (host path, UTF-8): the
// engine writes the program folder, the compiler the work folder.
// Second block: per file a 32-bit name length n (NUL included), the name, a 32-bit size s, s bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/file_buffer.h"

inline constexpr const char* kCompilerControlMapping = "QOKARICompilerFileMapObject";
inline constexpr const char* kCompilerFilesMapping = "QOKARICompilerFileMapObject2";
inline constexpr size_t kCompilerControlSize = 512;
inline constexpr size_t kControlReady = 0;
inline constexpr size_t kControlGo = 4;
inline constexpr size_t kControlResult = 12;
inline constexpr size_t kControlFileCount = 16;
inline constexpr size_t kControlBlockSize = 20;
inline constexpr size_t kControlVersion = 128;
inline constexpr size_t kControlFolder = 132;
inline constexpr size_t kControlFolderRoom = kCompilerControlSize - kControlFolder;
inline constexpr uint32_t kCompilerDataVersion = 555;
inline constexpr uint32_t kEmptyFilesBlockSize = 16;
inline constexpr const char* kCompilerProgram = "system\\ZEDid\\ZEDid.exe";
inline constexpr uint32_t kCompilerPollMs = 10;

// The mapping names are private to one run: "/" + the mapping + the suffix of
// SetCompilerMappingSuffix + "-" user id + "-" process id (+ "-" a count when the name was taken).
// The engine creates them exclusively, never removes a name it did not create, and tells the
// compiler the whole suffix through this environment variable.
inline constexpr const char* kCompilerMappingEnv = "QOKARI_COMPILER_MAPPING";
inline constexpr int kMappingNameAttempts = 16;
// The name of a mapping at the first attempt.
std::string CompilerMappingShmName(std::string_view mapping);
// Put before the user and process ids (tests keep their blocks apart with it). Empty by default.
void SetCompilerMappingSuffix(std::string suffix);

// One compiled table handed over by the compiler.
struct CompilerMemoryFile {
    std::string name;       // as the compiler named it, e.g. "qkbin\qkc.qkn"
    std::string lookupName; // lower case, "\" separators
    size_t offset;          // of the data in the private copy of the block
    uint32_t size;
};

struct CompilerFiles {
    std::vector<uint8_t> block;  // the engine's private copy of the second block
    std::vector<CompilerMemoryFile> files;
};
extern CompilerFiles g_CompilerFiles;

// Walks a second block of count files; false when a record reaches past the block or a name is
// not NUL-terminated inside its length.
bool ParseCompilerFileBlock(std::span<const uint8_t> block, uint32_t count, std::vector<CompilerMemoryFile>& out);
// Installs a block as the compiler memory files; false (nothing installed) when it is malformed.
bool InstallCompilerFiles(std::vector<uint8_t> block, uint32_t count);
void ClearCompilerFiles();

// 3 with the buffer's source and file number set when a compiler file has the name (without case).
int FindInCompilerFiles(FileBuffer& buffer, std::string_view name);
// Copies the recorded compiler file into a new allocation: 0, or -3 after 104030.
int CopyCompilerMemoryFile(FileBuffer& buffer, std::string_view name);

// Runs the compiler and takes its files: 0 success (the work folder is set), 1 the compiler is
// missing, could not start, ended early or reported failure, -1 the shared memory could not be
// set up or the compiler's data was malformed. whileCompiling runs once while the compiler works.
int RunScriptCompiler(const std::function<void()>& whileCompiling = {});
// Host path of the compiler program, when present.
std::optional<std::string> FindCompilerProgram();

// Starts a program (a game path, found without case; else as given) with parameters split at
// blanks (double quotes group); waits for it to end when wait is set. Always -1, as callers expect.
int RunExternalProgram(std::string_view file, std::string_view parameters, bool wait);
