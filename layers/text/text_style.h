// The installed-font list and the eight text-style slots. The list is built once at start-up from
// the platform's fonts (names in Shift-JIS); each slot holds the drawing parameters of text and the
// index of its face in the list. Command 26 changes a slot, command 27 reports values, font names and
// measured sizes. Slot 0's values are copied into the message-text record, where command 27 reads
// them.
//
// Only the thread that runs the script tasks touches these tables.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kTextStyleSlotCount = 8;
constexpr int32_t kTextSizeMax = 256;  // sizes and heights run from 0 to this

struct FontListEntry {
    std::string name;         // Shift-JIS
    uint8_t nonJapanese = 1;  // 0 when the face covers Japanese
    uint8_t pitchClass = 1;   // 1 default or variable pitch, 0 fixed pitch, 255 other
};

struct TextStyle {
    int32_t size = 20;
    int32_t height = 20;
    int32_t bold = 0;
    int32_t colour = 0xFFFFFF;          // 0xRRGGBB
    int32_t gradientColour = 0xFFFFFF;  // -1: the same as colour
    uint8_t gradientType = 1;           // 0 to 8
    uint8_t direction = 0;              // 0 upright, 1 turned clockwise, 2 upside down, 3 counter-clockwise
    uint8_t renderMode = 1;             // 1 smoothed, other values one-bit
    uint8_t keepBackground = 0;         // 1: only ink goes over the layer's pixels
    int32_t fontIndex = 0;              // into g_FontList
};

extern std::vector<FontListEntry> g_FontList;
extern std::array<TextStyle, kTextStyleSlotCount> g_TextStyles;
extern int g_CurrentTextSlot;

// The faces a slot prefers, in order, and the fontconfig patterns that stand in for each on a
// system without it.
struct PreferredFace {
    std::string_view name;     // Shift-JIS
    std::string_view pattern;  // fontconfig pattern
};
extern const std::array<PreferredFace, 5> kPreferredFaces;

// The font list from the platform's installed families (names converted to Shift-JIS; a name
// without a Shift-JIS form is left out).
std::vector<FontListEntry> ListInstalledFonts();
// The default face of the slots: the first preferred face the list holds (exact name); failing all,
// the first preferred face whose pattern the platform matches to a family in the list; else 0.
// matchPattern gives a family name in Shift-JIS for a pattern (empty when none).
int32_t ChooseDefaultFont(const std::vector<FontListEntry>& list, std::string (*matchPattern)(std::string_view));

// Start-up: builds the list from the platform, chooses the default face, makes slot 0 current and
// sets the slots and glyph tables to their defaults (InitFontSlots).
void InitFontList();
// The same over a given list and default face (tests).
void InitFontListWith(std::vector<FontListEntry> list, int32_t defaultFont);

// The face the slots start with (the one InitFontSlots was given).
int32_t DefaultFontIndex();

// Makes a slot current; numbers outside 0 to 7 are ignored.
void SelectFontSlot(int slot);
// The current slot's style.
TextStyle& CurrentTextStyle();
// The current slot's font index becomes index when below the entry count: 1, else 0 with nothing
// changed.
int SetSlotFont(int64_t index);
// The first entry named exactly name (case counts) becomes the current slot's font: 1, else 0.
int FindFontByName(std::string_view name);
// Of the current slot's font; an empty list gives "", 0 and 255.
std::string_view GetSlotFontName();
int32_t GetSlotFontIndex();
uint8_t GetSlotFontProportional();
// Of an entry; outside the list "" and 1.
std::string_view GetFontName(int64_t index);
uint8_t GetFontNonJapanese(int64_t index);
int32_t GetFontCount();

// Command 26 (set a text style) and command 27 (query text styles and fonts).
int CmdSetTextStyle();
int CmdGetTextStyle();
void RegisterTextStyleCommands();
