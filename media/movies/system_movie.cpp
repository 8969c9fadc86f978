/*
 * Plays one movie over the main window through a MovieGraph that is made on first use, and answers
 * the three movie script commands. CmdMoviePlay merges its arguments into g_SystemMovie and
 * normalises and checks the path. On a play value of 1 it scales the logical rectangle to the
 * presented picture and hands a request to the graph. The playing flag is set when the graph
 * accepts the request; it is cleared by stop, close, the window procedure's end events and
 * shut-down. MovieAllowsDrawing reads that flag to keep the frame loop from drawing, and the
 * installed hooks move the movie when the main window is rescaled.
 */
#include "media/movies/system_movie.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/system/settings.h"
#include "core/threads/engine_locks.h"
#include "core/windows/screen_window.h"
#include "core/windows/window_sizing.h"
#include "core/windows/window_steps.h"
#include "media/flash/flash_window.h"
#include "media/sound_system.h"
#include "platform/backend.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/variable_access.h"

SystemMovie g_SystemMovie;

namespace {

// Reported through ShowScriptError when a play is asked for while no movie path is kept.
constexpr ErrorCode kErrorEmptyPath = 101510;
// "ムービー再生エラー (Error No.%d)"
constexpr char kTextPlayError[] = "\x83\x80\x81[\x83r\x81[\x8D\xC4\x90\xB6\x83G\x83\x89\x81[ (Error No.%d)";
// Lowest volume in hundredths of a decibel; a volume of 0 or less maps straight to it.
constexpr int32_t kVolumeFloor = -10000;
// The MPEG probe reads only this many leading bytes: four fixed bytes and the one after them.
constexpr size_t kMpegProbeBytes = 5;

// Argument positions of the play command; CmdMovieInfo reads its positions 0 to 5 as which value
// to report.
enum MoviePlayArg : int { kArgFile = 0, kArgPlay = 1, kArgX = 2, kArgY = 3, kArgWidth = 4, kArgHeight = 5, kArgVolume = 6 };
enum MovieInfoArg : int { kInfoMpegKind = 6, kInfoResult = 7 };

// Owns the graph: Graph() fills it on demand, SetMovieGraph replaces it and CloseSystemMovie
// empties it.
std::unique_ptr<MovieGraph> g_Graph;

MovieGraph& Graph() {
    // A headless engine gets the null graph, so the movie commands still run without a window.
    if (!g_Graph) g_Graph = IsHeadless() ? CreateNullMovieGraph() : CreateMovieGraph();
    return *g_Graph;
}

// Keeps 64-bit results inside int32, e.g. 3000000000 becomes 2147483647.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void UpdateFromArg(int id, int32_t& value) {
    // Applies the argument's assignment operator to the current value, so a script can set or
    // adjust a field; an absent argument leaves it unchanged.
    if (const ArgPosition* p = g_CommandArgs.Find(id)) value = Clamp32(ApplyAssignOp(p->op, value, p->value));
}

// Only checks that the resolved file opens for reading; a name that does not resolve counts as
// unreadable.
bool FileReadable(std::string_view name) {
    const std::optional<std::string> host = ResolveGamePath(name);
    if (!host) return false;
    std::FILE* f = std::fopen(host->c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

std::string BoundedPath(std::string path) {
    // At most kMoviePathBytes - 1 bytes, cut without splitting a double-byte character.
    path.resize(CutAtCharBoundary(path, kMoviePathBytes - 1));
    return path;
}

void StoreResult(int resultId, int64_t value) {
    const ArgPosition* target = g_CommandArgs.Find(resultId);
    // With no such argument, or one that is not a variable, the value is dropped without an error.
    if (!target || target->variable == kNoVariable) return;
    VarSetNumber(target->variable, target->element, value);
}

// The main window's presented picture: letterbox offset, drawn size and logical size.
MovieRect MainWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    const ScreenWindow* main = g_ScreenWindows[0];
    const int32_t lw = main ? main->logicalWidth : 0;
    const int32_t lh = main ? main->logicalHeight : 0;
    // Letterbox offset: a client area 1280x800 showing a 1280x720 picture gives oy = 40.
    const int32_t ox = (g_Display.clientWidth - g_Display.presentWidth) / 2;
    const int32_t oy = (g_Display.clientHeight - g_Display.presentHeight) / 2;
    return ScaleMovieRect(x, y, width, height, ox, oy, g_Display.presentWidth, g_Display.presentHeight, lw, lh);
}

int PlayMovieGraph(const MovieRect& r) {
    SystemMovie& m = g_SystemMovie;
    if (m.path.empty()) return -1;
    // Any earlier movie is released before each play, so only one runs at a time.
    Graph().Release();
    MovieGraphRequest request;
    request.owner = g_ScreenWindows[0] ? g_ScreenWindows[0]->windowHandle : 0;
    // A path that no longer resolves becomes an empty host path, left for the graph to reject.
    request.hostPath = ResolveGamePath(m.path).value_or(std::string());
    request.x = r.x;
    request.y = r.y;
    request.width = r.width;
    request.height = r.height;
    request.volumeHundredthsDb = MovieVolumeHundredthsDb(m.volume);
    request.mixingRenderer = m.mixingRenderer > 0;
    {
        // The sound device is read under the global engine lock.
        EngineLockGuard lock(kGlobalLock);
        request.sound = GetSoundDevice();
    }
    return Graph().Play(request);
}

int StartPlaying() {
    SystemMovie& m = g_SystemMovie;
    // The rectangle is scaled here, at start; later window changes reach it through
    // MoveMovieWindow.
    const int rc = PlayMovieGraph(MainWindowRect(m.x, m.y, m.width, m.height));
    if (rc == 0) {
        m.playing = 1;
        return 0;
    }
    // -1, which PlayMovieGraph returns for an empty path, becomes the script error; any other
    // nonzero code from the graph goes into the play-error message.
    if (rc == -1) {
        ShowScriptError(kErrorEmptyPath, 0);
    } else {
        ShowMessage("", kTextPlayError, rc);
    }
    return -1;
}

}  // namespace

