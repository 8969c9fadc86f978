// Texture tiles: a texture layer's picture cut into power-of-two textures, row-major.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/errors/error_report.h"
#include "core/system/settings.h"
#include "layers/cg_layer.h"
#include "render/gpu/gpu_renderer.h"

namespace {

// The row overflow message is a format string filled with the picture width, the picture height
// and the length that was still uncut when the limit was hit.
constexpr std::string_view kColumnOverflow = "TXNUM Overflow Error.";
constexpr std::string_view kRowOverflow = "TYNUM Overflow Error. SX = %d, SY = %d, mRest = %d";
constexpr std::string_view kPasteTrace = "QK_PASTESPRITE Error.";
// "テクスチャを生成できませんでした。\r\nVRAM容量不足の可能性があります。\r\n\r\n※解決方法\r\n一度ゲームを終了してから
// [エンジン設定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n起動し直して
// いただければ動作いたします。"
constexpr std::string_view kTextureFailed =
    "\x83""e\x83N\x83X\x83`\x83\x83\x82\xf0\x90\xb6\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
    "\x82\xbd\x81""B\r\nVRAM\x97""e\x97\xca\x95s\x91\xab\x82\xcc\x89\xc2\x94\\\x90\xab\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb7\x81""B\r\n\r\n\x81\xa6\x89\xf0\x8c\x88\x95\xfb\x96@\r\n\x88\xea\x93x\x83Q\x81[\x83\x80\x82\xf0\x8fI\x97\xb9"
    "\x82\xb5\x82\xc4\x82\xa9\x82\xe7[\x83G\x83\x93\x83W\x83\x93\x90\xdd\x92\xe8.exe]\x82\xf0\x8bN\x93\xae\x82\xb5\x82"
    "\xc4\x92\xb8\x82\xab\x81""A\x83Q\x81[\x83\x80\x89\xe6\x96\xca\x82\xcc\x95`\x89\xe6\x95\xfb\x96@\x82\xcc\x8d\x80\x96"
    "\xda\x82\xf0\x81y CPU(\x83o\x83""C\x83\x8a\x83j\x83""A) \x81z\x82\xc9\x83Z\x83""b\x83g\x82\xb5\x82\xc4\r\n\x8bN\x93"
    "\xae\x82\xb5\x92\xbc\x82\xb5\x82\xc4\x82\xa2\x82\xbd\x82\xbe\x82\xaf\x82\xea\x82\xce\x93\xae\x8d\xec\x82\xa2\x82\xbd"
    "\x82\xb5\x82\xdc\x82\xb7\x81""B";
// "サーフェス転送失敗。", captioned "エラー"
constexpr std::string_view kTransferFailed = "\x83T\x81[\x83t\x83""F\x83X\x93]\x91\x97\x8e\xb8\x94s\x81""B";
constexpr std::string_view kErrorCaption = "\x83G\x83\x89\x81[";

// The staging buffer of one tile; grows to the largest tile and is kept.
std::vector<uint32_t>& Staging() {
    // StageTile writes one tile into this shared buffer and FillTile reads it straight back, so
    // the two must run as a pair with the same tw and th, with no other staging in between.
    static std::vector<uint32_t> buffer;
    return buffer;
}

// Starts at kMinTileSide and doubles while the side is below rest, stopping at kMaxTileSide. The
// result can therefore be larger than rest, which lets the last tile reach past the picture edge.
int32_t PowerOfTwoFor(int32_t rest) {
    int32_t side = kMinTileSide;
    while (side < rest && side < kMaxTileSide) side *= 2;
    return side;
}

// Caps of zero or below are ignored and the smallest positive cap wins. For example, side 1024
// with caps {512, 0, 256} gives 256.
int32_t Capped(int32_t side, std::initializer_list<int32_t> caps) {
    for (int32_t cap : caps)
        if (cap > 0) side = std::min(side, cap);
    return side;
}

// Column widths (or row heights) for a picture side; the count, or -1 past 31.
int CutSide(int32_t side, std::initializer_list<int32_t> caps, bool narrowRule, std::array<int32_t, kMaxTileGrid>& out,
            int32_t& restAtOverflow) {
    int count = 0;
    int32_t rest = side;
    // A picture narrower than kNarrowPictureTileWidth gets exactly one column of that width, with
    // no caps applied. Only the column cut passes narrowRule as true.
    if (narrowRule && side < kNarrowPictureTileWidth) {
        out[0] = kNarrowPictureTileWidth;
        return 1;
    }
    // Each cut takes a power of two for what remains and then applies the caps. With a 256 cap,
    // 700 pixels are cut as 256 and 256, leaving 188; the final cut may again be 256, so the sum
    // can pass the side. The do-while makes even a side of 0 produce one cut.
    do {
        if (count >= kMaxTileColumns) {
            // Hands back the length not yet cut so that the caller can report it.
            restAtOverflow = rest;
            return -1;
        }
        const int32_t cut = Capped(PowerOfTwoFor(rest), caps);
        out[size_t(count++)] = cut;
        rest -= cut;
    } while (rest > 0);
    return count;
}

// Copies the tile at (x0, y0) of the source picture into the staging rows; outside the picture 0.
void StageTile(const CgLayer* source, int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t tw, int32_t th) {
    std::vector<uint32_t>& rows = Staging();
    // The buffer only ever grows. Only the first tw x th entries are zeroed and used, packed with
    // a row stride of tw.
    if (rows.size() < size_t(tw) * th) rows.resize(size_t(tw) * th);
    std::fill_n(rows.begin(), size_t(tw) * th, 0u);
    const uint32_t* pixels = source->pixels();
    if (!pixels) return;
    // The cut size may be another layer's: never read past the source's own picture.
    const int32_t w = std::min(width, source->width), h = std::min(height, source->height);
    // Worked case: with w = 700, x0 = 512 and tw = 256, cols is 188 and the last 68 columns stay
    // 0. A tile lying wholly outside the picture copies nothing.
    const int32_t cols = std::clamp(w - x0, 0, tw), lines = std::clamp(h - y0, 0, th);
    for (int32_t j = 0; j < lines; ++j)
        std::memcpy(&rows[size_t(j) * tw], pixels + size_t(y0 + j) * source->width + x0, size_t(cols) * 4);
}

// Fills texture from the staging rows through a system-memory surface. False after the message.
bool FillTile(RenderTexture* texture, int32_t tw, int32_t th) {
    auto surface = g_D3D.device->CreateOffscreenPlainSurface(tw, th, g_BackBufferFormat);
    // Starting from a failure code means that a surface which could not be created is reported the
    // same way as a failed transfer.
    int32_t r = D3DERR_INVALIDCALL;
    if (surface) {
        std::copy_n(Staging().begin(), size_t(tw) * th, surface->pixels.begin());
        // For the A4R4G4B4 texture format, the pixels go through a conversion load that takes the
        // engine's dithering setting. Every other format is copied directly with UpdateSurface.
        r = g_TextureFormat == D3DFMT_A4R4G4B4
                ? RenderDevice::LoadSurfaceFromSurface(*surface, &texture->level0, g_EngineSettings.dithering)
                : RenderDevice::UpdateSurface(*surface, &texture->level0);
    }
    if (r != D3D_OK) {
        ShowMessage(kErrorCaption, kTransferFailed);
        return false;
    }
    return true;
}

// Every draw kind except kDrawProcessor counts as drawn by the renderer.
bool DrawnByRenderer(const CgLayer* l) { return l->drawKind() != kDrawProcessor; }

}  // namespace

