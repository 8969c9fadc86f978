/*
 * Converts between the engine's Shift-JIS and UTF-8 and routes each call by IsHeadless() at that
 * moment: either to SDL through RunOnWindowThread, or to a mutex-guarded string in memory.
 */
#include "platform/clipboard/clipboard.h"

#include <SDL.h>

#include <mutex>

#include "platform/backend.h"
#include "platform/text/cp932.h"
#include "platform/window/window_requests.h"

namespace {
std::mutex g_HeadlessMutex;
std::optional<std::string> g_HeadlessText;  // UTF-8, as the desktop holds it

bool SdlSetText(const std::string& utf8) {
    bool ok = false;
    RunOnWindowThread([&] {
        // Without SDL video initialised, setting reports failure rather than storing anything.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
        ok = SDL_SetClipboardText(utf8.c_str()) == 0;
    });
    return ok;
}

std::optional<std::string> SdlGetText() {
    std::optional<std::string> out;
    RunOnWindowThread([&] {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText()) return;
        char* text = SDL_GetClipboardText();
        if (text) {
            // SDL allocates the returned text, so it is copied and then released with SDL_free.
            out = std::string(text);
            SDL_free(text);
        }
    });
    return out;
}
}  // namespace

bool SetClipboardTextSjis(std::string_view textSjis) {
    std::optional<std::string> utf8 = SjisToUtf8(textSjis);
    // A failed conversion leaves either clipboard untouched.
    if (!utf8) return false;
    if (!IsHeadless()) return SdlSetText(*utf8);
    std::lock_guard lock(g_HeadlessMutex);
    g_HeadlessText = std::move(utf8);
    return true;
}

std::optional<std::string> GetClipboardTextSjis() {
    std::optional<std::string> utf8;
    if (!IsHeadless()) {
        utf8 = SdlGetText();
    } else {
        std::lock_guard lock(g_HeadlessMutex);
        utf8 = g_HeadlessText;
    }
    // Both backends hand back UTF-8, so one lossy conversion serves either.
    if (!utf8) return std::nullopt;
    return Utf8ToSjisLossy(*utf8);
}

void ClearHeadlessClipboard() {
    std::lock_guard lock(g_HeadlessMutex);
    g_HeadlessText.reset();
}
