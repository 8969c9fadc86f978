// Front end of the window layer: picks the backend, sends every call to the window thread and
// keeps the event queue that both the backends and other threads feed.
#include "platform/window/window_system.h"

#include <deque>
#include <memory>
#include <mutex>

#include "platform/backend.h"
#include "platform/input/input_source.h"
#include "platform/text/cp932.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_requests.h"

namespace {
// Only ever touched inside window-thread requests or by InitWindowSystem, whose thread becomes the
// window thread, so it needs no lock.
std::unique_ptr<WindowBackend> g_Backend;  // written on the window thread at start and stop only
// Guards g_Events only, because events are queued from backends and from any thread through
// PostWindowEvent.
std::mutex g_EventMutex;
std::deque<WindowEvent> g_Events;

// Runs fn with the backend on the window thread; fallback when the system is not started.
template <class R, class F>
R OnBackend(R fallback, F fn) {
    // RunOnWindowThread waits until the lambda has run, which keeps the by-reference capture of
    // result and of the caller's arguments valid. When no backend exists, the fallback comes back
    // unchanged; for example, ListMonitors before start gives an empty vector.
    R result = fallback;
    RunOnWindowThread([&] {
        if (g_Backend) result = fn(*g_Backend);
    });
    return result;
}
template <class F>
void OnBackendVoid(F fn) {
    RunOnWindowThread([&] {
        if (g_Backend) fn(*g_Backend);
    });
}
}  // namespace

// Queues without waking the window thread; PostWindowEvent adds the wake-up for other threads.
void QueueBackendEvent(WindowEvent event) {
    // A claimed key's events are dropped in the order they come: a repeat that came while its key
    // was claimed never counts, however soon after it the release ends the claim (the events may
    // wait here until then). Taking an event off the queue checks again, for claims made since.
    if (PlatformKeyEventClaimed(event)) return;
    // The claim check runs before the lock, so only the push holds the mutex.
    std::lock_guard lock(g_EventMutex);
    g_Events.push_back(std::move(event));
}

// A second call returns true at once. The thread is marked as the window thread before Start, and
// the mark is undone if Start fails, so a failed start leaves no window thread and no backend.
bool InitWindowSystem() {
    if (g_Backend) return true;
    SetWindowThread(true);
    std::unique_ptr<WindowBackend> backend = IsHeadless() ? MakeHeadlessWindowBackend() : MakeSdlWindowBackend();
    if (!backend->Start()) {
        SetWindowThread(false);
        return false;
    }
    // Assigned only after Start succeeds, so a failed backend is destroyed here and every call
    // keeps returning its fallback.
    g_Backend = std::move(backend);
    return true;
}

void ShutdownWindowSystem() {
    // The backend is stopped on the window thread. Pending events are then cleared, and
    // ServeWindowRequests runs the requests other threads queued, which now see no backend and
    // return their fallbacks, before the thread loses its window-thread mark.
    RunOnWindowThread([] {
        if (!g_Backend) return;
        g_Backend->Stop();
        g_Backend.reset();
    });
    {
        std::lock_guard lock(g_EventMutex);
        g_Events.clear();
    }
    ServeWindowRequests();
    SetWindowThread(false);
}

bool WindowSystemStarted() {
    // True just when a backend exists at the moment the request runs.
    return OnBackend(false, [](WindowBackend&) { return true; });
}

bool WindowSystemHeadless() {
    // Before start, this answers with IsHeadless(), the same test InitWindowSystem uses to pick
    // the backend.
    return OnBackend(IsHeadless(), [](WindowBackend& b) { return b.Headless(); });
}

std::vector<ScreenRect> ListMonitors() {
    return OnBackend(std::vector<ScreenRect>{}, [](WindowBackend& b) { return b.Monitors(); });
}

std::optional<ScreenRect> GetWorkArea() {
    return OnBackend(std::optional<ScreenRect>{}, [](WindowBackend& b) { return b.WorkArea(); });
}

