/*
 * Loads a named picture file into a layer record in a fixed order: locate it, check its format
 * code, read it under the file lock, take the cached decoded picture or have the decode thread
 * decode the bytes, run the E-mote step when the decode asks for it, and only then install the
 * result. Each source is a hook kept in a file-level table that starts as the game-file locator
 * and reader without E-mote support and is swapped as a whole by SetPictureLoadHooks. The new
 * picture only replaces the layer's pixels through InstallDecodedPicture.
 */
#include "layers/cg_picture_load.h"

#include <utility>

#include "core/errors/error_report.h"
#include "core/threads/engine_locks.h"
#include "layers/game_picture_files.h"
#include "layers/pictures/gif_frame_table.h"
#include "layers/pictures/picture_decode_thread.h"
#include "layers/pictures/picture_decoders.h"

namespace {

constexpr ErrorCode kErrorBadPictureFormat = 100030;

PictureLoadHooks g_LoadHooks = DefaultPictureLoadHooks();

// Codes 5 and 6 fall in the gap and are refused, as is 0 from a locator that left the code unset.
bool IsPictureFormat(int code) { return (code >= 1 && code <= 4) || (code >= 7 && code <= 10); }

// The E-mote step after the placeholder was decoded: with E-mote support the layer becomes an
// E-mote character made from the whole file. 0, or -1 after the failure message.
int MakeEmotePlayer(CgLayer* layer, const PictureFile& file) {
    if (!g_LoadHooks.attachEmotePlayer) return 0;  // no E-mote support: the placeholder stays
    if (g_LoadHooks.attachEmotePlayer(layer, file.bytes()) == 0) return 0;
    RaiseDecodeReport(EmoteLoadFailedReport(file.name));
    return -1;
}

}  // namespace

PictureLoadHooks DefaultPictureLoadHooks() {
    PictureLoadHooks hooks;
    hooks.locate = LocateGamePicture;
    hooks.read = ReadGamePicture;
    return hooks;
}

void SetPictureLoadHooks(const PictureLoadHooks& hooks) { g_LoadHooks = hooks; }
const PictureLoadHooks& GetPictureLoadHooks() { return g_LoadHooks; }

void InstallDecodedPicture(CgLayer* layer, DecodedPicture&& picture) {
    if (!layer) return;
    ReplaceCgPixels(layer, std::move(picture.pixels), picture.width, picture.height);
    layer->hasAlpha = picture.hasAlpha ? 1 : 0;
    if (!picture.gifFrames.empty()) {
        // A layer that already has a frame table keeps it, and only its frames are replaced.
        if (!layer->gifFrames) layer->gifFrames.reset(new GifFrameTable);
        layer->gifFrames->frames = std::move(picture.gifFrames);
    }
    // The load time is not counted as frame lateness.
    if (const auto reset = GetLayerRecordHooks().resetFrameClock) reset();
}

int LoadCgPicture(CgLayer* layer, std::string_view name) {
    if (name.empty()) return MakeBlankCg(layer);
    return LoadCgPictureFile(layer, name);
}

int LoadCgPictureFile(CgLayer* layer, std::string_view name) {
    if (!layer) return -1;
    PictureFile file;
    // With no locate hook, every name counts as not found, so the layer becomes blank and the call
    // succeeds.
    const int located = g_LoadHooks.locate ? g_LoadHooks.locate(name, file) : 1;
    if (located < 0) return -1;
    if (located != 0) return MakeBlankCg(layer);

    if (!IsPictureFormat(file.formatCode)) {
        ShowScriptErrorF(kErrorBadPictureFormat, 1, file.name);
        return -1;
    }
    int read = 1;
    {
        EngineLockGuard fileLock(kFileLock);
        if (g_LoadHooks.read) read = g_LoadHooks.read(file);
    }
    // A failed read returns before decoding, with the layer left as it was.
    if (read != 0) return 1;

    DecodedPicture picture;
    int result = 0;
    if (file.cached) {
        picture = std::move(*file.cached);
    } else {
        result = RequestPictureDecode(file.name, file.bytes(), file.formatCode, picture);
    }
    // The E-mote step runs only after a successful decode whose picture carries E-mote data; its
    // failure counts as a failed decode.
    if (result == 0 && picture.emoteData) result = MakeEmotePlayer(layer, file);
    file.data.reset();  // the file's bytes are freed once, here
    file.size = 0;

    if (result != 0) {
        // The old picture stays; a layer that never had one gets the blank picture.
        if (!layer->pixelBlock) MakeBlankCg(layer);
        return 0;
    }
    InstallDecodedPicture(layer, std::move(picture));
    return 0;
}