std::string MoviePathForm(std::string_view path) {
    std::string out(path);
    // Steps by whole characters so the second byte of a double-byte character, which may fall in
    // the ASCII range, is never changed.
    for (size_t i = 0; i < out.size();) {
        const size_t n = CharLength(out, i);
        if (n == 1) {
            char& c = out[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c == '/') c = '\\';
        }
        i += n;
    }
    return out;
}

MovieRect ScaleMovieRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t offsetX, int32_t offsetY,
                         int32_t drawWidth, int32_t drawHeight, int32_t logicalWidth, int32_t logicalHeight) {
    // A zero logical size keeps a scale of 1. Example: logical 640x480 drawn at 1280x960 with
    // offset (0, 40): x 10, y 20 give (20, 80) and width 320 gives 640.
    const double sx = logicalWidth != 0 ? static_cast<double>(drawWidth) / logicalWidth : 1.0;
    const double sy = logicalHeight != 0 ? static_cast<double>(drawHeight) / logicalHeight : 1.0;
    MovieRect r;
    r.x = Clamp32(static_cast<int64_t>(offsetX + x * sx));
    r.y = Clamp32(static_cast<int64_t>(offsetY + y * sy));
    // Sizes are scaled in 64-bit integers and truncate; without a logical size they pass through
    // unchanged.
    r.width = logicalWidth != 0 ? Clamp32(static_cast<int64_t>(width) * drawWidth / logicalWidth) : width;
    r.height = logicalHeight != 0 ? Clamp32(static_cast<int64_t>(height) * drawHeight / logicalHeight) : height;
    return r;
}

int32_t MovieVolumeHundredthsDb(int64_t volume) {
    // E.g. 128 gives round(4000 log10 0.5) = -1204; 512 would give +1204 and is clamped to 0.
    if (volume <= 0) return kVolumeFloor;
    const double db = std::round(4000.0 * std::log10(static_cast<double>(volume) / kMovieVolumeFull));
    return static_cast<int32_t>(std::clamp(db, static_cast<double>(kVolumeFloor), 0.0));
}

int64_t MpegKindOfBytes(const uint8_t* b, size_t size) {
    // Bytes 0 to 3 must be 0, 0, 1 and 0xBA; the fifth byte then picks kind 1 for 0x20 to 0x2F,
    // kind 2 for 0x40 and above, else 255.
    if (size < kMpegProbeBytes) return 255;
    if (b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xBA) return 255;
    if (b[4] >= 0x20 && b[4] <= 0x2F) return 1;
    if (b[4] >= 0x40) return 2;
    return 255;
}

int64_t MpegKindOfFile(std::string_view name) {
    // The name is normalised by MoviePathForm first, as the play command's path is; a short read
    // passes fewer bytes and so yields 255.
    const std::optional<std::string> host = ResolveGamePath(MoviePathForm(name));
    if (!host) return 0;
    std::FILE* f = std::fopen(host->c_str(), "rb");
    if (!f) return 0;
    uint8_t bytes[kMpegProbeBytes] = {};
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    return MpegKindOfBytes(bytes, got);
}

void SetMovieGraph(std::unique_ptr<MovieGraph> graph) {
    // The old graph is released before it is destroyed.
    if (g_Graph) g_Graph->Release();
    g_Graph = std::move(graph);
}
MovieGraph* CurrentMovieGraph() { return g_Graph.get(); }

int PollMovieGraphEvents() { return g_Graph && g_Graph->DrainEvents() ? 1 : 0; }
void ReleaseMovieGraph() {
    if (g_Graph) g_Graph->Release();
}
void StopMovieGraph() {
    if (g_Graph) g_Graph->Stop();
}
int SetMovieWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    return g_Graph ? g_Graph->SetWindowRect(x, y, width, height) : -1;
}
void SetMovieGraphVolume(int32_t volume) {
    if (g_Graph) g_Graph->SetVolume(MovieVolumeHundredthsDb(volume));
}

