// The emulated registry: keys and values that games read (and may delete), kept by us instead of
// an operating-system registry. Nothing outside this store is ever touched.
//
// The real backend keeps the store in <config folder>/qokari/registry.txt (written whole through a
// temp file and rename); the headless backend keeps it in memory. Key paths are Shift-JIS with "\"
// separators below a root; keys and value names compare without regard to ASCII case, as the
// registry does (the second bytes of two-byte characters compare exactly).
#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

enum class RegistryRoot : int {
    ClassesRoot = 0,
    CurrentUser,
    LocalMachine,
    Users,
    PerformanceData,
    CurrentConfig,
    DynData,
};
constexpr int kRegistryRootCount = 7;

// The value bytes of a key, or nothing when the key or the value does not exist.
std::optional<std::string> RegistryReadValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName);
bool RegistryKeyExists(RegistryRoot root, std::string_view keyPath);
// Creates the key (and its parents) when missing and sets the value; false when it cannot be saved.
bool RegistryWriteValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName, std::string_view data);
// false when the key or value does not exist or the store cannot be saved.
bool RegistryDeleteValue(RegistryRoot root, std::string_view keyPath, std::string_view valueName);
// Deletes a key that has no sub-keys (its values go with it); false otherwise.
bool RegistryDeleteKey(RegistryRoot root, std::string_view keyPath);

// Headless: forget every key.
void ResetHeadlessRegistry();

// ---- The store's text form (for the real backend, tools and tests) ----
// One line per key "K<TAB>path" followed by its values "V<TAB>name<TAB>data"; bytes below 0x20
// (tabs and line ends among them), DEL and "%" itself are written as %HH. Paths carry the root's index as
// their first component ("1\Software\Game").
struct RegistryKeyRecord {
    std::string path;                          // as first written (case kept)
    std::map<std::string, std::string> values;  // folded name -> data
    std::map<std::string, std::string> names;   // folded name -> name as written
};
using RegistryTree = std::map<std::string, RegistryKeyRecord>;  // folded path -> key

// Parses the text form; lines that do not parse are skipped. Never fails.
RegistryTree ParseRegistryText(std::string_view text);
std::string FormatRegistryText(const RegistryTree& tree);
// The comparison form of a path or name: ASCII letters lower-cased, "/" as "\", trailing "\" dropped.
std::string FoldRegistryName(std::string_view name);
