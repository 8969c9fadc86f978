// The screen-saver preview: a child window inside a host window (the settings dialog's preview
// area) that shows a picture unscaled at its top-left on black until the child or its host goes.
//
// Only X11 hosts exist here: the parent is an X11 window id. Headless, or without X11, nothing is
// shown and the call returns at once.
#pragma once
#include <cstdint>
#include <vector>

struct PreviewImage {
    const uint8_t* bgra = nullptr;  // top-down rows, 4 bytes a pixel; null for a black preview
    int width = 0;
    int height = 0;
};

// 0 when the preview ran until its window went, 1 when it could not be shown.
int RunPreviewWindow(uint64_t parentWindow, const PreviewImage& image);

// Headless: the previews asked for (parent, picture size).
struct PreviewRequest {
    uint64_t parent;
    int width, height;
};
std::vector<PreviewRequest> HeadlessPreviewRequests();
void ClearHeadlessPreviewRequests();