void OnMovieWindowEvent(bool layerMovie, int code) {
    if (layerMovie) {
        // A layer-movie notification with code 1 clears the main movie's playing flag only while a
        // path is kept; other events go to the graph's queue.
        if (code == 1 && !g_SystemMovie.path.empty()) g_SystemMovie.playing = 0;
        return;
    }
    if (PollMovieGraphEvents() == 1) g_SystemMovie.playing = 0;
}

void MoveMovieWindow() {
    const SystemMovie& m = g_SystemMovie;
    const ScreenWindow* main = g_ScreenWindows[0];
    // Nothing moves without a graph or a main window; the placement uses the same client,
    // presented and logical sizes as the start does.
    if (!g_Graph || !main) return;
    const ChildPlacement p =
        PlaceChildWindow({m.x, m.y, m.width, m.height}, {g_Display.clientWidth, g_Display.clientHeight},
                         {g_Display.presentWidth, g_Display.presentHeight}, {main->logicalWidth, main->logicalHeight});
    SetMovieWindowRect(p.x, p.y, p.width, p.height);
}

void InstallMovieWindowHook() {
    // Starts from the current hooks and changes only these two, so the others stay installed.
    WindowProcedureHooks hooks = GetWindowProcedureHooks();
    hooks.movieEvent = OnMovieWindowEvent;
    hooks.rescaleChildWindows = [] {
        MoveMovieWindow();
        MoveFlashWindow();
    };
    SetWindowProcedureHooks(hooks);
}

bool MovieAllowsDrawing() { return g_SystemMovie.playing == 0; }
void PumpMovieGraph() {
    if (g_Graph) g_Graph->Pump();
}

void CloseSystemMovie() {
    if (g_Graph) g_Graph->Release();
    g_Graph.reset();
    // A fresh SystemMovie also brings back full volume and the default flags.
    g_SystemMovie = SystemMovie{};
}

int CmdMoviePlay() {
    if (FetchCommandArgs(kSlotMoviePlay) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    SystemMovie& m = g_SystemMovie;
    // Re-read from the settings on every call.
    m.mixingRenderer = g_EngineSettings.movieOption != 0 ? 1 : 0;
    // The rectangle is adjusted first; when a file is given, each field whose argument is absent
    // is then reset to the origin or the main window's logical size.
    UpdateFromArg(kArgX, m.x);
    UpdateFromArg(kArgY, m.y);
    UpdateFromArg(kArgWidth, m.width);
    UpdateFromArg(kArgHeight, m.height);
    if (a.Present(kArgFile)) {
        const ScreenWindow* main = g_ScreenWindows[0];
        if (!a.Present(kArgX)) m.x = 0;
        if (!a.Present(kArgY)) m.y = 0;
        if (!a.Present(kArgWidth)) m.width = main ? main->logicalWidth : 0;
        if (!a.Present(kArgHeight)) m.height = main ? main->logicalHeight : 0;
        const std::string path = MoviePathForm(a.Text(kArgFile));
        // An unreadable file returns 0 with no error and keeps the old path and playing flag.
        if (!FileReadable(path)) return 0;
        m.path = BoundedPath(path);
        m.playing = 0;
    }
    if (a.Present(kArgVolume)) {
        // Stored clamped to int32 and passed to an existing graph at once.
        m.volume = Clamp32(a.Value(kArgVolume));
        SetMovieGraphVolume(m.volume);
    }
    if (!a.Present(kArgPlay)) return 0;
    // 0 stops and clears the flag, 1 plays, and any other value keeps only the changes made above.
    switch (a.Value(kArgPlay)) {
    case 0:
        StopMovieGraph();
        m.playing = 0;
        return 0;
    case 1: return StartPlaying();
    default: return 0;
    }
}

int CmdMovieClose() {
    if (FetchCommandArgs(kSlotMovieClose) != 0) return -1;
    // Only the graph's movie is released, not the graph object; the volume returns to full.
    ReleaseMovieGraph();
    g_SystemMovie.path.clear();
    g_SystemMovie.playing = 0;
    g_SystemMovie.volume = kMovieVolumeFull;
    return 0;
}

int CmdMovieInfo() {
    if (FetchCommandArgs(kSlotMovieInfo) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    const SystemMovie& m = g_SystemMovie;
    // Info positions 0 to 5 map in order to these values; the lowest present position writes the
    // result, so the MPEG probe runs only when none of them is present.
    const int64_t values[] = {m.playing, m.x, m.y, m.width, m.height, m.volume};
    for (int id = 0; id < 6; ++id) {
        if (!a.Present(id)) continue;
        StoreResult(kInfoResult, values[id]);
        return 0;
    }
    if (a.Present(kInfoMpegKind)) StoreResult(kInfoResult, MpegKindOfFile(a.Text(kInfoMpegKind)));
    return 0;
}

void RegisterMovieCommands() {
    RegisterCommandHandler(kSlotMoviePlay, CmdMoviePlay);
    RegisterCommandHandler(kSlotMovieClose, CmdMovieClose);
    RegisterCommandHandler(kSlotMovieInfo, CmdMovieInfo);
}
