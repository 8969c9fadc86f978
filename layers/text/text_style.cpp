/*
 * Keeps the installed-font list and the eight text-style slots as globals, and handles commands 26
 * and 27 over them. InitFontList builds the list from the platform's families converted to
 * Shift-JIS, picks a default face by preferred name and then by pattern, and resets the slots. The
 * slot accessors all act on g_CurrentTextSlot, which command 26 moves to the chosen slot while it
 * edits and returns to 0 on every exit after the argument fetch. Edits to slot 0 are copied into
 * the message-text record, which is where command 27 reads style values; font names and counts
 * come from the list.
 */
#include "layers/text/text_style.h"

#include <algorithm>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "layers/text/glyph_drawing.h"
#include "platform/fonts/font_system.h"
#include "platform/text/cp932.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/command_table.h"
#include "script/message_text.h"
#include "script/script_variable.h"

std::vector<FontListEntry> g_FontList;
std::array<TextStyle, kTextStyleSlotCount> g_TextStyles;
int g_CurrentTextSlot = 0;

namespace {
// Set only by InitFontListWith; read back through DefaultFontIndex.
int32_t g_DefaultFontIndex = 0;
}  // namespace

// ＭＳ ゴシック, 標準ゴシック, ＭＳ Ｐゴシック, ＭＳ 明朝, 標準明朝
const std::array<PreferredFace, 5> kPreferredFaces = {{
    {"\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", "monospace:lang=ja"},
    {"\x95\x57\x8F\x80\x83\x53\x83\x56\x83\x62\x83\x4E", "sans-serif:lang=ja"},
    {"\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", "sans-serif:lang=ja"},
    {"\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9", "serif:lang=ja"},
    {"\x95\x57\x8F\x80\x96\xBE\x92\xA9", "serif:lang=ja"},
}};

namespace {

constexpr int kSlotSetTextStyle = 26;
constexpr int kSlotGetTextStyle = 27;
constexpr ErrorCode kErrOutOfRange = 101000;
constexpr ErrorCode kErrBelowMinimum = 101010;
constexpr ErrorCode kErrAboveCount = 101240;

// A linear search with exact byte comparison, so the first of any duplicate names wins; -1 when
// nothing matches.
int32_t FindEntry(const std::vector<FontListEntry>& list, std::string_view name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

// An empty string when the platform matches nothing or the family name has no Shift-JIS form;
// ChooseDefaultFont skips empty results.
std::string MatchPatternSjis(std::string_view pattern) {
    return Utf8ToSjis(MatchFontFamily(pattern)).value_or(std::string());
}

}  // namespace

std::vector<FontListEntry> ListInstalledFonts() {
    std::vector<FontListEntry> out;
    for (const InstalledFontFamily& family : ListFontFamilies()) {
        std::optional<std::string> name = Utf8ToSjis(family.name);
        // Skipped families shift later indices down, so an index is a position in this filtered
        // list rather than in the platform's enumeration.
        if (!name || name->empty()) continue;
        // Both flags are inverted: a Japanese face stores 0 and a fixed-pitch face stores 0; this
        // path only ever produces 0 or 1.
        out.push_back({std::move(*name), static_cast<uint8_t>(family.japanese ? 0 : 1),
                       static_cast<uint8_t>(family.fixedPitch ? 0 : 1)});
    }
    return out;
}

// Two separate passes: every exact name is tried before any pattern. If the list holds only the
// fourth preferred name, but the first face's pattern matches a listed family, the fourth name's
// index is returned.
int32_t ChooseDefaultFont(const std::vector<FontListEntry>& list, std::string (*matchPattern)(std::string_view)) {
    for (const PreferredFace& face : kPreferredFaces)
        if (const int32_t i = FindEntry(list, face.name); i >= 0) return i;
    if (matchPattern) {
        for (const PreferredFace& face : kPreferredFaces) {
            const std::string family = matchPattern(face.pattern);
            if (family.empty()) continue;
            if (const int32_t i = FindEntry(list, family); i >= 0) return i;
        }
    }
    return 0;
}

void InitFontList() {
    std::vector<FontListEntry> list = ListInstalledFonts();
    // The matcher is passed in so that InitFontListWith can be driven with a fixed list.
    const int32_t defaultFont = ChooseDefaultFont(list, MatchPatternSjis);
    InitFontListWith(std::move(list), defaultFont);
}

void InitFontListWith(std::vector<FontListEntry> list, int32_t defaultFont) {
    g_FontList = std::move(list);
    // Slot 0 is made current before InitFontSlots runs.
    g_CurrentTextSlot = 0;
    g_DefaultFontIndex = defaultFont;
    InitFontSlots(defaultFont);
}

int32_t DefaultFontIndex() { return g_DefaultFontIndex; }

void SelectFontSlot(int slot) {
    if (slot >= 0 && slot < kTextStyleSlotCount) g_CurrentTextSlot = slot;
}

// Indexes without a check; this relies on g_CurrentTextSlot staying in 0..7, as SelectFontSlot and
// InitFontListWith keep it.
TextStyle& CurrentTextStyle() { return g_TextStyles[static_cast<size_t>(g_CurrentTextSlot)]; }

// Takes a zero-based index, whereas scripts pass one-based font numbers.
int SetSlotFont(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(g_FontList.size())) return 0;
    CurrentTextStyle().fontIndex = static_cast<int32_t>(index);
    return 1;
}

