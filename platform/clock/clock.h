// Millisecond clock, sleeping and local time, with a settable test clock that replaces all three.
//
// TimeMs wraps at 2^32 like the multimedia timer it stands in for: compare times by unsigned
// difference (now - then), never by "<".
#pragma once
#include <cstdint>

// Milliseconds of CLOCK_MONOTONIC, truncated to 32 bits.
uint32_t TimeMs();

// Sleeps at least ms milliseconds; 0 gives up the rest of the time slice.
// With the test clock on it advances the test clock by ms and returns at once, so paced loops run
// instantly. Threads that poll with SleepMs therefore move the test clock too: long-lived service
// threads should wait on events instead.
void SleepMs(uint32_t ms);

struct LocalTime {
    int year, month, day;                   // month 1..12, day 1..31
    int hour, minute, second, millisecond;  // 0..23, 0..59, 0..60 (leap second), 0..999
    int weekday;                            // 0 Sunday .. 6 Saturday
};
LocalTime GetLocalTime();

// The test clock. While on, TimeMs returns its value (initially 0) and GetLocalTime the time set by
// SetTestLocalTime (initially 2000-01-01 00:00:00.000, a Saturday). All calls are thread-safe.
void UseTestClock(bool on);
bool TestClockInUse();
void SetTestClock(uint32_t ms);
void AdvanceTestClock(uint32_t ms);
void SetTestLocalTime(const LocalTime& t);
