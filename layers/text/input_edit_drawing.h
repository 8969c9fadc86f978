// The edit box on screen: a picture layer on top of the main window's layer set that shows a white
// field with a one-pixel sunken edge, the text in black at the box's 14-pixel height (scrolled left
// when it is wider than the field) and, while the box has focus, the input method's composition
// after it, underlined, and a caret after the last character.
//
// The layer is made, redrawn and released on the thread that runs the frames: at once when a command
// changes the box, by the frame step when typing or a click changed it in the window procedure.
#pragma once
#include <cstdint>
#include <string_view>

struct InputEditBox;

// The layer's name in the layer set. Layer names given by scripts hold no blank, so no script can
// make, find or delete it.
inline constexpr std::string_view kInputEditLayerName = "input edit";
constexpr int64_t kInputEditLayerPriority = INT64_MAX;  // above every layer of the set

// The look, as 0xRRGGBB.
constexpr uint32_t kInputEditFieldColour = 0xFFFFFF;
constexpr uint32_t kInputEditEdgeShadow = 0x808080;  // top and left: the field seems pressed in
constexpr uint32_t kInputEditEdgeLight = 0xDFDFDF;   // bottom and right
constexpr uint32_t kInputEditTextColour = 0x000000;
constexpr int32_t kInputEditEdgeWidth = 1;
constexpr int32_t kInputEditTextMargin = 1;  // blank pixels between the edge and the text, left and top

// The drawer the box calls after every change (installed at start-up). Draws at once, except inside
// the window procedure, where it leaves the change to UpdateInputEditLayer.
void DrawInputEditBox(const InputEditBox& box);
// Frame step, before composing: draws the box when it changed since the last draw, when the main
// window shows another layer set, or when its layer went with its group.
void UpdateInputEditLayer();
// Forgets what was drawn (start-up; the layer itself goes with the layer tree).
void ResetInputEditDrawing();

// The text's left edge inside the layer, the width it may take, and how far it is scrolled for a
// text that is textWidth pixels wide: enough to keep the caret column after it in view.
struct InputEditTextPlace {
    int32_t left = 0, top = 0, width = 0, height = 0;
    int64_t scroll = 0;
};
InputEditTextPlace PlaceInputEditText(int32_t boxWidth, int32_t boxHeight, int64_t textWidth);
