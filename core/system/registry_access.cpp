/*
 * Splits full registry paths into a root and sub-key, and wraps the store's reads and deletes as
 * the script commands use them. A read value is refused when oversized and ends at its first NUL.
 * Deletes report 0 or -1.
 */
#include "core/system/registry_access.h"

#include <array>

namespace {
struct RootName {
    std::string_view prefix;
    RegistryRoot root;
};
constexpr std::array<RootName, 7> kRoots = {{
    {"HKEY_CLASSES_ROOT\\", RegistryRoot::ClassesRoot},
    {"HKEY_CURRENT_USER\\", RegistryRoot::CurrentUser},
    {"HKEY_LOCAL_MACHINE\\", RegistryRoot::LocalMachine},
    {"HKEY_USERS\\", RegistryRoot::Users},
    {"HKEY_PERFORMANCE_DATA\\", RegistryRoot::PerformanceData},
    {"HKEY_CURRENT_CONFIG\\", RegistryRoot::CurrentConfig},
    {"HKEY_DYN_DATA\\", RegistryRoot::DynData},
}};
}  // namespace

std::optional<RegistryKeyPath> SplitRegistryPath(std::string_view path) {
    for (const RootName& r : kRoots)
        if (path.substr(0, r.prefix.size()) == r.prefix) return RegistryKeyPath{r.root, std::string(path.substr(r.prefix.size()))};
    return std::nullopt;
}

std::optional<std::string> ReadRegistryValue(RegistryRoot root, std::string_view subKey, std::string_view valueName) {
    std::optional<std::string> data = RegistryReadValue(root, subKey, valueName);
    // Data longer than 1024 bytes is refused outright rather than truncated.
    if (!data || data->size() > kRegistryValueBytes) return std::nullopt;
    const size_t nul = data->find('\0');
    // The text ends at the first NUL, so a stored terminator is dropped and data holding several
    // NUL-separated strings keeps only its first.
    if (nul != std::string::npos) data->resize(nul);
    return data;
}

int DeleteUserRegValueAndKey(std::string_view subKey, std::string_view valueName) {
    // Both deletes run even when the value delete fails, so the key can be gone while the result
    // is still -1.
    const bool value = RegistryDeleteValue(RegistryRoot::CurrentUser, subKey, valueName);
    const bool key = RegistryDeleteKey(RegistryRoot::CurrentUser, subKey);
    return value && key ? 0 : -1;
}

int DeleteMachineRegValue(std::string_view subKey, std::string_view valueName) {
    return RegistryDeleteValue(RegistryRoot::LocalMachine, subKey, valueName) ? 0 : -1;
}

int DeleteMachineRegKey(std::string_view subKey) {
    return RegistryDeleteKey(RegistryRoot::LocalMachine, subKey) ? 0 : -1;
}