RenderTexture* LayerTile(const CgLayer* layer, int index) {
    // Returns null for a null layer, for an index outside the tile table, or for an empty slot.
    // Indices are row-major, r x tilesAcross + c.
    if (!layer || index < 0 || index >= kMaxLayerTextures) return nullptr;
    auto* tile = static_cast<TextureTile*>(layer->texture.textures[size_t(index)].get());
    return tile ? tile->texture.get() : nullptr;
}

void ReleaseLayerTextures(CgLayer* layer) {
    // A null layer is tolerated.
    if (layer) layer->texture.ReleaseTextures();
}

// Returns 0 on success and -1 on failure, after a message where one is shown. The owner receives
// the tiles, while the pixels come from source and the grid comes from width and height, which may
// differ from the source's own size. With keepExisting, old slots are overwritten only where a new
// tile is stored.
int CreateLayerTiles(CgLayer* owner, const CgLayer* source, int32_t width, int32_t height, int32_t maxTileWidth,
                     int32_t maxTileHeight, bool keepExisting) {
    if (!owner || !source || !g_D3D.device) return -1;
    LayerTextureTiles& t = owner->texture;
    if (!keepExisting) ReleaseLayerTextures(owner);

    // On this path the texture is created at the back-buffer size and is not filled from source;
    // the grid is recorded as a single cell of that size.
    if (owner->drawKind() == kDrawEmote && EmoteAvailable()) {
        // A character is rendered into one texture of the renderer's screen size.
        auto texture = g_D3D.device->CreateTexture(g_D3D.presentParams.backBufferWidth,
                                                   g_D3D.presentParams.backBufferHeight, g_TextureFormat, true);
        if (!texture) {
            ShowMessage("", kTextureFailed);
            return -1;
        }
        auto tile = std::make_unique<TextureTile>();
        tile->texture = std::move(texture);
        t.textures[0] = std::move(tile);
        t.tilesAcross = t.tilesDown = 1;
        t.columnWidths[0] = g_D3D.presentParams.backBufferWidth;
        t.rowHeights[0] = g_D3D.presentParams.backBufferHeight;
        return 0;
    }

    // The arrays are zero-initialised, so entries past the tile counts are 0 when copied into the
    // layer.
    std::array<int32_t, kMaxTileGrid> columns{}, rows{};
    // The column cut also writes rest on overflow, but only the row overflow message reports it.
    int32_t rest = 0;
    const int across = CutSide(width, {g_MaxTextureSize.width, g_EngineSettings.textureTileWidth, maxTileWidth},
                               true, columns, rest);
    if (across < 0) {
        ShowMessage("", kColumnOverflow);
        return -1;
    }
    const int down = CutSide(height, {g_MaxTextureSize.height, g_EngineSettings.textureTileHeight, maxTileHeight},
                             false, rows, rest);
    if (down < 0) {
        ShowMessage("", kRowOverflow, width, height, rest);
        return -1;
    }
    // The tile table holds 256 entries: a larger grid is refused rather than overrun.
    if (across * down > kMaxLayerTextures) {
        ShowMessage("", kColumnOverflow);
        return -1;
    }
    // The grid is stored before any texture is created.
    t.tilesAcross = across;
    t.tilesDown = down;
    t.columnWidths = columns;
    t.rowHeights = rows;

    int32_t y0 = 0;
    for (int r = 0; r < down; ++r) {
        int32_t x0 = 0;
        // x0 advances by the column widths and y0 by the row heights, so every tile samples its
        // own rectangle of the source. For example, with across = 3, the tile at row 1, column 2
        // goes into slot 5.
        for (int c = 0; c < across; ++c) {
            const int32_t tw = columns[size_t(c)], th = rows[size_t(r)];
            StageTile(source, width, height, x0, y0, tw, th);
            auto texture = g_D3D.device->CreateTexture(tw, th, g_TextureFormat, true);
            if (!texture) {
                ShowMessage("", kTextureFailed);
                return -1;
            }
            if (!FillTile(texture.get(), tw, th)) return -1;
            auto tile = std::make_unique<TextureTile>();
            tile->texture = std::move(texture);
            t.textures[size_t(r * across + c)] = std::move(tile);
            x0 += tw;
        }
        y0 += rows[size_t(r)];
    }
    return 0;
}

