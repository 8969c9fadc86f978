// Button sets and the choice of backend.
#include "platform/dialogs/message_box.h"

#include "platform/backend.h"
#include "platform/dialogs/message_box_backends.h"

// The low four bits pick a fixed set listed left to right; unused slots hold 0 and count says how
// many are real, so kMbOk and every unlisted value from 7 to 15 give a lone OK.
MessageBoxButtons MessageBoxButtonsFor(uint32_t flags) {
    switch (flags & kMbTypeMask) {
    case kMbOkCancel: return {{kIdOk, kIdCancel, 0}, 2};
    case kMbAbortRetryIgnore: return {{kIdAbort, kIdRetry, kIdIgnore}, 3};
    case kMbYesNoCancel: return {{kIdYes, kIdNo, kIdCancel}, 3};
    case kMbYesNo: return {{kIdYes, kIdNo, 0}, 2};
    case kMbRetryCancel: return {{kIdRetry, kIdCancel, 0}, 2};
    case kMbCancelTryContinue: return {{kIdCancel, kIdTryAgain, kIdContinue}, 3};
    default: return {{kIdOk, 0, 0}, 1};
    }
}

int MessageBoxDefaultId(uint32_t flags) {
    MessageBoxButtons b = MessageBoxButtonsFor(flags);
    int index = 0;
    // Only these two exact default values move the choice; any other default bits keep index 0.
    // For example, kMbYesNoCancel | kMbDefButton2 gives index 1, which is No.
    if ((flags & kMbDefButtonMask) == kMbDefButton2) index = 1;
    if ((flags & kMbDefButtonMask) == kMbDefButton3) index = 2;
    // A default beyond the last button falls back to the first, as Win32 does.
    return index < b.count ? b.ids[index] : b.ids[0];
}

// Cancel wins wherever it sits, else the last button. kMbYesNo gives No, and a lone OK gives OK.
// count is at least 1 in every set, so b.count - 1 stays in range.
int MessageBoxCloseId(uint32_t flags) {
    MessageBoxButtons b = MessageBoxButtonsFor(flags);
    for (int i = 0; i < b.count; ++i)
        if (b.ids[i] == kIdCancel) return kIdCancel;
    return b.ids[b.count - 1];
}

int PlatformMessageBox(std::string_view captionSjis, std::string_view textSjis, uint32_t flags) {
    // Each box goes to exactly one backend, and the headless one never opens a window.
    if (IsHeadless()) return HeadlessMessageBox(captionSjis, textSjis, flags);
    return SdlMessageBox(captionSjis, textSjis, flags);
}
