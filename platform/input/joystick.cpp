/*
 * Backs the joystick functions with one of two states, picked by IsHeadless() at each call. The
 * headless state holds the count, readings and failure flags that tests set, behind its own mutex.
 * The SDL state starts the joystick subsystem the first time InitPlatformJoysticks runs and keeps
 * the opened handles packed from slot 0. ReadPlatformJoystick then reads axes and buttons from
 * those handles, so SDL readings come only after InitPlatformJoysticks.
 */
#include "platform/input/joystick.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/backend.h"

namespace {

// The button mask is a uint32_t, so capping at 32 keeps 1u << b defined.
constexpr int kMaxButtons = 32;

struct HeadlessJoysticks {
    std::mutex mutex;
    int count = 0;
    std::array<JoystickReading, kMaxPlatformJoysticks> readings{};
    std::array<bool, kMaxPlatformJoysticks> fails{};
};

HeadlessJoysticks& Headless() {
    static HeadlessJoysticks state;
    return state;
}

struct SdlJoysticks {
    std::mutex mutex;
    std::array<SDL_Joystick*, kMaxPlatformJoysticks> open{};
    int count = 0;
    bool subsystemStarted = false;
};

SdlJoysticks& Sdl() {
    static SdlJoysticks state;
    return state;
}

bool ValidIndex(int index) { return index >= 0 && index < kMaxPlatformJoysticks; }

}  // namespace

uint32_t MapJoystickAxis(int16_t sdlValue) {
    const int v = sdlValue;
    // Worked values: -7999..7999 give 32767; 8000 gives 40767; -32768 clamps -1 up to 0; and 32767
    // gives 65534.
    if (v > -kJoystickDeadZone && v < kJoystickDeadZone) return kJoystickAxisCentre;
    return static_cast<uint32_t>(std::clamp(v + static_cast<int>(kJoystickAxisCentre), 0,
                                            static_cast<int>(kJoystickAxisMax)));
}

int InitPlatformJoysticks() {
    if (IsHeadless()) {
        HeadlessJoysticks& h = Headless();
        std::lock_guard lock(h.mutex);
        return h.count;
    }
    SdlJoysticks& s = Sdl();
    std::lock_guard lock(s.mutex);
    if (!s.subsystemStarted) {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
        s.subsystemStarted = true;
    }
    s.count = 0;
    // A device that fails to open takes no slot, so later devices move down by one index.
    const int present = std::min(SDL_NumJoysticks(), kMaxPlatformJoysticks);
    for (int i = 0; i < present; ++i)
        if (SDL_Joystick* j = SDL_JoystickOpen(i)) s.open[static_cast<size_t>(s.count++)] = j;
    return s.count;
}

void ShutdownPlatformJoysticks() {
    if (IsHeadless()) return;
    SdlJoysticks& s = Sdl();
    std::lock_guard lock(s.mutex);
    for (SDL_Joystick*& j : s.open) {
        if (j) SDL_JoystickClose(j);
        j = nullptr;
    }
    s.count = 0;
    // The subsystem is quit only if this code started it, so Shutdown without a successful Init
    // leaves SDL's subsystem alone.
    if (s.subsystemStarted) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    s.subsystemStarted = false;
}

bool ReadPlatformJoystick(int index, JoystickReading* reading) {
    if (!ValidIndex(index)) return false;
    if (IsHeadless()) {
        HeadlessJoysticks& h = Headless();
        std::lock_guard lock(h.mutex);
        // A failing slot reads like an unplugged joystick.
        if (index >= h.count || h.fails[static_cast<size_t>(index)]) return false;
        *reading = h.readings[static_cast<size_t>(index)];
        return true;
    }
    SdlJoysticks& s = Sdl();
    std::lock_guard lock(s.mutex);
    // An index at or past the opened count has no handle and reads false.
    SDL_Joystick* j = index < s.count ? s.open[static_cast<size_t>(index)] : nullptr;
    if (!j) return false;
    // SDL's joystick lock is held while the device is queried and read.
    SDL_LockJoysticks();
    const bool attached = SDL_JoystickGetAttached(j) == SDL_TRUE;
    if (attached) {
        JoystickReading r;
        // A stick with fewer axes leaves the missing ones at the centre from JoystickReading's
        // defaults.
        if (SDL_JoystickNumAxes(j) > 0) r.x = MapJoystickAxis(SDL_JoystickGetAxis(j, 0));
        if (SDL_JoystickNumAxes(j) > 1) r.y = MapJoystickAxis(SDL_JoystickGetAxis(j, 1));
        const int buttons = std::min(SDL_JoystickNumButtons(j), kMaxButtons);
        for (int b = 0; b < buttons; ++b)
            if (SDL_JoystickGetButton(j, b)) r.buttons |= 1u << b;
        *reading = r;
    }
    SDL_UnlockJoysticks();
    return attached;
}

void SetHeadlessJoystickCount(int count) {
    HeadlessJoysticks& h = Headless();
    std::lock_guard lock(h.mutex);
    // Counts are clamped to 0..16, so a negative count means no joysticks.
    h.count = std::clamp(count, 0, kMaxPlatformJoysticks);
}

void SetHeadlessJoystickReading(int index, const JoystickReading& reading) {
    if (!ValidIndex(index)) return;
    HeadlessJoysticks& h = Headless();
    std::lock_guard lock(h.mutex);
    h.readings[static_cast<size_t>(index)] = reading;
}

void SetHeadlessJoystickFails(int index, bool fails) {
    if (!ValidIndex(index)) return;
    HeadlessJoysticks& h = Headless();
    std::lock_guard lock(h.mutex);
    h.fails[static_cast<size_t>(index)] = fails;
}

void ResetHeadlessJoysticks() {
    HeadlessJoysticks& h = Headless();
    std::lock_guard lock(h.mutex);
    h.count = 0;
    h.readings = {};
    h.fails = {};
}
