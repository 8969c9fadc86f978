// The text form: directives, script statements and the exact layer, turned into the game's tables.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "core/base/checked_math.h"
#include "core/base/hash.h"
#include "platform/text/cp932.h"
#include "script/loaded_script.h"
#include "script/script_data.h"
#include "script/script_key.h"
#include "tools/lib/qkasm.h"
#include "tools/lib/qkasm_bytes.h"
#include "tools/lib/qkasm_data.h"
#include "tools/lib/qkasm_expression.h"
#include "tools/lib/qkasm_lexer.h"

namespace qkasm {
namespace {

// Variables declared without number= get numbers from here upward, stepping over numbers that
// earlier declarations took.
constexpr uint32_t kFirstAutoVariable = 1000;
// The highest slot that a numeric command head may name. The catalogue's 121 rows are slots 0 to
// 120.
constexpr int kMaxSlot = 120;
// Command argument ids are accepted from 0 up to this value, whether written as a number or found
// by name.
constexpr int kMaxArgId = 123;
// The nesting limit, checked separately for if blocks and loop blocks.
constexpr size_t kMaxBlockDepth = 63;

// The values a field of the written tables holds.
struct FieldRange {
    // Both bounds are inclusive.
    int64_t min, max;
};
// The full range of T, the default for Store and NumberOption, so a value is refused unless it
// survives the narrowing cast. For example, kRangeOf<uint8_t> is 0 to 255.
template <typename T>
constexpr FieldRange kRangeOf{std::numeric_limits<T>::min(), std::numeric_limits<T>::max()};
// Numbered argument ids are checked against 0 to kMaxArgId.
constexpr FieldRange kArgIdRange{0, kMaxArgId};

// Whether a real converts to a 64-bit integer (NaN and values beyond it do not).
bool IsIntegerReal(double d) { return d >= -9223372036854775808.0 && d < 9223372036854775808.0; }

// The source text between a lexer's position at `from` and where it stands now.
std::string_view Between(std::string_view from, const Lexer& lx) {
    // The text consumed is from's length minus what the lexer has left, or all of from at the end.
    // For example, from "12, 3" with the lexer at "3" gives "12, ", which is trimmed below to
    // "12".
    std::string_view taken = from.substr(0, from.size() - (lx.atEnd() ? 0 : lx.rest().size()));
    // Trailing blanks and a separating comma are dropped, so messages quote a number just as the
    // source wrote it.
    while (!taken.empty() && (std::isspace(static_cast<unsigned char>(taken.back())) || taken.back() == ','))
        taken.remove_suffix(1);
    return taken;
}

// One argument record as the records section holds it: four bytes (id, unused, kind, op), then
// length and offset as 32-bit words, 12 bytes in all. Index records use length to hold an
// instruction index.
struct Rec {
    uint8_t id = 0, unused = 0, kind = 1, op = 0;
    uint32_t length = 0, offset = 0;
};

// One command row. countOverride replaces the record count that is written (raw args=). line goes
// into the body's line section.
struct Instr {
    uint8_t slot = 0;
    std::optional<int> countOverride;
    uint16_t signature = 0;
    std::vector<Rec> recs;
    uint32_t line = 0;
};

// One script body. Each record's offset and length point into data, the body's data section.
struct Script {
    std::string name;
    uint32_t number = 0;
    uint32_t value = 0;
    std::vector<Instr> instrs;
    std::vector<uint8_t> data;
};

// With hash empty, the label file uses MurmurHash2 of the name. block and loop count the if blocks
// and loops open where the label stands.
struct Label {
    std::string name;
    std::optional<uint32_t> hash;
    uint32_t pc = 0;
    uint16_t script = 0;
    uint8_t block = 0, loop = 0;
    bool exact = false;  // written by .label: taken as given
};

// One record of qkv.qkn. kind 2 marks a local variable. stringExpr holds the compiled tokens of a
// text variable's initial value.
struct VarDef {
    uint8_t kind = 1, scope = 0;
    uint16_t script = 0;
    uint32_t number = 0;
    uint8_t type = 1;
    std::vector<uint32_t> dims;
    int64_t intValue = 0;
    double realValue = 0;
    std::vector<uint8_t> stringExpr;
};

// The values qkcfg.qkn gets for every key that no .config line sets.
struct Config {
    int64_t width = 640, height = 480, show = 1, thread = 0, debug = 0, sound = 1, resizable = 0, framed = 1,
            spare = 0, diskFirstDev = 1, diskFirstRelease = 0;
    std::optional<Diagnostic> widthWhere, heightWhere;  // the lines that set them (message: as written)
    // Code lists with unused places 0. A .config list replaces the whole array.
    std::array<uint8_t, 8> pictures{1, 2, 3, 4, 5, 6, 0, 0};
    std::array<uint8_t, 4> sounds{1, 2, 0, 0};
    std::string caption = "Qokari";
};

// kBytes overwrites or extends at offset, kTruncate uses offset as the new size, kOmit drops the
// file, and kFile replaces it with data. plain applies the bytes to a script body before its
// sections are scrambled.
struct Patch {
    enum class Kind { kBytes, kTruncate, kOmit, kFile } kind = Kind::kBytes;
    std::string file;
    bool plain = false;
    uint64_t offset = 0;
    std::vector<uint8_t> data;
    Diagnostic where;
};

// An if or loop that is still open while its statements are read. open is the instruction whose
// index records get patched when the block closes.
struct Block {
    enum class Type { kIf, kLoop } type;
    size_t open = 0;                  // index of the opening instruction
    std::optional<size_t> altRecord;  // instruction whose record 1 takes the next alternative
    bool hasElse = false;
};

// The section spans are kept so that Build can scramble each section after plain patches have
// changed the raw bytes.
struct BodyImage {
    std::vector<uint8_t> bytes;
    std::array<std::pair<size_t, size_t>, 4> sections{};  // offset and size of the four sections
};

// The unsigned char cast keeps Shift-JIS bytes above 0x7F from reaching isspace as negative
// values.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The first word of s (up to a blank); s moves past it.
std::string_view TakeWord(std::string_view& s) {
    // For example, "  .script a x=1" gives ".script" and leaves s as "a x=1".
    s = Trim(s);
    size_t end = 0;
    while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
    std::string_view word = s.substr(0, end);
    s = Trim(s.substr(end));
    return word;
}

// One Assembler per Assemble call. State accumulates across all sources in order, and every error
// is appended to the caller's vector together with the current file and line.
class Assembler {
public:
    // Reserved variable names resolve from the start. The key-code table maps each key to itself
    // until .keycode lines change entries.
    explicit Assembler(std::vector<Diagnostic>& errors) : errors_(errors) {
        for (const ReservedVariable& r : catalog_.reserved) symbols_[r.name] = {r.number, r.type};
        for (size_t k = 0; k < keyCodes_.size(); ++k) keyCodes_[k] = static_cast<uint8_t>(k);
    }

    // Each source is read line by line, with line_ restarting at each file. After the last source,
    // the open script is closed and the screen size checked. Build runs only when no error was
    // seen, and Build can add errors of its own (missing patch targets), hence the second check.
    bool Run(std::span<const SourceFile> sources, AssembledGame& out) {
        for (const SourceFile& source : sources) {
            file_ = source.name;
            line_ = 0;
            std::string_view text = source.text;
            // The choice between UTF-8 and Shift-JIS is made once for the whole source, not per
            // line.
            const bool utf8 = IsUtf8Source(text);
            if (utf8 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // the byte-order mark
            while (!text.empty()) {
                // Lines are split on line feed only. Line strips a trailing carriage return.
                const size_t nl = text.find('\n');
                std::string_view raw = text.substr(0, nl);
                // A final line without a line feed is still read. A trailing line feed leaves text
                // empty, so no extra empty line follows.
                text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
                ++line_;
                if (!utf8) {
                    Line(raw);
                    continue;
                }
                // The comment goes before the conversion: it never reaches the engine, so it may hold
                // any character.
                const std::string_view code = StripComment(raw, /*shiftJis=*/false);
                // Only the code part is converted. Line strips comments again, this time from the
                // converted Shift-JIS text.
                std::optional<std::string> sjis = Utf8ToSjis(code);
                if (!sjis) {
                    // The line is skipped, and reading continues so that later lines still report
                    // their own errors.
                    Error(LackingCharacterMessage(code));
                    continue;
                }
                Line(*sjis);
            }
        }
        CloseScript();
        CheckScreenSize();
        if (!errors_.empty()) return false;
        Build(out);
        return errors_.empty();
    }

private:
    // ----- source text -----

    // A source that is valid UTF-8 and holds a byte above 0x7F was written as UTF-8 (as editors on
    // Linux write): it is converted to Shift-JIS line by line. Anything else is read as Shift-JIS.
    static bool IsUtf8Source(std::string_view text) {
        // Stays false for a pure-ASCII source, which is then read as Shift-JIS; the bytes are the
        // same either way.
        bool wide = false;
        for (size_t i = 0; i < text.size();) {
            const auto b = static_cast<uint8_t>(text[i]);
            if (b < 0x80) {
                ++i;
                continue;
            }
            wide = true;
            // The sequence length comes from the lead byte. 0x80-0xC1 and 0xF5-0xFF cannot lead a
            // sequence, which gives n 0.
            const size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
            // A sequence cut off by the end of the text means the source is not UTF-8.
            if (n == 0 || i + n > text.size()) return false;
            for (size_t k = 1; k < n; ++k)
                if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
            i += n;
        }
        return wide;
    }

    // Names the first character of a UTF-8 line that Shift-JIS (CP932) lacks.
    static std::string LackingCharacterMessage(std::string_view line) {
        // Walks the line one character at a time, converting each character alone, and names the
        // first one that fails.
        for (size_t i = 0; i < line.size();) {
            const auto b = static_cast<uint8_t>(line[i]);
            // The length is taken from the lead byte only; IsUtf8Source already checked that the
            // text is well-formed.
            const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            const std::string_view ch = line.substr(i, n);
            if (!Utf8ToSjis(ch)) {
                // The lead byte keeps its low bits (0x7F >> n: 0x1F for two bytes, 0x0F for
                // three), and each continuation byte adds 6 bits. For example, E2 82 AC gives
                // 0x02, then 0x82, then 0x20AC.
                uint32_t cp = n == 1 ? b : b & (0x7F >> n);
                for (size_t k = 1; k < ch.size(); ++k) cp = cp << 6 | (static_cast<uint8_t>(ch[k]) & 0x3F);
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", cp);
                return "the UTF-8 source has a character that Shift-JIS (CP932) lacks: \"" + std::string(ch) + "\" (" +
                       code + ")";
            }
            i += n;
        }
        // Reached when every character converts on its own but the line as a whole does not.
        return "the UTF-8 source line cannot be converted to Shift-JIS (CP932)";
    }

    // Half-width katakana are single Shift-JIS bytes 0xA1-0xDF, but the engine takes most of them
    // for the first byte of a two-byte character and swallows the byte after: a closing quote, a
    // separator or a character. Names the first one of a line (walked as true Shift-JIS).
    static std::optional<std::string> HalfWidthKatakanaMessage(std::string_view line) {
        for (size_t i = 0; i < line.size(); ++i) {
            const auto b = static_cast<uint8_t>(line[i]);
            // These are the lead bytes of two-byte characters. Skipping the second byte keeps a
            // trail byte in 0xA1-0xDF from being taken for katakana.
            if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
                ++i;  // its second byte may lie in 0xA1-0xDF
                continue;
            }
            if (b < 0xA1 || b > 0xDF) continue;
            // Half-width katakana 0xA1-0xDF map in order onto U+FF61-U+FF9F. For example, 0xB1
            // gives U+FF71.
            const uint32_t cp = 0xFF61 + (b - 0xA1);
            // Every code point here lies in U+0800-U+FFFF, so three UTF-8 bytes always encode it.
            const char utf8[] = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                                 static_cast<char>(0x80 | (cp & 0x3F)), '\0'};
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", cp);
            return std::string("half-width katakana \"") + utf8 + "\" (" + code +
                   ") cannot be read by the engine: write it full-width";
        }
        return std::nullopt;
    }

