/*
 * Decides on every call whether the headless backends apply, from a process-wide atomic override
 * and then the environment, which is read afresh each time.
 */
#include "platform/backend.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<bool> g_forcedHeadless{false};

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}
}  // namespace

bool IsHeadless() {
    if (g_forcedHeadless.load(std::memory_order_relaxed)) return true;
    const char* flag = std::getenv("QOKARI_HEADLESS");
    // Only the exact value "1" counts; any other value falls through to the display check.
    if (flag != nullptr && std::strcmp(flag, "1") == 0) return true;
    return !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY");
}

void ForceHeadless(bool on) { g_forcedHeadless.store(on, std::memory_order_relaxed); }
