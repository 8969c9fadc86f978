// The compiled script data of qkbin and the game configuration: the script data header qkt.qkn, the
// script list qkt_list.qkn, the labels qkl.qkn, the variable definitions qkv.qkn and qkcfg.qkn, the
// tables they fill, and LoadScriptData, which loads them in order and finds where the task "SYSTEM"
// starts. Each file has a parser over its bytes (tests and fuzzers call them directly) that refuses
// malformed data with a fatal report, and a loader that reads the file and hands it to the parser.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/loaded_script.h"

struct ObjectNode;
#include "script/script_variable.h"

constexpr uint32_t kScriptDataFormat = 555;
constexpr uint32_t kMaxVariableNumber = 65535;  // variables are named by 16-bit numbers
constexpr size_t kMaxCaptionBytes = 128;
constexpr size_t kLabelBuckets = 256;
constexpr size_t kConfigPictureOrderBytes = 8;
constexpr size_t kConfigSoundOrderBytes = 4;
// The screen sizes and thread modes qkcfg.qkn may hold; ParseGameConfig refuses others with 901020.
constexpr int32_t kMinScreenWidth = 128;
constexpr int32_t kMinScreenHeight = 16;
constexpr int32_t kMaxScreenSize = 8192;
constexpr const char kSystemStartLabel[] = "SYSTEM_START";
constexpr const char kSystemTaskName[] = "SYSTEM";

constexpr const char kScriptHeaderFile[] = "qkbin\\qkt.qkn";
constexpr const char kScriptListFile[] = "qkbin\\qkt_list.qkn";
constexpr const char kLabelFile[] = "qkbin\\qkl.qkn";
constexpr const char kVariableDefFile[] = "qkbin\\qkv.qkn";
constexpr const char kGameConfigFile[] = "qkbin\\qkcfg.qkn";

// --- Game configuration (qkcfg.qkn) ---

struct GameConfig {
    int32_t screenWidth = 0;   // the main window's logical size
    int32_t screenHeight = 0;
    uint8_t showOption = 0;    // 1: the frame loop shows the main window after its first frame
    std::array<uint8_t, kConfigPictureOrderBytes> pictureExtensions{};  // codes in trial order
    std::array<uint8_t, kConfigSoundOrderBytes> soundExtensions{};
    uint8_t threadMode = 0;    // 0 frames on the main thread, 1 on the game thread
    uint8_t debugMode = 0;
    uint8_t soundMode = 0;
    uint8_t resizable = 0;
    uint8_t framed = 0;
    uint8_t spareByte = 0;     // kept, read by nothing
    uint8_t diskFirstDevelopment = 0;
    uint8_t diskFirstRelease = 0;
    std::string caption;       // Shift-JIS, at most 128 bytes; never empty (" " stands for none)
    int32_t textureWidth = 0;  // Direct3D texture size: smallest of 256..2048 covering the screen, or 4096
    int32_t textureHeight = 0;
};

extern GameConfig g_GameConfig;

// Width and height both 0 take the primary screen's size; otherwise each must lie within its limits.
// 64-bit, so that a number can be asked before it is cut to the file's 32 bits.
constexpr bool IsAcceptedScreenSize(int64_t width, int64_t height) {
    if (width == 0 && height == 0) return true;
    return width >= kMinScreenWidth && width <= kMaxScreenSize && height >= kMinScreenHeight &&
           height <= kMaxScreenSize;
}
constexpr bool IsAcceptedThreadMode(int64_t mode) { return mode == 0 || mode == 1; }

struct ScreenSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Parses a qkcfg.qkn image. primaryScreen stands in for a 0 x 0 screen size. Refuses with a fatal
// report: 900000 for a file too short for its fields, 901020 for a screen size outside 128..8192 x
// 16..8192 or a thread mode other than 0 or 1, 901000 for a caption above 128 bytes. 0 or -1.
int ParseGameConfig(std::span<const uint8_t> file, ScreenSize primaryScreen, GameConfig& out);
// Reads qkbin\qkcfg.qkn into g_GameConfig (a 0 x 0 screen takes the desktop's size) and hands the
// extension orders and disk-first switches to the resource locator. 0 or -1.
int LoadGameConfig();
// The locator's part of a configuration: the first seven picture codes, the first two sound codes
// and the two disk-first switches.
void ApplyLocatorSettings(const GameConfig& config);

// --- Script data header (qkt.qkn) ---

// N: the highest variable number; the variable table holds N + 1 records.
extern uint32_t g_VariableCount;
// The value of reserved variable 124.
extern uint32_t g_ScriptDataValue;
// The variable table, numbers 0 to N.
extern std::vector<ScriptVariable> g_Variables;

// Parses qkt.qkn: a format other than 555 reports 105000, a file too short or a highest variable
// number above 65535 reports 900000 (fatal). On success sets N and the value, and makes the
// variable table N + 1 empty records. 0 or -1.
int ParseVariableCount(std::span<const uint8_t> file);
int LoadVariableCount();

// --- Script list (qkt_list.qkn) ---

struct ScriptList {
    std::vector<std::string> names;   // by script number; "" where the list names none
    std::vector<uint32_t> values;     // by list position
    std::vector<std::unique_ptr<LoadedScript>> scripts;  // by script number, null until first loaded
    size_t Count() const { return names.size(); }
};

