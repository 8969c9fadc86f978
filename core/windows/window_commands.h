// The window commands: the window command (creates sub-windows 1 to 3 and changes any window's
// title, place, size, stacking, close behaviour, layer set, menu, shape, drag area, full screen
// and minimise or maximise state), the hide command and the window-information command. The
// arguments arrive fetched; the script machine's handlers only fetch them and store results.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct WindowCommandArgs {
    std::optional<int64_t> window;  // 0 main window, 1..3 sub-windows
    std::optional<std::string> caption;
    std::optional<int64_t> opacity, shown, x, y, zOrder;
    std::optional<int64_t> logicalWidth, logicalHeight;  // -1 counts as not given
    std::optional<int64_t> clientWidth, clientHeight;    // client sizes that keep the aspect
    std::optional<int64_t> foreground, maximizeBox, fullScreen, minimize;
    bool toggleMaximize = false;
    std::optional<int64_t> maximizeAllowed, minimizeAllowed, closeMode, flash, flashTimeoutMs;
    std::optional<std::string> layerSet, menu, shape, dragArea;
    std::optional<int64_t> resizable;
};

// 0 when every given argument was carried out; -1 after an error (reported; the refusals of the
// window number, the logical size, the main window's stacking and close mode, a new window's
// caption and the layer set change nothing); 1 when the window could not be shaped.
int WindowCommand(const WindowCommandArgs& args);

// Hides a sub-window; nothing without a number. 0, or -1 after refusing window 0 or a number that
// names no window.
int HideWindowCommand(std::optional<int64_t> window);

// What the window-information command stores: nothing, a cleared target (the window does not
// exist), a number or a text. Refused: a yes/no value asked into a string target (reported).
struct WindowInfoResult {
    enum Kind : uint8_t { Nothing, Clear, Number, Text, Refused } kind = Nothing;
    int64_t number = 0;
    std::string text;
};
// present(id) tells whether argument id was given; stringTarget whether the target is a string
// variable.
WindowInfoResult WindowInfoCommand(std::optional<int64_t> window, bool (*present)(int id), bool stringTarget);

constexpr int kWindowCount = 4;
constexpr int32_t kMaxLogicalSide = 8192;
constexpr int32_t kNewWindowSide = 128;
