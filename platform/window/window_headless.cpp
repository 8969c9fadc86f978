// Headless windows: kept in memory with everything asked of them. The events a desktop would send
// back for a call (moved, resized, exposed, focus) are queued the same way, so code above cannot
// tell the backends apart by what it receives.
#include <cstring>
#include <mutex>

#include "platform/input/input_source.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_headless.h"

namespace {
// Defaults that a fresh state and ResetHeadlessWindows go back to: the 1040-row work area leaves
// the bottom 40 rows of the 1080-row monitor outside it.
constexpr ScreenRect kDefaultMonitor{0, 0, 1920, 1080};
constexpr ScreenRect kDefaultWorkArea{0, 0, 1920, 1040};
constexpr FrameExtents kDefaultFrame{8, 31, 8, 8};

// All backend state, shared by the backend object and the test functions below, and every access
// takes g_Mutex. Window records are never erased, only marked as not existing. The monitors, modes
// and monitorBeforeMode vectors are all indexed by monitor number, but the last two may be shorter
// than monitors and grow on demand.
struct HeadlessState {
    std::vector<ScreenRect> monitors{kDefaultMonitor};
    std::optional<ScreenRect> workArea{kDefaultWorkArea};
    FrameExtents frame{kDefaultFrame};
    bool creationFails = false;
    bool fullScreenRefused = false;
    // An absent entry, or an index past the end, means DefaultModes of the monitor.
    std::vector<std::optional<std::vector<DisplayMode>>> modes;  // per monitor; none: the default list
    // Set by a monitor's first mode switch and cleared by RestoreMonitorModes, so a second switch
    // keeps the size saved by the first.
    std::vector<std::optional<ScreenRect>> monitorBeforeMode;    // a monitor's size before a mode change
    HeadlessCursorRecord cursor;
    bool textInput = false;
    std::optional<HeadlessTextInputArea> textInputArea;
    // Starts at 1 because 0 means no window; ResetHeadlessWindows carries it over.
    PlatformWindow nextId = 1;
    std::vector<HeadlessWindowRecord> windows;
    std::vector<std::string> calls;
};

// None of the functions here lock recursively, so Find, Log and RestoreMonitorModes expect the
// caller to hold it already.
std::mutex g_Mutex;
HeadlessState g_State;

// A linear search that skips destroyed records, so every backend call treats a destroyed id as
// unknown. The pointer stays valid only until windows grows in Create.
HeadlessWindowRecord* Find(PlatformWindow id) {
    for (HeadlessWindowRecord& w : g_State.windows)
        if (w.id == id && w.exists) return &w;
    return nullptr;
}

// The monitor's own size comes first, then the fixed list minus any duplicate of it. For example,
// a 1920x1080 monitor gives four modes, while a 1280x720 monitor gives 1280x720, 1024x768 and
// 800x600.
std::vector<DisplayMode> DefaultModes(const ScreenRect& monitor) {
    std::vector<DisplayMode> out{{monitor.width, monitor.height, 32, 60}};
    for (DisplayMode m : {DisplayMode{1280, 720, 32, 60}, DisplayMode{1024, 768, 32, 60}, DisplayMode{800, 600, 32, 60}})
        if (m.width != monitor.width || m.height != monitor.height) out.push_back(m);
    return out;
}

// Every monitor back to its own resolution (g_Mutex held).
void RestoreMonitorModes() {
    // Undoes the switch of every monitor with a saved size, not just the one a given window used.
    for (size_t m = 0; m < g_State.monitorBeforeMode.size(); ++m)
        if (g_State.monitorBeforeMode[m]) {
            g_State.monitors[m] = *g_State.monitorBeforeMode[m];
            g_State.monitorBeforeMode[m].reset();
        }
}

// The caller holds g_Mutex; lines keep the order of the calls.
void Log(std::string line) { g_State.calls.push_back(std::move(line)); }

std::string Num(long long v) { return std::to_string(v); }

class HeadlessWindowBackend final : public WindowBackend {
public:
    bool Start() override {
        std::lock_guard lock(g_Mutex);
        Log("start");
        return true;
    }
    // Marks every window destroyed, but queues no events and does not restore monitor modes; the
    // records stay for tests to read.
    void Stop() override {
        std::lock_guard lock(g_Mutex);
        for (HeadlessWindowRecord& w : g_State.windows) w.exists = false;
        Log("stop");
    }
    bool Headless() const override { return true; }

