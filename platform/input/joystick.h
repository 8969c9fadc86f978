// Joysticks through SDL's joystick API, read as the scripts expect them: two axes from 0 to 65535
// with the centre at 32767, and up to 32 buttons as a bit mask.
//
// The SDL backend opens the joysticks present at InitPlatformJoysticks; the headless backend has
// the joysticks that tests declare.
#pragma once
#include <cstdint>

constexpr int kMaxPlatformJoysticks = 16;
constexpr uint32_t kJoystickAxisCentre = 32767;
constexpr uint32_t kJoystickAxisMax = 65535;
// A stick within this distance of the middle of its range reads exactly centred, so that a stick
// at rest, which never reports exactly 0, does not read as pushed.
constexpr int kJoystickDeadZone = 8000;

struct JoystickReading {
    uint32_t x = kJoystickAxisCentre;
    uint32_t y = kJoystickAxisCentre;
    uint32_t buttons = 0;  // bit b: button b + 1
    bool operator==(const JoystickReading&) const = default;
};

// An SDL axis value (-32768..32767) on the 0..65535 scale, the dead zone reading 32767.
uint32_t MapJoystickAxis(int16_t sdlValue);

// Opens the joysticks and returns how many there are (at most 16). Window thread, at start-up.
int InitPlatformJoysticks();
// Closes them again.
void ShutdownPlatformJoysticks();
// The joystick's current axes and buttons; false when it cannot be read (unplugged). Any thread.
bool ReadPlatformJoystick(int index, JoystickReading* reading);

// Headless backend, for tests.
void SetHeadlessJoystickCount(int count);
void SetHeadlessJoystickReading(int index, const JoystickReading& reading);
void SetHeadlessJoystickFails(int index, bool fails);
void ResetHeadlessJoysticks();
