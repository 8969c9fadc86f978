/*
 * Carries out two script commands on variables: command 102 takes or deletes characters, converts
 * between number and text, changes case or width, reshapes one-dimensional arrays and resets
 * variables by scope, and command 103 reads a property, searches an array or gives a character
 * code into B. Each handler first fetches its arguments into the shared g_CommandArgs slots, and
 * every helper below reads those slots directly, so the helpers only work after that fetch. A and
 * B are resolved to a variable and element through RefOf. Failures go through Report or
 * ShowCommandMessage, both returning -1, so a handler can pass the result straight back.
 */
#include "script/variable_ops/variable_op_command.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/windows/cursor_state.h"
#include "platform/dialogs/message_box.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/command_table.h"
#include "script/expression_evaluator.h"
#include "script/script_data.h"
#include "script/script_variable.h"
#include "script/variable_ops/sjis_case_width.h"
#include "script/variable_ops/text_lines.h"

namespace {
constexpr ErrorCode kErrNoMemory = 100010;
constexpr ErrorCode kErrTooManyElements = 101100;
constexpr ErrorCode kErrWrongType = 101140;
constexpr ErrorCode kErrEmptyText = 101450;
constexpr ErrorCode kErrNumericConversion = 108200;
constexpr ErrorCode kErrNotANumber = 108210;
constexpr ErrorCode kErrNotAString = 108220;
constexpr ErrorCode kErrTakeFirstMissing = 120010;
constexpr ErrorCode kErrTakeCountMissing = 120020;
constexpr ErrorCode kErrDeleteFirstMissing = 120110;
constexpr ErrorCode kErrDeleteCountMissing = 120120;
constexpr size_t kWidthWorkBytes = 4095;  // the work buffer's room without its terminator
// Sixteen hex digits fill exactly 64 bits, so longer hex text is refused rather than overflowing.
constexpr int kMaxHexDigits = 16;

// Argument ids of command 102.
enum OpArg : int {
    // Ids 0 to 16 follow one another; the case and width ids 7 to 12 lie below kArgResize, which
    // CmdVariableOp relies on to route ids 13 to 15 to ArrayOp.
    kArgA = 0, kArgB, kArgDelete, kArgTake, kArgFirst, kArgCount, kArgConvert, kArgUpper, kArgUpperAll,
    kArgLower, kArgLowerAll, kArgWiden, kArgNarrow, kArgResize, kArgInsert, kArgRemove, kArgReinit,
    // Each scope group is four consecutive ids starting here (17-20, 21-24, 25-28), and ScopeMask
    // turns the present ones into bits.
    kArgIntScopes = 17, kArgRealScopes = 21, kArgStringScopes = 25,
};
// Argument ids of command 103.
enum InfoArg : int {
    // kInfoFirstDim is 5, so ids 5 to 12 name the eight dimension sizes dims[0] to dims[7], and
    // the ids from kInfoLength run on from 13 to 21.
    kInfoType = 2, kInfoCharWidth, kInfoDims, kInfoFirstDim, kInfoLastDim = 12, kInfoLength, kInfoSearch,
    kInfoSmallest, kInfoCode, kInfoIntValue, kInfoRealValue, kInfoStringValue, kInfoStart, kInfoEnd,
};

// 配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。
constexpr const char kNotOneDimResize[] =
    "\x94z\x97\xf1\x83T\x83""C\x83Y\x82\xf0\x95\xcf\x8dX\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd\x82\xaa\x81""A\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82P\x8e\x9f\x8c\xb3\x94z\x97\xf1\x82\xc5"
    "\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81""B";
// 配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。
constexpr const char kNotOneDimInsert[] =
    "\x94z\x97\xf1\x91}\x93\xfc\x8f\x88\x97\x9d\x82\xf0\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd\x82\xaa\x81""A\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82P\x8e\x9f\x8c\xb3\x94z\x97\xf1\x82\xc5"
    "\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81""B";
// 配列削除処理をしようとしましたが、この変数は１次元配列ではありません。
constexpr const char kNotOneDimRemove[] =
    "\x94z\x97\xf1\x8d\xed\x8f\x9c\x8f\x88\x97\x9d\x82\xf0\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd\x82\xaa\x81""A\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82P\x8e\x9f\x8c\xb3\x94z\x97\xf1\x82\xc5"
    "\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81""B";
// 変更後の配列サイズが不正です。
constexpr const char kBadNewSize[] =
    "\x95\xcf\x8dX\x8c\xe3\x82\xcc\x94z\x97\xf1\x83T\x83""C\x83Y\x82\xaa\x95s\x90\xb3\x82\xc5\x82\xb7\x81""B";

// An absent argument yields the default kNoVariable with element 0.
struct VarRef {
    uint32_t var = kNoVariable;
    int64_t element = 0;
};

VarRef RefOf(int id) {
    const ArgPosition* p = g_CommandArgs.Find(id);
    return p ? VarRef{p->variable, p->element} : VarRef{};
}

// A variable that cannot be found counts as kVarUndefined, so type checks against it fail instead
// of reading through null.
int TypeOf(uint32_t var) {
    const ScriptVariable* v = FindVariable(var);
    return v ? v->type : static_cast<int>(kVarUndefined);
}
bool IsString(uint32_t var) { return TypeOf(var) == kVarString; }
bool IsNumeric(int type) { return type == kVarInt || type == kVarReal; }

// A's text; empty when the element does not exist.
std::string TextOf(const VarRef& r) {
    const std::string* s = GetStringVarElement(r.var, r.element);
    return s ? *s : std::string();
}

// Returns -1 so a caller can end the command with return Report(code).
int Report(ErrorCode code) {
    ShowScriptError(code, 1);
    return -1;
}

// A box raised by a command: the cursor is shown first, as for every question a script asks.
int ShowCommandMessage(std::string_view text) {
    RequestCursorVisible();
    ApplyCursorVisibility();
    PlatformMessageBox("", text, kMbOk);
    return -1;
}

// --- characters ---

int CharacterOp(bool take) {
    // Takes or deletes a run of characters of A, storing the result into B when B is given and
    // back into A otherwise. Boundaries come from CharLength, so a double-byte character is never
    // split. For example, A = abcd with first 2 and count 2 gives start 1 and end 3: take yields
    // bc, and delete yields ad.
    const VarRef a = RefOf(kArgA), b = RefOf(kArgB);
    const bool toB = g_CommandArgs.Present(kArgB);
    if (!IsString(a.var) || (toB && !IsString(b.var))) return Report(kErrNotAString);
    std::string s = TextOf(a);
    const size_t length = s.size();
    // The first character must exist: step to it one character at a time.
    size_t start = 0;
    // A first of 1 or less skips the loop and starts at byte 0, even on empty text. Each further
    // step must land inside the text, so first 4 on abc fails at the third step with start 3.
    const int64_t first = g_CommandArgs.Value(kArgFirst);
    for (int64_t count = 1; count < first; ++count) {
        if (start < length) start += CharLength(s, start);
        if (start >= length) return Report(take ? kErrTakeFirstMissing : kErrDeleteFirstMissing);
    }
    // And so must every character counted from it.
    size_t end = start;
    const int64_t count = g_CommandArgs.Value(kArgCount);
    // A count of 0 or less leaves end at start, so take stores empty text and delete changes
    // nothing. A character that would begin at or past the end reports the missing-count error.
    for (int64_t k = 0; k < count; ++k) {
        if (end >= length) return Report(take ? kErrTakeCountMissing : kErrDeleteCountMissing);
        end += CharLength(s, end);
    }
    if (take)
        s = s.substr(start, end - start);
    else
        s.erase(start, end - start);
    const VarRef& out = toB ? b : a;
    StoreStringElement(out.var, out.element, s);
    return 0;
}

// --- conversion ---

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Writes the number read from s into B, as an integer or a real, whatever B's declared type.
int TextToNumber(const std::string& s, const VarRef& b) {
    // Only a lowercase 0x prefix starts the hex path; 0X goes to the decimal check and is reported
    // for its X.
    if (s.size() >= 2 && s[0] == '0' && s[1] == 'x') {
        size_t digits = 0;
        while (2 + digits < s.size() && IsHexDigit(s[2 + digits])) ++digits;
        // Digits stop at the first non-hex character, so 0x1Fzz reads 1F = 31 and the rest is
        // ignored. No digits or more than 16 leaves B untouched and returns -1.
        if (digits == 0 || digits > kMaxHexDigits) return -1;
        const uint64_t value = std::strtoull(s.substr(2, digits).c_str(), nullptr, 16);
        // The unsigned value is stored as a signed 64-bit number, so 0xFFFFFFFFFFFFFFFF becomes
        // -1.
        SetNumberVarElement(b.var, b.element, static_cast<int64_t>(value));
        return 0;
    }
    // Any dot makes the text a real, and only digits, '-' and '.' pass. So 12.5 stores the real
    // 12.5, -7 the integer -7, and 1e3 is reported. Empty text passes and stores integer 0, and
    // 1-2 stores 1 because the C library stops at the second '-'.
    bool real = false;
    for (char c : s) {
        if (c == '.') {
            real = true;
        } else if (c != '-' && (c < '0' || c > '9')) {
            return Report(kErrNotANumber);
        }
    }
    // The C library reads the text in the "C" locale; an integer beyond the range saturates.
    if (real)
        SetRealVarElement(b.var, b.element, std::strtod(s.c_str(), nullptr));
    else
        SetNumberVarElement(b.var, b.element, std::strtoll(s.c_str(), nullptr, 10));
    return 0;
}

// Converts in one direction only: number to text, or text to number. Two numeric types or two
// equal types are refused, so int to real and text to text are errors. An A of any other type does
// nothing and returns 0.
int ConvertOp() {
    const VarRef a = RefOf(kArgA), b = RefOf(kArgB);
    const int ta = TypeOf(a.var), tb = TypeOf(b.var);
    if ((IsNumeric(ta) && IsNumeric(tb)) || ta == tb) return Report(kErrNumericConversion);
    switch (ta) {
    case kVarInt: {
        std::array<char, 32> text;
        const size_t n = FormatExprInt(GetIntVarElement(a.var, a.element), text.data());
        StoreStringElement(b.var, b.element, std::string_view(text.data(), n));
        return 0;
    }
    case kVarReal: {
        std::array<char, kExprStringBytes> text;
        const size_t n = FormatExprReal(GetRealVarElement(a.var, a.element), text);
        StoreStringElement(b.var, b.element, std::string_view(text.data(), n));
        return 0;
    }
    case kVarString: return TextToNumber(TextOf(a), b);
    default: return 0;
    }
}

// --- case and width ---

int CaseWidthOp(int id) {
    // Each case or width operation reads A and writes the converted text to B, which must be given
    // and be a string; A keeps its text. Any id other than the five named ones falls to
    // NarrowSjis.
    const VarRef a = RefOf(kArgA), b = RefOf(kArgB);
    const bool toB = g_CommandArgs.Present(kArgB);
    if (!IsString(a.var) || (toB && !IsString(b.var))) return Report(kErrNotAString);
    if (!toB) return Report(kErrWrongType);  // these always write B
    const std::string s = TextOf(a);
    std::string out;
    switch (id) {
    case kArgUpper: out = AsciiUpperSjis(s); break;
    case kArgUpperAll: out = Cp932Upper(s); break;
    case kArgLower: out = AsciiLowerSjisText(s); break;
    case kArgLowerAll: out = Cp932Lower(s); break;
    // Only widening gets a byte limit: the work buffer's room.
    case kArgWiden: out = WidenSjis(s, kWidthWorkBytes); break;
    default: out = NarrowSjis(s); break;
    }
    StoreStringElement(b.var, b.element, out);
    return 0;
}

// --- arrays ---

template <class T>
bool ResizeValues(std::vector<T>& values, size_t size) {
    // A failed allocation is reported as out of memory and returns false, so the caller stops
    // before changing the variable's recorded shape.
    try {
        values.resize(size);
    } catch (const std::bad_alloc&) {
        ShowScriptError(kErrNoMemory, 1);
        return false;
    }
    return true;
}

// The new size combines the current first dimension with the argument's value through the
// argument's assignment operator. A size below 1 is refused with a message, and an unchanged size
// returns at once. Above kMaxVariableElements, the error names the limit. Find is dereferenced
// unchecked because ArrayOp only runs for a present argument.
int Resize(ScriptVariable& v) {
    const ArgPosition& p = *g_CommandArgs.Find(kArgResize);
    const int64_t old = v.dims[0];
    const int64_t size = ApplyAssignOp(p.op, old, p.value);
    if (size < 1) return ShowCommandMessage(kBadNewSize);
    if (size == old) return 0;
    if (size > kMaxVariableElements) {
        ShowScriptErrorF(kErrTooManyElements, 1, kMaxVariableElements);
        return -1;
    }
    const size_t n = static_cast<size_t>(size);
    bool ok = true;
    if (v.type == kVarInt) ok = ResizeValues(v.ints, n);
    if (v.type == kVarReal) ok = ResizeValues(v.reals, n);
    if (v.type == kVarString) ok = ResizeValues(v.strings, n);
    if (!ok) return -1;
    // The shape is written only after the storage has been resized, so a failed allocation leaves
    // dims and elementCount as they were.
    v.dims[0] = static_cast<uint32_t>(size);
    v.elementCount = static_cast<uint64_t>(size);
    return 0;
}

// Insert before i: elements from i move up one (the last falls off) and i becomes empty; at or past
// the last index only the last element becomes empty.
template <class T>
void InsertEmpty(std::vector<T>& values, int64_t i) {
    if (values.empty() || i < 0) return;
    const size_t last = values.size() - 1;
    // Example: for [a,b,c,d] with i 1, move_backward shifts b and c up to give [a,b,b,c], then
    // index 1 is cleared to [a,{},b,c], and d is gone.
    if (static_cast<uint64_t>(i) < last) {
        std::move_backward(values.begin() + i, values.end() - 1, values.end());
        values[static_cast<size_t>(i)] = T{};
    } else {
        values[last] = T{};
    }
}

// Delete at i: elements after i move down one and the last becomes empty; the last element itself
// just becomes empty; past the end nothing happens.
template <class T>
void RemoveAt(std::vector<T>& values, int64_t i) {
    if (values.empty() || i < 0 || static_cast<uint64_t>(i) >= values.size()) return;
    // Example: [a,b,c,d] with i 1 becomes [a,c,d,d] after the move, and [a,c,d,{}] once the last
    // element is cleared.
    std::move(values.begin() + i + 1, values.end(), values.begin() + i);
    values.back() = T{};
}

// Calls f with the one vector matching the variable's type; any other type calls nothing. The
// generic lambdas in ArrayOp are instantiated for all three element types.
template <class F>
void ForValues(ScriptVariable& v, F&& f) {
    if (v.type == kVarInt) f(v.ints);
    if (v.type == kVarReal) f(v.reals);
    if (v.type == kVarString) f(v.strings);
}

// A missing variable also gets the message. The dimension check comes before the reserved-variable
// check, so a reserved variable that is not one-dimensional still gets it. The index for insert
// and remove is the value of that same argument id.
int ArrayOp(int id) {
    const VarRef a = RefOf(kArgA);
    ScriptVariable* v = FindVariable(a.var);
    if (!v || v->dimCount != 1)
        return ShowCommandMessage(id == kArgResize ? kNotOneDimResize : id == kArgInsert ? kNotOneDimInsert
                                                                                         : kNotOneDimRemove);
    // Reserved variables supply their values when read; their shape is not the script's to change.
    if (a.var < kFirstUserVariable) return 0;
    if (id == kArgResize) return Resize(*v);
    const int64_t i = g_CommandArgs.Value(id);
    if (id == kArgInsert)
        ForValues(*v, [i](auto& values) { InsertEmpty(values, i); });
    else
        ForValues(*v, [i](auto& values) { RemoveAt(values, i); });
    return 0;
}

// Bit k is set when argument firstId + k is present; with 17 and 19 given, the integer mask is 1 |
// 4 = 5.
uint8_t ScopeMask(int firstId) {
    uint8_t mask = 0;
    for (int k = 0; k < 4; ++k)
        if (g_CommandArgs.Present(firstId + k)) mask |= static_cast<uint8_t>(1u << k);
    return mask;
}

int ReinitOp() {
    return ReinitVariables(ScopeMask(kArgIntScopes), ScopeMask(kArgRealScopes), ScopeMask(kArgStringScopes));
}

// --- command 103 ---

void StoreNumber(const VarRef& r, int64_t value) { SetNumberVarElement(r.var, r.element, value); }

// The search start and the end of a range: below 0 counts as 0; without an end, the last element.
int64_t SearchStart() { return std::max<int64_t>(g_CommandArgs.Value(kInfoStart), 0); }

// Walks from the clamped start up to elementCount and returns the first index holding the sought
// value of the variable's type; each index is also checked against the vector's size. The real
// value is read through Value and compared as a double. No match gives -1 for the three value
// types, and any other type gives 0.
int64_t Search(const ScriptVariable& v) {
    const CommandArgSlots& a = g_CommandArgs;
    const int64_t count = static_cast<int64_t>(v.elementCount);
    for (int64_t i = SearchStart(); i < count; ++i) {
        const size_t k = static_cast<size_t>(i);
        switch (v.type) {
        case kVarInt:
            if (k < v.ints.size() && v.ints[k] == a.Value(kInfoIntValue)) return i;
            break;
        case kVarReal:
            if (k < v.reals.size() && v.reals[k] == static_cast<double>(a.Value(kInfoRealValue))) return i;
            break;
        case kVarString:
            if (k < v.strings.size() && v.strings[k] == a.Text(kInfoStringValue)) return i;
            break;
        default: return 0;
        }
    }
    return v.type >= kVarInt && v.type <= kVarString ? -1 : 0;
}

// The first index of the smallest text from the start through the end, or -1 for an empty range.
int64_t Smallest(const ScriptVariable& v) {
    // An empty vector makes last -1, and an end beyond last is pulled back to it, so start > end
    // covers an empty array, a start past the end and an end below the start. The comparison is
    // strict byte order, so a tie keeps the lower index: [b, a, a] from 0 gives 1.
    const int64_t last = static_cast<int64_t>(v.strings.size()) - 1;
    const int64_t start = SearchStart();
    const int64_t end = std::min(g_CommandArgs.Present(kInfoEnd) ? g_CommandArgs.Value(kInfoEnd) : last, last);
    if (start > end) return -1;
    int64_t best = start;
    for (int64_t i = start; i <= end; ++i)
        if (v.strings[static_cast<size_t>(i)] < v.strings[static_cast<size_t>(best)]) best = i;
    return best;
}

int64_t CharacterCount(std::string_view s) {
    int64_t n = 0;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) ++n;
    return n;
}