    std::vector<ScreenRect> Monitors() override {
        std::lock_guard lock(g_Mutex);
        return g_State.monitors;
    }
    std::optional<ScreenRect> WorkArea() override {
        std::lock_guard lock(g_Mutex);
        return g_State.workArea;
    }
    // Frameless styles get all-zero extents, whatever SetHeadlessFrameExtents set.
    FrameExtents Frame(const WindowStyle& style) override {
        std::lock_guard lock(g_Mutex);
        return style.framed ? g_State.frame : FrameExtents{};
    }

    // On failure it returns 0, the no-window id, and uses up no id. Only the style, caption,
    // client and aspect are copied; every other flag starts at its default. The log line looks
    // like "create 1 100,50 640x480 framed".
    PlatformWindow Create(const WindowCreateParams& params, const std::string& captionUtf8) override {
        std::lock_guard lock(g_Mutex);
        if (g_State.creationFails) {
            Log("create failed");
            return 0;
        }
        HeadlessWindowRecord w;
        w.id = g_State.nextId++;
        w.style = params.style;
        w.captionUtf8 = captionUtf8;
        w.client = params.client;
        w.aspectWidth = params.aspectWidth;
        w.aspectHeight = params.aspectHeight;
        w.exists = true;
        g_State.windows.push_back(w);
        Log("create " + Num(w.id) + " " + Num(params.client.x) + "," + Num(params.client.y) + " " +
            Num(params.client.width) + "x" + Num(params.client.height) + (params.style.framed ? " framed" : " bare"));
        return w.id;
    }
    // Unknown or already destroyed ids are ignored with no log line.
    void Destroy(PlatformWindow window) override {
        std::lock_guard lock(g_Mutex);
        if (HeadlessWindowRecord* w = Find(window)) {
            // A window that goes in full screen takes its mode change with it.
            if (w->fullScreen && w->fullScreenMode) RestoreMonitorModes();
            w->exists = false;
            w->shown = false;
            Log("destroy " + Num(window));
        }
    }
    bool Exists(PlatformWindow window) override {
        std::lock_guard lock(g_Mutex);
        return Find(window) != nullptr;
    }
    // Exposed is queued only on the hidden-to-shown transition: showing twice logs twice but
    // queues one event, and hiding queues nothing.
    void Show(PlatformWindow window, bool show) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w) return;
        bool wasShown = w->shown;
        w->shown = show;
        Log("show " + Num(window) + " " + Num(show));
        if (show && !wasShown) QueueBackendEvent(MakeWindowEvent(WindowEventKind::Exposed, window));
    }
    // FocusGained is always queued, preceded by Restored if the window was minimised; the
    // maximised state is left as it was.
    void Raise(PlatformWindow window) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w) return;
        ++w->raiseCount;
        bool wasMinimized = w->minimized;
        w->minimized = false;
        Log("raise " + Num(window));
        if (wasMinimized) QueueBackendEvent(MakeWindowEvent(WindowEventKind::Restored, window));
        QueueBackendEvent(MakeWindowEvent(WindowEventKind::FocusGained, window));
    }
    // Each case logs before its no-change check, so a repeated request still shows in the calls
    // while queuing nothing.
    void SetSizeState(PlatformWindow window, WindowSizeState state) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w) return;
        switch (state) {
        case WindowSizeState::Minimize:
            Log("minimize " + Num(window));
            if (w->minimized) return;
            w->minimized = true;
            QueueBackendEvent(MakeWindowEvent(WindowEventKind::Minimized, window));
            break;
        // A full-screen window ignores Maximize. Without a work area the client stays as it is,
        // yet Maximized and Resized are still queued.
        case WindowSizeState::Maximize:
            Log("maximize " + Num(window));
            if (w->maximized || w->fullScreen) return;
            w->maximized = true;
            w->restoredClient = w->client;
            if (g_State.workArea) w->client = *g_State.workArea;
            QueueBackendEvent(MakeWindowEvent(WindowEventKind::Maximized, window));
            QueueBackendEvent(MakeWindowEvent(WindowEventKind::Resized, window, w->client.width, w->client.height));
            break;
        // Minimised wins: a window that is both minimised and maximised first comes back
        // maximised, and a second Restore returns the saved client. In neither state, nothing is
        // queued.
        case WindowSizeState::Restore:
            Log("restore " + Num(window));
            if (w->minimized) {
                w->minimized = false;
                QueueBackendEvent(MakeWindowEvent(WindowEventKind::Restored, window));
            } else if (w->maximized) {
                w->maximized = false;
                w->client = w->restoredClient;
                QueueBackendEvent(MakeWindowEvent(WindowEventKind::Restored, window));
                QueueBackendEvent(MakeWindowEvent(WindowEventKind::Resized, window, w->client.width, w->client.height));
            }
            break;
        }
    }
    // kNames must follow WindowZOrder's order. Only Topmost and NotTopmost change the record; the
    // rest are just logged, as in "zorder 2 behind 1".
    void SetZOrder(PlatformWindow window, WindowZOrder order, PlatformWindow behind) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w) return;
        static constexpr const char* kNames[] = {"topmost", "notopmost", "top", "bottom", "behind"};
        std::string line = "zorder " + Num(window) + " " + kNames[static_cast<int>(order)];
        if (order == WindowZOrder::Behind) line += " " + Num(behind);
        if (order == WindowZOrder::Topmost) w->topmost = true;
        if (order == WindowZOrder::NotTopmost) w->topmost = false;
        Log(line);
    }
    void SetCaption(PlatformWindow window, const std::string& captionUtf8) override {
        std::lock_guard lock(g_Mutex);
        if (HeadlessWindowRecord* w = Find(window)) {
            w->captionUtf8 = captionUtf8;
            Log("caption " + Num(window) + " " + captionUtf8);
        }
    }
    // Neither Move nor Resize clamps its values, and both queue an event even when nothing
    // changed.
    void Move(PlatformWindow window, int x, int y) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w) return;
        w->client.x = x;
        w->client.y = y;
        Log("move " + Num(window) + " " + Num(x) + "," + Num(y));
        QueueBackendEvent(MakeWindowEvent(WindowEventKind::Moved, window, x, y));
    }
    void Resize(PlatformWindow window, int width, int height) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w) return;
        w->client.width = width;
        w->client.height = height;
        Log("resize " + Num(window) + " " + Num(width) + "x" + Num(height));
        QueueBackendEvent(MakeWindowEvent(WindowEventKind::Resized, window, width, height));
    }
    // nullopt for an unknown or destroyed window.
    std::optional<ScreenRect> ClientRect(PlatformWindow window) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w) return std::nullopt;
        return w->client;
    }
    void SetStyle(PlatformWindow window, const WindowStyle& style) override {
        std::lock_guard lock(g_Mutex);
        if (HeadlessWindowRecord* w = Find(window)) {
            w->style = style;
            Log("style " + Num(window));
        }
    }
    void SetAspect(PlatformWindow window, int width, int height) override {
        std::lock_guard lock(g_Mutex);
        if (HeadlessWindowRecord* w = Find(window)) {
            w->aspectWidth = width;
            w->aspectHeight = height;
            Log("aspect " + Num(window) + " " + Num(width) + "x" + Num(height));
        }
    }
    bool Flash(PlatformWindow window, int count) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w) return false;
        ++w->flashCount;
        Log("flash " + Num(window) + " " + Num(count));
        return true;
    }
    bool BeginDrag(PlatformWindow window) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w) return false;
        ++w->dragCount;
        Log("drag " + Num(window));
        return true;
    }
    // width and height appear only in the log. An empty span still leaves a shape that is set but
    // empty.
    bool SetShape(PlatformWindow window, std::span<const ShapeRect> rects, int width, int height) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w) return false;
        w->shape.emplace(rects.begin(), rects.end());
        Log("shape " + Num(window) + " " + Num(width) + "x" + Num(height) + " " + Num(rects.size()));
        return true;
    }
    // An out-of-range monitor gives an empty list. Otherwise a test's override wins, then the
    // defaults of the size saved before a mode change, then the defaults of the current size.
    std::vector<DisplayMode> Modes(int monitor) override {
        std::lock_guard lock(g_Mutex);
        if (monitor < 0 || static_cast<size_t>(monitor) >= g_State.monitors.size()) return {};
        const size_t m = static_cast<size_t>(monitor);
        if (m < g_State.modes.size() && g_State.modes[m]) return *g_State.modes[m];
        // The modes stay those of the monitor's own resolution while a mode change is in force.
        if (m < g_State.monitorBeforeMode.size() && g_State.monitorBeforeMode[m])
            return DefaultModes(*g_State.monitorBeforeMode[m]);
        return DefaultModes(g_State.monitors[m]);
    }
    // windowedClient is saved only on first entry, so entering again while already full screen
    // keeps the original windowed place. A mode keeps the monitor's origin and takes the mode's
    // size: a 1920x1080 monitor at 0,0 with a 1280x720 mode becomes 0,0 1280x720, the client
    // matches, and Moved 0,0 then Resized 1280x720 are queued.
    bool EnterFullScreen(PlatformWindow window, int monitor, const std::optional<DisplayMode>& mode) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w || monitor < 0 || static_cast<size_t>(monitor) >= g_State.monitors.size()) return false;
        if (g_State.fullScreenRefused) {
            Log("fullscreen refused " + Num(window));
            return false;
        }
        const size_t m = static_cast<size_t>(monitor);
        if (!w->fullScreen) w->windowedClient = w->client;
        ScreenRect area = g_State.monitors[m];
        if (mode) {
            if (g_State.monitorBeforeMode.size() <= m) g_State.monitorBeforeMode.resize(m + 1);
            if (!g_State.monitorBeforeMode[m]) g_State.monitorBeforeMode[m] = area;
            area.width = mode->width;
            area.height = mode->height;
            g_State.monitors[m] = area;
        }
        w->fullScreen = true;
        w->fullScreenMode = mode;
        w->client = area;
        Log("fullscreen " + Num(window) + " " + Num(monitor) + " " +
            (mode ? Num(mode->width) + "x" + Num(mode->height) : std::string("desktop")));
        QueueBackendEvent(MakeWindowEvent(WindowEventKind::Moved, window, area.x, area.y));
        QueueBackendEvent(MakeWindowEvent(WindowEventKind::Resized, window, area.width, area.height));
        return true;
    }
    // Restores every monitor's mode, then puts the client back where it was before the first
    // EnterFullScreen.
    void LeaveFullScreen(PlatformWindow window) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w || !w->fullScreen) return;
        RestoreMonitorModes();
        w->fullScreen = false;
        w->fullScreenMode.reset();
        w->client = w->windowedClient;
        Log("windowed " + Num(window));
        QueueBackendEvent(MakeWindowEvent(WindowEventKind::Moved, window, w->client.x, w->client.y));
        QueueBackendEvent(MakeWindowEvent(WindowEventKind::Resized, window, w->client.width, w->client.height));
    }
    // The whole record is replaced, so an earlier picture and hotspot are dropped.
    void SetSystemCursor(SystemCursor shape) override {
        std::lock_guard lock(g_Mutex);
        g_State.cursor = HeadlessCursorRecord{};
        g_State.cursor.shape = shape;
        Log("cursor system " + Num(static_cast<int>(shape)));
    }
    // Rows are packed tightly: for each of height rows, width x 4 bytes are copied from pixels +
    // stride * y, and anything past them in the source row is left out.
    bool SetColorCursor(const PresentImage& image, int hotX, int hotY) override {
        std::lock_guard lock(g_Mutex);
        HeadlessCursorRecord c;
        c.color = true;
        c.width = image.width;
        c.height = image.height;
        c.hotX = hotX;
        c.hotY = hotY;
        const size_t row = static_cast<size_t>(image.width) * 4;
        c.picture.resize(row * static_cast<size_t>(image.height));
        for (int y = 0; y < image.height; ++y)
            std::memcpy(c.picture.data() + row * y, image.pixels + image.stride * y, row);
        g_State.cursor = std::move(c);
        Log("cursor color " + Num(image.width) + "x" + Num(image.height) + " " + Num(hotX) + "," + Num(hotY));
        return true;
    }
    // The log line is written under the lock, and the pointer is moved only after the lock is
    // released.
    void WarpCursor(int x, int y) override {
        {
            std::lock_guard lock(g_Mutex);
            Log("warp " + Num(x) + "," + Num(y));
        }
        SetHeadlessCursorPos(x, y);
    }
    // Logged only when the setting changes.
    void SetTextInput(bool on) override {
        std::lock_guard lock(g_Mutex);
        if (g_State.textInput == on) return;
        g_State.textInput = on;
        Log(std::string("text input ") + (on ? "1" : "0"));
    }
    // Stored without checking the window, and not logged.
    void SetTextInputArea(PlatformWindow window, ScreenRect client) override {
        std::lock_guard lock(g_Mutex);
        g_State.textInputArea = HeadlessTextInputArea{window, client};
    }
    // An unknown window returns false and leaves the last picture in place. Each success replaces
    // the picture and adds one to presentCount.
    bool Present(PlatformWindow window, const PresentImage& image, ScreenRect dest) override {
        std::lock_guard lock(g_Mutex);
        HeadlessWindowRecord* w = Find(window);
        if (!w) return false;
        const size_t row = static_cast<size_t>(image.width) * 4;
        w->picture.resize(row * static_cast<size_t>(image.height));
        for (int y = 0; y < image.height; ++y)
            std::memcpy(w->picture.data() + row * y, image.pixels + image.stride * y, row);
        w->pictureWidth = image.width;
        w->pictureHeight = image.height;
        w->presentDest = dest;
        ++w->presentCount;
        Log("present " + Num(window) + " " + Num(image.width) + "x" + Num(image.height));
        return true;
    }

    // Nothing to pump: each call queues its events at the moment it is made.
    void PumpSystemEvents() override {}
};
}  // namespace

