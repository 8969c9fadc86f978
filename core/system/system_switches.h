// Switches that the system and runtime-settings commands set and other parts of the engine read,
// and the pause while a window's caption is dragged.
#pragma once
#include <atomic>
#include <cstdint>

// Draw even while a movie plays in the main window (read by the frame loop). Initially 0.
extern std::atomic<uint8_t> g_AlwaysDraw;
// Hold the scripts and play timers while the caption is dragged (read by the window procedure).
extern std::atomic<uint8_t> g_PauseWhileDragging;
// Window 0 is drawn into the renderer's off-screen target (read by the renderer). Initially 0.
extern std::atomic<uint8_t> g_GpuOffscreen;
// Refuse the screen saver while the game runs. Initially 1.
extern std::atomic<uint8_t> g_ScreenSaverBlock;

// What a new run starts from.
void ResetSystemSwitches();

// The pause itself belongs to the script machine; start-up installs it here.
struct CaptionDragPauseHooks {
    void (*begin)() = nullptr;  // start the inactivity pause
    void (*end)() = nullptr;    // end it when it runs
};
void SetCaptionDragPauseHooks(const CaptionDragPauseHooks& hooks);
// A press on the caption: starts the pause when the switch is on.
void BeginCaptionDragPause();
// The end of a drag or size loop: ends the pause if it runs (whatever the switch says now).
void EndCaptionDragPause();