// The first property of ids 2 to 13 present; false when none is.
bool SingleProperty(const VarRef& a, const VarRef& b, int& result) {
    // result is zeroed first, so a property stored without error returns 0 through the caller.
    const CommandArgSlots& args = g_CommandArgs;
    const ScriptVariable* v = FindVariable(a.var);
    result = 0;
    if (args.Present(kInfoType)) {
        StoreNumber(b, v ? v->type : 0);
        return true;
    }
    if (args.Present(kInfoCharWidth)) {
        if (!IsString(a.var)) {
            result = Report(kErrNotAString);
            return true;
        }
        const std::string s = TextOf(a);
        if (s.empty()) {
            const std::string_view command = g_CommandTable.CommandName(kSlotVariableInfo);
            // The error names the command and this argument by the names the command table holds.
            ShowScriptErrorF(kErrEmptyText, 1, command, g_CommandTable.ArgumentName(kSlotVariableInfo, kInfoCharWidth));
            result = -1;
            return true;
        }
        StoreNumber(b, CharLength(s, 0));
        return true;
    }
    if (args.Present(kInfoDims)) {
        StoreNumber(b, v ? v->dimCount : 0);
        return true;
    }
    for (int id = kInfoFirstDim; id <= kInfoLastDim; ++id)
        if (args.Present(id)) {
            // Id 5 reads dims[0] and id 12 reads dims[7].
            StoreNumber(b, v ? v->dims[static_cast<size_t>(id - kInfoFirstDim)] : 0);
            return true;
        }
    if (args.Present(kInfoLength)) {
        if (!IsString(a.var))
            result = Report(kErrNotAString);
        else
            StoreNumber(b, CharacterCount(TextOf(a)));
        return true;
    }
    return false;
}
}  // namespace