int FindFontByName(std::string_view name) {
    const int32_t i = FindEntry(g_FontList, name);
    if (i < 0) return 0;
    CurrentTextStyle().fontIndex = i;
    return 1;
}

std::string_view GetSlotFontName() { return GetFontName(CurrentTextStyle().fontIndex); }
int32_t GetSlotFontIndex() { return CurrentTextStyle().fontIndex; }
uint8_t GetSlotFontProportional() {
    const int32_t i = CurrentTextStyle().fontIndex;
    // 255 marks a font index that lies outside the list, for example when the list is empty.
    if (i < 0 || i >= static_cast<int32_t>(g_FontList.size())) return 255;
    return g_FontList[static_cast<size_t>(i)].pitchClass;
}
std::string_view GetFontName(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(g_FontList.size())) return {};
    return g_FontList[static_cast<size_t>(index)].name;
}
uint8_t GetFontNonJapanese(int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(g_FontList.size())) return 1;
    return g_FontList[static_cast<size_t>(index)].nonJapanese;
}
int32_t GetFontCount() { return static_cast<int32_t>(g_FontList.size()); }

// ---- Command 26 ----

namespace {

// Reports a font number outside 1..count (101010 below 1, 101240 above the count): false then.
bool CheckFontNumber(int slot, int argId, int64_t n) {
    // Looked up only to fill in the error message.
    const std::string_view command = g_CommandTable.CommandName(slot);
    const std::string_view argument = g_CommandTable.ArgumentName(slot, argId);
    // With 12 fonts, n = 0 reports 101010 with the minimum 1, and n = 13 reports 101240 with the
    // count 12.
    if (n < 1) {
        ShowScriptErrorF(kErrBelowMinimum, 1, command, argument, n, int64_t{1});
        return false;
    }
    if (n > GetFontCount()) {
        ShowScriptErrorF(kErrAboveCount, 1, command, argument, n, static_cast<int64_t>(GetFontCount()));
        return false;
    }
    return true;
}

// The fields arguments 4 to 11 change, with the upper end of the range command 26 keeps.
struct StyleField {
    int argId;
    int64_t max;
};
// Every field's lower bound is 0. Colours take 0..0xFFFFFF, gradient type and direction take 0..8,
// the two flags take 0..1, and size and height take 0..kTextSizeMax.
constexpr StyleField kStyleFields[] = {
    {4, 0xFFFFFF}, {5, 0xFFFFFF}, {6, 8}, {7, 8}, {8, 1}, {9, kTextSizeMax}, {10, kTextSizeMax}, {11, 1},
};

// The default branch serves argument 11 (bold); only ids from kStyleFields are passed in.
int64_t FieldValue(const TextStyle& s, int argId) {
    switch (argId) {
    case 4: return s.colour;
    case 5: return s.gradientColour;
    case 6: return s.gradientType;
    case 7: return s.direction;
    case 8: return s.keepBackground;
    case 9: return s.size;
    case 10: return s.height;
    default: return s.bold;
    }
}

// The value arrives already clamped to its table range, so the narrowing casts keep it unchanged.
void SetField(TextStyle& s, int argId, int64_t v) {
    switch (argId) {
    case 4: s.colour = static_cast<int32_t>(v); break;
    case 5: s.gradientColour = static_cast<int32_t>(v); break;
    case 6: s.gradientType = static_cast<uint8_t>(v); break;
    case 7: s.direction = static_cast<uint8_t>(v); break;
    case 8: s.keepBackground = static_cast<uint8_t>(v); break;
    case 9: s.size = static_cast<int32_t>(v); break;
    case 10: s.height = static_cast<int32_t>(v); break;
    default: s.bold = static_cast<int32_t>(v); break;
    }
}

// Copies a field of slot 0 into the message-text record.
void MirrorField(const TextStyle& s, int argId, MessageText& m) {
    switch (argId) {
    case 4: m.colour = s.colour; break;
    case 5: m.gradientColour = s.gradientColour; break;
    case 6: m.gradientType = s.gradientType; break;
    case 7: m.direction = s.direction; break;
    case 8: m.keepBackground = s.keepBackground; break;
    case 9: m.size = s.size; break;
    case 10: m.height = s.height; break;
    default: m.bold = static_cast<uint8_t>(s.bold); break;
    }
}

// Returns to slot 0 just as the success path does, so a failed command leaves the current slot
// where it was before the command.
int FailStyleCommand() {
    SelectFontSlot(0);
    return -1;
}

}  // namespace

