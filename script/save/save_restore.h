// Restoring stored payloads: variables (one element, a whole variable or the members of a list),
// layer pictures and the memory slots. Every payload is read and checked whole before the first
// variable, layer or slot changes, so a refused payload changes nothing.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "script/save/save_file_image.h"
#include "script/script_variable.h"

struct ObjectNode;

// Where a variable payload goes.
struct RestoreTarget {
    uint32_t var = 0;
    bool whole = false;
    int64_t element = 0;
};

// A variable payload as read and checked against its target.
struct VariablePayload {
    uint32_t type = 0;
    uint32_t dimCount = 0;
    std::array<uint32_t, kMaxVariableDims> dims{};
    uint64_t elements = 0;  // stored elements: 1 without dimensions
    std::span<const uint8_t> data;
};

// What a refused payload is reported with.
struct RestoreContext {
    std::string_view commandName;  // the load command's name, for error texts
    std::string_view fileText;     // the save file's path for the invalid-file box; "" for a slot
};

// Shows the invalid-save-file box for the file (empty for a memory slot).
void ShowInvalidSaveFile(std::string_view fileText);

// Reads the payload and checks it against the target in this order: type (102120, or 900000 for a
// type outside 1-3), dimension count 0-8 (900000), element data up to 40,000,000 bytes (108070),
// the dimension count the reference needs (108080), each size of a whole variable (108090), then
// that the data is exactly what the header says, with no string above 4096 bytes (the invalid-file
// box). Errors are reported with the quit flag. 0, or -1 after the report.
int CheckVariablePayload(std::span<const uint8_t> payload, const RestoreTarget& target, const RestoreContext& context,
                         VariablePayload& out);
// Copies a checked payload into the target, from the referenced element on (element 0 for a whole
// variable); elements the variable does not have are skipped.
void ApplyVariablePayload(const VariablePayload& payload, const RestoreTarget& target);
// Both; 0 or -1.
int RestoreVariableData(std::span<const uint8_t> payload, const RestoreTarget& target, const RestoreContext& context);

// Replaces the layer at the node by a fresh one at the same path and priority that holds only the
// stored picture (size and pixels). The record size must be 1680 (108110); a side outside 0-8192
// shows the size message and reports 100010; a pixel count that does not match the size or the
// payload shows the invalid-file box; no memory reports 104030. The old layer stays on failure.
// 0, or -1.
int RestoreCgRecord(ObjectNode* node, std::string_view path, std::span<const uint8_t> payload,
                    const RestoreContext& context);

// Unpacks every slot of the slot pack into temporaries and replaces the 500 slots only when all
// unpacked. On failure shows "Load Error." and returns -1 with the slots unchanged.
int LoadMemorySlots(const SlotPackView& slots);