// Convert, take and delete are exclusive and checked in that order, so with both take and delete
// present only take runs. Otherwise the listed ids run in kInOrder order, and the first failure
// ends the command before later ones run.
int CmdVariableOp() {
    if (FetchCommandArgs(kSlotVariableOp) != 0) return -1;
    const CommandArgSlots& args = g_CommandArgs;
    if (args.Present(kArgConvert)) return ConvertOp();
    if (args.Present(kArgTake)) return CharacterOp(true);
    if (args.Present(kArgDelete)) return CharacterOp(false);
    constexpr int kInOrder[] = {kArgWiden, kArgNarrow, kArgUpper, kArgUpperAll, kArgLower,
                                kArgLowerAll, kArgResize, kArgInsert, kArgRemove, kArgReinit};
    for (int id : kInOrder) {
        if (!args.Present(id)) continue;
        int result = 0;
        // Routing relies on id values: reinit is caught first, 13 to 15 go to ArrayOp, and 7 to 12
        // go to CaseWidthOp. Each case or width step rereads A and rewrites B, so unless A and B
        // are the same element, only the last present one in this order remains in B.
        if (id == kArgReinit)
            result = ReinitOp();
        else if (id >= kArgResize)
            result = ArrayOp(id);
        else
            result = CaseWidthOp(id);
        if (result != 0) return -1;
    }
    return 0;
}

