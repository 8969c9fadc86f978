/*
 * Runs the script commands that play, stop and query a single Flash window. CmdFlashPlay stores
 * position, size and path in g_Flash, and when its play argument is 1 it replaces any earlier
 * window with a child of the main window, scaled from the script's logical size to the presented
 * picture, then opens the control in it. Every window and control call goes through the FlashHost
 * in g_Host, which Host() creates on first use as the absent-control host unless SetFlashHost
 * installed another. openCount counts controls opened, so reads give 0 while none is open.
 * CloseControlAndWindow is shared by the stop command, host replacement and shut-down.
 */
#include "media/flash/flash_window.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_sizing.h"
#include "media/movies/system_movie.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/variable_access.h"

FlashState g_Flash;

namespace {

constexpr ErrorCode kErrorMissingMovie = 104060;
constexpr char kVariableName[] = "qookar";
// "ウィンドウを生成できませんでした。"
constexpr char kTextNoWindow[] =
    "\x83" "E\x83" "B\x83\x93\x83h\x83" "E\x82\xF0\x90\xB6\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81" "B";
// "ATL.DLLが見つかりませんでした。"
constexpr char kTextNoLibrary[] =
    "ATL.DLL\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B";
// "変数 %s が見つかりませんでした。\r\nルートの変数になっているか、また整数が格納されているか、\r\n確認してください。"
constexpr char kTextNoVariable[] =
    "\x95\xCF\x90\x94 %s \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\r\n\x83\x8B\x81[\x83g\x82\xCC\x95\xCF\x90\x94\x82\xC9\x82\xC8\x82\xC1\x82\xC4\x82\xA2\x82\xE9\x82\xA9\x81"
    "A\x82\xDC\x82\xBD\x90\xAE\x90\x94\x82\xAA\x8Ai\x94[\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xE9\x82\xA9\x81"
    "A\r\n\x8Am\x94" "F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B";

// Argument slots of the play command; kArgPlay must hold exactly 1 for a window to open.
enum FlashPlayArg : int { kArgPath = 0, kArgPlay = 1, kArgX = 2, kArgY = 3, kArgWidth = 4, kArgHeight = 5, kArgValue = 6 };
// The info command answers in the slot after its nine query slots 0 to 8.
constexpr int kInfoResult = 9;

// With this host the library counts as loaded, so the missing-library message is never shown, but
// CreateControl fails, so openCount stays 0 and every control read returns 0.
class AbsentFlashHost final : public FlashHost {
public:
    bool LoadHostLibrary() override { return true; }
    // Pre-increment makes each handle nonzero and distinct, starting at 0x7F000001, so the
    // caller's 0-means-failure check passes.
    PlatformWindow CreateChildWindow(PlatformWindow, int32_t, int32_t, int32_t, int32_t) override { return ++next_; }
    void DestroyChildWindow(PlatformWindow) override {}
    void MoveChildWindow(PlatformWindow, int32_t, int32_t, int32_t, int32_t) override {}
    bool CreateControl(PlatformWindow) override { return false; }
    void PutMovie(std::string_view) override {}
    int32_t TotalFrames() override { return 0; }
    void Play() override {}
    void ReleaseControl() override {}
    int32_t CurrentFrame() override { return 0; }
    bool IsPlaying() override { return false; }
    std::optional<int64_t> GetVariable(std::string_view) override { return std::nullopt; }

private:
    // Stand-in handles of windows that are never shown, far from the window layer's numbers.
    PlatformWindow next_ = 0x7F000000u;
};

std::unique_ptr<FlashHost> g_Host;

// Made lazily so the commands work before any host is installed and again after CloseFlashWindow
// drops it.
FlashHost& Host() {
    if (!g_Host) g_Host = CreateAbsentFlashHost();
    return *g_Host;
}

// Keeps 64-bit arithmetic inside int32; for example 3,000,000,000 becomes INT32_MAX.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A field whose argument is absent keeps its earlier value; otherwise the argument's assignment
// operator combines it with the stored one, clamped.
void UpdateFromArg(int id, int32_t& value) {
    if (const ArgPosition* p = g_CommandArgs.Find(id)) value = Clamp32(ApplyAssignOp(p->op, value, p->value));
}

// Opens and closes at once only to prove the file can be read; false when the game path does not
// resolve or fopen fails.
bool FileReadable(std::string_view name) {
    const std::optional<std::string> host = ResolveGamePath(name);
    if (!host) return false;
    std::FILE* f = std::fopen(host->c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Does nothing when slot 9 is absent or not bound to a script variable.
void StoreResult(int64_t value) {
    const ArgPosition* target = g_CommandArgs.Find(kInfoResult);
    if (!target || target->variable == kNoVariable) return;
    VarSetNumber(target->variable, target->element, value);
}

// Closes the control and the window (as the stop command does) without touching the other state.
void CloseControlAndWindow() {
    CloseFlashMovie();
    if (g_Flash.window != 0) Host().DestroyChildWindow(g_Flash.window);
    g_Flash.window = 0;
}

}  // namespace

std::unique_ptr<FlashHost> CreateAbsentFlashHost() { return std::make_unique<AbsentFlashHost>(); }

void SetFlashHost(std::unique_ptr<FlashHost> host) {
    // The old host must close its own window and control before it is replaced.
    if (g_Host) CloseControlAndWindow();
    g_Host = std::move(host);
    // Resetting also clears libraryTried, so the new host gets its own LoadHostLibrary attempt.
    g_Flash = FlashState{};
}

int32_t OpenFlashMovie(PlatformWindow child, std::string_view pathUtf8) {
    FlashState& f = g_Flash;
    FlashHost& host = Host();
    // The library is tried once per state: the message appears on the first failure only, and
    // later opens return 0 without it.
    if (!f.libraryTried) {
        f.libraryTried = true;
        f.libraryLoaded = host.LoadHostLibrary();
        if (!f.libraryLoaded) ShowMessage("", kTextNoLibrary);
    }
    if (!f.libraryLoaded) return 0;
    if (!host.CreateControl(child)) return 0;
    host.PutMovie(pathUtf8);
    // Frames are read after the movie is set and before it starts.
    const int32_t frames = host.TotalFrames();
    host.Play();
    ++f.openCount;
    return frames;
}

void CloseFlashMovie() {
    // Without an open control the host is never called, so a stop with nothing open is harmless.
    if (g_Flash.openCount <= 0) return;
    Host().ReleaseControl();
    --g_Flash.openCount;
}

int32_t GetFlashCurrentFrame() { return g_Flash.openCount > 0 ? Host().CurrentFrame() : 0; }
int32_t IsFlashPlaying() { return g_Flash.openCount > 0 && Host().IsPlaying() ? 1 : 0; }

int64_t GetFlashVariable(std::string_view name) {
    // A missing variable and no open control both give 0, the first also showing a message with
    // the name.
    if (g_Flash.openCount <= 0) return 0;
    const std::optional<int64_t> value = Host().GetVariable(name);
    if (!value) {
        ShowMessage("", kTextNoVariable, name);
        return 0;
    }
    return *value;
}

int CmdFlashPlay() {
    if (FetchCommandArgs(kSlotFlashPlay) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    FlashState& f = g_Flash;
    // Geometry is updated before the path check so that a command without a path still moves the
    // stored box.
    UpdateFromArg(kArgX, f.x);
    UpdateFromArg(kArgY, f.y);
    UpdateFromArg(kArgWidth, f.width);
    UpdateFromArg(kArgHeight, f.height);
    const ScreenWindow* main = g_ScreenWindows[0];
    const int32_t lw = main ? main->logicalWidth : 0;
    const int32_t lh = main ? main->logicalHeight : 0;
    // A new path resets the box: absent coordinates become 0 and absent sizes the main window's
    // logical size.
    if (a.Present(kArgPath)) {
        if (!a.Present(kArgX)) f.x = 0;
        if (!a.Present(kArgY)) f.y = 0;
        if (!a.Present(kArgWidth)) f.width = lw;
        if (!a.Present(kArgHeight)) f.height = lh;
        std::string path = MoviePathForm(a.Text(kArgPath));
        if (!FileReadable(path)) {
            ShowScriptFileErrorF(kErrorMissingMovie, 1, FileFailure{path, ENOENT}, path);
            return -1;
        }
        // Cut at a character boundary so a two-byte character is never split, leaving at most 260
        // bytes.
        path.resize(CutAtCharBoundary(path, kFlashPathBytes - 1));
        f.path = path;
        f.playing = 0;
    }
    // Without play=1 the command only records settings; with it and no path, the earlier path is
    // reused.
    if (!a.Present(kArgPlay) || a.Value(kArgPlay) != 1) return 0;

    // One Flash window at a time: a second play replaces the first window and control.
    CloseControlAndWindow();
    // Offsets that centre the presented picture in the client area: client 1280 wide and picture
    // 1024 give ox 128.
    const int32_t ox = (g_Display.clientWidth - g_Display.presentWidth) / 2;
    const int32_t oy = (g_Display.clientHeight - g_Display.presentHeight) / 2;
    // Logical size to screen pixels: width 800 with logical 800 and picture 1024 gives 1024; with
    // no main window the size stays unscaled.
    const int32_t width = lw != 0 ? Clamp32(static_cast<int64_t>(f.width) * g_Display.presentWidth / lw) : f.width;
    const int32_t height = lh != 0 ? Clamp32(static_cast<int64_t>(f.height) * g_Display.presentHeight / lh) : f.height;
    const PlatformWindow parent = main ? main->windowHandle : 0;
    f.window = Host().CreateChildWindow(parent, Clamp32(int64_t(ox) + f.x), Clamp32(int64_t(oy) + f.y), width, height);
    // A failed window leaves playing and the stored path unchanged.
    if (f.window == 0) {
        ShowMessage("", kTextNoWindow);
        return 0;
    }
    // When the path does not resolve, the data folder joined with the stored path is passed on.
    const std::string hostPath = ResolveGamePath(f.path).value_or(GameDataFolder() + "/" + f.path);
    f.totalFrames = OpenFlashMovie(f.window, hostPath);
    f.scriptValue = a.Present(kArgValue) ? Clamp32(a.Value(kArgValue)) : 0;
    f.playing = 1;
    return 0;
}

int CmdFlashStop() {
    // Clears the movie fields but keeps the box, so a later play without coordinates reuses it.
    if (FetchCommandArgs(kSlotFlashStop) != 0) return -1;
    CloseControlAndWindow();
    FlashState& f = g_Flash;
    f.path.clear();
    f.playing = 0;
    f.totalFrames = 0;
    f.scriptValue = 0;
    return 0;
}

int CmdFlashGetInfo() {
    if (FetchCommandArgs(kSlotFlashGetInfo) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    const FlashState& f = g_Flash;
    // Only the lowest-numbered present query is answered; the loop returns after storing it.
    for (int id = 0; id <= 8; ++id) {
        if (!a.Present(id)) continue;
        int64_t value = 0;
        switch (id) {
        case 0: value = IsFlashPlaying(); break;
        case 1: value = GetFlashVariable(kVariableName); break;
        case 2: value = f.x; break;
        case 3: value = f.y; break;
        case 4: value = f.width; break;
        case 5: value = f.height; break;
        // Slots 6 to 8 read 0 unless a play command has set the playing flag.
        case 6: value = f.playing ? GetFlashCurrentFrame() : 0; break;
        case 7: value = f.playing ? f.scriptValue : 0; break;
        case 8: value = f.playing ? f.totalFrames : 0; break;
        }
        StoreResult(value);
        return 0;
    }
    return 0;
}

void RegisterFlashCommands() {
    RegisterCommandHandler(kSlotFlashPlay, CmdFlashPlay);
    RegisterCommandHandler(kSlotFlashStop, CmdFlashStop);
    RegisterCommandHandler(kSlotFlashGetInfo, CmdFlashGetInfo);
}

void MoveFlashWindow() {
    const FlashState& f = g_Flash;
    const ScreenWindow* main = g_ScreenWindows[0];
    // Checking g_Host directly keeps a move from creating a host that has no window.
    if (f.window == 0 || !g_Host || !main) return;
    const ChildPlacement p =
        PlaceChildWindow({f.x, f.y, f.width, f.height}, {g_Display.clientWidth, g_Display.clientHeight},
                         {g_Display.presentWidth, g_Display.presentHeight}, {main->logicalWidth, main->logicalHeight});
    g_Host->MoveChildWindow(f.window, p.x, p.y, p.width, p.height);
}

void CloseFlashWindow() {
    // Unlike SetFlashHost this leaves no host; the next Host() call makes the absent one.
    if (g_Host) CloseControlAndWindow();
    g_Host.reset();
    g_Flash = FlashState{};
}
