/*
 * Loads the engine settings and the save-location choice from small integer files in the program
 * folder, builds the save folder path, and fills the system measures. ReadIntegerFile turns a file
 * into 32 little-endian integers. ApplyEngineSettings maps chosen slots onto an EngineSettings
 * record, taking only listed values, and LoadEngineSettings stores the result in g_EngineSettings.
 * LoadSaveFolderSetting sets g_SaveLocation and g_SaveFolder and drops the remembered on-disk
 * lookup, which SaveFolderOnDisk fills again under its mutex. QuerySystemInfo uses whatever
 * maxWorkers g_EngineSettings holds, so the file's worker setting counts only when
 * LoadEngineSettings ran first.
 */
#include "core/system/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "platform/files/host_path.h"
#include "platform/system/system_info.h"

EngineSettings g_EngineSettings;
SystemInfo g_SystemInfo;
// Stays the program folder until LoadSaveFolderSetting reads a valid slot 21.
SaveLocation g_SaveLocation = SaveLocation::ProgramFolder;
// Empty until LoadSaveFolderSetting runs; SaveFolderOnDisk then works the folder out from
// g_SaveLocation itself.
std::string g_SaveFolder;

namespace {
// 設定データファイル [ qkcfg.dat ] を読み込めませんでした。
constexpr const char kSettingsMissing[] =
    "\x90\xdd\x92\xe8\x83""f\x81[\x83^\x83t\x83@\x83""C\x83\x8b [ qkcfg.dat ] \x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf"
    "\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81""B";

constexpr const char kSaveCompany[] = "BRELLIX";
constexpr const char kSaveTitle[] = "tarv_hd";

// Reads up to 32 little-endian integers; the rest stay 0. False when the file does not open.
bool ReadIntegerFile(const std::string& path, int32_t (&out)[kSettingsIntegers]) {
    int fd = OpenRegularFile(path);  // a FIFO or device named qkcfg.dat is refused, not waited on
    std::FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        return false;
    }
    // Zero-filled so a short read leaves no stale bytes; only whole 4-byte groups are decoded
    // below.
    uint8_t bytes[kSettingsIntegers * 4] = {};
    size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    for (int i = 0; i < kSettingsIntegers; ++i) {
        out[i] = 0;
        // A slot counts only when all four of its bytes were read: a 10-byte file fills slots 0
        // and 1 from bytes 0..7, and slot 2, with only bytes 8 and 9, stays 0. Bytes 01 00 00 00
        // give 1.
        if (static_cast<size_t>(i * 4 + 4) <= got)
            out[i] = static_cast<int32_t>(uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 |
                                          uint32_t(bytes[i * 4 + 2]) << 16 | uint32_t(bytes[i * 4 + 3]) << 24);
    }
    return true;
}

// Accepts a setting only when its value appears in the short literal list.
bool OneOf(int32_t v, std::initializer_list<int32_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}
}  // namespace

