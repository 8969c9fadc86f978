// The layer operation command (slot 2): runs one picture operation on a source layer (a filter, a
// scaling, a rotation, a layer-to-layer composite, a trim or resize, a copy, a swap, a renderer-
// assisted paste or capture, or drawing text). The command decodes the layer names, the rectangle,
// the output size and the two values, picks the one operation the script asked for by its selector
// argument (the first present one in a fixed order), checks its values and runs the operation's
// handler.
//
// Operations are entries of one table keyed by selector argument id. Each subsystem that provides
// an operation registers its handler for the entry's selector with RegisterCgOperation; the command
// keeps the order, the value checks and the output rules. An entry whose handler has not been
// registered reports 900050 (fatal) when it is selected, as an unbound command slot does.
#pragma once
#include <cstdint>
#include <string_view>

struct ObjectNode;

constexpr int kLayerOperationSlot = 2;

// Inclusive rectangle.
struct CgOpRect {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// What an operation handler is given.
struct CgOperationCall {
    int selector = 0;           // the argument id that chose the operation
    int64_t selectorValue = 0;  // that argument's value
    // The entry's operation code: the filter code; the scaling method (10, or 20/30/40/50 + the
    // selector's value); the rotator (the selector's value + 10 for id 29, 0 for id 30); the swap
    // mode (1, 2); 0 for the rest.
    int code = 0;
    ObjectNode* source = nullptr;  // always present; a group's canvas is current
    ObjectNode* output = nullptr;  // the named layers (created when missing), or null
    ObjectNode* second = nullptr;
    ObjectNode* third = nullptr;
    int nameCount = 0;             // names given after the source: 0 to 3
    bool HasOutput() const { return nameCount >= 1; }
    int64_t value = 0;             // id 9
    int64_t value2 = 0;            // id 10
    bool hasText = false;          // id 11
    std::string_view text;
    bool rectGiven = false;        // any of ids 12 to 15 was given
    CgOpRect rect;                 // pixels (clamped to the source unless the selector takes it as is)
    CgOpRect rect100;              // 1/100 pixel
    int64_t outWidth = 0, outHeight = 0;        // ids 16, 17 (0 when absent)
    int64_t outWidth100 = 0, outHeight100 = 0;  // ids 22, 23 (default: ids 16, 17 x 100)
};

// 0, or -1 when the operation failed (after reporting).
using CgOperationHandler = int (*)(const CgOperationCall& call);

// Selector ids of the command's row (the argument ids 24 to 70).
enum CgOperationSelector : int {
    kOpScaleNearest = 24,
    kOpScale20 = 25, kOpScale30 = 26, kOpScale40 = 27, kOpScale50 = 28,
    kOpRotate = 29, kOpRotateSmooth = 30,
    kOpSaturation = 31, kOpTone = 32, kOpSepia = 33,
    kOpComposite = 34, kOpCompositeBoth = 35, kOpCrossfade = 36, kOpCompositeNothing = 37,
    kOpDifference = 38, kOpKeepEqual = 39,
    kOpTrim = 40, kOpResize = 41,
    kOpBrightness = 42, kOpThreshold = 43, kOpFlip = 44, kOpMirror = 45, kOpMosaic = 46,
    kOpColourBlur = 47, kOpBoxBlur1 = 48, kOpBoxBlur2 = 49, kOpBoxBlur3 = 50, kOpShadow1 = 51, kOpShadow2 = 52,
    kOpScatter = 53, kOpWave1 = 54, kOpWave2 = 55, kOpWave3 = 56, kOpNegate = 57,
    kOpFill1 = 58, kOpFill2 = 59, kOpFill3 = 60, kOpAlphaRamp = 61, kOpSwirl = 62,
    kOpFontSlot = 63, kOpDrawText = 64,
    kOpCopyWithAttributes = 65, kOpCopy = 66, kOpSwap1 = 67, kOpSwap2 = 68,
    kOpPaste = 69, kOpCapture = 70,
};

// Installs the handler of a selector's entry (null puts back the "not built" handler). Selectors
// without an entry are ignored.
//   Filters, scaling and rotation (ids 24 to 33, 42 to 62, 65, 66): the filter code or method is in
//     call.code; the value checks have passed.
//   Font slot (63): select font slot call.selectorValue. The command also calls it with value 0 at
//     its end when no other operation ran, so that font slot 0 is left selected.
//   Text (64): draw call.text character by character from (rect.left, rect.top) with the edge
//     value call.value in the current text style; the command has checked that a text was given.
//   Paste (69), capture (70): source and output; the command ignores paste's result and raises the
//     redraw request; capture is only called with an output layer.
void RegisterCgOperation(int selector, CgOperationHandler handler);
// The handler an entry runs now (the "not built" one when none was registered); null without entry.
CgOperationHandler FindCgOperation(int selector);
// True when a handler other than the "not built" one is installed for the selector.
bool IsCgOperationBuilt(int selector);
// Puts back the operations this module builds itself and "not built" everywhere else.
void ResetCgOperations();

// The handler of an entry nobody registered: reports 900050 (fatal) and returns -1.
int CgOperationNotBuilt(const CgOperationCall& call);

// The handler of slot 2. 0; -1 after a failure (reported).
int RunCgOperationCommand();