// If one of ids 2 to 13 is present, only it runs. Otherwise search, smallest and code may all run,
// each storing into B, so a later one overwrites an earlier one.
int CmdVariableInfo() {
    if (FetchCommandArgs(kSlotVariableInfo) != 0) return -1;
    const CommandArgSlots& args = g_CommandArgs;
    const VarRef a = RefOf(kArgA), b = RefOf(kArgB);
    int result = 0;
    if (SingleProperty(a, b, result)) return result;
    const ScriptVariable* v = FindVariable(a.var);
    if (args.Present(kInfoSearch) && v) StoreNumber(b, Search(*v));
    // On a variable that is not a string, smallest leaves B unchanged.
    if (args.Present(kInfoSmallest) && v && v->type == kVarString) StoreNumber(b, Smallest(*v));
    if (args.Present(kInfoCode)) {
        if (!IsString(a.var)) return Report(kErrNotAString);
        const std::string s = TextOf(a);
        int64_t code = 0;
        if (!s.empty())
            code = CharLength(s, 0) == 2 ? static_cast<uint8_t>(s[0]) * 256 + static_cast<uint8_t>(s[1])
                                         : static_cast<uint8_t>(s[0]);
        StoreNumber(b, code);
    }
    return 0;
}

void RegisterVariableOpCommands() {
    RegisterCommandHandler(kSlotVariableOp, CmdVariableOp);
    RegisterCommandHandler(kSlotVariableInfo, CmdVariableInfo);
    RegisterCommandHandler(kSlotLoadTextLines, CmdLoadTextLines);
}