    // ----- diagnostics and symbols -----

    bool Error(std::string message) {
        // Errors carry the current file_ and line_. It always returns false, so callers can write
        // return Error(...).
        errors_.push_back({file_, line_, std::move(message)});
        return false;
    }

    // The one check of a number read from the source against the field it is written to: a value
    // the field cannot hold, or the engine would refuse, is refused with what the source wrote.
    bool Accept(bool accepted, std::string_view what, std::string_view written, std::string_view takes) {
        // All range refusals go through here, so every message has the same form: what, the
        // written value, and what the field takes.
        if (accepted) return true;
        return Error(std::string(what) + " out of range " + std::string(written) + " (takes " + std::string(takes) + ")");
    }

    // Gives the inclusive range in the message. For example: "key slot out of range 300 (takes 0
    // to 255)".
    bool InRange(std::string_view what, int64_t value, std::string_view written, FieldRange range) {
        return Accept(value >= range.min && value <= range.max, what, written,
                      std::to_string(range.min) + " to " + std::to_string(range.max));
    }

    template <typename T>
    bool Store(std::string_view what, int64_t value, std::string_view written, T& field,
               FieldRange range = kRangeOf<T>) {
        // The check comes before the narrowing cast, and a refused value leaves field unchanged.
        if (!InRange(what, value, written, range)) return false;
        field = static_cast<T>(value);
        return true;
    }

    // A number token stored into its field.
    template <typename T>
    bool Store(std::string_view what, const Token& number, T& field, FieldRange range = kRangeOf<T>) {
        // The token's own text is what the message quotes, such as "0x1FF" rather than 511.
        return Store(what, number.intValue, number.text, field, range);
    }

    // The expression compiler's symbol callback, with context being this Assembler. Every name it
    // resolves raises maxVariable_, so the header's variable count also covers variables that are
    // only used.
    static const VariableSymbol* Lookup(const void* context, std::string_view name) {
        auto* self = const_cast<Assembler*>(static_cast<const Assembler*>(context));
        auto it = self->symbols_.find(std::string(name));
        if (it != self->symbols_.end()) {
            self->maxVariable_ = std::max(self->maxVariable_, it->second.number);
            return &it->second;
        }
        // "$N" names a variable by number with no declaration. It takes the type an earlier
        // declaration gave that number, and is an integer otherwise.
        if (!name.empty() && name[0] == '$') {
            int64_t number = 0;
            // A number that does not parse or is out of range yields nullptr, which the compiler
            // reports as an unknown name.
            if (!ParseInteger(name.substr(1), number) || number < 0 || number > kMaxVariableNumber) return nullptr;
            self->maxVariable_ = std::max(self->maxVariable_, static_cast<uint32_t>(number));
            auto typed = self->typeByNumber_.find(static_cast<uint32_t>(number));
            // One scratch symbol serves every "$N" lookup, so the returned pointer holds only
            // until the next such lookup.
            self->scratchSymbol_ = {static_cast<uint32_t>(number),
                                    typed != self->typeByNumber_.end() ? typed->second : uint8_t{1}};
            return &self->scratchSymbol_;
        }
        return nullptr;
    }

    bool Compile(Lexer& lx, CompiledExpression& out) {
        std::string error;
        // ParseAndCompile takes only the expression from lx. Each caller checks what follows it.
        if (!ParseAndCompile(lx, &Lookup, this, out, error)) return Error(error);
        return true;
    }

    // Redeclaring a known name without a number keeps its number and only changes its type. With a
    // number, that number must match the one the name already has.
    bool DeclareVariable(const std::string& name, uint8_t type, std::optional<uint32_t> number, uint32_t& assigned) {
        auto it = symbols_.find(name);
        if (it != symbols_.end() && !number) {
            it->second.type = type;
            typeByNumber_[it->second.number] = type;
            assigned = it->second.number;
            return true;
        }
        if (!number) {
            while (usedNumbers_.count(nextAuto_)) ++nextAuto_;
            number = nextAuto_;
        }
        if (*number > kMaxVariableNumber) return Error("variable number above 65535");
        if (it != symbols_.end() && it->second.number != *number) return Error("variable \"" + name + "\" already has a number");
        // Explicit numbers are also recorded, so later automatic numbers step around them.
        usedNumbers_.insert(*number);
        symbols_[name] = {*number, type};
        typeByNumber_[*number] = type;
        maxVariable_ = std::max(maxVariable_, *number);
        assigned = *number;
        return true;
    }

    // ----- lines -----

    void Line(std::string_view raw) {
        // Removing the carriage return lets CRLF sources read like LF ones.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string_view line = Trim(StripComment(raw));
        // A line that is blank or only a comment is skipped before any other check.
        if (line.empty()) return;
        // A comment never reaches the engine: half-width katakana are refused only before it.
        if (std::optional<std::string> katakana = HalfWidthKatakanaMessage(line)) {
            Error(*katakana);
            return;
        }
        // Directives may appear anywhere, even before the first .script. Every other line needs an
        // open script.
        if (line[0] == '.') {
            Directive(line);
            return;
        }
        if (!script_) {
            Error("statement outside a .script section");
            return;
        }
        // "*name" puts a label on the next instruction emitted in this script.
        if (line[0] == '*') {
            LabelHere(Trim(line.substr(1)));
            return;
        }
        Statement(line);
    }

    // ----- directives -----

    void Directive(std::string_view line) {
        std::string_view rest = line;
        const std::string_view name = TakeWord(rest);
        // Dispatches on the first word. The rest of the line goes to the handler unparsed.
        if (name == ".script") ScriptDirective(rest);
        else if (name == ".config") ConfigDirective(rest);
        else if (name == ".header") HeaderDirective(rest);
        else if (name == ".var") VarDirective(rest);
        else if (name == ".label") LabelDirective(rest);
        else if (name == ".error") ErrorTextDirective(rest);
        else if (name == ".keycode") KeyCodeDirective(rest);
        else if (name == ".reserved") {
            // Decides whether the catalogue's reserved variables get records in qkv.qkn and count
            // toward the header's variable count.
            if (rest == "on" || rest == "off") reservedRecords_ = rest == "on";
            else Error(".reserved takes on or off");
        } else if (name == ".patch" || name == ".truncate" || name == ".omit" || name == ".file") PatchDirective(name, rest);
        else Error("unknown directive " + std::string(name));
    }

    // key=value pairs; values are constant numbers, texts, or comma lists of numbers.
    struct Option {
        std::string key;
        // number is the first list element, with a real converted to an integer. real is set when
        // a real was read and holds the last real in the list.
        std::optional<int64_t> number;
        std::optional<double> real;
        std::optional<std::string> text;
        std::vector<int64_t> list;
        std::vector<std::string> written;  // each number of the list as the source wrote it
    };

    // Reads key=value pairs up to the end of the line. A key needs the plain "=" (an assignment
    // token whose operator value is 0), so "+=" there is refused.
    bool ParseOptions(Lexer& lx, std::vector<Option>& options) {
        while (!lx.atEnd()) {
            lx.acceptPunct(",");
            const Token key = lx.take();
            if (key.kind != TokenKind::kIdent) return Error("option name expected, found \"" + key.text + "\"");
            if (lx.peek().kind != TokenKind::kAssign || lx.peek().intValue != 0) return Error("\"=\" expected after " + key.text);
            lx.take();
            Option opt;
            opt.key = key.text;
            if (lx.peek().kind == TokenKind::kString) {
                opt.text = lx.take().text;
            } else {
                // A comma after a value continues the list, so "pictures=1,2,3" is one option with
                // three numbers.
                do {
                    bool isReal = false;
                    int64_t i = 0;
                    double d = 0;
                    std::string error;
                    const std::string_view from = lx.rest();
                    // FoldConstant evaluates a constant expression while assembling. Variables
                    // cannot appear in option values.
                    if (!FoldConstant(lx, isReal, i, d, error)) return Error(error);
                    const std::string_view written = Between(from, lx);
                    // A real outside the 64-bit range, or NaN, is refused before conversion.
                    if (isReal && !IsIntegerReal(d)) return Error("number out of range " + std::string(written));
                    opt.list.push_back(isReal ? DoubleToInt64(d) : i);
                    opt.written.emplace_back(written);
                    if (isReal) opt.real = d;
                } while (lx.acceptPunct(","));
                // The loop body runs at least once and returns on any failure, so list is never
                // empty here.
                opt.number = opt.list.front();
            }
            options.push_back(std::move(opt));
        }
        return true;
    }

