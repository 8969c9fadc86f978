// The numbered script variable. Numbers below 1000 are reserved variables whose values the engine
// supplies when read; every number from 0 to the variable count has one record.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxVariableDims = 8;
constexpr int64_t kMaxVariableElements = 4000000;
constexpr uint32_t kFirstUserVariable = 1000;

enum VariableType : uint8_t {
    kVarUndefined = 0,
    kVarInt = 1,
    kVarReal = 2,
    kVarString = 3,
};

struct ScriptVariable {
    uint8_t scope = 0;
    uint8_t type = kVarUndefined;
    uint8_t dimCount = 0;  // 0 means a single element
    std::array<uint32_t, kMaxVariableDims> dims{};
    uint64_t elementCount = 0;  // product of the sizes
    // Only the array of the current type is meaningful; a redeclaration to another type leaves the
    // others as they were.
    std::vector<int64_t> ints;
    std::vector<double> reals;
    std::vector<std::string> strings;  // Shift-JIS, one owned text per element
};

// Element count of a shape: the product of the sizes (each read as a signed 32-bit value). Returns
// the count, or reports 101100 (more than 4,000,000 elements) or 101110 (no elements, or a size that
// is 0 or negative), both fatal, and returns -1.
int64_t CountVariableElements(uint8_t dimCount, const std::array<uint32_t, kMaxVariableDims>& dims);
