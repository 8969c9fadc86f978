// Registry reads and deletes of the script commands, over the emulated store (platform/registry):
// nothing outside it is ever touched.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry_store.h"

// Value data is read into a buffer of this size.
constexpr size_t kRegistryValueBytes = 1024;

struct RegistryKeyPath {
    RegistryRoot root;
    std::string subKey;
};
// Splits a full path ("/" already turned into "\") into its root and sub-key. The root must be
// written out in full and in capitals ("HKEY_CURRENT_USER\..."); nothing otherwise.
std::optional<RegistryKeyPath> SplitRegistryPath(std::string_view path);

// The value as text (its bytes up to the first NUL); nothing when the key or value is missing or
// the data does not fit kRegistryValueBytes.
std::optional<std::string> ReadRegistryValue(RegistryRoot root, std::string_view subKey, std::string_view valueName);
// Deletes the value and then the key itself under the current user's root; 0 only when both go.
int DeleteUserRegValueAndKey(std::string_view subKey, std::string_view valueName);
// Under the machine's root: a value, or a key (that has no sub-keys). 0, or -1.
int DeleteMachineRegValue(std::string_view subKey, std::string_view valueName);
int DeleteMachineRegKey(std::string_view subKey);
