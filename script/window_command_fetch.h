// The script machine's handlers of the window commands (slot 105 window, 106 hidewindow, 107
// windowinfo) and the mouse command (slot 69): each fetches its arguments and hands them to the
// window layer's commands, and the information command stores the answer in its target.
#pragma once

int CmdWindow();
int CmdHideWindow();
int CmdGetWindowInfo();
int CmdMouse();

// Registers the four handlers with the command slots.
void RegisterWindowCommands();