// The order matters. The slot is chosen first, so the font and the fields land in that slot. A
// font number (argument 1) is applied next, and a font name (argument 2) then overrides it when
// the name is found. After those come the render mode and the clamped fields.
int CmdSetTextStyle() {
    if (FetchCommandArgs(kSlotSetTextStyle) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    if (a.Present(0)) {
        // Only eight slots exist; any other number would reach past the tables.
        const int64_t slot = a.Value(0);
        if (slot < 0 || slot >= kTextStyleSlotCount) {
            ShowScriptErrorF(kErrOutOfRange, 1, g_CommandTable.CommandName(kSlotSetTextStyle),
                             g_CommandTable.ArgumentName(kSlotSetTextStyle, 0), slot, int64_t{0},
                             int64_t{kTextStyleSlotCount - 1});
            return FailStyleCommand();
        }
        SelectFontSlot(static_cast<int>(slot));
    }
    if (a.Present(1)) {
        const int64_t n = a.Value(1);
        if (!CheckFontNumber(kSlotSetTextStyle, 1, n)) return FailStyleCommand();
        // CheckFontNumber has already confirmed that 1 <= n <= count, so n - 1 is a valid index
        // and this call always succeeds.
        SetSlotFont(n - 1);
    }
    // An unknown name leaves the font unchanged and reports no error.
    if (a.Present(2)) FindFontByName(a.Text(2));
    TextStyle& style = CurrentTextStyle();
    // Only slot 0 is copied into the message-text record.
    const bool mirror = g_CurrentTextSlot == 0;
    if (a.Present(3)) {
        // Taken without a range check and truncated to 8 bits.
        style.renderMode = static_cast<uint8_t>(a.Value(3));
        if (mirror) GetMessageText().renderMode = style.renderMode;
    }
    for (const StyleField& field : kStyleFields) {
        const ArgPosition* arg = a.Find(field.argId);
        if (!arg) continue;
        // The new value is ApplyAssignOpClamped over the field's current value and the argument's
        // op and value, bounded to 0..field.max.
        const int64_t v = ApplyAssignOpClamped(arg->op, FieldValue(style, field.argId), arg->value, 0, field.max);
        SetField(style, field.argId, v);
        if (mirror) MirrorField(style, field.argId, GetMessageText());
    }
    SelectFontSlot(0);
    return 0;
}

// ---- Command 27 ----

namespace {

// Returns two bytes when the first byte is a Shift-JIS lead byte and a second byte follows; a lone
// trailing lead byte is returned as a single byte. An empty text returns the default GlyphChar.
GlyphChar FirstCharacter(std::string_view text) {
    GlyphChar ch;
    if (text.empty()) return ch;
    ch.bytes[0] = static_cast<uint8_t>(text[0]);
    if (IsLeadByte(ch.bytes[0]) && text.size() > 1) {
        ch.bytes[1] = static_cast<uint8_t>(text[1]);
        ch.length = 2;
    }
    return ch;
}

}  // namespace

// Only the first query that is present in the else-if chain is answered, and it is written to the
// variable of argument 18. Style values come from the message-text record, that is, slot 0's copy,
// not from the current slot.
int CmdGetTextStyle() {
    if (FetchCommandArgs(kSlotGetTextStyle) != 0) return -1;
    const CommandArgSlots& a = g_CommandArgs;
    const MessageText& m = GetMessageText();
    // Without argument 0, the font number is the current slot's index plus 1; index 4, for
    // example, gives font number 5.
    const int64_t fontNumber = a.Present(0) ? a.Value(0) : static_cast<int64_t>(GetSlotFontIndex()) + 1;
    int64_t number = 0;
    std::string text;
    bool isText = false;
    // Measures lazily, so a glyph is rendered only for queries 14 and 15, using the record's size,
    // height, bold and mode.
    auto measure = [&] { return RenderGlyph(FirstCharacter(a.Text(17)), m.size, m.height, m.bold, m.renderMode); };
    if (a.Present(2)) number = m.renderMode;
    else if (a.Present(3)) number = m.colour;
    else if (a.Present(4)) number = m.gradientColour;
    else if (a.Present(5)) number = m.gradientType;
    else if (a.Present(6)) number = m.direction;
    else if (a.Present(7)) number = m.keepBackground;
    else if (a.Present(8)) number = m.size;
    else if (a.Present(9)) number = m.height;
    else if (a.Present(10)) number = m.bold;
    else if (a.Present(11) && a.Value(11) == 1) number = GetFontCount();
    else if (a.Present(12)) number = 0;
    else if (a.Present(14)) number = measure().width;
    else if (a.Present(15)) number = measure().height;
    else if (a.Present(1) && a.Value(1) == 1) {
        if (!CheckFontNumber(kSlotGetTextStyle, 0, fontNumber)) return -1;
        text = std::string(GetFontName(fontNumber - 1));
        isText = true;
    } else if (a.Present(13) && a.Value(13) == 1) {
        if (!CheckFontNumber(kSlotGetTextStyle, 0, fontNumber)) return -1;
        number = GetFontNonJapanese(fontNumber - 1);
    }
    const ArgPosition* target = a.Find(18);
    // Without a target variable, the query still runs, including its font-number check, but
    // nothing is stored.
    if (!target || target->variable == kNoVariable) return 0;
    if (isText) SetStringVarElement(target->variable, target->element, text);
    else SetNumberVarElement(target->variable, target->element, number);
    return 0;
}

void RegisterTextStyleCommands() {
    RegisterCommandHandler(kSlotSetTextStyle, CmdSetTextStyle);
    RegisterCommandHandler(kSlotGetTextStyle, CmdGetTextStyle);
}