// Uses the squared distance from the point to the nearest pixel of each monitor, 0 inside it. The
// strict < keeps the earliest monitor on ties, so the primary wins, and an empty list gives 0. For
// example, with monitors at x 0 (width 1920) and x 1920 (width 1280), the point (3300, 500) is
// 1381 from the first and 101 from the second, giving 1.
int MonitorIndexAt(int x, int y) {
    std::vector<ScreenRect> monitors = ListMonitors();
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const ScreenRect& m = monitors[i];
        // m.x + m.width - 1 is the last column inside the monitor; int64_t keeps the square of a
        // far distance from overflowing.
        int64_t dx = x < m.x ? int64_t(m.x) - x : (x >= m.x + m.width ? int64_t(x) - (m.x + m.width - 1) : 0);
        int64_t dy = y < m.y ? int64_t(m.y) - y : (y >= m.y + m.height ? int64_t(y) - (m.y + m.height - 1) : 0);
        int64_t distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

FrameExtents GetFrameExtents(const WindowStyle& style) {
    return OnBackend(FrameExtents{}, [&](WindowBackend& b) { return b.Frame(style); });
}

PlatformWindow CreatePlatformWindow(const WindowCreateParams& params) {
    // The caption is converted on the calling thread before the hop, so the window thread does
    // only the backend work.
    std::string utf8 = SjisToUtf8Lossy(params.captionSjis);
    return OnBackend(PlatformWindow{0}, [&](WindowBackend& b) { return b.Create(params, utf8); });
}

void DestroyPlatformWindow(PlatformWindow window) {
    // Handle 0 never names a window, so it returns without visiting the window thread.
    if (window == 0) return;
    OnBackendVoid([&](WindowBackend& b) { b.Destroy(window); });
}

bool PlatformWindowExists(PlatformWindow window) {
    if (window == 0) return false;
    return OnBackend(false, [&](WindowBackend& b) { return b.Exists(window); });
}

void ShowPlatformWindow(PlatformWindow window, bool show) {
    OnBackendVoid([&](WindowBackend& b) { b.Show(window, show); });
}

void SetPlatformWindowSizeState(PlatformWindow window, WindowSizeState state) {
    OnBackendVoid([&](WindowBackend& b) { b.SetSizeState(window, state); });
}

void SetPlatformWindowZOrder(PlatformWindow window, WindowZOrder order, PlatformWindow behind) {
    OnBackendVoid([&](WindowBackend& b) { b.SetZOrder(window, order, behind); });
}

void RaisePlatformWindow(PlatformWindow window) {
    OnBackendVoid([&](WindowBackend& b) { b.Raise(window); });
}

void SetPlatformWindowCaption(PlatformWindow window, std::string_view captionSjis) {
    std::string utf8 = SjisToUtf8Lossy(captionSjis);
    OnBackendVoid([&](WindowBackend& b) { b.SetCaption(window, utf8); });
}

void MovePlatformWindow(PlatformWindow window, int clientX, int clientY) {
    OnBackendVoid([&](WindowBackend& b) { b.Move(window, clientX, clientY); });
}

void ResizePlatformWindow(PlatformWindow window, int clientWidth, int clientHeight) {
    OnBackendVoid([&](WindowBackend& b) { b.Resize(window, clientWidth, clientHeight); });
}

std::optional<ScreenRect> GetPlatformWindowClientRect(PlatformWindow window) {
    return OnBackend(std::optional<ScreenRect>{}, [&](WindowBackend& b) { return b.ClientRect(window); });
}

void SetPlatformWindowStyle(PlatformWindow window, const WindowStyle& style) {
    OnBackendVoid([&](WindowBackend& b) { b.SetStyle(window, style); });
}

void SetPlatformWindowAspect(PlatformWindow window, int width, int height) {
    OnBackendVoid([&](WindowBackend& b) { b.SetAspect(window, width, height); });
}

bool FlashPlatformWindow(PlatformWindow window, int count) {
    return OnBackend(false, [&](WindowBackend& b) { return b.Flash(window, count); });
}

bool BeginPlatformWindowDrag(PlatformWindow window) {
    return OnBackend(false, [&](WindowBackend& b) { return b.BeginDrag(window); });
}

bool SetPlatformWindowShape(PlatformWindow window, std::span<const ShapeRect> rects, int width, int height) {
    return OnBackend(false, [&](WindowBackend& b) { return b.SetShape(window, rects, width, height); });
}

std::vector<DisplayMode> ListDisplayModes(int monitor) {
    return OnBackend(std::vector<DisplayMode>{}, [&](WindowBackend& b) { return b.Modes(monitor); });
}

bool EnterPlatformFullScreen(PlatformWindow window, int monitor, const std::optional<DisplayMode>& mode) {
    return OnBackend(false, [&](WindowBackend& b) { return b.EnterFullScreen(window, monitor, mode); });
}

void LeavePlatformFullScreen(PlatformWindow window) {
    OnBackendVoid([&](WindowBackend& b) { b.LeaveFullScreen(window); });
}

void SetPlatformSystemCursor(SystemCursor shape) {
    OnBackendVoid([&](WindowBackend& b) { b.SetSystemCursor(shape); });
}

bool SetPlatformColorCursor(const PresentImage& image, int hotX, int hotY) {
    // Checked before the hop: the stride must cover width × 4 bytes, so a width of 100 needs a
    // stride of at least 400.
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 ||
        image.stride < static_cast<size_t>(image.width) * 4)
        return false;
    return OnBackend(false, [&](WindowBackend& b) { return b.SetColorCursor(image, hotX, hotY); });
}