// Starts from the header defaults and copies at most 32 values into raw. A field is overwritten
// only when its slot holds an accepted value, so an unknown value keeps the default. Slots 1, 5,
// 11, 15 to 21 and 23 to 31 are kept in raw only.
EngineSettings ApplyEngineSettings(std::span<const int32_t> values) {
    EngineSettings s;
    for (size_t i = 0; i < values.size() && i < kSettingsIntegers; ++i) s.raw[i] = values[i];
    const int32_t* v = s.raw;
    if (OneOf(v[0], {0, 1})) s.movieOption = v[0];
    if (OneOf(v[2], {0, 1})) s.sseAllowed = v[2] == 1;
    if (OneOf(v[3], {0, 1})) s.sse2Allowed = v[3] == 1;
    // Slot 4 has no range check: 0 gives one worker, and any other value, such as 7 or -1, gives
    // kMaxWorkers.
    s.maxWorkers = v[4] == 0 ? 1 : kMaxWorkers;
    if (OneOf(v[6], {0, 1})) s.fullScreenResolution = v[6];
    // File 0 is stored as 1, 1 as 2, 2 as 3 and 3 as 0; the OneOf test keeps the index in 0..3.
    static constexpr int kStoredScaling[] = {1, 2, 3, 0};
    if (OneOf(v[7], {0, 1, 2, 3})) s.scalingMode = kStoredScaling[v[7]];
    // Slot 8 chooses presentation and smoothing together, and 2 and 3 also clear direct3DDrawing.
    // Any other value keeps the defaults: presentMethod 0, smoothing 1, direct3DDrawing true.
    switch (v[8]) {
    case 0: s.presentMethod = 3; s.smoothing = 1; break;
    case 1: s.presentMethod = 2; s.smoothing = 1; break;
    case 2: s.presentMethod = 0; s.smoothing = 1; s.direct3DDrawing = false; break;
    case 3: s.presentMethod = 0; s.smoothing = 0; s.direct3DDrawing = false; break;
    default: break;
    }
    s.smoothing = std::min(s.smoothing, 1);
    if (OneOf(v[9], {0, 1})) s.titleDoubleClick = v[9] == 1;
    if (OneOf(v[10], {0, 1})) s.scriptValue = v[10];
    if (OneOf(v[12], {0, 1})) s.deviceOption = v[12];
    // File value 1 picks the 16-bit A4R4G4B4 format and 0 the 32-bit A8R8G8B8 format.
    if (OneOf(v[13], {0, 1})) s.textureFormat = v[13] == 1 ? kTextureFormatA4R4G4B4 : kTextureFormatA8R8G8B8;
    if (OneOf(v[14], {0, 1})) s.dithering = v[14] == 1;
    if (OneOf(v[22], {0, 1})) s.disableComposition = v[22] == 1;
    return s;
}

// Returns -1 only when qkcfg.dat cannot be opened. An empty or short file still succeeds: its
// missing slots read as 0 and take the meaning of 0 where 0 is accepted, so slot 4 gives one
// worker and slot 8 presentMethod 3.
int LoadEngineSettings() {
    int32_t values[kSettingsIntegers];
    if (!ReadIntegerFile(g_ProgramFolder + "/qkcfg.dat", values)) {
        // The text goes through "%s", so it is never read as a format.
        ShowMessage("", "%s", kSettingsMissing);
        return -1;
    }
    g_EngineSettings = ApplyEngineSettings(values);
    return 0;
}

// AppData and Documents put the save folder under the fixed
// <kSaveCompany>_SaveData/<kSaveTitle>/save/ tail in that root, and MyGames puts it under "/My
// Games" in Documents. ProgramFolder, or a value outside the enum, falls back to the program
// folder's save/. Every result ends in "/".
std::string SaveFolderFor(SaveLocation location) {
    std::string tail = std::string("/") + kSaveCompany + "_SaveData/" + kSaveTitle + "/save/";
    switch (location) {
    case SaveLocation::AppData: return AppDataFolder() + tail;
    case SaveLocation::Documents: return DocumentsFolder() + tail;
    case SaveLocation::MyGames: return DocumentsFolder() + "/My Games" + tail;
    case SaveLocation::ProgramFolder: break;
    }
    return g_ProgramFolder + "/save/";
}

namespace {
// Remembers the host mapping of the save folder. folder records which name hostPath belongs to, so
// a change of g_SaveFolder or g_SaveLocation forces a new lookup.
struct SaveFolderLookup {
    std::mutex mutex;
    std::string folder;    // the save folder as the engine names it
    std::string hostPath;  // as found on disk; "" until looked up
};
SaveFolderLookup g_SaveFolderLookup;
}  // namespace

std::string SaveFolderOnDisk() {
    // The name is worked out before the lock is taken; an empty g_SaveFolder falls back to the
    // folder for g_SaveLocation.
    const std::string folder = g_SaveFolder.empty() ? SaveFolderFor(g_SaveLocation) : g_SaveFolder;
    std::lock_guard lock(g_SaveFolderLookup.mutex);
    // Maps again when the cache was cleared or the name changed. An empty mapping result also
    // counts as not looked up, so the next call tries again.
    if (g_SaveFolderLookup.hostPath.empty() || g_SaveFolderLookup.folder != folder) {
        g_SaveFolderLookup.folder = folder;
        g_SaveFolderLookup.hostPath = MapHostPathForCreate(folder);
    }
    // Returns a copy made under the lock, so a later clear does not change what the caller holds.
    return g_SaveFolderLookup.hostPath;
}

