// Keys as the scripts know them: the Windows virtual-key codes, the values scripts compare
// against. Physical keys arrive as SDL scancodes (USB usage numbers) and are mapped here.
#pragma once
#include <array>
#include <cstdint>
#include <span>

constexpr int kVirtualKeyCount = 256;  // codes 0..255, the size of a keyboard-state table
constexpr uint8_t kVirtualKeyDown = 0x80;

// Codes the engine itself looks at.
constexpr int kVkLButton = 0x01, kVkRButton = 0x02, kVkCancel = 0x03, kVkMButton = 0x04;
constexpr int kVkXButton1 = 0x05, kVkXButton2 = 0x06;
constexpr int kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;  // Menu is Alt
constexpr int kVkF10 = 0x79;
constexpr int kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2, kVkRControl = 0xA3;
constexpr int kVkLMenu = 0xA4, kVkRMenu = 0xA5;

// The code of a physical key, by position: left and right Shift, Ctrl and Alt keep their sides
// (0xA0..0xA5). 0 for a scancode without a code.
int VirtualKeyFromScancode(int sdlScancode);

// The code a key press reports: the sided modifiers become Shift, Ctrl and Alt (0x10..0x12), as in
// a key-down message; every other code is returned as it is.
int GenericVirtualKey(int virtualKey);

// How a keyboard layout gives its punctuation keys their codes. Most layouts: by the character the
// key types. Japanese layouts: by where the key sits on a Japanese keyboard, as there ";" and ":"
// have keys of their own and two keys type "\", which the characters alone cannot tell apart.
enum class KeyArrangement : uint8_t { ByCharacter, Japanese };

// Maps a scancode to the keycode of that key on a keyboard layout.
using LayoutKeyFn = int (*)(int sdlScancode);

// The keyboard layout SDL has now.
int SdlLayoutKey(int sdlScancode);

// The arrangement of the layout: Japanese when its yen key types a character (only Japanese layouts
// give that key one). Null is a layout of the ordinary kind.
KeyArrangement KeyArrangementOf(LayoutKeyFn layoutKey);

// The code of a key press: on a Japanese layout the punctuation keys give the codes of their places;
// otherwise a key that types a letter, a digit or one of the punctuation characters with a code of
// their own (; = , - . / ` [ \ ] ' <) on the layout (sdlKeycode) gives that character's code; every
// other key its position's (sdlScancode); sided modifiers become generic.
int VirtualKeyForKeyPress(int sdlKeycode, int sdlScancode, KeyArrangement arrangement);

// Mouse buttons as SDL numbers them in its button masks (bit b - 1 for button b).
constexpr uint32_t kSdlButtonLeftMask = 1u << 0, kSdlButtonMiddleMask = 1u << 1;
constexpr uint32_t kSdlButtonRightMask = 1u << 2, kSdlButtonX1Mask = 1u << 3, kSdlButtonX2Mask = 1u << 4;

// A keyboard-state table (bit 7 = down) from the pressed scancodes and the mouse buttons:
// sided modifiers also set their generic code, mouse buttons their button codes (1, 2, 4, 5, 6).
// layoutKey maps a scancode to the layout's keycode (keys give codes as for a press); null keeps
// every key by position.
void KeyboardStateFromScancodes(std::span<const uint8_t> scancodeDown, uint32_t mouseButtons,
                                LayoutKeyFn layoutKey, std::span<uint8_t, kVirtualKeyCount> out);
