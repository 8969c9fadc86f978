/*
 * Plays an Ogg movie into a CG layer, one movie at a time, with its state in g_OgvMovie.
 * CmdOgvPlay resolves the target layer, and OpenOgvMovie copies the whole file into memory and
 * creates a decoder and a wave object through the loaded api; their callbacks read from that copy
 * and write decoded rows into frameBuffer. StepOgvMovie turns the time since the start into a
 * frame number, decodes it and copies it into the layer, stopping when the layer is gone or the
 * frames run out. Sizes, playing flag and volume reported by the info command come from the shared
 * g_SystemMovie.
 */
#include "media/movies/ogv_movie.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "core/windows/screen_window.h"
#include "layers/cg_layer.h"
#include "layers/layer_tree.h"
#include "media/movies/system_movie.h"
#include "platform/clock/clock.h"
#include "render/dirty_rect.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/variable_access.h"

OgvMovie g_OgvMovie;

namespace {

constexpr ErrorCode kErrorMissingLayer = 101250;
constexpr char kCommandName[] = "ogv";
// "DLLの読み込みに失敗しました。"
constexpr char kTextDllFailed[] =
    "DLL\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B";
// "メモリ確保します. OGV_SX = %d, OGV_SY = %d"
constexpr char kTextAllocating[] = "\x83\x81\x83\x82\x83\x8A\x8Am\x95\xDB\x82\xB5\x82\xDC\x82\xB7. OGV_SX = %d, OGV_SY = %d";
// "メモリ確保失敗. OGV_SX = %d, OGV_SY = %d"
constexpr char kTextAllocFailed[] = "\x83\x81\x83\x82\x83\x8A\x8Am\x95\xDB\x8E\xB8\x94s. OGV_SX = %d, OGV_SY = %d";

enum OgvPlayArg : int { kArgLayer = 0, kArgNumber = 1, kArgFile = 2, kArgWidth = 4, kArgHeight = 5 };
enum OgvInfoArg : int {
    kInfoPlaying = 0,
    kInfoSample = 1,
    kInfoHeight = 2,
    kInfoVolume = 3,
    kInfoMpegKind = 4,
    kInfoResult = 5,
};

// The file handle is the vector in g_OgvMovie.file; returns bytes copied, 0 past the end: size
// 100, position 90, count 32 copies 10.
int64_t OgvRead(const void* file, void* dest, int64_t position, int64_t count) {
    const auto* bytes = static_cast<const std::vector<uint8_t>*>(file);
    const int64_t size = static_cast<int64_t>(bytes->size());
    if (position < 0 || position >= size || count <= 0) return 0;
    const int64_t n = std::min(count, size - position);
    std::memcpy(dest, bytes->data() + position, static_cast<size_t>(n));
    return n;
}

int64_t OgvSize(const void* file) { return static_cast<int64_t>(static_cast<const std::vector<uint8_t>*>(file)->size()); }

// The decoder asks for each row's destination; rows outside the buffer get nullptr.
uint8_t* OgvRow(void* movie, int32_t row) {
    auto* m = static_cast<OgvMovie*>(movie);
    if (row < 0 || static_cast<size_t>(row) >= m->rows.size()) return nullptr;
    return m->rows[static_cast<size_t>(row)];
}

// Returns the height on success and -1 when the buffer cannot be made; an unchanged size
// reallocates nothing.
int32_t OgvResize(void* movie, int32_t width, int32_t height) {
    auto* m = static_cast<OgvMovie*>(movie);
    if (width == m->frameWidth && height == m->frameHeight) return height;
    return ResizeOgvFrameBuffer(width, height) == 0 ? height : -1;
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void UpdateFromArg(int id, int32_t& value) {
    if (const ArgPosition* p = g_CommandArgs.Find(id)) value = Clamp32(ApplyAssignOp(p->op, value, p->value));
}

// Found through the engine's sources (loose file or pack), since the movie is read through them.
bool MovieFileExists(std::string_view path) {
    FileBuffer probe;
    return LocateExactFile(probe, path, 0) > 0;
}

// Looked up by path at each call, so a layer deleted during play yields null and ends the movie.
ObjectNode* TargetNode() {
    const OgvMovie& m = g_OgvMovie;
    return m.targetPath.empty() ? nullptr : FindCgNode(m.targetPath, m.targetGroup);
}

void StoreResult(int64_t value) {
    const ArgPosition* target = g_CommandArgs.Find(kInfoResult);
    if (!target || target->variable == kNoVariable) return;
    VarSetNumber(target->variable, target->element, value);
}

}  // namespace

int ResizeOgvFrameBuffer(int32_t width, int32_t height) {
    OgvMovie& m = g_OgvMovie;
    // Rows are cleared first so a failed or zero-height resize leaves no pointers into the buffer.
    m.rows.clear();
    m.frameWidth = width;
    m.frameHeight = height;
    if (height <= 0) return 0;
    // A note for the game's author, not a question for the player: a box here would stop every
    // movie start twice until someone clicks it away.
    DebugTrace("", kTextAllocating, width, height);
    // Four bytes a pixel: 640 by 480 gives rowBytes 2560 and bytes 1,228,800; a negative width
    // counts as 0.
    const int64_t rowBytes = static_cast<int64_t>(std::max(width, 0)) * 4;
    const int64_t bytes = rowBytes * height;
    // Sides above kVzMaxSide are refused like a failed allocation.
    bool ok = width <= kVzMaxSide && height <= kVzMaxSide;
    if (ok) {
        try {
            // The buffer only grows, so a smaller movie reuses memory; rows are rebuilt afterwards
            // because growing may move it.
            if (m.frameBuffer.size() < static_cast<size_t>(bytes)) m.frameBuffer.resize(static_cast<size_t>(bytes));
            m.rows.resize(static_cast<size_t>(height));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        m.rows.clear();
        ShowMessage("", kTextAllocFailed, width, height);
        return -1;
    }
    for (int32_t i = 0; i < height; ++i) m.rows[static_cast<size_t>(i)] = m.frameBuffer.data() + i * rowBytes;
    return 0;
}

int OpenOgvMovie(std::string_view path) {
    OgvMovie& m = g_OgvMovie;
    if (!LoadVudoduZed(m.api)) {
        ShowMessage("", kTextDllFailed);
        return -1;
    }
    // A one-pixel buffer gives rows an entry before the decoder is loaded.
    ResizeOgvFrameBuffer(1, 1);
    FileBuffer buffer;
    if (LoadFile(buffer, path, 0, 1) != 0) {
        CloseOgvMovie();
        return -1;
    }
    const std::span<const uint8_t> bytes = buffer.bytes();
    // The copy must outlive the decoder and wave object, whose read callbacks use it;
    // CloseOgvMovie frees it last.
    m.file.assign(bytes.begin(), bytes.end());
    m.decoder = m.api.m_create();
    if (!m.decoder) {
        CloseOgvMovie();
        return -1;
    }
    m.api.m_setvrevers(m.decoder, 1);
    // The file vector is the handle for reading and the movie state for rows and resizing; any
    // failure up to here closes everything.
    if (m.api.m_load(m.decoder, &m.file, OgvRead, OgvSize, &m, OgvRow, OgvResize, 0) != 1) {
        CloseOgvMovie();
        return -1;
    }
    m.wave = m.api.w_create();
    // A missing wave object is not fatal: the movie plays and the sample query reports 0.
    if (m.wave) m.api.w_load(m.wave, &m.file, OgvRead, OgvSize);
    m.totalFrames = m.api.m_totalframe(m.decoder);
    return 0;
}

void CloseOgvMovie() {
    OgvMovie& m = g_OgvMovie;
    // Handles are freed only while the api is loaded, and before it is unloaded.
    if (m.api.loaded) {
        if (m.decoder) m.api.m_free(m.decoder);
        if (m.wave) m.api.w_free(m.wave);
    }
    m.decoder = nullptr;
    m.wave = nullptr;
    // Swapping with an empty vector releases the memory, not just the contents.
    std::vector<uint8_t>().swap(m.frameBuffer);
    m.rows.clear();
    std::vector<uint8_t>().swap(m.file);
    UnloadVudoduZed(m.api);
}

void UpdateMovieLayer(ObjectNode* node) {
    OgvMovie& m = g_OgvMovie;
    // A frame the decoder cannot produce leaves the layer's pixels unchanged.
    if (!m.decoder || m.api.m_decodeframe(m.decoder, m.frame) != 1) return;
    CgLayer* layer = NodeLayer(node);
    if (!layer || !layer->pixelBlock || layer->width <= 0 || layer->height <= 0) return;
    // The layer is meant to be exactly the picture's size; a smaller one takes its top-left part.
    const int32_t rows = std::min({m.frameHeight, layer->height, static_cast<int32_t>(m.rows.size())});
    // A 640 by 480 frame into a 320 by 240 layer copies 240 rows of 1280 bytes with a stride of
    // 1280.
    const size_t rowBytes = static_cast<size_t>(std::min(m.frameWidth, layer->width)) * 4;
    const size_t stride = static_cast<size_t>(layer->width) * 4;
    uint8_t* dest = layer->pixelBytes();
    for (int32_t i = 0; i < rows; ++i)
        std::memcpy(dest + static_cast<size_t>(i) * stride, m.rows[static_cast<size_t>(i)], rowBytes);
    MarkLayerDirty(node);
}

void StopOgvMovie() {
    CloseOgvMovie();
    g_OgvMovie.targetPath.clear();
    g_OgvMovie.playing = 0;
}

void StepOgvMovie() {
    OgvMovie& m = g_OgvMovie;
    if (!m.playing) return;
    ObjectNode* node = TargetNode();
    // Unsigned subtraction stays right across a clock wraparound.
    const uint32_t elapsed = TimeMs() - m.startMs;
    // 2500 ms elapsed gives 2.5 times kOgvTicksPerSecond, rounded down.
    m.frame = static_cast<int32_t>(static_cast<int64_t>(elapsed) * kOgvTicksPerSecond / 1000);
    if (!node || m.frame >= m.totalFrames) {
        StopOgvMovie();
        return;
    }
    UpdateMovieLayer(node);
}

int CmdOgvPlay() {
    if (FetchCommandArgs(kSlotOgvPlay) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    std::string targetPath;
    bool targetGroup = false;
    ObjectNode* target = nullptr;
    if (a.Present(kArgLayer)) {
        std::optional<int64_t> number;
        if (a.Present(kArgNumber)) number = a.Value(kArgNumber);
        const uint8_t kind = ResolveCgPath(targetPath, CgNameWithNumber(a.Text(kArgLayer), number));
        if (kind & kCgPathError) return -1;
        // The target is a group only when the path names one and no number was given.
        targetGroup = (kind & kCgPathGroup) && !number;
        target = FindCgNode(targetPath, targetGroup);
        if (!target) {
            ShowScriptErrorF(kErrorMissingLayer, 1, kCommandName, targetPath);
            return -1;
        }
    }
    SystemMovie& shared = g_SystemMovie;
    // Size arguments apply even without a file; with a file, absent sizes become the main window's
    // logical size.
    UpdateFromArg(kArgWidth, shared.width);
    UpdateFromArg(kArgHeight, shared.height);
    if (!a.Present(kArgFile)) return 0;
    const std::string path = MoviePathForm(a.Text(kArgFile));
    const ScreenWindow* main = g_ScreenWindows[0];
    if (!a.Present(kArgWidth)) shared.width = main ? main->logicalWidth : 0;
    if (!a.Present(kArgHeight)) shared.height = main ? main->logicalHeight : 0;
    // A missing file or target ends the command quietly with 0, leaving any playing movie running.
    if (!MovieFileExists(path)) return 0;
    // A movie needs a layer to play into.
    if (!target) return 0;
    StopOgvMovie();  // one layer movie at a time: the previous decoder goes first
    if (OpenOgvMovie(path) != 0) return 0;
    OgvMovie& m = g_OgvMovie;
    m.targetPath = targetPath;
    m.targetGroup = targetGroup;
    m.frame = 0;
    m.startMs = TimeMs();
    // Frame 0 is shown at once, before the first step.
    UpdateMovieLayer(target);
    m.playing = 1;
    return 0;
}

int CmdOgvStop() {
    if (FetchCommandArgs(kSlotOgvStop) != 0) return -1;
    StopOgvMovie();
    return 0;
}

int CmdOgvInfo() {
    if (FetchCommandArgs(kSlotOgvInfo) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    const OgvMovie& m = g_OgvMovie;
    auto nowSample = [&]() -> int64_t { return m.wave && m.api.loaded ? m.api.w_nowsample(m.wave) : 0; };
    // Only the first present query, in this order, is answered.
    if (a.Present(kInfoPlaying)) {
        StoreResult(g_SystemMovie.playing);
    } else if (a.Present(kInfoSample)) {
        StoreResult(nowSample());
    } else if (a.Present(kInfoHeight)) {
        nowSample();
        StoreResult(g_SystemMovie.height);
    } else if (a.Present(kInfoVolume)) {
        StoreResult(g_SystemMovie.volume);
    } else if (a.Present(kInfoMpegKind)) {
        StoreResult(MpegKindOfFile(a.Text(kInfoMpegKind)));
    }
    return 0;
}

void RegisterOgvCommands() {
    RegisterCommandHandler(kSlotOgvPlay, CmdOgvPlay);
    RegisterCommandHandler(kSlotOgvStop, CmdOgvStop);
    RegisterCommandHandler(kSlotOgvInfo, CmdOgvInfo);
}