// Clears only hostPath; the empty hostPath alone makes the next SaveFolderOnDisk map again.
void ForgetSaveFolderLookup() {
    std::lock_guard lock(g_SaveFolderLookup.mutex);
    g_SaveFolderLookup.hostPath.clear();
}

// Drops the cache first. A missing file, or slot 21 outside 0..3, leaves ProgramFolder, and slot
// 21 is the only value read from qksfs.dat.
int LoadSaveFolderSetting() {
    ForgetSaveFolderLookup();
    int32_t values[kSettingsIntegers];
    g_SaveLocation = SaveLocation::ProgramFolder;
    if (ReadIntegerFile(g_ProgramFolder + "/qksfs.dat", values) && values[21] >= 0 && values[21] <= 3)
        g_SaveLocation = static_cast<SaveLocation>(values[21]);
    g_SaveFolder = SaveFolderFor(g_SaveLocation);
    return 0;
}

// Compares only the low 16 bits of the build and searches the rows in order. For example,
// 0x10001DB1 has low bits 7601, which no row lists, so the result is 255, while 7600 gives 80.
int OsCodeFromBuild(int build) {
    struct Row { int code; std::initializer_list<int> builds; };
    static const Row kRows[] = {
        {1, {950}}, {2, {1111}}, {3, {1212}}, {4, {1214}}, {12, {1057}}, {13, {1381}}, {20, {1998}},
        {21, {2222}}, {30, {3000}}, {40, {2195}}, {45, {2211, 2223, 2239, 2247, 2250, 2257}}, {50, {2600}},
        {60, {3790}}, {65, {5219, 5260, 5270, 5381, 5384, 5536, 5568, 5600, 5743}}, {70, {6000, 6001, 6002}},
        {80, {6801, 7000, 7100, 7600}}, {90, {8158, 8250, 8375, 9200}}, {91, {9374, 9600}},
    };
    int low = build & 0xFFFF;
    for (const Row& r : kRows)
        if (OneOf(low, r.builds)) return r.code;
    return 255;
}

int GetOsVersionCode() { return 255; }

// Processors are clamped to 1..255, and workers are the smaller of that and maxWorkers: maxWorkers
// 4 with 2 processors gives 2 workers, and maxWorkers 1 gives 1.
int QuerySystemInfo() {
    g_SystemInfo.osCode = GetOsVersionCode();
    int processors = std::clamp(ProcessorCount(), 1, 255);
    g_SystemInfo.processors = processors;
    g_SystemInfo.workerCount = std::min(g_EngineSettings.maxWorkers, std::max(processors, 1));
    DesktopInfo d = QueryDesktop();
    g_SystemInfo.desktopWidth = d.width;
    g_SystemInfo.desktopHeight = d.height;
    g_SystemInfo.desktopBits = d.bitsPerPixel;
    // Rates 0 to 59 become -1. A negative rate casts to a large unsigned value, fails the test and
    // is kept as it is, so 50 gives -1 and 75 stays 75.
    g_SystemInfo.desktopRefresh = static_cast<unsigned>(d.refreshHz) < 60u ? -1 : d.refreshHz;
    return 0;
}

// Probes the folder by creating a uniquely named file, writing zero bytes to it and removing it. A
// failed create or write sets folderNotWritable, which nothing here clears, and the result is
// always 0.
int CheckFolderWritable() {
    std::string pattern = g_ProgramFolder + "/iniXXXXXX";
    // mkstemp rewrites the XXXXXX in place, so pattern holds the created name for the unlink
    // below.
    int fd = mkstemp(pattern.data());
    bool ok = fd >= 0;
    if (ok) {
        ok = write(fd, "", 0) == 0;
        close(fd);
        unlink(pattern.c_str());  // never leave the probe file behind
    }
    if (!ok) g_SystemInfo.folderNotWritable = true;
    return 0;
}