int UploadLayerTexture(CgLayer* layer, int32_t option, int32_t maxTileWidth, int32_t maxTileHeight) {
    if (!layer) return -1;
    // The option and the tile limits are kept on the layer so that RebuildTreeTextures mode 2 can
    // upload again with the same values.
    layer->texture.uploadOption = option;
    layer->texture.tileWidth = maxTileWidth;
    layer->texture.tileHeight = maxTileHeight;
    // The layer serves as both owner and source, is cut at its own size, and has its existing
    // textures released first.
    if (CreateLayerTiles(layer, layer, layer->width, layer->height, maxTileWidth, maxTileHeight, false) != 0) {
        DebugTrace("", kPasteTrace);
        return -1;
    }
    return 0;
}

int RebuildTreeTextures(ObjectNode* node, int mode) {
    // When the node has no layer, or its layer has no pixel bytes, the children are not visited
    // and the result is 0.
    const CgLayer* l = NodeLayer(node);
    if (!l || !l->pixelBytes()) return 0;
    for (ObjectNode* child = node->firstChild; child; child = child->nextSibling) {
        // Groups are rebuilt depth-first before their own layer is looked at, and a failure
        // anywhere below returns -1.
        if (child->group && RebuildTreeTextures(child, mode) != 0) return -1;
        CgLayer* c = NodeLayer(child);
        if (!c || !DrawnByRenderer(c)) continue;
        // A renderer-drawn child without pixel bytes ends the walk over the remaining siblings,
        // and the result is 0.
        if (!c->pixelBytes()) break;
        // Mode 1 releases textures and mode 2 uploads them again; any other mode only walks the
        // tree.
        if (mode == 1) ReleaseLayerTextures(c);
        if (mode == 2 && UploadLayerTexture(c, c->texture.uploadOption, c->texture.tileWidth, c->texture.tileHeight) != 0)
            return -1;
    }
    return 0;
}
