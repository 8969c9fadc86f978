// The main window keeps the aspect of its logical picture while the player sizes it: the rectangle
// being dragged, the tracking limits, the client size after a size change, and where the child
// windows (movie, Flash) go. Pure functions over sizes; the window procedure applies them.
#pragma once
#include <cstdint>

// The edge or corner being dragged (the values of a sizing message).
enum SizingEdge : int {
    kSizingLeft = 1,
    kSizingRight = 2,
    kSizingTop = 3,
    kSizingTopLeft = 4,
    kSizingTopRight = 5,
    kSizingBottom = 6,
    kSizingBottomLeft = 7,
    kSizingBottomRight = 8,
};

struct EdgeRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const EdgeRect&) const = default;
};

struct SizeInt {
    int32_t width = 0, height = 0;
    bool operator==(const SizeInt&) const = default;
};

// Logical width / height, 1.0 when the height is below 1.
double WindowAspect(int32_t logicalWidth, int32_t logicalHeight);

// The dragged window rectangle corrected to the aspect: a side edge moves the bottom, the top or
// bottom edge moves the right, a corner changes whichever side is short. frameWidth and
// frameHeight are what the frame adds to the client area.
EdgeRect OnSizing(EdgeRect dragged, int edge, double aspect, int32_t frameWidth, int32_t frameHeight);

// The tracking limits of the main window (outer sizes, frame included).
struct TrackingLimits {
    SizeInt minimum;
    SizeInt maximum;
    bool operator==(const TrackingLimits&) const = default;
};
// Minimum: a quarter of the logical picture's shorter side, at the aspect; maximum: the largest
// aspect-correct client that fits the desktop.
TrackingLimits OnGetMinMaxInfo(int32_t logicalWidth, int32_t logicalHeight, int32_t desktopWidth,
                               int32_t desktopHeight, int32_t frameWidth, int32_t frameHeight);

// The client size for an available client area: the side that limits keeps its length and the
// other follows the aspect (rounded).
SizeInt FitClientToAspect(int32_t availableWidth, int32_t availableHeight, double aspect);

// The client size the main window keeps for a client the desktop gave it: the fit above, or the
// client itself when it is inside the desktop and within a pixel of that fit. A desktop that keeps
// the window's shape rounds its own way, and asking it for that pixel back would reach it after
// the player's next size and undo it.
SizeInt KeepClientAspect(SizeInt client, SizeInt desktop, double aspect);

// A child window of the main window (movie, Flash) placed over the presented picture.
struct ChildPlacement {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ChildPlacement&) const = default;
};
// The child's rectangle in logical pixels to client pixels: scaled by the client / logical factors
// for the position plus the letterbox offset, by presented / logical for the size (a logical side
// of 0 leaves that side unscaled).
ChildPlacement PlaceChildWindow(ChildPlacement logical, SizeInt client, SizeInt presented, SizeInt logicalSize);

// Moving the window's top-left by this keeps the client area in place while the frame changes.
SizeInt RecentreOffset(SizeInt oldFrame, SizeInt newFrame);
