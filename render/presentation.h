// Presentation: each window's composed picture (the canvas of its layer set) goes to the window,
// 1:1 when the window shows it at its logical size, otherwise scaled into the presentation buffer
// (bilinear or nearest) and placed with letterbox offsets in full screen and when maximised. The
// window backend takes whole pictures (an SDL streaming texture; headless keeps the picture), so a
// picture is always handed over whole; its present rectangle only says whether anything changed.
//
// Presentation reads the canvas that composition writes: both run on the thread that runs frames,
// or, for a repaint, on the window thread while it holds the frame gate.
#pragma once
#include <cstddef>
#include <cstdint>

struct CgLayer;
struct ObjectNode;

// Processor presentation scales bilinear (else nearest). The renderer's drawing method sets it.
extern uint8_t g_SmoothScaling;

// Where the presentation rectangle starts in the main window's client area (written by
// PresentFrame; input maps the mouse through it).
struct LetterboxOffsets {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const LetterboxOffsets&) const = default;
};
extern LetterboxOffsets g_LetterboxOffsets;

// What presentation needs of the main window's display state.
struct PresentDisplay {
    bool fullScreen = false;
    bool maximized = false;
    uint8_t scalingMode = 0;  // 0 unscaled, 1 fit, 2 cover, 3 stretch
    int32_t clientWidth = 0, clientHeight = 0;
    int32_t presentWidth = 0, presentHeight = 0;
    uint8_t* presentBuffer = nullptr;  // presentWidth x presentHeight pixels (and the spare row)
};

// What presentation needs of one screen window.
struct PresentWindowView {
    int index = 0;
    uint32_t window = 0;  // the platform window; 0 when not created
    bool shown = false;
    ObjectNode* layerSet = nullptr;
    bool hasScreenPicture = false;
    int32_t logicalWidth = 0, logicalHeight = 0;
    uint8_t* presentPending = nullptr;
};

// One hand-over to the window backend: a picture (rows top-down, stride bytes apart) shown in the
// client rectangle dest, scaled by the backend when the sizes differ.
struct PresentBlit {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    size_t stride = 0;
    int32_t destX = 0, destY = 0, destWidth = 0, destHeight = 0;
};
using PresentBlitFn = bool (*)(uint32_t window, const PresentBlit& blit);

// Seams to the windows module. Null members: nothing is shown / the defaults below.
struct PresentationHooks {
    PresentBlitFn blit = nullptr;
    bool (*threadMode)() = nullptr;  // frames run on the game thread
};
void SetPresentationHooks(const PresentationHooks& hooks);

// How a frame was presented (for tests and the debug log).
enum class PresentMethod : uint8_t {
    kNothing,        // quit flag, empty present rectangle or no presentation size
    kDirect,         // the picture 1:1
    kScaledBilinear, // bilinear into the presentation buffer, then 1:1
    kScaledNearest,  // nearest into the presentation buffer, then 1:1
    kStretched,      // the picture, stretched by the backend onto the presentation rectangle
};

// Presents window's picture (the layer-set record) as its present rectangle asks. Main window
// (index 0) in full screen or maximised: centred with letterbox offsets, scaled as the scaling mode
// and g_SmoothScaling say; in a window: 1:1 at the logical size, else scaled to the presentation
// size. Sub-windows: 1:1.
PresentMethod PresentFrame(const PresentWindowView& window, const PresentDisplay& display, CgLayer* picture);

// The frame's presentation of one window: a hidden window (not shown, no layer set or screen
// picture, or a hidden layer set) is painted black on every frame; a visible one whose picture
// changed is presented. Returns the quit flag.
int PresentWindowCpu(const PresentWindowView& window, const PresentDisplay& display);
