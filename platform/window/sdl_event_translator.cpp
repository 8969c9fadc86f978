/*
 * Turns SDL events into the engine's WindowEvent list. Most map one to one, keys become virtual
 * keys, mouse events that SDL makes from touch are dropped, and wheel notches are scaled. A file
 * drop is gathered across SDL_DROPBEGIN, SDL_DROPFILE and SDL_DROPCOMPLETE into one DropFiles
 * event. Because drop state carries over between calls, events must be fed in the order SDL
 * delivers them. An event with no mapping adds nothing.
 */
#include "platform/window/sdl_event_translator.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "platform/input/virtual_key_table.h"
#include "platform/window/window_system.h"

namespace {

// Any button beyond these five gives 0, and Translate drops the event.
int ButtonOf(uint8_t sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return kMouseLeft;
    case SDL_BUTTON_RIGHT: return kMouseRight;
    case SDL_BUTTON_MIDDLE: return kMouseMiddle;
    case SDL_BUTTON_X1: return kMouseX1;
    case SDL_BUTTON_X2: return kMouseX2;
    default: return 0;
    }
}

// Moved and resized carry the new position or size in data1 and data2. Any other window event adds
// nothing.
void TranslateWindowEvent(const SDL_WindowEvent& w, std::vector<WindowEvent>& out) {
    const PlatformWindow id = w.windowID;
    switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE: out.push_back(MakeWindowEvent(WindowEventKind::Close, id)); break;
    case SDL_WINDOWEVENT_MOVED: out.push_back(MakeWindowEvent(WindowEventKind::Moved, id, w.data1, w.data2)); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: out.push_back(MakeWindowEvent(WindowEventKind::Resized, id, w.data1, w.data2)); break;
    case SDL_WINDOWEVENT_MINIMIZED: out.push_back(MakeWindowEvent(WindowEventKind::Minimized, id)); break;
    case SDL_WINDOWEVENT_MAXIMIZED: out.push_back(MakeWindowEvent(WindowEventKind::Maximized, id)); break;
    case SDL_WINDOWEVENT_RESTORED: out.push_back(MakeWindowEvent(WindowEventKind::Restored, id)); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back(MakeWindowEvent(WindowEventKind::FocusGained, id)); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: out.push_back(MakeWindowEvent(WindowEventKind::FocusLost, id)); break;
    case SDL_WINDOWEVENT_EXPOSED: out.push_back(MakeWindowEvent(WindowEventKind::Exposed, id)); break;
    default: break;
    }
}

void TranslateKey(const SDL_KeyboardEvent& k, std::vector<WindowEvent>& out) {
    // A key that has no virtual key (0) produces no event.
    const int vk = VirtualKeyForKeyPress(k.keysym.sym, k.keysym.scancode, KeyArrangementOf(SdlLayoutKey));
    if (vk == 0) return;
    // A left or right Shift, Ctrl or Alt also carries its own code, which scripts may read.
    const int own = VirtualKeyFromScancode(k.keysym.scancode);
    // Set only when the scancode's own code is a sided form of vk, for example a left Shift whose
    // vk is the generic Shift. Otherwise it is 0.
    const int sided = own != vk && GenericVirtualKey(own) == vk ? own : 0;
    if (k.type == SDL_KEYUP) {
        out.push_back(MakeWindowEvent(WindowEventKind::KeyUp, k.windowID, vk, sided));
        return;
    }
    // F10, kVkMenu, or any key pressed with Alt held goes out as a system key-down. Key-ups have
    // already returned above, so they are never system ones.
    const bool system = vk == kVkF10 || vk == kVkMenu || (k.keysym.mod & KMOD_ALT) != 0;
    out.push_back(
        MakeWindowEvent(system ? WindowEventKind::SysKeyDown : WindowEventKind::KeyDown, k.windowID, vk, sided));
}

}  // namespace

// True for keyboard, text, mouse and touch events. Quit, window and drop events are not input.
bool IsSdlInputEvent(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: return true;
    default: return false;
    }
}

