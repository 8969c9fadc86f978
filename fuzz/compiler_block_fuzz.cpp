// The second block the script compiler hands over: bytes 0..3 are the file count the control block
// announces, the rest is the block. A block that parses becomes the compiler memory files, and
// every file is found and copied by its name (and by another case of it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/byte_reader.h"
#include "core/files/compiler_bridge.h"
#include "core/files/file_buffer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    if (size < 4) return 0;
    const uint32_t count = LoadLe32(data) % 4096;  // a larger count only fails later in the walk
    std::vector<uint8_t> block(data + 4, data + size);
    if (InstallCompilerFiles(std::move(block), count)) {
        std::vector<std::string> names;
        for (const CompilerMemoryFile& f : g_CompilerFiles.files) names.push_back(f.name);
        for (std::string& name : names) {
            for (int pass = 0; pass < 2; ++pass) {
                FileBuffer buf;
                if (FindInCompilerFiles(buf, name) == kSourceCompiler) (void)CopyCompilerMemoryFile(buf, name);
                for (char& c : name)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
        }
    }
    ClearCompilerFiles();
    return 0;
}