extern ScriptList g_ScriptList;

// Allocates the M script slots (all empty).
int AllocScriptTable(size_t count);
// Parses qkt_list.qkn: a script number of M or more reports 901030; an entry cut off by the end of
// the file reports 900000 (fatal). 0 or -1.
int ParseScriptList(std::span<const uint8_t> file);
int LoadScriptList();

// --- Labels (qkl.qkn) ---

struct LabelRecord {
    std::string name;
    uint32_t hash = 0;            // MurmurHash2 of the name, seed 0
    uint32_t programCounter = 0;  // command index in its script
    uint16_t scriptNumber = 0;
    uint8_t blockDepth = 0;       // relative to the call level that contains the label
    uint8_t loopDepth = 0;
};

struct LabelTable {
    std::vector<LabelRecord> labels;
    // Index of the first label whose hash has that top byte; entry 0 is always 0.
    std::array<uint32_t, kLabelBuckets> bucketStart{};
};

extern LabelTable g_LabelTable;

// Parses qkl.qkn against a list of scriptCount scripts: a label record cut off by the end of the file
// reports 900000, a label whose script number is not below scriptCount reports 901030 (fatal).
int ParseLabels(std::span<const uint8_t> file, size_t scriptCount, LabelTable& out);
// Reads qkbin\qkl.qkn into g_LabelTable; a missing file is reported (104060, fatal).
int LoadLabels();

// The label index of a name (case-sensitive, byte for byte), or -1. Scans from the bucket of the
// hash's top byte to the end of the table; the lowest index wins.
int FindLabel(const char* name, size_t length);
inline int FindLabel(std::string_view name) { return FindLabel(name.data(), name.size()); }

// Loads the script of a label and checks that the label's program counter names one of its commands.
// The script, or nullptr after a fatal report (the script's own, or 900000 naming qkl.qkn for a
// program counter past the script's end). For every command that goes to a label.
const LoadedScript* LoadLabelTarget(int labelIndex);

// --- Variable definitions (qkv.qkn) ---

// One record of qkv.qkn, as read.
struct VariableDef {
    uint8_t kind = 0;          // 1 and 3: created at start-up; 2: when its script is first loaded
    uint8_t scope = 0;
    uint16_t scriptNumber = 0;
    uint16_t variableNumber = 0;
    uint8_t type = 0;          // 1 integer, 2 real, 3 string; anything else has no initial value
    uint8_t dimCount = 0;
    std::array<uint32_t, kMaxVariableDims> dims{};
    int64_t intValue = 0;
    double realValue = 0;
    uint32_t stringOffset = 0;  // the initial string expression, within the file
    uint16_t stringLength = 0;
};

struct VariableDefs {
    std::vector<uint8_t> file;  // kept whole: the variable commands re-initialise from it
    std::vector<VariableDef> records;
    std::span<const uint8_t> StringExpr(const VariableDef& d) const {
        return std::span(file).subspan(d.stringOffset, d.stringLength);
    }
};

extern VariableDefs g_VariableDefs;

// Parses qkv.qkn (keeping a copy of it): a record cut off by the end of the file or with more than 8
// dimensions reports 900000 (fatal). 0 or -1.
int ParseVariableDefs(std::span<const uint8_t> file, VariableDefs& out);
int LoadVariableDefs();

// Creates variables from the definitions: selector -1 every record of kind 1 or 3; a script number n
// the kind-2 records of script n. A record naming a variable above N reports 900070 and stops the
// walk, whether it is selected or not; an element count outside 1..4,000,000 reports 101100 or
// 101110. All fatal; 0 or -1.
int InitVariables(int selector);

// Puts variables back to their declared initial values: every kind-1 record whose scope (1 to 4)
// has its bit (1, 2, 4, 8) set in the mask of its type; records of another type or scope are taken
// whatever the masks say. A taken record naming a variable above N reports 900070 and ends the walk;
// the rest fails as InitVariables does. 0 or -1.
int ReinitVariables(uint8_t intScopes, uint8_t realScopes, uint8_t stringScopes);

// --- Start-up ---

// Where the task "SYSTEM" starts: the label SYSTEM_START. LoadScriptData fills it after loading the
// label's script; the interpreter points the task at it (script number, program counter, block and
// loop depth) and copies the script's per-script fields.
struct SystemStartPoint {
    bool valid = false;
    int labelIndex = -1;
    uint16_t scriptNumber = 0;
    uint32_t programCounter = 0;
    uint8_t blockDepth = 0;
    uint8_t loopDepth = 0;
    const LoadedScript* script = nullptr;
    ObjectNode* taskNode = nullptr;  // the task "SYSTEM" below the task tree's root
};

extern SystemStartPoint g_SystemStart;

// Loads the script data in order: error texts, command table, qkt.qkn, script list, variable
// definitions, the start-up variables, labels; then finds SYSTEM_START (missing: 108180, fatal) and
// the task node "SYSTEM" (the object trees must exist; missing: -1), loads the label's script and
// checks its program counter against it (900000), and fills g_SystemStart. 0, or -1 when start-up
// must fail.
int LoadScriptData();

// Drops every table filled here (shut-down; a new run in the same process starts from nothing).
void FreeScriptData();

// Game path of the script name of a script number, or "" when it has none.
std::string_view ScriptFileName(int scriptNumber);
