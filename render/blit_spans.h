// Clipping a placed source rectangle against a clip rectangle, one axis at a time: where the visible
// part starts inside the source, where it lies in the clip's coordinates, and how large it is.
#pragma once
#include <cstdint>

// Overhang bits of one axis.
constexpr uint8_t kSpanEndsAfterClip = 1;
constexpr uint8_t kSpanStartsBeforeClip = 2;

struct BlitSpans {
    // Inputs.
    int64_t sourceX = 0, sourceY = 0;  // the source's top-left corner in the clip's coordinates
    int32_t sourceWidth = 0, sourceHeight = 0;
    int64_t clipX = 0, clipY = 0;      // the clip's top-left corner
    int32_t clipWidth = 0, clipHeight = 0;
    // Results. Kept in 64 bits: a layer placed far away must not wrap into view.
    uint8_t verticalCase = 0, horizontalCase = 0;
    int64_t offsetX = 0, offsetY = 0;  // where the visible part starts inside the source
    int64_t destX = 0, destY = 0;      // where it lies in the clip's coordinates
    int64_t width = 0, height = 0;     // 0 or less when nothing is visible

    bool Visible() const { return width > 0 && height > 0; }
};

// Fills the results of spans from its inputs.
void ClipBlitSpans(BlitSpans& spans);

// The spans of a source rectangle clipped to an inclusive rectangle (x0, y0)-(x1, y1).
BlitSpans ClipToRect(int64_t sourceX, int64_t sourceY, int32_t sourceWidth, int32_t sourceHeight, int64_t x0,
                     int64_t y0, int64_t x1, int64_t y1);