    bool NumberOption(const Option& o, int64_t& target) {
        // The int64_t overload keeps the value with no range check.
        if (!o.number) return Error(o.key + " takes a number");
        target = *o.number;
        return true;
    }

    // A number option stored into its field.
    template <typename T>
    bool NumberOption(const Option& o, T& field, FieldRange range = kRangeOf<T>) {
        if (!o.number) return Error(o.key + " takes a number");
        // The message quotes the first list element as written, which is the element that number
        // holds.
        return Store(o.key, *o.number, o.written.front(), field, range);
    }

    void ScriptDirective(std::string_view rest) {
        // Closes the previous script first, so its labels and open blocks are checked before the
        // new one starts. A quoted name may hold blanks.
        CloseScript();
        std::string name;
        if (!rest.empty() && rest[0] == '"') {
            size_t pos = 0;
            if (!ReadQuoted(rest, pos, name)) {
                Error("script name without its closing quote");
                return;
            }
            rest = rest.substr(pos);
        } else {
            name = std::string(TakeWord(rest));
        }
        if (name.empty()) {
            Error(".script needs a file name");
            return;
        }
        Script script;
        script.name = name;
        // The default number is the count of scripts so far. The third .script without number=
        // gets 2.
        script.number = static_cast<uint32_t>(scripts_.size());
        Lexer lx(rest);
        std::vector<Option> options;
        if (!ParseOptions(lx, options)) return;
        for (const Option& o : options) {
            if (o.key == "number") NumberOption(o, script.number);
            else if (o.key == "value") NumberOption(o, script.value);
            else Error("unknown .script option " + o.key);
        }
        scripts_.push_back(std::move(script));
        // The pointer is taken after push_back, because the push may move the vector's elements.
        script_ = &scripts_.back();
        scriptIndex_ = scripts_.size() - 1;
    }

    void CloseScript() {
        // A "*" label defined after the script's last statement has pc equal to the instruction
        // count and names nothing. Labels from .label are exempt.
        if (script_)
            for (const Label& l : labels_)
                if (l.script == script_->number && !l.exact && l.pc >= script_->instrs.size())
                    Error("label \"" + l.name + "\" at the end of script \"" + script_->name + "\" names no command");
        if (script_ && !blocks_.empty())
            Error("script \"" + script_->name + "\" ends inside an open " +
                  (blocks_.back().type == Block::Type::kIf ? std::string("if") : std::string("loop")));
        // The block stack and the raw marker are cleared, so no open block or rec carries into the
        // next script.
        blocks_.clear();
        script_ = nullptr;
        lastRaw_.reset();
    }

    void ConfigDirective(std::string_view rest) {
        Lexer lx(rest);
        std::vector<Option> options;
        if (!ParseOptions(lx, options)) return;
        // Width and height are checked together once every line is read (both 0 stand for the
        // screen), thread as the engine checks it; of the other numbers the engine keeps the low
        // byte, so a byte is what they may hold.
        const struct {
            const char* key;
            int64_t* target;
            FieldRange range;
        } numbers[] = {{"width", &config_.width, kRangeOf<int64_t>},
                       {"height", &config_.height, kRangeOf<int64_t>},
                       {"show", &config_.show, kRangeOf<uint8_t>},
                       {"thread", &config_.thread, kRangeOf<int64_t>},
                       {"debug", &config_.debug, kRangeOf<uint8_t>},
                       {"sound", &config_.sound, kRangeOf<uint8_t>},
                       {"resizable", &config_.resizable, kRangeOf<uint8_t>},
                       {"framed", &config_.framed, kRangeOf<uint8_t>},
                       {"spare", &config_.spare, kRangeOf<uint8_t>},
                       {"diskfirst_dev", &config_.diskFirstDev, kRangeOf<uint8_t>},
                       {"diskfirst_release", &config_.diskFirstRelease, kRangeOf<uint8_t>}};
        for (const Option& o : options) {
            auto number = std::find_if(std::begin(numbers), std::end(numbers), [&](auto& n) { return o.key == n.key; });
            if (number != std::end(numbers)) {
                // A refused value leaves the previous setting, and its line is not recorded.
                if (!NumberOption(o, *number->target, number->range)) continue;
                // Width and height are checked together only after every line, so their lines are
                // kept for the message.
                if (o.key == "width") config_.widthWhere = Diagnostic{file_, line_, o.written.front()};
                if (o.key == "height") config_.heightWhere = Diagnostic{file_, line_, o.written.front()};
                if (o.key == "thread")
                    Accept(IsAcceptedThreadMode(config_.thread), o.key, o.written.front(), "0 or 1");
            } else if (o.key == "caption") {
                if (!o.text) Error("caption takes a quoted text");
                else if (Accept(o.text->size() <= kMaxCaptionBytes, "caption length", std::to_string(o.text->size()),
                                "at most " + std::to_string(kMaxCaptionBytes) + " bytes"))
                    config_.caption = *o.text;
            } else if (o.key == "pictures" || o.key == "sounds") {
                // A span over whichever fixed array the key picks, so one loop fills either array.
                std::span<uint8_t> target = o.key == "pictures" ? std::span<uint8_t>(config_.pictures)
                                                                : std::span<uint8_t>(config_.sounds);
                if (o.list.size() > target.size()) Error(o.key + " holds at most " + std::to_string(target.size()) + " codes");
                // Cleared first, so a short list leaves zeros: sounds=5 gives {5, 0, 0, 0}.
                std::fill(target.begin(), target.end(), 0);
                for (size_t i = 0; i < o.list.size() && i < target.size(); ++i)
                    Store(o.key, o.list[i], o.written[i], target[i]);
            } else Error("unknown .config option " + o.key);
        }
    }

    // The engine takes width and height both 0 (the screen's size) or each within its limits; each
    // one that is out is named with the line that set it.
    void CheckScreenSize() {
        // Runs once, after every source line.
        if (IsAcceptedScreenSize(config_.width, config_.height)) return;
        const struct {
            const char* name;
            int64_t value;
            int32_t min;
            const std::optional<Diagnostic>& where;
        } sides[] = {{"width", config_.width, kMinScreenWidth, config_.widthWhere},
                     {"height", config_.height, kMinScreenHeight, config_.heightWhere}};
        // Accept reports at file_ and line_, so each side temporarily takes the position of the
        // .config line that set it, and the real position is restored afterwards.
        const std::string file = file_;
        const int line = line_;
        for (const auto& side : sides) {
            // Only a side outside its own limits is named. Width 0 with height 480 names width
            // alone.
            if (side.value >= side.min && side.value <= kMaxScreenSize) continue;
            if (side.where) file_ = side.where->file, line_ = side.where->line;
            Accept(false, side.name, side.where ? side.where->message : std::to_string(side.value),
                   std::to_string(side.min) + " to " + std::to_string(kMaxScreenSize) +
                       ", or width and height both 0 for the screen's size");
        }
        file_ = file, line_ = line;
    }

    void HeaderDirective(std::string_view rest) {
        Lexer lx(rest);
        std::vector<Option> options;
        if (!ParseOptions(lx, options)) return;
        for (const Option& o : options) {
            uint32_t count = 0;
            // format and value go into qkt.qkn as given. varcount replaces the computed variable
            // count there.
            if (o.key == "format") NumberOption(o, format_);
            else if (o.key == "varcount") {
                if (NumberOption(o, count)) varCount_ = count;
            } else if (o.key == "value") NumberOption(o, dataValue_);
            else Error("unknown .header option " + o.key);
        }
    }

    // The codes are the variable record's type byte: 1 int, 2 real, 3 str.
    static std::optional<uint8_t> TypeWord(std::string_view w) {
        if (w == "int") return 1;
        if (w == "real") return 2;
        if (w == "str") return 3;
        return std::nullopt;
    }

