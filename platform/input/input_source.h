// The keyboard, the mouse pointer and the system cursor as the input layer reads them.
//
// The SDL backend reads SDL's own state, which its event pump (the window thread) keeps current;
// the headless backend keeps keys, buttons and the pointer that tests set. IsHeadless() decides at
// each call.
#pragma once
#include <cstdint>
#include <span>

#include "platform/input/virtual_key_table.h"
#include "platform/window/window_event.h"

// The keyboard-state table (bit 7 = down) of the keys and mouse buttons that the program's windows
// have seen pressed. Window thread.
void ReadPlatformKeyboardState(std::span<uint8_t, kVirtualKeyCount> out);
// Forgets every pressed key and button (they read up until pressed again). Window thread.
void ResetPlatformKeyboardState();

// Keys and mouse buttons that a menu of ours used (to choose, to close, to move in it) belong to the
// menu until they are released: meanwhile the keyboard state reads them up and their repeats, their
// presses and their release do not reach the windows. By virtual-key code (a generic Shift, Ctrl
// or Alt claims its left and right keys too). Window thread.
void ClaimPlatformKey(int virtualKey);
// Claims every key and button that reads down now.
void ClaimHeldPlatformKeys();
// Every key down as one of the program's modal windows (a box, a dialog of the desktop's) closes
// was pressed for it, as a menu's key is: the key reads up, and its repeats and its release do not
// reach the windows, until it is physically released, though the focus came back without it (the
// desktop is asked, since SDL forgot the key when the focus left). Any thread, after the window
// has gone.
void ClaimKeysHeldAsModalCloses();
// A key press that the input method took (by SDL key code and scancode, as the press came): the key
// is the input method's until it is released, as a menu's is, so that neither its press nor its
// being held counts for the game. One it hands back (Unclaim) is the windows' again.
void ClaimPlatformKeyPress(int sdlKeycode, int sdlScancode);
void UnclaimPlatformKeyPress(int sdlKeycode, int sdlScancode);
// Whether the window event belongs to a claimed key or button (a repeat, a press or the release that
// ends the claim) and is to be dropped.
bool PlatformKeyEventClaimed(const WindowEvent& event);

// The virtual-key code of a mouse button (MouseButton); 0 for none.
int MouseButtonVirtualKey(int button);

// The pointer in screen coordinates, as the program's windows' mouse events last placed it (over no
// window of ours, as the desktop reports it); false when it cannot be read.
bool GetPlatformCursorPos(int* x, int* y);

// Whether the system cursor is to be shown over the program's windows. Any thread: the wish is
// kept, and the window thread carries it out in SyncPlatformCursor.
void SetPlatformCursorShown(bool shown);
bool PlatformCursorWanted();
// Window thread, once per loop turn: shows or hides the cursor as last wished.
void SyncPlatformCursor();

// Headless backend, for tests.
void SetHeadlessKeyDown(int virtualKey, bool down);
void SetHeadlessMouseButtons(uint32_t sdlButtonMask);  // kSdlButton*Mask bits
void SetHeadlessCursorPos(int x, int y);
// The cursor state last carried out by SyncPlatformCursor, and how many times it changed.
bool HeadlessCursorShown();
int HeadlessCursorChanges();
void ResetHeadlessInput();
