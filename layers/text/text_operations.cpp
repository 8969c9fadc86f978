#include "layers/text/text_operations.h"

#include "layers/layer_operation_command.h"
#include "layers/text/glyph_drawing.h"
#include "layers/text/text_style.h"

namespace {

// Numbers outside the eight slots leave the current slot as it is.
int RunFontSlot(const CgOperationCall& k) {
    if (k.selectorValue >= 0 && k.selectorValue < kTextStyleSlotCount) SelectFontSlot(static_cast<int>(k.selectorValue));
    return 0;
}

// From the rectangle's top-left corner, with the edge value of id 9 (0 none, 1 to 10 an outline of
// that width, above 10 a shadow offset of value - 10), in the current text style.
int RunDrawText(const CgOperationCall& k) { return DrawTextIntoLayer(k.source, k.text, k.rect.left, k.rect.top, k.value); }

}  // namespace

void RegisterTextOperations() {
    RegisterCgOperation(kOpFontSlot, RunFontSlot);
    RegisterCgOperation(kOpDrawText, RunDrawText);
}