    // .var [local] TYPE NAME[dims] [= init] [number=N scope=N kind=N script=N]
    void VarDirective(std::string_view rest) {
        Lexer lx(rest);
        VarDef def;
        bool local = false;
        // "local" must come before the type word.
        if (lx.peek().kind == TokenKind::kIdent && lx.peek().text == "local") {
            lx.take();
            local = true;
        }
        const Token typeWord = lx.take();
        const std::optional<uint8_t> type = TypeWord(typeWord.text);
        if (typeWord.kind != TokenKind::kIdent || !type) {
            Error(".var needs a type: int, real or str");
            return;
        }
        def.type = *type;
        const Token name = lx.take();
        if (name.kind != TokenKind::kIdent) {
            Error(".var needs a variable name");
            return;
        }
        // Each "[N]" adds one dimension. N is folded as a constant integer and stored as 32 bits
        // unsigned, so a negative size is refused.
        while (lx.acceptPunct("[")) {
            bool isReal = false;
            int64_t size = 0;
            double d = 0;
            std::string error;
            const std::string_view from = lx.rest();
            const bool folded = FoldConstant(lx, isReal, size, d, error);
            const std::string_view written = Between(from, lx);
            if (!folded || isReal || !lx.acceptPunct("]")) {
                // error is empty when folding succeeded but the size was real or the "]" was
                // missing.
                Error(error.empty() ? "a dimension is a constant integer in brackets" : error);
                return;
            }
            if (!Store("dimension", size, written, def.dims.emplace_back())) return;
        }
        // Checked only after every bracket has been read.
        if (def.dims.size() > 8) {
            Error("a variable has at most 8 dimensions");
            return;
        }
        std::optional<CompiledExpression> init;
        bool hasInit = false;
        if (lx.peek().kind == TokenKind::kAssign && lx.peek().intValue == 0) {
            lx.take();
            hasInit = true;
            // A text's initial value stays compiled tokens kept in the record. A number's initial
            // value is folded to a constant now.
            if (def.type == 3) {
                init.emplace();
                if (!Compile(lx, *init)) return;
            } else {
                bool isReal = false;
                std::string error;
                const std::string_view from = lx.rest();
                if (!FoldConstant(lx, isReal, def.intValue, def.realValue, error)) {
                    Error(error);
                    return;
                }
                // An integer given to a real is widened. A real given to an int is truncated,
                // after the range check.
                if (def.type == 2 && !isReal) def.realValue = static_cast<double>(def.intValue);
                if (def.type == 1 && isReal) {
                    if (!IsIntegerReal(def.realValue)) {
                        Error("number out of range " + std::string(Between(from, lx)) + " (an int takes a 64-bit integer)");
                        return;
                    }
                    def.intValue = DoubleToInt64(def.realValue);
                }
            }
        }
        std::vector<Option> options;
        if (!ParseOptions(lx, options)) return;
        std::optional<uint32_t> number;
        // A local variable gets kind 2 and the current script's number. The options read below may
        // still override either.
        if (local) {
            if (!script_) {
                Error(".var local belongs inside a .script section");
                return;
            }
            def.kind = 2;
            if (!Store("script number", script_->number, std::to_string(script_->number), def.script)) return;
        }
        for (const Option& o : options) {
            uint16_t n = 0;
            bool ok = true;
            if (o.key == "number") {
                // The number is read into 16 bits, so number= above 65535 is refused as out of
                // range.
                if ((ok = NumberOption(o, n))) number = n;
            } else if (o.key == "scope") ok = NumberOption(o, def.scope);
            else if (o.key == "kind") ok = NumberOption(o, def.kind);
            else if (o.key == "script") ok = NumberOption(o, def.script);
            else Error("unknown .var option " + o.key);
            if (!ok) return;
        }
        // Declared after the options, so number= applies. This fills def.number.
        if (!DeclareVariable(name.text, def.type, number, def.number)) return;
        if (def.type == 3) {
            if (!hasInit) {
                std::string error;
                // No initial value: an empty text literal.
                AppendStringLiteral(def.stringExpr, "", error);
            } else {
                def.stringExpr = init->bytes;
                // An initial value that is a number gets the 's' token, which converts it to text.
                if (init->type != ValueType::kString) AppendToken(def.stringExpr, 's', {});
            }
            // The record gives the expression's length in 16 bits.
            if (!Accept(def.stringExpr.size() <= std::numeric_limits<uint16_t>::max(), "initial text length",
                        std::to_string(def.stringExpr.size()), "at most 65535 bytes compiled"))
                return;
        }
        // Declared records follow the reserved ones in qkv.qkn, in source order.
        varDefs_.push_back(std::move(def));
    }

    // .label NAME [script=N pc=N block=N loop=N hash=N]
    void LabelDirective(std::string_view rest) {
        Lexer lx(rest);
        const Token name = lx.take();
        if (name.kind != TokenKind::kIdent && name.kind != TokenKind::kString) {
            Error(".label needs a name");
            return;
        }
        Label label;
        // A .label is not entered among the "*" names and is not refused at a script's end.
        label.exact = true;
        if (!LabelName(name.text, label)) return;
        // Inside a script it defaults to that script and to the next instruction. Outside any
        // script, script and pc stay 0 unless options set them.
        if (script_) {
            if (!LabelScript(label)) return;
            label.pc = static_cast<uint32_t>(script_->instrs.size());
        }
        std::vector<Option> options;
        if (!ParseOptions(lx, options)) return;
        for (const Option& o : options) {
            uint32_t hash = 0;
            bool ok = true;
            if (o.key == "script") ok = NumberOption(o, label.script);
            else if (o.key == "pc") ok = NumberOption(o, label.pc);
            else if (o.key == "block") ok = NumberOption(o, label.block);
            else if (o.key == "loop") ok = NumberOption(o, label.loop);
            else if (o.key == "hash") {
                // A given hash replaces the computed one in the label file, and so also picks the
                // label's bucket.
                if ((ok = NumberOption(o, hash))) label.hash = hash;
            } else Error("unknown .label option " + o.key);
            if (!ok) return;
        }
        labels_.push_back(std::move(label));
    }

    // A label record gives its name's length in a byte and its script's number in 16 bits.
    bool LabelName(std::string_view name, Label& label) {
        // Only the length is checked, against the one-byte length field.
        if (!Accept(name.size() <= std::numeric_limits<uint8_t>::max(), "label name length", std::to_string(name.size()),
                    "at most 255 bytes"))
            return false;
        label.name = std::string(name);
        return true;
    }

    bool LabelScript(Label& label) {
        // The script number is checked against the label's 16-bit script field.
        return Store("script number", script_->number, std::to_string(script_->number), label.script);
    }

    void ErrorTextDirective(std::string_view rest) {
        Lexer lx(rest);
        const Token code = lx.take();
        const Token text = lx.take();
        // The code must be an integer token; a constant expression is not accepted here.
        if (code.kind != TokenKind::kInt || text.kind != TokenKind::kString || !lx.atEnd()) {
            Error(".error takes a number and a quoted text");
            return;
        }
        int32_t number = 0;
        // Repeated codes are all kept and written in source order. Any given code suppresses that
        // code's default text.
        if (Store("error code", code, number)) errorTexts_.emplace_back(number, text.text);
    }

    void KeyCodeDirective(std::string_view rest) {
        Lexer lx(rest);
        const Token key = lx.take();
        const Token slot = lx.take();
        if (key.kind != TokenKind::kInt || slot.kind != TokenKind::kInt || !lx.atEnd()) {
            Error(".keycode takes a key number 0-255 and its input slot");
            return;
        }
        uint8_t index = 0;
        // The slot is stored only when the key number is within 0-255.
        if (Store("key number", key, index)) Store("key slot", slot, keyCodes_[index]);
    }

    void PatchDirective(std::string_view name, std::string_view rest) {
        Patch p;
        // The directive's position is kept, so Build can report a missing target file at this
        // line.
        p.where = {file_, line_, ""};
        p.file = std::string(TakeWord(rest));
        if (p.file.empty()) {
            Error(std::string(name) + " needs a file name");
            return;
        }
        std::string error;
        int64_t number = 0;
        if (name == ".omit") {
            p.kind = Patch::Kind::kOmit;
        } else if (name == ".truncate") {
            p.kind = Patch::Kind::kTruncate;
            // A truncate's new size is kept in offset.
            if (!ParseInteger(TakeWord(rest), number) || number < 0) {
                Error(".truncate needs a size");
                return;
            }
            p.offset = static_cast<uint64_t>(number);
        } else if (name == ".file") {
            p.kind = Patch::Kind::kFile;
            // ParseDataItems takes the rest of the line as the file's bytes.
            if (!ParseDataItems(rest, p.data, error)) {
                Error(error);
                return;
            }
            rest = {};
        } else {
            std::string_view word = TakeWord(rest);
            // plain patches match only the script bodies (qkt%05u.qkn names) and are applied
            // before scrambling.
            if (word == "plain") {
                p.plain = true;
                word = TakeWord(rest);
            }
            if (!ParseInteger(word, number) || number < 0) {
                Error(".patch needs an offset");
                return;
            }
            p.offset = static_cast<uint64_t>(number);
            if (!ParseDataItems(rest, p.data, error)) {
                Error(error);
                return;
            }
            rest = {};
        }
        // Only .omit and .truncate can leave text here; the other kinds consume rest.
        if (!Trim(rest).empty()) {
            Error("unexpected text after " + std::string(name));
            return;
        }
        patches_.push_back(std::move(p));
    }

    // ----- statements -----

    Instr& Emit(uint8_t slot) {
        // The returned reference holds only until the next Emit grows instrs.
        Instr ins;
        ins.slot = slot;
        ins.line = static_cast<uint32_t>(line_);
        script_->instrs.push_back(std::move(ins));
        return script_->instrs.back();
    }

    // The index the next emitted instruction will get.
    size_t CurrentIndex() const { return script_->instrs.size(); }

    // Appends the tokens to the data section and points the record at them. With 10 bytes of data
    // and a 7-byte expression, the record gets offset 10 and length 7, and data grows to 17.
    Rec ExprRec(uint8_t id, const CompiledExpression& e, uint8_t op = 0) {
        Rec r;
        r.id = id;
        r.kind = e.kind;
        r.op = op;
        r.offset = static_cast<uint32_t>(script_->data.size());
        r.length = static_cast<uint32_t>(e.bytes.size());
        script_->data.insert(script_->data.end(), e.bytes.begin(), e.bytes.end());
        return r;
    }

    // An index record: kind 0, with length later set to an instruction index once the block
    // closes.
    static Rec IndexRec(uint8_t id) {
        Rec r;
        r.id = id;
        r.kind = 0;
        return r;
    }

    // An integer constant of kind 1, the default kind.
    CompiledExpression Constant(int64_t v) {
        CompiledExpression e;
        AppendIntConstant(e.bytes, v);
        return e;
    }

    // A failed literal is reported, and the expression is still returned.
    CompiledExpression Text(std::string_view text) {
        CompiledExpression e;
        std::string error;
        if (!AppendStringLiteral(e.bytes, text, error)) Error(error);
        e.type = ValueType::kString;
        e.kind = 3;
        return e;
    }

