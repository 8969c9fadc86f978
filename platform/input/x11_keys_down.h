// The keys the X server reads down, whichever window has the keyboard: SDL forgets its keys when the
// focus leaves the program's windows (to a box, to another program), so only the server can tell
// that a key pressed there is still held when the focus comes back.
#pragma once
#include <cstdint>
#include <span>

#include "platform/input/virtual_key_table.h"

// Bytes in the server's bit table of key numbers (XQueryKeymap): bit k % 8 of byte k / 8 is key k.
constexpr size_t kX11KeymapBytes = 32;

// A keyboard-state table (bit 7 = down) from the server's bit table, for a server that numbers its
// keys as the Linux kernel does, plus 8 (evdev, as every current X server does). layoutKey as for
// KeyboardStateFromScancodes.
void KeyboardStateFromX11Keymap(std::span<const uint8_t, kX11KeymapBytes> keymap, LayoutKeyFn layoutKey,
                                std::span<uint8_t, kVirtualKeyCount> out);

// Asks the server of $DISPLAY which keys are down now, through a connection of its own (kept until
// ReleaseX11KeysConnection), and fills out as SDL's keyboard state would read them. False when
// there is no server to ask (SDL's X11 driver is not running) or its keys are numbered otherwise.
// Any thread.
bool ReadX11KeysDown(std::span<uint8_t, kVirtualKeyCount> out);
// Closes the connection until the next read.
void ReleaseX11KeysConnection();