// False for a null path, a path stat cannot read, or anything but a folder. stat follows links, so
// a link to a folder counts as a folder.
bool HostPathIsFolder(const char* pathUtf8) {
    struct stat st {};
    return pathUtf8 && stat(pathUtf8, &st) == 0 && S_ISDIR(st.st_mode);
}

void SdlEventTranslator::Translate(const SDL_Event& e, std::vector<WindowEvent>& out) {
    switch (e.type) {
    // Quit belongs to no window, so its id is 0.
    case SDL_QUIT: out.push_back(MakeWindowEvent(WindowEventKind::QuitRequested, 0)); break;
    case SDL_WINDOWEVENT: TranslateWindowEvent(e.window, out); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(e.key, out); break;
    case SDL_MOUSEMOTION:
        // SDL also makes mouse events from touches with which set to SDL_TOUCH_MOUSEID. They are
        // dropped here because a finger-down is already reported as Touch.
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        out.push_back(MakeWindowEvent(WindowEventKind::MouseMove, e.motion.windowID, e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        const int button = ButtonOf(e.button.button);
        if (button == 0) break;
        out.push_back(MakeWindowEvent(e.type == SDL_MOUSEBUTTONDOWN ? WindowEventKind::MouseDown : WindowEventKind::MouseUp,
                                      e.button.windowID, button, 0, e.button.x, e.button.y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        // A flipped device reports the opposite sign, so negating restores the usual direction.
        // Each notch counts 120: y=3 gives 360, and y=300 gives 36000, which is clamped to 32767.
        const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches == 0) break;
        // The desktop's wheel word is 16 bits wide.
        const long delta = std::clamp(static_cast<long>(notches) * 120, static_cast<long>(SHRT_MIN),
                                      static_cast<long>(SHRT_MAX));
        out.push_back(MakeWindowEvent(WindowEventKind::Wheel, e.wheel.windowID, static_cast<int>(delta)));
        break;
    }
    case SDL_TEXTINPUT: {
        WindowEvent ev = MakeWindowEvent(WindowEventKind::TextInput, e.text.windowID);
        ev.text = e.text.text;  // NUL-terminated UTF-8, at most 32 bytes
        // Empty text adds nothing.
        if (!ev.text.empty()) out.push_back(std::move(ev));
        break;
    }
    case SDL_TEXTEDITING: {
        // Also when empty: that ends the composition. A long one comes in parts of 32 bytes.
        WindowEvent ev = MakeWindowEvent(WindowEventKind::TextEditing, e.edit.windowID, e.edit.start);
        ev.text = e.edit.text;
        out.push_back(std::move(ev));
        break;
    }
    case SDL_FINGERDOWN: out.push_back(MakeWindowEvent(WindowEventKind::Touch, e.tfinger.windowID)); break;
    // A new drop discards any files left from an earlier drop that never completed.
    case SDL_DROPBEGIN:
        collectingDrop_ = true;
        dropWindow_ = e.drop.windowID;
        drops_.clear();
        break;
    case SDL_DROPFILE:
        if (!e.drop.file) break;
        // A file with no SDL_DROPBEGIN before it starts a collection itself.
        if (!collectingDrop_) {
            collectingDrop_ = true;
            dropWindow_ = e.drop.windowID;
            drops_.clear();
        }
        drops_.push_back({e.drop.file, HostPathIsFolder(e.drop.file)});
        break;
    case SDL_DROPCOMPLETE:
        // A drop that brought no files, such as dropped text, which falls to default, adds
        // nothing.
        if (collectingDrop_ && !drops_.empty()) {
            // The window comes from the drop's first event, or from the completing event when that
            // id is 0.
            WindowEvent ev = MakeWindowEvent(WindowEventKind::DropFiles, dropWindow_ ? dropWindow_ : e.drop.windowID);
            ev.files.swap(drops_);
            out.push_back(std::move(ev));
        }
        collectingDrop_ = false;
        // Clears whatever the swap left in drops_, so the next drop starts empty.
        drops_.clear();
        break;
    default: break;
    }
}
