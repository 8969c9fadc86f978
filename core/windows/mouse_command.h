// The mouse command: how the cursor over the main window is shown (always, never, or hidden after a
// period without activity), what brings it back, where it is (a warp to a logical position) and
// its shape (a system cursor or a layer's picture). The arguments arrive fetched.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/window/window_system.h"

struct MouseCommandArgs {
    std::optional<int64_t> mode;        // 0 hidden, 1 auto-hide, 2 always shown
    std::optional<int64_t> hideDelayMs;
    std::optional<int64_t> wakeOnMove, wakeOnButton, wakeOnWheel;
    std::optional<int64_t> x, y;        // logical position to warp to
    std::optional<int64_t> systemCursor;  // 1..13 a system shape, anything else the arrow
    std::optional<int64_t> hotX, hotY;  // hotspot of the layer cursor
    std::optional<std::string> layer;   // layer whose picture becomes the cursor
};

// 0, or -1 when the layer path cannot be resolved (reported).
int MouseCommand(const MouseCommandArgs& args);

// The system shape of the command's cursor numbers.
SystemCursor SystemCursorOf(int64_t value);

// The client coordinate of a logical one along one axis: scaled by presented / logical size (a
// logical size of 0 leaves it unscaled) and moved by the letterbox offset.
int64_t LogicalToClient(int32_t value, int32_t presented, int32_t logical, int32_t offset);
