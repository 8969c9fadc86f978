// Loading a picture file into a layer: locate it as a picture, read its bytes under the file lock
// (or copy the pre-load cache's decoded picture), decode them on the picture-decode thread into a
// scratch picture, and install that picture only when the decode succeeded.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "layers/cg_layer.h"
#include "layers/pictures/decoded_picture.h"

// A located picture file as the loader hands it on.
struct PictureFile {
    std::string name;       // the name found, extension included (Shift-JIS)
    int formatCode = 0;     // 1 BMP, 2 PNG, 3 JPEG, 4 GIF, 7 PSD, 8 QKG, 9 E-mote data, 10 WebP
    std::unique_ptr<uint8_t[]> data;        // the file, once read
    size_t size = 0;
    std::optional<DecodedPicture> cached;   // or the pre-load cache's picture, once copied
    std::shared_ptr<void> location;         // whatever the locator needs to read it again

    std::span<const uint8_t> bytes() const { return {data.get(), data ? size : 0}; }
};

// Where pictures come from, and E-mote support. Null members: nothing is found; no E-mote support.
struct PictureLoadHooks {
    // 0 found (name and format code set), 1 not found, -1 a source failed.
    int (*locate)(std::string_view name, PictureFile& file) = nullptr;
    // Reads the located file's bytes, or copies the cached picture into file.cached; called with
    // the file lock held. 0, non-zero when the read failed.
    int (*read)(PictureFile& file) = nullptr;
    // Makes the layer an E-mote layer with a player made from the whole file (the player keeps its
    // own copy), releasing its old player. 0, non-zero when no player could be made.
    int (*attachEmotePlayer)(CgLayer* layer, std::span<const uint8_t> file) = nullptr;
};
// The game's files (LocateGamePicture, ReadGamePicture) without E-mote support: what a fresh
// process uses.
PictureLoadHooks DefaultPictureLoadHooks();
void SetPictureLoadHooks(const PictureLoadHooks& hooks);
const PictureLoadHooks& GetPictureLoadHooks();

// An empty name makes the layer a blank 1 x 1 picture; any other name loads that picture file.
// 0 success, non-zero failure.
int LoadCgPicture(CgLayer* layer, std::string_view name);

// Loads the picture file into the layer:
// - a name no source has makes the layer blank (1 x 1, 0x00808080) and succeeds without a message;
// - a source failure gives -1; a format code other than 1..4 and 7..10 reports 100030 with the
//   name (fatal) and gives -1; a failed read gives 1;
// - a failed decode leaves the layer's picture as it was (a layer without one gets the blank
//   picture) and still gives 0: the decoder has reported what it reports, silent failures stay
//   silent and do not stop the game.
int LoadCgPictureFile(CgLayer* layer, std::string_view name);

// Installs a decoded picture as the layer's picture: pixels and size, has alpha, the GIF frames
// of a GIF; the adjusted copy is dropped and the frame clock reset.
void InstallDecodedPicture(CgLayer* layer, DecodedPicture&& picture);
