// The menu commands: the menu item command (creates and changes items of the menu tree), the popup
// command (builds menu set 1 and asks the frame to show it at the cursor), the delete command and
// the information command. The arguments arrive fetched; the script machine's handlers only fetch
// them and store results.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct MenuItemArgs {
    std::string path;
    std::optional<std::string> caption;
    std::optional<int64_t> priority;
    uint8_t priorityOp = 0;  // assignment operator of the priority: 0 =, 1 +=, 2 -=, 3 *=, 4 /=
    std::optional<int64_t> visible, enabled, checked, id;
};

// The new priority of an item from its current one (1 for a new item) and the argument: = takes
// the value; += adds in 32 bits; -=, *= and /= work in 64 bits (/= by 0 keeps it) and never go
// below 1. The result is kept as a signed 32-bit number. Wraps without undefined behaviour.
int64_t MenuItemPriority(uint8_t op, int64_t current, int64_t value);

// 0, or -1 after an error (a new item without caption: 100260; without priority: 100240; both
// fatal) or a path that cannot be resolved.
int MenuItemCommand(const MenuItemArgs& args);

// With a node at the path and trigger 1: menu set 1 is built from it and the popup request is set
// at the cursor. Anything else does nothing. 0, or -1 when the path cannot be resolved.
int PopupMenuCommand(const std::string& path, std::optional<int64_t> trigger);

// Deletes the item (a group with everything below it). A missing item does nothing; the top group
// of the tree is never deleted. 0, or -1 when the path cannot be resolved.
int MenuDeleteCommand(const std::string& path);

// What the information command stores: nothing, a cleared target (no such item), a number or a
// text. Refused: the existence question asked into a string target (reported, fatal).
struct MenuInfoResult {
    enum Kind : uint8_t { Nothing, Clear, Number, Text, Refused } kind = Nothing;
    int64_t number = 0;
    std::string text;
};
// present(id) tells whether argument id was given. Asks, in this order, 3 exists, 5 visible,
// 6 enabled, 4 priority, 7 checked, 8 id, 2 caption (string targets only).
MenuInfoResult MenuInfoCommand(const std::string& path, bool (*present)(int id), bool stringTarget, bool* failed);
