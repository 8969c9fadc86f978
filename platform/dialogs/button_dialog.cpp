/*
 * Converts the caption, text and button labels with SjisToUtf8Lossy into a dialog box spec and
 * runs it through the SDL box, or hands it to the headless recorder when there is no display. The
 * first button gets the focus, and closeId answers both a close and a box that could not be shown.
 */
#include "platform/dialogs/button_dialog.h"

#include "platform/backend.h"
#include "platform/dialogs/dialog_box.h"
#include "platform/dialogs/message_box_backends.h"
#include "platform/text/cp932.h"

int PlatformButtonDialog(std::string_view captionSjis, std::string_view textSjis, std::span<const DialogButton> buttons,
                         int closeId) {
    if (IsHeadless()) return HeadlessDialog(captionSjis, textSjis, 0, closeId);
    DialogBoxSpec spec;
    spec.caption = SjisToUtf8Lossy(captionSjis);
    spec.text = SjisToUtf8Lossy(textSjis);
    // "&E" marks the button's key.
    for (const DialogButton& b : buttons) spec.buttons.push_back(MakeDialogBoxButton(b.id, SjisToUtf8Lossy(b.labelSjis)));
    // The first button is the default, as the dialog's focus is.
    spec.defaultId = buttons.empty() ? closeId : buttons[0].id;
    spec.closeId = closeId;
    // With no buttons the box still gets one OK button, which answers closeId; closeId was also
    // made the default above.
    if (spec.buttons.empty()) spec.buttons.push_back(MakeDialogBoxButton(closeId, "OK"));
    const int chosen = ShowSdlDialogBox(spec);
    // ShowSdlDialogBox gives 0 when it showed nothing, so 0 becomes closeId here, whatever id a
    // button carries.
    return chosen == 0 ? closeId : chosen;
}