// Each backend object made here shares the same g_State.
std::unique_ptr<WindowBackend> MakeHeadlessWindowBackend() { return std::make_unique<HeadlessWindowBackend>(); }

// An empty list is replaced by the default monitor, so monitor 0 always exists. A missing work
// area makes Maximize leave the client as it is.
void SetHeadlessMonitors(std::vector<ScreenRect> monitors, std::optional<ScreenRect> workArea) {
    std::lock_guard lock(g_Mutex);
    if (monitors.empty()) monitors.push_back(kDefaultMonitor);
    g_State.monitors = std::move(monitors);
    g_State.workArea = workArea;
}

void SetHeadlessFrameExtents(FrameExtents framed) {
    std::lock_guard lock(g_Mutex);
    g_State.frame = framed;
}

// Negative monitors are ignored. An index past the current monitors is stored anyway and applies
// once that monitor exists. The list replaces the defaults, even when it is empty.
void SetHeadlessDisplayModes(int monitor, std::vector<DisplayMode> modes) {
    std::lock_guard lock(g_Mutex);
    if (monitor < 0) return;
    const size_t m = static_cast<size_t>(monitor);
    if (g_State.modes.size() <= m) g_State.modes.resize(m + 1);
    g_State.modes[m] = std::move(modes);
}