void WarpPlatformCursor(int screenX, int screenY) {
    OnBackendVoid([&](WindowBackend& b) { b.WarpCursor(screenX, screenY); });
}

void SetPlatformTextInput(bool on) {
    OnBackendVoid([&](WindowBackend& b) { b.SetTextInput(on); });
}

void SetPlatformTextInputArea(PlatformWindow window, ScreenRect client) {
    OnBackendVoid([&](WindowBackend& b) { b.SetTextInputArea(window, client); });
}

bool PresentPlatformWindow(PlatformWindow window, const PresentImage& image, ScreenRect dest) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 ||
        image.stride < static_cast<size_t>(image.width) * 4)
        return false;
    return OnBackend(false, [&](WindowBackend& b) { return b.Present(window, image, dest); });
}

namespace {
// The next queued event that is not a claimed key's (those belong to a menu, input_source.h).
bool TakeQueuedEvent(WindowEvent* event) {
    // Claimed key events are discarded as they are taken. On false, *event may hold one of those
    // discarded events, so callers read it only after true.
    std::lock_guard lock(g_EventMutex);
    while (!g_Events.empty()) {
        *event = std::move(g_Events.front());
        g_Events.pop_front();
        if (!PlatformKeyEventClaimed(*event)) return true;
    }
    return false;
}
}  // namespace

// The backend is pumped only when the queue is empty, so events already queued come out before new
// system events are read. Pumping feeds the queue through QueueBackendEvent, and the second take
// picks up what it produced.
bool PollWindowEvent(WindowEvent* event) {
    if (TakeQueuedEvent(event)) return true;
    OnBackendVoid([](WindowBackend& b) { b.PumpSystemEvents(); });
    return TakeQueuedEvent(event);
}

void PostWindowEvent(WindowEvent event) {
    // Queue first, then wake, so a window thread woken in WaitWindowEventOrRequest finds the event
    // when it checks its predicate.
    QueueBackendEvent(std::move(event));
    WakeWindowThread();
}

void WaitWindowEventOrRequest(uint32_t timeoutMs) {
    // The predicate takes the event mutex itself, and the wait ends when the queue is non-empty or
    // when timeoutMs runs out.
    ServeWindowRequestsUntil(
        [] {
            std::lock_guard lock(g_EventMutex);
            return !g_Events.empty();
        },
        timeoutMs);
}