    void LabelHere(std::string_view name) {
        if (name.empty()) {
            Error("label name missing after \"*\"");
            return;
        }
        const std::string key(name);
        // labelNames_ is never cleared, so "*" names must be unique across all scripts.
        if (!labelNames_.insert(key).second) {
            Error("label \"" + key + "\" defined twice");
            return;
        }
        Label label;
        if (!LabelName(key, label) || !LabelScript(label)) return;
        // pc is the index of the next instruction, the first one the label covers.
        label.pc = static_cast<uint32_t>(CurrentIndex());
        // Counts if blocks and loops separately. A label in a loop inside an if gets block 1 and
        // loop 1.
        for (const Block& b : blocks_) (b.type == Block::Type::kIf ? label.block : label.loop)++;
        labels_.push_back(std::move(label));
    }

    void Statement(std::string_view line) {
        Lexer lx(line);
        const Token first = lx.peek();
        if (first.kind == TokenKind::kIdent) {
            const std::string& w = first.text;
            // Keywords take precedence over command and variable names.
            if (w == "if" || w == "elif") return Conditional(lx, w == "if");
            if (w == "else") return Else(lx);
            if (w == "end") return EndBlock(lx);
            if (w == "loop") return Loop(lx);
            if (w == "next") return Next(lx);
            if (w == "break" || w == "continue") return LoopJump(lx, w == "break" ? 56 : 57);
            if (w == "goto") return Goto(lx);
            if (w == "call") return Call(lx);
            if (w == "return") return Return(lx);
            // A type word starts a declaration only when a name follows it.
            if (TypeWord(w) && lx.peekSecond().kind == TokenKind::kIdent) return Declaration(lx);
            if (w == "text") return AppendText(lx);
            if (w == "print") return Print(lx);
            if (w == "endmsg") return MessageEnd(lx);
            if (w == "raw") return RawInstruction(lx);
            // rec gets the raw text after its word, because RawRecord splits its items by words
            // itself.
            if (w == "rec") return RawRecord(line.substr(lx.position() + 3));
            if (w == "cmd") {
                lx.take();
                return Command(lx);
            }
        }
        // Tried before command names, so a known variable followed by "=" or "[" is assigned even
        // when its name matches a command.
        if (LooksLikeAssignment(lx)) return Assignment(lx);
        if (first.kind == TokenKind::kIdent && catalog_.FindCommand(first.text) >= 0) return Command(lx);
        Error("unknown statement \"" + first.text + "\"");
    }

    bool ExpectEnd(Lexer& lx) {
        // Any token left over after a statement is an error quoting that token.
        if (lx.atEnd()) return true;
        return Error("unexpected \"" + lx.peek().text + "\"");
    }

    void Conditional(Lexer& lx, bool opening) {
        lx.take();
        CompiledExpression cond;
        if (!Compile(lx, cond) || !ExpectEnd(lx)) return;
        // An if gets three records: the condition, record 1 (later the index of the next elif or
        // else) and record 2 (later the index of the end).
        if (opening) {
            // The depth error does not stop the instruction from being emitted, so reading
            // continues.
            if (CountBlocks(Block::Type::kIf) >= kMaxBlockDepth) Error("more than 63 nested blocks");
            const size_t index = CurrentIndex();
            Instr& ins = Emit(kSlotBlockOpen);
            ins.recs = {ExprRec(0, cond), IndexRec(1), IndexRec(2)};
            // altRecord starts at the if itself, so the first elif or else patches the if's record
            // 1.
            blocks_.push_back({Block::Type::kIf, index, index, false});
            return;
        }
        Block* b = OpenIf("elif");
        if (!b) return;
        if (b->hasElse) {
            Error("elif after else");
            return;
        }
        // Slot 45 is emitted before each alternative, directly ahead of the alternative's own
        // instruction.
        Emit(45);
        const size_t index = CurrentIndex();
        Instr& ins = Emit(kSlotElse);
        ins.recs = {ExprRec(0, cond), IndexRec(1)};
        // The previous alternative's record 1 gets this elif's index, not that of the slot 45
        // before it. For example, with if at 0, body 1-2, slot 45 at 3 and elif at 4, the if's
        // record 1 becomes 4.
        LinkAlternative(*b, index);
        b->altRecord = index;
    }

    Block* OpenIf(const char* what) {
        if (blocks_.empty() || blocks_.back().type != Block::Type::kIf) {
            Error(std::string(what) + " without an open if");
            return nullptr;
        }
        return &blocks_.back();
    }

    void LinkAlternative(Block& b, size_t target) {
        // Does nothing once an else has taken the last alternative, because altRecord is then
        // empty.
        if (b.altRecord) script_->instrs[*b.altRecord].recs[1].length = static_cast<uint32_t>(target);
        b.altRecord.reset();
    }

    void Else(Lexer& lx) {
        lx.take();
        if (!ExpectEnd(lx)) return;
        Block* b = OpenIf("else");
        if (!b) return;
        if (b->hasElse) {
            Error("second else");
            return;
        }
        Emit(45);
        const size_t index = CurrentIndex();
        Emit(kSlotElse);
        // The else has no records, so nothing later is linked from it.
        LinkAlternative(*b, index);
        b->hasElse = true;
    }

    void EndBlock(Lexer& lx) {
        lx.take();
        if (!ExpectEnd(lx)) return;
        // end closes only an if; a loop is closed by next.
        Block* b = OpenIf("end");
        if (!b) return;
        const size_t index = CurrentIndex();
        Emit(48);
        // The opening if's record 2 gets the index of the end instruction (slot 48).
        script_->instrs[b->open].recs[2].length = static_cast<uint32_t>(index);
        blocks_.pop_back();
    }

    // Counts open blocks of one type, so ifs and loops each have their own nesting limit.
    size_t CountBlocks(Block::Type type) const {
        return static_cast<size_t>(std::count_if(blocks_.begin(), blocks_.end(), [&](const Block& b) { return b.type == type; }));
    }

    void Loop(Lexer& lx) {
        lx.take();
        // With no count given, the loop's count record is the constant -1.
        CompiledExpression count = Constant(-1);
        if (!lx.atEnd() && !Compile(lx, count)) return;
        if (!ExpectEnd(lx)) return;
        if (CountBlocks(Block::Type::kLoop) >= kMaxBlockDepth) Error("more than 63 nested loops");
        const size_t index = CurrentIndex();
        Instr& ins = Emit(kSlotLoopOpen);
        ins.recs = {ExprRec(0, count), IndexRec(1)};
        blocks_.push_back({Block::Type::kLoop, index, std::nullopt, false});
    }

    void Next(Lexer& lx) {
        lx.take();
        if (!ExpectEnd(lx)) return;
        if (blocks_.empty() || blocks_.back().type != Block::Type::kLoop) {
            Error("next without an open loop");
            return;
        }
        const size_t index = CurrentIndex();
        Emit(58);
        // The loop's record 1 gets the index of the closing instruction (slot 58).
        script_->instrs[blocks_.back().open].recs[1].length = static_cast<uint32_t>(index);
        blocks_.pop_back();
    }

    void LoopJump(Lexer& lx, uint8_t slot) {
        lx.take();
        // Break is slot 56 and continue slot 57. An optional expression follows as record 0.
        // Outside a loop, the error is reported and the instruction is still emitted.
        if (CountBlocks(Block::Type::kLoop) == 0) Error(std::string(slot == 56 ? "break" : "continue") + " outside a loop");
        std::vector<Rec> recs;
        if (!lx.atEnd()) {
            CompiledExpression n;
            if (!Compile(lx, n)) return;
            recs.push_back(ExprRec(0, n));
        }
        if (!ExpectEnd(lx)) return;
        Emit(slot).recs = std::move(recs);
    }

    // A bare identifier is the label's name as a constant text; anything else (a parenthesised or
    // quoted expression) is evaluated for the name.
    bool LabelOperand(Lexer& lx, CompiledExpression& out) {
        // "goto start" passes the text "start". "goto (name$)" evaluates an expression for the
        // name.
        if (lx.peek().kind == TokenKind::kIdent) {
            out = Text(lx.take().text);
            return true;
        }
        return Compile(lx, out);
    }

    void Goto(Lexer& lx) {
        lx.take();
        CompiledExpression label;
        if (!LabelOperand(lx, label) || !ExpectEnd(lx)) return;
        // The label name, constant or evaluated, is the jump's only record.
        Emit(kSlotJump).recs = {ExprRec(0, label)};
    }

    // Values of a call or return, sorted by type into their id ranges.
    bool ValueList(Lexer& lx, int intBase, int realBase, int stringBase, std::vector<Rec>& recs, uint16_t& signature) {
        // Values get ids by type, counted separately. For call (bases 1, 17, 33), "call f, 1, 2.0,
        // "a", 3" gives the ints ids 1 and 2, the real 17 and the text 33.
        int counts[3] = {0, 0, 0};
        bool first = true;
        lx.acceptPunct(",");  // "call name, a, b" reads as "call name a, b"
        while (!lx.atEnd()) {
            if (!first && !lx.acceptPunct(",")) return Error("\",\" expected between values");
            first = false;
            CompiledExpression e;
            if (!Compile(lx, e)) return false;
            const int which = e.type == ValueType::kString ? 2 : e.type == ValueType::kReal ? 1 : 0;
            // The per-type limit keeps each type's ids inside its own range of 16.
            if (++counts[which] > kMaxSignatureCount) return Error("at most 16 values of one type");
            const int base = which == 0 ? intBase : which == 1 ? realBase : stringBase;
            recs.push_back(ExprRec(static_cast<uint8_t>(base + counts[which] - 1), e));
        }
        // The three type counts go into the instruction's signature field.
        signature = PackSignature(counts[0], counts[1], counts[2]);
        return true;
    }

    void Call(Lexer& lx) {
        lx.take();
        CompiledExpression label;
        if (!LabelOperand(lx, label)) return;
        // Record 0 is the label, so the values start at id 1.
        std::vector<Rec> recs = {ExprRec(0, label)};
        uint16_t signature = 0;
        if (!ValueList(lx, 1, 17, 33, recs, signature)) return;
        Instr& ins = Emit(kSlotCall);
        ins.recs = std::move(recs);
        ins.signature = signature;
    }

