// Chooses between the real backends (SDL windows, dialogs, sound output) and the headless ones that
// keep state in memory for tests and for machines without a display. Every facility that has two
// backends asks IsHeadless() at the moment it acts.
#pragma once

// True when QOKARI_HEADLESS=1, or when neither DISPLAY nor WAYLAND_DISPLAY is set (empty counts as
// unset), unless ForceHeadless(true) is in effect.
bool IsHeadless();

// Tests: ForceHeadless(true) selects the headless backends whatever the environment says;
// ForceHeadless(false) drops that, so the environment decides again.
void ForceHeadless(bool on);
