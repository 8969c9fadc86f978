/*
 * Loads a scrambled file of many JPEG pictures into a picture layer's frame-sequence resource and
 * decodes chosen frames into the layer's pixels through one shared JPEG decoder. ParseJpegAnime
 * checks the header and tables before the bytes are kept. ShowJpegAnimeFrame unscrambles one
 * frame's colour range, decodes it into a block that FramePixels supplies, then decodes the alpha
 * range over those pixels. The three command handlers find their layer from argument ids 0 and 1.
 * Showing a frame needs a sequence attached by LoadJpegAnime first; without one it does nothing
 * and the info command writes 0.
 */
#include "layers/pictures/jpeg_frame_sequence.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/base/byte_reader.h"
#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "layers/layer_tree.h"
#include "platform/pictures/jpeg_codec.h"
#include "render/dirty_rect.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/command_table.h"
#include "script/variable_access.h"

namespace {

constexpr ErrorCode kErrCannotRead = 104010;
constexpr ErrorCode kErrMissingLayer = 101250;
constexpr ErrorCode kErrStringTarget = 101140;

// One decompression object for the program's life, used on the script thread only.
JpegFrameDecoder& FrameDecoder() {
    static JpegFrameDecoder decoder;
    return decoder;
}

// Context passed through PictureTarget, so the allocation callback can reach the node for dirty
// marking as well as the layer.
struct FrameTarget {
    ObjectNode* node;
    CgLayer* layer;
};

// The layer's picture for a frame: the same block when the size matches, else a new one.
uint8_t* FramePixels(void* context, int width, int height) {
    auto* t = static_cast<FrameTarget*>(context);
    CgLayer* layer = t->layer;
    if (layer->pixelBlock && layer->width == width && layer->height == height) return layer->pixelBytes();
    PixelBlock block = AllocCgPictureBlock(width, height);  // reports a refused size or no memory
    if (!block) return nullptr;
    MarkLayerDirty(t->node);
    ReplaceCgPixels(layer, std::move(block), width, height);
    MarkLayerDirty(t->node);
    return layer->pixelBytes();
}

std::string CommandName(int slot) { return std::string(g_CommandTable.CommandName(slot)); }

// The layer of ids 0 and 1 as a leaf; null after an error (reported).
ObjectNode* FindCommandLayer(const CommandArgSlots& a, int slot) {
    std::optional<int64_t> number;
    if (a.Present(1)) number = a.Value(1);
    std::string path;
    if (ResolveCgPath(path, CgNameWithNumber(a.Text(0), number)) & kCgPathError) return nullptr;
    ObjectNode* node = FindCgNode(path, false);
    if (!node || !NodeLayer(node)) {
        ShowScriptErrorF(kErrMissingLayer, 1, CommandName(slot), path);
        return nullptr;
    }
    return node;
}

// frameSequence may hold another kind of LayerResource; the cast then gives null, and callers
// treat that layer as having no sequence.
JpegAnime* SequenceOf(const CgLayer* layer) {
    return layer ? dynamic_cast<JpegAnime*>(layer->frameSequence.get()) : nullptr;
}

std::string GamePathOf(std::string_view path) {
    std::string out = AsciiLowerSjis(path);
    // CharLength steps over two-byte characters whole, so a trail byte equal to '/' is left alone;
    // only a one-byte '/' becomes a backslash.
    for (size_t i = 0; i < out.size();) {
        const size_t n = CharLength(out, i);
        if (n == 1 && out[i] == '/') out[i] = '\\';
        i += n;
    }
    return out;
}

}  // namespace

bool ParseJpegAnime(std::vector<uint8_t> file, JpegAnime& out) {
    ByteReader r(file);
    int32_t header[8];
    for (int32_t& w : header)
        if (!r.i32(w)) return false;
    // Word 2 is the frame count; 32 header bytes plus three 4-byte tables need 32 + 12n bytes, so
    // n = 3 needs 68. The sum is done in 64 bits so a huge count cannot wrap.
    const int64_t n = header[2];
    if (n < 1 || kJpegAnimeHeaderBytes + 12 * static_cast<uint64_t>(n) > file.size()) return false;
    out.frameCount = static_cast<int32_t>(n);
    out.alphaFlag = header[3];
    std::copy(header + 4, header + 7, out.values);
    auto readTable = [&](std::vector<uint32_t>& table) {
        table.resize(static_cast<size_t>(n));
        // Unchecked reads are covered by the size test above, which guarantees all three tables
        // lie inside the file.
        for (uint32_t& v : table) r.u32(v);
    };
    readTable(out.offsets);
    readTable(out.colourSizes);
    readTable(out.alphaSizes);
    for (size_t i = 0; i < out.offsets.size(); ++i) {
        // The end is summed in 64 bits so offset plus sizes cannot wrap past 32 bits; the alpha
        // size counts only when the flag is nonzero.
        uint64_t end = static_cast<uint64_t>(out.offsets[i]) + out.colourSizes[i];
        if (out.alphaFlag != 0) end += out.alphaSizes[i];
        if (end > file.size()) return false;
    }
    out.file = std::move(file);
    return true;
}

std::vector<uint8_t> UnscrambleRange(std::span<const uint8_t> range) {
    std::vector<uint8_t> out(range.begin(), range.end());
    // The key cycles from 16 to 31 by position in the range: byte 0 is XORed with 16, byte 17 with
    // 17. Applying it twice restores the bytes.
    for (size_t j = 0; j < out.size(); ++j) out[j] ^= static_cast<uint8_t>((j & 15) | 16);
    return out;
}