    void Return(Lexer& lx) {
        lx.take();
        std::vector<Rec> recs;
        uint16_t signature = 0;
        // return has no label record, so its values start at id 0.
        if (!ValueList(lx, 0, 16, 32, recs, signature)) return;
        Instr& ins = Emit(kSlotReturn);
        ins.recs = std::move(recs);
        ins.signature = signature;
    }

    // int|real|str NAME[dims...] [= value]: slots 50, 25, 92.
    void Declaration(Lexer& lx) {
        // Statement already checked that the word is a type.
        const uint8_t type = *TypeWord(lx.take().text);
        // The name is only peeked. The target expression below is compiled from that same token,
        // after declaring, so it resolves to the new symbol.
        const std::string name = lx.peek().text;
        uint32_t number = 0;
        if (!DeclareVariable(name, type, std::nullopt, number)) return;
        CompiledExpression target;
        if (!Compile(lx, target)) return;
        target.kind = 1;
        // With no "=", a text starts empty and a number starts at 0, with kind 2 for a real.
        CompiledExpression value = type == 3 ? Text("") : Constant(0);
        if (type == 2) value.kind = 2;
        if (lx.peek().kind == TokenKind::kAssign && lx.peek().intValue == 0) {
            lx.take();
            if (!Compile(lx, value)) return;
        }
        if (!ExpectEnd(lx)) return;
        // The text declaration reads its value in string mode: a number is converted first.
        if (type == 3 && value.type != ValueType::kString) {
            AppendToken(value.bytes, 's', {});
            // Kind 2 (real) becomes 4, and any other kind becomes 3.
            value.kind = value.kind == 2 ? 4 : 3;
        } else if (type != 3 && value.type == ValueType::kString) {
            Error("a number variable cannot take a text (use num())");
            return;
        }
        // Slot 50 is for int, 25 for real and 92 for str.
        const uint8_t slot = type == 1 ? 50 : type == 2 ? 25 : 92;
        Emit(slot).recs = {ExprRec(0, target), ExprRec(1, value)};
    }

    void AppendText(Lexer& lx) {
        lx.take();
        const Token text = lx.take();
        if (text.kind != TokenKind::kString || !ExpectEnd(lx)) {
            Error("text takes one quoted text");
            return;
        }
        // The text's bytes go into data uncompiled, under a kind-3 record with id 0.
        Rec r;
        r.kind = 3;
        r.offset = static_cast<uint32_t>(script_->data.size());
        r.length = static_cast<uint32_t>(text.text.size());
        script_->data.insert(script_->data.end(), text.text.begin(), text.text.end());
        Emit(kSlotAppendText).recs = {r};
    }

    void Print(Lexer& lx) {
        lx.take();
        CompiledExpression value;
        if (!Compile(lx, value) || !ExpectEnd(lx)) return;
        Emit(kSlotPrintValue).recs = {ExprRec(0, value)};
    }

    // endmsg [word1 [word2]]: the two message position words are record 0's first eight bytes.
    void MessageEnd(Lexer& lx) {
        // endmsg with no numbers writes zeros in both words.
        lx.take();
        uint32_t words[2] = {0, 0};
        for (uint32_t& w : words) {
            if (lx.atEnd()) break;
            const Token t = lx.take();
            if (t.kind != TokenKind::kInt) {
                Error("endmsg takes up to two numbers");
                return;
            }
            if (!Store("message word", t, w)) return;
        }
        if (!ExpectEnd(lx)) return;
        Rec r;
        const uint32_t w0 = words[0];
        // Word 0 is split low byte first across the record's first four bytes. For example,
        // 0x01020304 gives id 4, unused 3, kind 2 and op 1.
        r.id = static_cast<uint8_t>(w0);
        r.unused = static_cast<uint8_t>(w0 >> 8);
        r.kind = static_cast<uint8_t>(w0 >> 16);
        r.op = static_cast<uint8_t>(w0 >> 24);
        r.length = words[1];
        Emit(kSlotMessageEnd).recs = {r};
    }

    bool LooksLikeAssignment(const Lexer& lx) const {
        const Token& t = lx.peek();
        // A prefix of "@", "`" or "#" always starts an assignment.
        if (t.kind == TokenKind::kPunct && (t.text == "@" || t.text == "`" || t.text == "#")) return true;
        if (t.kind != TokenKind::kIdent && t.kind != TokenKind::kVarNumber) return false;
        const Token next = lx.peekSecond();
        // Only a declared or reserved name, or "$N", counts, and it must be followed by an
        // assignment operator or "[".
        const bool known = t.kind == TokenKind::kVarNumber || symbols_.count(t.text);
        return known && (next.kind == TokenKind::kAssign || (next.kind == TokenKind::kPunct && next.text == "["));
    }

    void Assignment(Lexer& lx) {
        // The variable's name follows a prefix ("@name" for the whole variable).
        const Token first = lx.peek().kind == TokenKind::kPunct ? lx.peekSecond() : lx.peek();
        CompiledExpression target;
        if (!Compile(lx, target)) return;
        // The target is read for its reference only: give its variable token the reference prefix so
        // that the evaluator pushes a reference instead of reading the value.
        if (target.bytes.size() >= 4 && (target.bytes[0] == 'H' || target.bytes[0] == 'V') && target.bytes[3] == '$')
            target.bytes[3] = '`';
        target.kind = 1;
        if (lx.peek().kind != TokenKind::kAssign) {
            Error("assignment operator expected");
            return;
        }
        // The operator's value goes into record 0's op byte; 0 is the plain "=".
        const uint8_t op = static_cast<uint8_t>(lx.take().intValue);
        CompiledExpression value;
        if (!Compile(lx, value) || !ExpectEnd(lx)) return;
        const uint8_t targetType = TargetType(first);
        // Storing a number into a text appends the 's' token and moves the kind to 3, or 4 for a
        // real.
        if (targetType == 3 && value.type != ValueType::kString) {
            AppendToken(value.bytes, 's', {});
            value.type = ValueType::kString;
            value.kind = value.kind == 2 ? 4 : 3;
        } else if (targetType != 3 && value.type == ValueType::kString) {
            Error("a text cannot be stored into a number variable (use num())");
            return;
        }
        Emit(kSlotAssign).recs = {ExprRec(0, target, op), ExprRec(1, value)};
    }

    uint8_t TargetType(const Token& first) const {
        // Undeclared names and numbers default to integer (1).
        if (first.kind == TokenKind::kIdent) {
            auto it = symbols_.find(first.text);
            return it != symbols_.end() ? it->second.type : 1;
        }
        if (first.kind == TokenKind::kVarNumber) {
            auto it = typeByNumber_.find(static_cast<uint32_t>(first.intValue));
            return it != typeByNumber_.end() ? it->second : 1;
        }
        return 1;
    }

    int SlotOperand(const Token& t) {
        // A numeric head must be 0-120, and a name must be in the catalogue. -1 covers everything
        // else.
        if (t.kind == TokenKind::kInt) return t.intValue >= 0 && t.intValue <= kMaxSlot ? static_cast<int>(t.intValue) : -1;
        if (t.kind == TokenKind::kIdent) return catalog_.FindCommand(t.text);
        return -1;
    }

    // [cmd] NAME|SLOT {KEY[:KIND] OP EXPR}, KEY an argument id or name.
    void Command(Lexer& lx) {
        // Arguments may follow in any order, optionally separated by commas. Each argument gives
        // one record, whose id is the argument's id.
        const Token head = lx.take();
        const int slot = SlotOperand(head);
        if (slot < 0) {
            Error("unknown command \"" + head.text + "\"");
            return;
        }
        std::vector<Rec> recs;
        while (!lx.atEnd()) {
            lx.acceptPunct(",");
            const Token key = lx.take();
            int id = -1;
            // A numeric key is range-checked. A name is looked up for this command. Either way a
            // miss leaves -1, which is refused below.
            if (key.kind == TokenKind::kInt && !Store("argument id", key, id, kArgIdRange)) return;
            if (key.kind == TokenKind::kIdent) id = catalog_.FindArgument(slot, key.text);
            if (id < 0 || id > kMaxArgId) {
                Error("unknown argument \"" + key.text + "\" of command " + catalog_.commands[slot].name);
                return;
            }
            std::optional<uint8_t> kind;
            // ":N" overrides the record's kind byte, so "x:2 = 5" writes kind 2.
            if (lx.acceptPunct(":")) {
                const Token k = lx.take();
                if (k.kind != TokenKind::kInt || k.intValue < 0 || k.intValue > 255) {
                    Error("expression kind expected after \":\"");
                    return;
                }
                kind = static_cast<uint8_t>(k.intValue);
            }
            if (lx.peek().kind != TokenKind::kAssign) {
                Error("\"=\" expected after argument " + key.text);
                return;
            }
            const uint8_t op = static_cast<uint8_t>(lx.take().intValue);
            // The argument's source text is kept, so the reference error can quote it.
            const std::string_view source = lx.rest();
            CompiledExpression e;
            if (!Compile(lx, e)) return;
            const std::vector<CatalogArgument>& args = catalog_.commands[slot].args;
            // Only ids that the catalogue row lists are checked for a reference. A numbered id
            // past the row's arguments passes unchecked.
            if (static_cast<size_t>(id) < args.size() && args[id].reference && !NamesVariable(e.bytes)) {
                Error("argument " + args[id].name + " of " + catalog_.commands[slot].name + " takes a variable, not " +
                      std::string(Between(source, lx)) + ": the command uses the variable element the argument names");
                return;
            }
            Rec r = ExprRec(static_cast<uint8_t>(id), e, op);
            if (kind) r.kind = *kind;
            recs.push_back(r);
        }
        // Checked before emitting, so a command with too many records emits nothing.
        if (!RecordCountFits(recs.size())) return;
        Emit(static_cast<uint8_t>(slot)).recs = std::move(recs);
    }

