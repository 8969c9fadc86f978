// qkbin\qkcfg.qkn: screen size, caption, thread, debug and sound modes, window style bytes, the
// extension orders of the resource locator and its disk-first switches.
#include <algorithm>
#include <optional>

#include "core/base/byte_reader.h"
#include "core/errors/error_dialog.h"
#include "core/errors/error_report.h"
#include "core/files/file_loader.h"
#include "platform/system/system_info.h"
#include "script/data_report.h"
#include "script/script_data.h"
#include "script/script_data_files.h"

// Filled by LoadGameConfig; its contents are meaningful once that returns 0.
GameConfig g_GameConfig;

namespace {
constexpr ErrorCode kErrCaptionTooLong = 901000;
constexpr ErrorCode kErrBadConfigValue = 901020;

// Fixed byte offsets in the file; the fields between them are read in sequence by ReadFixedFields.
constexpr size_t kWidthOffset = 16;
constexpr size_t kPictureOrderOffset = 28;
constexpr size_t kThreadModeOffset = 40;
constexpr size_t kCaptionLengthOffset = 76;
constexpr size_t kCaptionOffset = 78;

// The smallest of 256, 512, 1024 or 2048 that holds the screen size, else 4096. Example: 800 gives
// 1024, 3000 gives 4096.
int32_t TextureSizeFor(int32_t screenSize) {
    for (int32_t size : {256, 512, 1024, 2048})
        if (size >= screenSize) return size;
    return 4096;
}

struct RawConfig {
    int32_t width, height, show, thread, debug, sound, resizable, framed, spare, diskDev, diskRelease;
    uint16_t captionLength;
};

// Width, height and show start at offset 16, followed by the two extension orders; the position
// check requires those to end exactly at offset 40, which ties the file layout to the sizes of
// both extension arrays.
bool ReadFixedFields(ByteReader& r, RawConfig& c, GameConfig& out) {
    return r.seek(kWidthOffset) && r.i32(c.width) && r.i32(c.height) && r.i32(c.show) &&
           r.copy(out.pictureExtensions.data(), out.pictureExtensions.size()) &&
           r.copy(out.soundExtensions.data(), out.soundExtensions.size()) && r.pos() == kThreadModeOffset &&
           r.i32(c.thread) && r.i32(c.debug) && r.i32(c.sound) && r.i32(c.resizable) && r.i32(c.framed) &&
           r.i32(c.spare) && r.i32(c.diskDev) && r.i32(c.diskRelease) && r.seek(kCaptionLengthOffset) &&
           r.u16(c.captionLength);
}
}  // namespace

int ParseGameConfig(std::span<const uint8_t> file, ScreenSize primaryScreen, GameConfig& out) {
    // The three int32 fields before the picture order take 12 bytes, matching the offset
    // constants.
    static_assert(kPictureOrderOffset == kWidthOffset + 12);
    GameConfig config;
    RawConfig raw{};
    ByteReader r(file);
    if (!ReadFixedFields(r, raw, config)) {
        ReportMalformedData(kGameConfigFile);
        return -1;
    }
    // 0 by 0 means the primary screen's size; any other pair must pass IsAcceptedScreenSize.
    if (raw.width == 0 && raw.height == 0) {
        raw.width = primaryScreen.width;
        raw.height = primaryScreen.height;
    } else if (!IsAcceptedScreenSize(raw.width, raw.height)) {
        ShowErrorF(kErrBadConfigValue, 1, raw.width, raw.height);
        return -1;
    }
    config.screenWidth = raw.width;
    config.screenHeight = raw.height;
    config.showOption = static_cast<uint8_t>(raw.show);

    // The length is checked before the caption is read, so an overlong caption gets its own
    // message rather than the malformed-data one.
    if (raw.captionLength > kMaxCaptionBytes) {
        ShowErrorF(kErrCaptionTooLong, 1, static_cast<int>(raw.captionLength));
        return -1;
    }
    std::span<const uint8_t> caption;
    if (!r.seek(kCaptionOffset) || !r.span(raw.captionLength, caption)) {
        ReportMalformedData(kGameConfigFile);
        return -1;
    }
    config.caption.assign(caption.begin(), caption.end());
    // An empty caption becomes a single space.
    if (config.caption.empty()) config.caption = " ";

    if (!IsAcceptedThreadMode(raw.thread)) {
        ShowErrorF(kErrBadConfigValue, 1, raw.thread);
        return -1;
    }
    config.threadMode = static_cast<uint8_t>(raw.thread);
    config.debugMode = static_cast<uint8_t>(raw.debug);
    config.soundMode = static_cast<uint8_t>(raw.sound);
    config.resizable = static_cast<uint8_t>(raw.resizable);
    config.framed = static_cast<uint8_t>(raw.framed);
    config.spareByte = static_cast<uint8_t>(raw.spare);
    config.diskFirstDevelopment = static_cast<uint8_t>(raw.diskDev);
    config.diskFirstRelease = static_cast<uint8_t>(raw.diskRelease);
    config.textureWidth = TextureSizeFor(config.screenWidth);
    config.textureHeight = TextureSizeFor(config.screenHeight);
    // out is written only on success; every failure path returns before it and leaves it
    // unchanged.
    out = std::move(config);
    return 0;
}

void ApplyLocatorSettings(const GameConfig& config) {
    LocatorSettings settings;
    // Only as many entries as the locator orders hold are copied from the config arrays.
    std::copy_n(config.pictureExtensions.begin(), settings.pictureOrder.size(), settings.pictureOrder.begin());
    std::copy_n(config.soundExtensions.begin(), settings.soundOrder.size(), settings.soundOrder.begin());
    settings.diskFirstDevelopment = config.diskFirstDevelopment != 0;
    settings.diskFirstRelease = config.diskFirstRelease != 0;
    SetLocatorSettings(settings);
}

int LoadGameConfig() {
    std::optional<std::vector<uint8_t>> file = ReadScriptDataFile(kGameConfigFile, true);
    if (!file) return -1;
    // The desktop size stands in for a 0 by 0 screen size in the file.
    const DesktopInfo desktop = QueryDesktop();
    if (ParseGameConfig(*file, {desktop.width, desktop.height}, g_GameConfig) != 0) return -1;
    // The error dialog offers the author's editor only in debug mode.
    SetErrorDialogDebugMode(g_GameConfig.debugMode != 0);
    ApplyLocatorSettings(g_GameConfig);
    return 0;
}
