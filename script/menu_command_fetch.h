// The script machine's handlers of the menu commands (slot 62 menu item, 63 popup menu, 64 delete,
// 65 information) and the tray command (slot 100): each fetches its arguments and hands them to the
// menus; the information command stores the answer in its target.
#pragma once

int CmdMenuItem();
int CmdPopupMenu();
int CmdMenuDelete();
int CmdMenuInfo();
int CmdTrayIcon();

// Registers the five handlers with the command slots.
void RegisterMenuCommands();
