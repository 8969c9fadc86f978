// Message boxes through SDL. SDL_ShowMessageBox needs neither SDL_Init nor the main thread when no
// window is given, so any thread may show one while the main thread goes on pumping events.
#include <SDL.h>

#include <cstdio>
#include <string>

#include "platform/dialogs/message_box.h"
#include "platform/dialogs/message_box_backends.h"
#include "platform/text/cp932.h"

namespace {
const char* ButtonLabel(int id) {
    switch (id) {
    case kIdOk: return "OK";
    case kIdCancel: return "Cancel";
    case kIdAbort: return "Abort";
    case kIdRetry: return "Retry";
    case kIdIgnore: return "Ignore";
    case kIdYes: return "Yes";
    case kIdNo: return "No";
    case kIdTryAgain: return "Try Again";
    case kIdContinue: return "Continue";
    default: return "?";
    }
}

Uint32 IconFlags(uint32_t flags) {
    switch (flags & kMbIconMask) {
    case kMbIconError: return SDL_MESSAGEBOX_ERROR;
    case kMbIconWarning: return SDL_MESSAGEBOX_WARNING;
    case kMbIconQuestion:  // SDL has no question icon
    case kMbIconInformation: return SDL_MESSAGEBOX_INFORMATION;
    default: return 0;
    }
}
}  // namespace

int SdlMessageBox(std::string_view captionSjis, std::string_view textSjis, uint32_t flags) {
    // Shown texts never fail to convert: an odd byte becomes "?".
    std::string caption = SjisToUtf8Lossy(captionSjis);
    std::string text = SjisToUtf8Lossy(textSjis);

    MessageBoxButtons set = MessageBoxButtonsFor(flags);
    int defaultId = MessageBoxDefaultId(flags);
    int closeId = MessageBoxCloseId(flags);
    bool escapable = closeId == kIdCancel || set.count == 1;
    SDL_MessageBoxButtonData buttons[3] = {};
    for (int i = 0; i < set.count; ++i) {
        buttons[i].buttonid = set.ids[i];
        buttons[i].text = ButtonLabel(set.ids[i]);
        if (set.ids[i] == defaultId) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (escapable && set.ids[i] == closeId) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData data{};
    data.flags = IconFlags(flags) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = nullptr;
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = set.count;
    data.buttons = buttons;

    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return 0;
    }
    return chosen < 0 ? closeId : chosen;
}
