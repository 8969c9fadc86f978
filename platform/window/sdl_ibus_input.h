// Private to platform/window: the player's typing in the SDL windows through our own IBus client
// (platform/input_method), on X11 when an IBus daemon runs for the display. SDL's own client, which
// loses the keys an engine forwards back, is kept from connecting (SdlClientAway).
// Each X key event (SDL's SYSWMEVENT, which comes just before SDL's key event for it) goes to the
// input method; SDL's key event is dropped when the input method took the key, and what the input
// method said comes first, as the SDL events the window layer translates: the committed text, the
// composition, the forwarded keys with their text. SDL's own text is dropped, but for the
// characters that Xlib's input method composes from dead keys and the Compose key before any key
// reaches the SYSWMEVENT. Window thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/window/window_system.h"

union SDL_Event;
struct SDL_Window;

class SdlIbusInput {
public:
    using Deliver = std::function<void(SDL_Event&)>;

    // Nothing when SDL's video is not X11 or the desktop chose another input method: typing then
    // stays with SDL. While no IBus daemon answers, typing is SDL's without an input method; a
    // daemon that starts, or starts again, takes it from the next key.
    static std::unique_ptr<SdlIbusInput> Start();
    // Around SDL's video start: keeps SDL's own IBus client from connecting where ours will type
    // (SDL's waits without limit for a hung daemon before the first window opens).
    class SdlClientAway {
    public:
        SdlClientAway();
        ~SdlClientAway();
        SdlClientAway(const SdlClientAway&) = delete;
        SdlClientAway& operator=(const SdlClientAway&) = delete;

    private:
        bool set_ = false;
        std::optional<std::string> saved_;
    };
    virtual ~SdlIbusInput() = default;

    // Each SDL event in turn, before it is translated: true when it is taken here. What stands for
    // it goes to deliver.
    virtual bool Take(const SDL_Event& event, const Deliver& deliver) = 0;
    // At the end of a pump: what the input method said meanwhile.
    virtual void Flush(const Deliver& deliver) = 0;
    virtual void SetTextInput(bool on) = 0;
    // The edit box's rectangle in the window's client area (its menu strip included).
    virtual void SetTextInputArea(SDL_Window* window, ScreenRect client) = 0;
};

// The text an X keysym types: its character in UTF-8; empty for keys that type none and for
// control characters.
std::string KeysymText(uint32_t keysym);
