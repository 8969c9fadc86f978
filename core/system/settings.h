// The engine settings (qkcfg.dat), the save-location setting (qksfs.dat) and the system measures.
#pragma once
#include <cstdint>
#include <span>
#include <string>

constexpr int kSettingsIntegers = 32;
constexpr int kMaxWorkers = 4;

// Texture formats the graphics-card path may use.
constexpr int kTextureFormatA8R8G8B8 = 21;
constexpr int kTextureFormatA4R4G4B4 = 26;

struct EngineSettings {
    int32_t raw[kSettingsIntegers] = {};  // the file's integers as read (unread ones 0)
    int movieOption = 1;           // [0]
    bool sseAllowed = true;        // [2]
    bool sse2Allowed = true;       // [3]; also lets the file command queue pre-loads
    int maxWorkers = kMaxWorkers;  // [4]: 0 gives one worker
    int fullScreenResolution = 0;  // [6]: 1 looks for the smallest mode with the desktop's aspect
    int scalingMode = 1;           // [7] stored as 1, 2, 3, 0 for 0..3
    int presentMethod = 0;         // [8]: 3 and 2 the graphics-card methods, 0 the processor
    int smoothing = 1;             // [8]: limited to 1
    bool direct3DDrawing = true;   // cleared by processor presentation; E-mote support sets it again
    bool titleDoubleClick = false; // [9]
    int scriptValue = 0;           // [10]: readable by scripts
    int deviceOption = 0;          // [12]
    int textureFormat = kTextureFormatA8R8G8B8;  // [13]
    bool dithering = true;         // [14]
    bool disableComposition = false;  // [22]
    // Always set when the settings are read.
    int textureTileWidth = 512;
    int textureTileHeight = 256;
    bool linearSampling = true;
    bool gpuPresentation = false;
};

enum class SaveLocation { ProgramFolder = 0, AppData = 1, Documents = 2, MyGames = 3 };

struct SystemInfo {
    int osCode = 255;
    int processors = 1;
    int workerCount = 1;
    int desktopWidth = 0, desktopHeight = 0, desktopBits = 32, desktopRefresh = 60;
    bool folderNotWritable = false;
    int directXVersion = 0;
};

extern EngineSettings g_EngineSettings;
extern SystemInfo g_SystemInfo;
extern SaveLocation g_SaveLocation;
extern std::string g_SaveFolder;  // host path of the save folder, ending in "/"

// Applies the file's integers to a fresh settings record (out-of-range values keep the default).
EngineSettings ApplyEngineSettings(std::span<const int32_t> values);

// Reads qkcfg.dat of the program folder. 0, or -1 after the message when the file is missing.
int LoadEngineSettings();
// Reads qksfs.dat (missing: the program folder's "save\") and builds the save folder. Always 0.
int LoadSaveFolderSetting();
// The save folder's host path in the case it has on disk (a game may ship it as "Save"), or as the
// engine would make it. The lookup is remembered, since a script may read dir_save every frame, and
// done again after ForgetSaveFolderLookup: when an open or a create through it fails, or a folder
// is made.
std::string SaveFolderOnDisk();
void ForgetSaveFolderLookup();
// The save folder for a location.
std::string SaveFolderFor(SaveLocation location);

// OS code of a Windows build number (any other build gives 255).
int OsCodeFromBuild(int build);
// This system's OS code: a current system, which passes every "at least" test.
int GetOsVersionCode();
// Processors, worker count and the desktop.
int QuerySystemInfo();
// Sets the not-writable flag when no file can be created in the program folder.
int CheckFolderWritable();
