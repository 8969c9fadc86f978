// Message boxes on the desktop: the program's own box (dialog_box.h), drawn with a face that has
// the text's characters.
#include "platform/dialogs/dialog_box.h"
#include "platform/dialogs/message_box.h"
#include "platform/dialogs/message_box_backends.h"
#include "platform/text/cp932.h"

namespace {
const char* ButtonLabel(int id) {
    switch (id) {
    case kIdOk: return "OK";
    case kIdCancel: return "Cancel";
    case kIdAbort: return "&Abort";
    case kIdRetry: return "&Retry";
    case kIdIgnore: return "&Ignore";
    case kIdYes: return "&Yes";
    case kIdNo: return "&No";
    case kIdTryAgain: return "&Try Again";
    case kIdContinue: return "&Continue";
    default: return "?";
    }
}

DialogBoxIcon IconOf(uint32_t flags) {
    switch (flags & kMbIconMask) {
    case kMbIconError: return DialogBoxIcon::Error;
    case kMbIconWarning: return DialogBoxIcon::Warning;
    case kMbIconQuestion: return DialogBoxIcon::Question;
    case kMbIconInformation: return DialogBoxIcon::Information;
    default: return DialogBoxIcon::None;
    }
}
}  // namespace

DialogBoxSpec MessageBoxSpec(std::string_view captionSjis, std::string_view textSjis, uint32_t flags) {
    DialogBoxSpec spec;
    // Shown texts never fail to convert: an odd byte becomes "?".
    spec.caption = SjisToUtf8Lossy(captionSjis);
    spec.text = SjisToUtf8Lossy(textSjis);
    const MessageBoxButtons set = MessageBoxButtonsFor(flags);
    for (int i = 0; i < set.count; ++i) spec.buttons.push_back(MakeDialogBoxButton(set.ids[i], ButtonLabel(set.ids[i])));
    spec.defaultId = MessageBoxDefaultId(flags);
    spec.closeId = MessageBoxCloseId(flags);
    // A box with Cancel, or with OK alone, closes with Escape and its close box; others need an answer.
    spec.closable = spec.closeId == kIdCancel || set.count == 1;
    spec.icon = IconOf(flags);
    return spec;
}

int SdlMessageBox(std::string_view captionSjis, std::string_view textSjis, uint32_t flags) {
    return ShowSdlDialogBox(MessageBoxSpec(captionSjis, textSjis, flags));
}