    // An instruction gives its number of argument records in a byte.
    bool RecordCountFits(size_t count) {
        // The limit follows the record count byte of the command row.
        return Accept(count <= std::numeric_limits<uint8_t>::max(), "argument record count", std::to_string(count),
                      "at most 255 in one command");
    }

    // Whether compiled tokens name a variable (H, V or v): the evaluator leaves a variable
    // reference for the command only then.
    static bool NamesVariable(std::span<const uint8_t> tokens) {
        // Walks tokens by their three-byte head: the opcode and a little-endian 16-bit payload
        // length. A token 'I' 04 00 with 4 payload bytes puts the next head at 7. Stops when fewer
        // than 3 bytes remain.
        for (size_t i = 0; i + 3 <= tokens.size();) {
            const uint8_t opcode = tokens[i];
            if (opcode == 'H' || opcode == 'V' || opcode == 'v') return true;
            i += 3 + (tokens[i + 1] | tokens[i + 2] << 8);
        }
        return false;
    }

    // raw SLOT [args=N sig=N line=N]: an instruction written as given; "rec" lines add its records.
    void RawInstruction(Lexer& lx) {
        lx.take();
        const Token head = lx.take();
        int64_t slot = SlotOperand(head);
        // A numeric head is kept as written, even above 120. A name still goes through the
        // catalogue.
        if (head.kind == TokenKind::kInt) slot = head.intValue;  // any byte, for malformed bodies
        if (slot < 0 || slot > 255) {
            Error("raw needs a slot 0-255 or a command name");
            return;
        }
        std::vector<Option> options;
        if (!ParseOptions(lx, options)) return;
        Instr& ins = Emit(static_cast<uint8_t>(slot));
        for (const Option& o : options) {
            uint8_t count = 0;
            bool ok = true;
            if (o.key == "args") {
                // args= writes that count byte whatever the records are, so args=3 may stand with
                // one rec.
                if ((ok = NumberOption(o, count))) ins.countOverride = count;
            } else if (o.key == "sig") ok = NumberOption(o, ins.signature);
            else if (o.key == "line") ok = NumberOption(o, ins.line);
            else Error("unknown raw option " + o.key);
            if (!ok) return;
        }
        // Remembers this instruction, so rec lines may follow it.
        lastRaw_ = CurrentIndex() - 1;
    }

    // rec [id= b1= kind= op= len= off=] [expr EXPR | tokens ITEMS | bytes ITEMS | text "..."]
    void RawRecord(std::string_view rest) {
        // rec must follow its raw instruction directly. Any other emitted instruction in between
        // ends that.
        if (!lastRaw_ || *lastRaw_ + 1 != CurrentIndex()) {
            Error("rec belongs right after a raw instruction or its records");
            return;
        }
        Rec r;
        std::optional<uint32_t> length, offset;
        std::optional<uint8_t> kind;
        std::vector<uint8_t> payload;
        bool hasPayload = false;
        rest = Trim(rest);
        // key=value items come first, in any order. The first other word starts the payload and
        // ends the loop, and the payload takes the rest of the line.
        while (!rest.empty()) {
            std::string_view probe = rest;
            const std::string_view word = TakeWord(probe);
            const size_t eq = word.find('=');
            if (eq != std::string_view::npos) {
                int64_t v = 0;
                const std::string_view key = word.substr(0, eq);
                const std::string_view written = word.substr(eq + 1);
                if (!ParseInteger(written, v)) {
                    Error("rec option " + std::string(key) + " takes a number");
                    return;
                }
                uint8_t byte = 0;
                uint32_t word32 = 0;
                bool ok = true;
                if (key == "id") ok = Store(key, v, written, r.id);
                else if (key == "b1") ok = Store(key, v, written, r.unused);
                else if (key == "op") ok = Store(key, v, written, r.op);
                else if (key == "kind") {
                    if ((ok = Store(key, v, written, byte))) kind = byte;
                } else if (key == "len") {
                    if ((ok = Store(key, v, written, word32))) length = word32;
                } else if (key == "off") {
                    if ((ok = Store(key, v, written, word32))) offset = word32;
                } else {
                    Error("unknown rec option " + std::string(key));
                    return;
                }
                if (!ok) return;
                // probe has moved past the item, so the next word is read from there.
                rest = probe;
                continue;
            }
            std::string error;
            hasPayload = true;
            if (word == "expr") {
                CompiledExpression e;
                Lexer lx(probe);
                if (!Compile(lx, e) || !ExpectEnd(lx)) return;
                payload = e.bytes;
                // An expression's own kind is used unless kind= came before it.
                if (!kind) kind = e.kind;
            } else if (word == "tokens") {
                if (!ParseTokenItems(probe, payload, error)) {
                    Error(error);
                    return;
                }
            } else if (word == "bytes") {
                if (!ParseDataItems(probe, payload, error)) {
                    Error(error);
                    return;
                }
            } else if (word == "text") {
                Lexer lx(probe);
                const Token t = lx.take();
                if (t.kind != TokenKind::kString || !lx.atEnd()) {
                    Error("rec text takes one quoted text");
                    return;
                }
                payload.assign(t.text.begin(), t.text.end());
            } else {
                Error("unknown rec word \"" + std::string(word) + "\"");
                return;
            }
            break;
        }
        // Defaults: kind 1, offset at the current end of data (where the payload goes), and length
        // equal to the payload size. Given len= or off=, the payload is still appended.
        r.kind = kind.value_or(1);
        r.offset = offset.value_or(static_cast<uint32_t>(script_->data.size()));
        r.length = length.value_or(static_cast<uint32_t>(payload.size()));
        // Checked against the raw instruction's records, the new one included.
        if (!RecordCountFits(script_->instrs.back().recs.size() + 1)) return;
        if (hasPayload) script_->data.insert(script_->data.end(), payload.begin(), payload.end());
        script_->instrs.back().recs.push_back(r);
    }

    // ----- output -----

    uint32_t VariableCount() const {
        // varcount= wins. Otherwise the count is the highest number seen, including reserved
        // numbers when their records are on. Declared up to 1003 with reserved numbers up to 50
        // gives 1003.
        if (varCount_) return *varCount_;
        uint32_t n = maxVariable_;
        if (reservedRecords_)
            for (const ReservedVariable& r : catalog_.reserved) n = std::max(n, r.number);
        return n;
    }

    // The steps run in a fixed order: body images, plain patches on the raw bodies, scrambling,
    // the table files, and finally the other patches in source order over the finished set.
    void Build(AssembledGame& out) {
        std::map<std::string, BodyImage> bodies;
        for (const Script& s : scripts_) {
            char name[32];
            // Body names use five digits: script 3 becomes qkt00003.qkn.
            std::snprintf(name, sizeof name, "qkt%05u.qkn", s.number);
            bodies[name] = BodyFile(s);
        }
        for (Patch& p : patches_) {
            if (!p.plain) continue;
            auto it = bodies.find(p.file);
            if (it == bodies.end()) errors_.push_back({p.where.file, p.where.line, "no script body " + p.file});
            else ApplyBytes(it->second.bytes, p);
        }
        const std::array<uint8_t, 4> key = ScriptKeyBytes(kScriptKey);
        for (auto& [name, image] : bodies) {
            for (const auto& [offset, size] : image.sections)
                if (offset + size <= image.bytes.size()) ScrambleSection(std::span(image.bytes).subspan(offset, size), key);
            out.files[name] = std::move(image.bytes);
        }
        out.files["qkc.qkn"] = WriteCommandTableFile(catalog_, keyCodes_);
        out.files["qkt.qkn"] = HeaderFile();
        out.files["qkt_list.qkn"] = ScriptListFile();
        out.files["qkl.qkn"] = LabelFile();
        out.files["qkv.qkn"] = VariableFile();
        out.files["qkcfg.qkn"] = ConfigFile();
        out.files["qke.qkn"] = ErrorTextFile();
        for (Patch& p : patches_) {
            if (p.plain) continue;
            switch (p.kind) {
                // erase of a name that is absent does nothing.
                case Patch::Kind::kOmit: out.files.erase(p.file); break;
                case Patch::Kind::kFile: out.files[p.file] = p.data; break;
                case Patch::Kind::kTruncate: {
                    auto it = out.files.find(p.file);
                    if (it == out.files.end()) errors_.push_back({p.where.file, p.where.line, "no file " + p.file});
                    else if (p.offset < it->second.size()) it->second.resize(p.offset);
                    break;
                }
                case Patch::Kind::kBytes: {
                    auto it = out.files.find(p.file);
                    if (it == out.files.end()) errors_.push_back({p.where.file, p.where.line, "no file " + p.file});
                    else ApplyBytes(it->second, p);
                    break;
                }
            }
        }
    }

    void ApplyBytes(std::vector<uint8_t>& bytes, const Patch& p) {
        // Grows the file with zeros when the patch runs past its end: 8 bytes, offset 6 and 4 data
        // bytes give a size of 10.
        if (p.offset + p.data.size() > bytes.size()) bytes.resize(p.offset + p.data.size());
        std::copy(p.data.begin(), p.data.end(), bytes.begin() + static_cast<ptrdiff_t>(p.offset));
    }

