// A request that every modal loop (message boxes, dialogs) ends: the program was asked to end (a
// polite kill, Ctrl-C) while a loop held the window thread, so the frame loop that serves that
// request cannot run until the loop closes. Loops check it as they wait and close as if dismissed.
#pragma once

// Safe in a signal handler. Stays set until cleared: a box opened later closes at once as well.
void RequestModalLoopsEnd();
bool ModalLoopsEndRequested();
// A new run starts without it.
void ClearModalLoopsEnd();
