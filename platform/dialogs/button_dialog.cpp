#include "platform/dialogs/button_dialog.h"

#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dialogs/message_box_backends.h"
#include "platform/text/cp932.h"

namespace {
// "&E" marks a Windows accelerator; SDL shows labels as they stand, so the marker goes.
std::string ButtonText(std::string_view labelSjis) {
    std::string text = SjisToUtf8Lossy(labelSjis);
    size_t amp = text.find('&');
    if (amp != std::string::npos) text.erase(amp, 1);
    return text;
}
}  // namespace

int PlatformButtonDialog(std::string_view captionSjis, std::string_view textSjis, std::span<const DialogButton> buttons,
                         int closeId) {
    if (IsHeadless()) return HeadlessDialog(captionSjis, textSjis, 0, closeId);
    std::string caption = SjisToUtf8Lossy(captionSjis);
    std::string text = SjisToUtf8Lossy(textSjis);
    std::vector<std::string> labels;
    for (const DialogButton& b : buttons) labels.push_back(ButtonText(b.labelSjis));
    std::vector<SDL_MessageBoxButtonData> data(buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
        data[i].buttonid = buttons[i].id;
        data[i].text = labels[i].c_str();
        // The first button is the default, as the dialog's focus is.
        if (i == 0) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons[i].id == closeId) data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = caption.c_str();
    box.message = text.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return closeId;
    }
    return chosen < 0 ? closeId : chosen;
}