void SetHeadlessFullScreenRefused(bool refuse) {
    std::lock_guard lock(g_Mutex);
    g_State.fullScreenRefused = refuse;
}

HeadlessCursorRecord HeadlessCursor() {
    std::lock_guard lock(g_Mutex);
    return g_State.cursor;
}

bool HeadlessTextInputOn() {
    std::lock_guard lock(g_Mutex);
    return g_State.textInput;
}

std::optional<HeadlessTextInputArea> HeadlessTextInputAreaSet() {
    std::lock_guard lock(g_Mutex);
    return g_State.textInputArea;
}

void SetHeadlessWindowCreationFails(bool fail) {
    std::lock_guard lock(g_Mutex);
    g_State.creationFails = fail;
}

// Includes destroyed windows, whose exists field is false.
std::vector<HeadlessWindowRecord> HeadlessWindows() {
    std::lock_guard lock(g_Mutex);
    return g_State.windows;
}

// Unlike Find, this also returns destroyed windows.
std::optional<HeadlessWindowRecord> HeadlessWindow(PlatformWindow id) {
    std::lock_guard lock(g_Mutex);
    for (const HeadlessWindowRecord& w : g_State.windows)
        if (w.id == id) return w;
    return std::nullopt;
}

std::vector<std::string> HeadlessWindowCalls() {
    std::lock_guard lock(g_Mutex);
    return g_State.calls;
}

