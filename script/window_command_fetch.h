// The script machine's handlers of the window commands (slot 105 window, 106 hidewindow, 107
// windowinfo), the mouse command (slot 69) and the input options (slot 49): each fetches its
// arguments and hands them to the window layer's commands, and the information command stores the
// answer in its target.
#pragma once

int CmdWindow();
int CmdHideWindow();
int CmdGetWindowInfo();
int CmdMouse();
int CmdInput();

// Registers the five handlers with the command slots.
void RegisterWindowCommands();
