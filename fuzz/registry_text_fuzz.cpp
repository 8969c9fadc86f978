// The emulated registry's store file: parsed, written back, parsed again to the same keys.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/registry/registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzRun run;
    const RegistryTree tree = ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size));
    const RegistryTree again = ParseRegistryText(FormatRegistryText(tree));
    if (again.size() != tree.size()) __builtin_trap();
    for (const auto& [path, key] : tree) {
        auto it = again.find(path);
        if (it == again.end() || it->second.values != key.values) __builtin_trap();
    }
    return 0;
}