// The client is copied under the lock, and the pointer is moved and the event posted after the
// lock is released. Only mouse events of an existing window move the pointer, taking
// client-relative coordinates: with the client at 100,50, a MouseMove with a=10 and b=20 puts the
// pointer at 110,70. Events for window 0 are just posted.
void InjectWindowEvent(WindowEvent event) {
    // The pointer is where the window's own mouse events put it, as with the SDL backend.
    std::optional<ScreenRect> client;
    {
        std::lock_guard lock(g_Mutex);
        if (const HeadlessWindowRecord* w = Find(event.window); w && w->exists) client = w->client;
    }
    if (client) {
        if (event.kind == WindowEventKind::MouseMove) SetHeadlessCursorPos(client->x + event.a, client->y + event.b);
        if (event.kind == WindowEventKind::MouseDown || event.kind == WindowEventKind::MouseUp)
            SetHeadlessCursorPos(client->x + event.c, client->y + event.d);
    }
    PostWindowEvent(std::move(event));
}

// Replaces the whole state, including the monitors, frame, modes, failure flags, cursor and text
// input; only nextId survives.
void ResetHeadlessWindows() {
    std::lock_guard lock(g_Mutex);
    PlatformWindow next = g_State.nextId;  // ids stay unique across resets
    g_State = HeadlessState{};
    g_State.nextId = next;
}
