// The Flash window (commands 22 to 24): a child window of the main window that hosts a Flash
// control, which plays the movie by itself. The control lives behind FlashHost. No Flash runtime
// exists here, so the default host behaves as a desktop without the control installed: the child
// window is made, the control cannot be created, the movie reports 0 frames and every read gives 0,
// with no message. Tests install a recording host.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window/window_event.h"

constexpr int kSlotFlashPlay = 22;
constexpr int kSlotFlashStop = 23;
constexpr int kSlotFlashGetInfo = 24;
constexpr size_t kFlashPathBytes = 261;

class FlashHost {
public:
    virtual ~FlashHost() = default;
    // Loads the control-hosting library (once per process): false when it is missing.
    virtual bool LoadHostLibrary() = 0;
    // The child window; 0 on failure.
    virtual PlatformWindow CreateChildWindow(PlatformWindow parent, int32_t x, int32_t y, int32_t width,
                                             int32_t height) = 0;
    virtual void DestroyChildWindow(PlatformWindow child) = 0;
    virtual void MoveChildWindow(PlatformWindow child, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Creates the control in the child window; false when it cannot.
    virtual bool CreateControl(PlatformWindow child) = 0;
    // The control's calls. pathUtf8 is the movie's host path.
    virtual void PutMovie(std::string_view pathUtf8) = 0;
    virtual int32_t TotalFrames() = 0;
    virtual void Play() = 0;
    virtual void ReleaseControl() = 0;
    virtual int32_t CurrentFrame() = 0;
    virtual bool IsPlaying() = 0;
    // A root variable's integer value; nullopt when the movie has no such variable.
    virtual std::optional<int64_t> GetVariable(std::string_view name) = 0;
};

// A desktop without the Flash control.
std::unique_ptr<FlashHost> CreateAbsentFlashHost();

struct FlashState {
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::string path;        // Shift-JIS, lower-cased, "\" separators
    uint8_t playing = 0;
    int32_t totalFrames = 0;
    int32_t scriptValue = 0;
    PlatformWindow window = 0;
    int32_t openCount = 0;   // controls open
    bool libraryTried = false, libraryLoaded = false;
};
extern FlashState g_Flash;

// Replaces the host (null: the absent-control host); the state is reset.
void SetFlashHost(std::unique_ptr<FlashHost> host);

int CmdFlashPlay();
int CmdFlashStop();
int CmdFlashGetInfo();
void RegisterFlashCommands();

// The total frames, or 0 when the control cannot be made.
int32_t OpenFlashMovie(PlatformWindow child, std::string_view pathUtf8);
void CloseFlashMovie();
int32_t GetFlashCurrentFrame();
int32_t IsFlashPlaying();
int64_t GetFlashVariable(std::string_view name);
// The main window's picture moved or changed size: the child window follows it.
void MoveFlashWindow();
// Shut-down: closes the control and the window and forgets the state.
void CloseFlashWindow();