int LoadJpegAnime(CgLayer* layer, std::string_view path) {
    FileBuffer buffer;
    auto anime = std::make_unique<JpegAnime>();
    const bool read = LoadFile(buffer, path, 0, 1) == 0;
    const std::span<const uint8_t> bytes = buffer.bytes();
    if (!read || !ParseJpegAnime(std::vector<uint8_t>(bytes.begin(), bytes.end()), *anime)) {
        ShowFileErrorF(kErrCannotRead, 1, FileFailure{path}, path);
        return -1;
    }
    // The previous resource is released only after a successful parse, so a failed load leaves the
    // layer's old sequence in place.
    FreeCgAuxBuffer(layer);
    layer->frameSequence = std::move(anime);
    return 0;
}

int ShowJpegAnimeFrame(ObjectNode* node, int64_t frame) {
    CgLayer* layer = NodeLayer(node);
    const JpegAnime* anime = SequenceOf(layer);
    if (!anime) return 0;
    // A 10-frame sequence asked for frame 12 shows frame 9, and asked for -1 shows frame 0.
    const size_t i = static_cast<size_t>(std::clamp<int64_t>(frame, 0, anime->frameCount - 1));
    // Only a flag of exactly 1 sets has-alpha; another nonzero flag still decodes the alpha bytes
    // below but leaves has-alpha 0.
    layer->hasAlpha = anime->alphaFlag == 1 ? 1 : 0;
    const std::span<const uint8_t> file(anime->file);
    // Frames may share bytes, so each decode works on its own unscrambled copy.
    const std::vector<uint8_t> colour = UnscrambleRange(file.subspan(anime->offsets[i], anime->colourSizes[i]));
    FrameTarget target{node, layer};
    int result = 0;
    // A library error still falls through to the change notes below, while a refused target
    // returns at once without them.
    switch (FrameDecoder().DecodeBgra(colour, PictureTarget{&target, FramePixels})) {
        case JpegDecodeStatus::kOk: break;
        case JpegDecodeStatus::kLibraryError: result = -2; break;
        case JpegDecodeStatus::kRefused: return -1;
    }
    // The pixel count comes from the layer's current size, which FramePixels has just matched to
    // the colour JPEG.
    if (result == 0 && anime->alphaFlag != 0 && layer->pixelBlock) {
        const std::vector<uint8_t> alpha = UnscrambleRange(
            file.subspan(static_cast<size_t>(anime->offsets[i]) + anime->colourSizes[i], anime->alphaSizes[i]));
        const size_t pixels = static_cast<size_t>(layer->width) * static_cast<size_t>(layer->height);
        if (FrameDecoder().DecodeAlpha(alpha, layer->pixelBytes(), pixels) != JpegDecodeStatus::kOk) result = -2;
    }
    NoteCgPixelsChanged(layer);
    MarkLayerDirty(node);
    return result;
}

int CmdSetJpegAnime() {
    if (FetchCommandArgs(kJpegAnimeSlot) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    // The frame result is ignored, so a frame that fails to decode does not fail the command.
    if (!a.Present(0)) return 0;  // the steps need a layer
    ObjectNode* node = FindCommandLayer(a, kJpegAnimeSlot);
    if (!node) return -1;
    if (a.Present(2) && LoadJpegAnime(NodeLayer(node), GamePathOf(a.Text(2))) != 0) return -1;
    if (a.Present(3)) ShowJpegAnimeFrame(node, a.Value(3));
    return 0;
}

int CmdFreeJpegAnime() {
    if (FetchCommandArgs(kFreeJpegAnimeSlot) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    if (!a.Present(0)) return 0;
    ObjectNode* node = FindCommandLayer(a, kFreeJpegAnimeSlot);
    if (!node) return -1;
    FreeCgAuxBuffer(NodeLayer(node));
    return 0;
}

int CmdGetJpegAnimeInfo() {
    if (FetchCommandArgs(kJpegAnimeInfoSlot) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    ObjectNode* node = FindCommandLayer(a, kJpegAnimeInfoSlot);
    if (!node) return -1;
    // Id 2 names the target variable; without a sequence it gets 0, and a string target is an
    // error instead. Id 3 asks for the frame count, else the first present id of 4 to 6 picks
    // values[id - 4]; with none of them nothing is written.
    const ArgPosition* target = a.Find(2);
    const uint32_t var = target ? target->variable : kNoVariable;
    const int64_t element = target ? target->element : 0;
    const JpegAnime* anime = SequenceOf(NodeLayer(node));
    if (!anime) {
        if (VarTypeOf(var) == kVarString) {
            ShowScriptError(kErrStringTarget, 1);
            return -1;
        }
        VarSetNumber(var, element, 0);
        return 0;
    }
    if (a.Present(3))
        VarSetNumber(var, element, anime->frameCount);
    else
        for (int id = 4; id <= 6; ++id)
            if (a.Present(id)) {
                VarSetNumber(var, element, anime->values[id - 4]);
                break;
            }
    return 0;
}

void RegisterJpegAnimeCommands() {
    RegisterCommandHandler(kJpegAnimeSlot, CmdSetJpegAnime);
    RegisterCommandHandler(kFreeJpegAnimeSlot, CmdFreeJpegAnime);
    RegisterCommandHandler(kJpegAnimeInfoSlot, CmdGetJpegAnimeInfo);
}