    // Writes 4 bytes per command row, 12 per record and 4 per line entry, then the "QKTB" header
    // of seven 32-bit words, then the sections in order: commands, records, data, lines.
    BodyImage BodyFile(const Script& s) {
        ByteWriter commands, records, lines;
        size_t recordCount = 0;
        for (const Instr& ins : s.instrs) {
            commands.u8(ins.slot);
            // The count byte is the raw override if given, else the record count.
            commands.u8(static_cast<uint8_t>(ins.countOverride.value_or(static_cast<int>(ins.recs.size()))));
            commands.u16(ins.signature);
            lines.u32(ins.line);
            for (const Rec& r : ins.recs) {
                records.u8(r.id);
                records.u8(r.unused);
                records.u8(r.kind);
                records.u8(r.op);
                records.u32(r.length);
                records.u32(r.offset);
                ++recordCount;
            }
        }
        (void)recordCount;
        ByteWriter w;
        w.bytes("QKTB");
        w.u32(s.number);
        w.u32(static_cast<uint32_t>(s.instrs.size()));
        w.u32(static_cast<uint32_t>(commands.size()));
        w.u32(static_cast<uint32_t>(records.size()));
        w.u32(static_cast<uint32_t>(s.data.size()));
        w.u32(static_cast<uint32_t>(lines.size()));
        w.u32(0);
        BodyImage image;
        // The header is 32 bytes (4 for the tag plus 7 words), so the commands section starts at
        // offset 32.
        size_t offset = w.size();
        const std::span<const uint8_t> parts[] = {commands.data(), records.data(), s.data, lines.data()};
        for (size_t i = 0; i < 4; ++i) {
            image.sections[i] = {offset, parts[i].size()};
            w.raw(parts[i]);
            offset += parts[i].size();
        }
        image.bytes = w.take();
        return image;
    }

    std::vector<uint8_t> HeaderFile() const {
        ByteWriter w;
        w.bytes("QKTH");
        // format, variable count and value, each 32 bits, after the tag.
        w.u32(format_);
        w.u32(VariableCount());
        w.u32(dataValue_);
        return w.take();
    }

    std::vector<uint8_t> ScriptListFile() const {
        ByteWriter w;
        w.bytes("QKTL");
        w.u32(0);
        w.u32(static_cast<uint32_t>(scripts_.size()));
        for (const Script& s : scripts_) {
            // Each entry holds the number, the name's length and bytes, 16 zero bytes, and the
            // script's value.
            w.u32(s.number);
            w.u32(static_cast<uint32_t>(s.name.size()));
            w.bytes(s.name);
            w.zeros(16);
            w.u32(s.value);
        }
        return w.take();
    }

    std::vector<uint8_t> LabelFile() const {
        struct Entry {
            const Label* label;
            uint32_t hash;
        };
        std::vector<Entry> entries;
        // The hash is the given one, or MurmurHash2 of the name with seed 0.
        for (const Label& l : labels_) entries.push_back({&l, l.hash.value_or(MurmurHash2(l.name, 0))});
        // Labels are grouped by the hash's top byte. A stable sort keeps equal top bytes in
        // definition order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return (a.hash >> 24) < (b.hash >> 24); });
        ByteWriter w;
        w.bytes("QKLB");
        w.u32(0);
        w.u32(static_cast<uint32_t>(entries.size()));
        size_t next = 0;
        // 256 words, each the index of the first entry whose top byte is at least the bucket. Top
        // bytes 00, 00, 05 give 0 for bucket 0, 2 for buckets 1-5 and 3 for buckets 6-255.
        for (uint32_t bucket = 0; bucket < 256; ++bucket) {
            while (next < entries.size() && (entries[next].hash >> 24) < bucket) ++next;
            w.u32(static_cast<uint32_t>(next));
        }
        for (const Entry& e : entries) {
            // Each entry holds the name's length byte and bytes, then hash, pc, 16-bit script,
            // block and loop.
            w.u8(static_cast<uint8_t>(e.label->name.size()));
            w.bytes(e.label->name);
            w.u32(e.hash);
            w.u32(e.label->pc);
            w.u16(static_cast<uint16_t>(e.label->script));
            w.u8(e.label->block);
            w.u8(e.label->loop);
        }
        return w.take();
    }

    static void VariableRecord(ByteWriter& w, const VarDef& d) {
        // An 8-byte head, then one 32-bit size per dimension, then the value: 64 bits for int and
        // real, or a 16-bit length and the tokens for a text.
        w.u8(d.kind);
        w.u8(d.scope);
        w.u16(d.script);
        w.u16(static_cast<uint16_t>(d.number));
        w.u8(d.type);
        w.u8(static_cast<uint8_t>(d.dims.size()));
        for (uint32_t size : d.dims) w.u32(size);
        if (d.type == 1) w.u64(static_cast<uint64_t>(d.intValue));
        else if (d.type == 2) w.f64(d.realValue);
        else if (d.type == 3) {
            w.u16(static_cast<uint16_t>(d.stringExpr.size()));
            w.raw(d.stringExpr);
        }
    }

    std::vector<uint8_t> VariableFile() {
        std::vector<VarDef> all;
        // Reserved records come first when on. A reserved text variable starts as the empty text,
        // and a sized variable gets one dimension.
        if (reservedRecords_) {
            std::vector<uint8_t> empty;
            std::string error;
            AppendStringLiteral(empty, "", error);
            for (const ReservedVariable& r : catalog_.reserved) {
                VarDef d;
                d.number = r.number;
                d.type = r.type;
                if (r.size) d.dims = {r.size};
                if (r.type == 3) d.stringExpr = empty;
                all.push_back(std::move(d));
            }
        }
        all.insert(all.end(), varDefs_.begin(), varDefs_.end());
        // The count is written in 16 bits.
        if (all.size() > 0xFFFF) Error("more than 65535 variable records");
        ByteWriter w;
        w.bytes("QKVB");
        w.u32(0);
        w.u16(static_cast<uint16_t>(all.size()));
        for (const VarDef& d : all) VariableRecord(w, d);
        return w.take();
    }

    std::vector<uint8_t> ConfigFile() const {
        ByteWriter w;
        // After the tag come 12 zero bytes, then width, height, show, 8 picture bytes, 4 sound
        // bytes, eight flag words, one zero word, and the caption with a 16-bit length.
        w.bytes("QKCF");
        w.zeros(12);
        w.u32(static_cast<uint32_t>(config_.width));
        w.u32(static_cast<uint32_t>(config_.height));
        w.u32(static_cast<uint32_t>(config_.show));
        w.raw(config_.pictures);
        w.raw(config_.sounds);
        for (int64_t v : {config_.thread, config_.debug, config_.sound, config_.resizable, config_.framed, config_.spare,
                          config_.diskFirstDev, config_.diskFirstRelease})
            w.u32(static_cast<uint32_t>(v));
        w.u32(0);
        w.u16(static_cast<uint16_t>(config_.caption.size()));
        w.bytes(config_.caption);
        return w.take();
    }

    std::vector<uint8_t> ErrorTextFile() const {
        ByteWriter w;
        w.bytes("QKET");
        w.u32(0);
        // The source's texts, then a default for every code the source did not give.
        std::vector<std::pair<int32_t, std::string>> pairs = errorTexts_;
        for (const DefaultErrorText& d : DefaultErrorTexts()) {
            bool given = false;
            for (const auto& [code, text] : errorTexts_) given = given || code == d.code;
            if (!given) pairs.emplace_back(d.code, d.text);
        }
        w.u32(static_cast<uint32_t>(pairs.size()));
        w.u32(0);
        for (const auto& [code, text] : pairs) {
            w.u32(static_cast<uint32_t>(code));
            w.cstring(text);
        }
        return w.take();
    }

    // Every instance reads the standard catalogue, which the constructor uses to seed symbols_.
    const CommandCatalog& catalog_ = StandardCatalog();
    std::vector<Diagnostic>& errors_;
    std::string file_;
    int line_ = 0;

    // symbols_ maps names to numbers and types. typeByNumber_ serves "$N" lookups and assignment
    // target types.
    std::map<std::string, VariableSymbol> symbols_;
    std::map<uint32_t, uint8_t> typeByNumber_;
    std::set<uint32_t> usedNumbers_;
    uint32_t nextAuto_ = kFirstAutoVariable;
    uint32_t maxVariable_ = 0;
    // The one object that every "$N" lookup returns.
    VariableSymbol scratchSymbol_;
    std::vector<VarDef> varDefs_;
    bool reservedRecords_ = true;

    std::vector<Script> scripts_;
    // Null outside a .script section, which Line refuses for statements.
    Script* script_ = nullptr;
    size_t scriptIndex_ = 0;
    std::vector<Block> blocks_;
    // The index of the raw instruction that rec lines may still extend.
    std::optional<size_t> lastRaw_;
    std::vector<Label> labels_;
    // Never cleared, so "*" label names are unique across the whole assembly.
    std::set<std::string> labelNames_;

    Config config_;
    // The format word written to qkt.qkn unless .header sets one.
    uint32_t format_ = 555;
    std::optional<uint32_t> varCount_;
    uint32_t dataValue_ = 0;
    std::vector<std::pair<int32_t, std::string>> errorTexts_;
    // Identity-filled by the constructor and changed by .keycode lines.
    std::array<uint8_t, 256> keyCodes_{};
    std::vector<Patch> patches_;
};

}  // namespace

bool Assemble(std::span<const SourceFile> sources, AssembledGame& out, std::vector<Diagnostic>& errors) {
    // Diagnostics are appended to errors without clearing what it already holds.
    Assembler assembler(errors);
    return assembler.Run(sources, out);
}

bool AssembleText(std::string_view text, AssembledGame& out, std::string* error) {
    // Messages name this source "<text>".
    const SourceFile source{"<text>", std::string(text)};
    std::vector<Diagnostic> errors;
    const bool ok = Assemble(std::span(&source, 1), out, errors);
    if (!ok && error) *error = FormatDiagnostics(errors);
    return ok;
}

std::string FormatDiagnostics(std::span<const Diagnostic> errors) {
    std::string text;
    // One "file:line: message" per diagnostic, each ending with a line feed.
    for (const Diagnostic& d : errors) text += d.file + ":" + std::to_string(d.line) + ": " + d.message + "\n";
    return text;
}

// Stops at the first file that fails. Files written before it stay on disk.
bool WriteGameFolder(const AssembledGame& game, const std::filesystem::path& gameFolder, std::string* error) {
    std::error_code ec;
    const std::filesystem::path folder = gameFolder / "qkbin";
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        if (error) *error = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    for (const auto& [name, bytes] : game.files) {
        // Each file is truncated and written whole, named as it is in the map.
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            if (error) *error = "cannot write " + (folder / name).string();
            return false;
        }
    }
    return true;
}

}  // namespace qkasm
