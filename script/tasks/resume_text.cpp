/*
 * Turns a task's block, call and loop stacks, message word and program counter into text, and
 * restores them from it. The text is an eight-byte prefix, then numbers as letters 'a' to 'p', one
 * per nibble with the most significant first (two for a byte, eight for a word), then the script
 * file name raw. SaveTaskState writes through LetterWriter, and ResumeTextLength predicts the size
 * TaskResumeText needs. RestoreTaskState parses with LetterReader into ParsedResume, checks every
 * index against the loaded scripts and creates all call frames before changing the task.
 */
#include "script/tasks/resume_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "script/command_table.h"
#include "script/data_report.h"
#include "script/script_data.h"

namespace {
// Reported when the text's file name matches no entry in the script list.
constexpr ErrorCode kErrScriptNameUnknown = 102130;
// The report names this slot's command.
constexpr int kSlotTaskCommand = 95;
constexpr char kFirstLetter = 'a';
// A text that does not start with exactly these eight bytes is refused.
constexpr std::array<char, kResumePrefixBytes> kPrefix = {1, 2, 3, 4, 5, 6, 7, 8};

// --- writing ---

class LetterWriter {
public:
    explicit LetterWriter(std::span<char> out) : out_(out) {}
    // 0x3A is written as 'd' (3) then 'k' (10).
    void Byte(uint32_t v) { Nibbles(v, 2); }
    void Word(uint32_t v) { Nibbles(v, 8); }
    void Raw(std::string_view bytes) {
        for (char c : bytes) Put(c);
    }
    bool Fits() const { return fits_; }
    size_t Length() const { return pos_; }

private:
    void Nibbles(uint32_t v, int count) {
        for (int k = count - 1; k >= 0; --k) Put(static_cast<char>(kFirstLetter + ((v >> (4 * k)) & 15)));
    }
    // Past the end of the buffer it keeps counting without writing, so Length gives the size
    // needed and Fits turns false.
    void Put(char c) {
        if (pos_ < out_.size())
            out_[pos_] = c;
        else
            fits_ = false;
        ++pos_;
    }
    std::span<char> out_;
    size_t pos_ = 0;
    bool fits_ = true;
};

// --- reading ---

struct ParsedFrame {
    // Kept apart from CallFrame: the script number is read as a full word and checked against
    // UINT16_MAX before it is narrowed.
    uint8_t blockDepth = 0, loopDepth = 0;
    uint32_t returnPc = 0;
    uint32_t scriptNumber = 0;
};

struct ParsedResume {
    std::vector<BlockEntry> blocks;
    std::vector<ParsedFrame> frames;
    std::vector<LoopEntry> loops;
    uint32_t messageWord = 0;
    uint32_t programCounter = 0;
    // A view into the parsed text, valid only while that text lives.
    std::string_view name;
};

class LetterReader {
public:
    explicit LetterReader(std::string_view text) : text_(text) {}
    bool Byte(uint8_t& v) {
        uint32_t x = 0;
        if (!Nibbles(2, x)) return false;
        v = static_cast<uint8_t>(x);
        return true;
    }
    bool Word(uint32_t& v) { return Nibbles(8, v); }
    // A depth byte: at most the open levels a stack holds.
    bool Depth(uint8_t& v) { return Byte(v) && v <= kMaxOpenLevels; }
    size_t Remaining() const { return text_.size() - pos_; }
    std::string_view Rest() const { return text_.substr(pos_); }

private:
    bool Nibbles(int count, uint32_t& v) {
        // Too few letters left fails without consuming anything.
        if (Remaining() < static_cast<size_t>(count)) return false;
        v = 0;
        for (int k = 0; k < count; ++k) {
            // Any byte outside 'a' to 'p' fails: 'q' gives 16.
            const int nibble = text_[pos_++] - kFirstLetter;
            if (nibble < 0 || nibble > 15) return false;
            v = v << 4 | static_cast<uint32_t>(nibble);
        }
        return true;
    }
    std::string_view text_;
    size_t pos_ = 0;
};

// Reads the whole text; false when it is malformed.
bool ParseResumeText(std::string_view text, ParsedResume& out) {
    // The three sections follow in order: blocks, call frames, loops. Each is a depth byte
    // followed by that many entries, then the message word, the program counter and the name
    // length.
    if (text.size() > kResumeTextMaxBytes || text.size() < kResumePrefixBytes ||
        !std::equal(kPrefix.begin(), kPrefix.end(), text.begin()))
        return false;
    LetterReader r(text.substr(kResumePrefixBytes));
    uint8_t depth = 0;
    if (!r.Depth(depth)) return false;
    out.blocks.resize(depth);
    for (BlockEntry& b : out.blocks)
        if (!r.Depth(b.loopDepth) || !r.Word(b.beginIndex) || !r.Word(b.endIndex)) return false;
    if (!r.Depth(depth)) return false;
    out.frames.resize(depth);
    for (ParsedFrame& f : out.frames)
        if (!r.Depth(f.blockDepth) || !r.Depth(f.loopDepth) || !r.Word(f.returnPc) || !r.Word(f.scriptNumber) ||
            f.scriptNumber > UINT16_MAX)
            return false;
    if (!r.Depth(depth)) return false;
    out.loops.resize(depth);
    for (LoopEntry& l : out.loops) {
        uint32_t counter = 0, count = 0;
        if (!r.Depth(l.blockDepth) || !r.Word(l.bodyStart) || !r.Word(l.endIndex) || !r.Word(counter) ||
            !r.Word(count))
            return false;
        // The writer stored these signed values as 32-bit words, so the casts give the same values
        // back.
        l.counter = static_cast<int32_t>(counter);
        l.count = static_cast<int32_t>(count);
    }
    uint32_t nameLength = 0;
    if (!r.Word(out.messageWord) || !r.Word(out.programCounter) || !r.Word(nameLength)) return false;
    // The length must match the letters left exactly: a shorter name or trailing letters are
    // refused.
    if (nameLength > kResumeNameMaxBytes || nameLength != r.Remaining()) return false;
    out.name = r.Rest();
    return true;
}

// Returns 0, the refused result RestoreTaskState passes back after reporting.
int Refuse() {
    ShowScriptErrorF(kErrMalformedData, 1, g_CommandTable.CommandName(kSlotTaskCommand));
    return 0;
}

// The script number of a file name, or -1.
int ScriptNumberOfName(std::string_view name) {
    const std::vector<std::string>& names = g_ScriptList.names;
    for (size_t n = 0; n < names.size(); ++n)
        if (!names[n].empty() && EqualNoCaseSjis(names[n], name)) return static_cast<int>(n);
    return -1;
}

// The loaded script of a number; null after the loader reported (a number outside the script list
// among its reports).
const LoadedScript* Loaded(uint32_t number) {
    // 1 from LoadScript means the script is there.
    if (LoadScript(static_cast<int>(number)) != 1) return nullptr;
    const LoadedScript* script = g_ScriptList.scripts[number].get();
    return script && script->loaded ? script : nullptr;
}

// Checks the counters and indexes against the scripts they belong to. -1 after a loader's report,
// 0 when something does not fit, 1 when all do.
int CheckAgainstScripts(const ParsedResume& p, const LoadedScript& current) {
    // The program counter and return points may equal their script's command count (one past the
    // last command). Block and loop indexes are checked against the largest count among the
    // current script and every frame's script, so a block index must be below it, and bodyStart
    // may equal it.
    uint32_t largest = current.commandCount;
    if (p.programCounter > current.commandCount) return 0;
    for (const ParsedFrame& f : p.frames) {
        const LoadedScript* script = Loaded(f.scriptNumber);
        if (!script) return -1;
        if (f.returnPc > script->commandCount) return 0;
        largest = std::max(largest, script->commandCount);
    }
    for (const BlockEntry& b : p.blocks)
        if (b.beginIndex >= largest || b.endIndex >= largest) return 0;
    for (const LoopEntry& l : p.loops)
        if (l.bodyStart > largest || l.endIndex >= largest) return 0;
    return 1;
}
}  // namespace

size_t ResumeTextLength(const ScriptTask& task) {
    // 8 prefix bytes, 2 letters for each depth byte, and the per-entry letters times each stack's
    // depth, then the tail words and the raw name. It uses the task's depths as they are, and
    // SaveTaskState clamps them.
    return kResumePrefixBytes + 2 + kResumeBlockLetters * task.blockDepth + 2 + kResumeCallLetters * task.callDepth +
           2 + kResumeLoopLetters * task.loopDepth + kResumeTailLetters + ScriptFileName(task.scriptNumber).size();
}

int SaveTaskState(std::span<char> buffer, const ScriptTask* task) {
    if (!task) return -1;
    // Depths above the stacks' room never occur; clamping keeps the reads inside the arrays.
    const int blocks = std::min<int>(task->blockDepth, kTaskStackEntries);
    const int calls = std::min<int>(task->callDepth, kTaskStackEntries);
    const int loops = std::min<int>(task->loopDepth, kTaskStackEntries);
    LetterWriter w(buffer);
    w.Raw(std::string_view(kPrefix.data(), kPrefix.size()));
    w.Byte(static_cast<uint32_t>(blocks));
    for (int i = 0; i < blocks; ++i) {
        const BlockEntry& b = task->blocks[i];
        w.Byte(b.loopDepth);
        w.Word(b.beginIndex);
        w.Word(b.endIndex);
    }
    w.Byte(static_cast<uint32_t>(calls));
    for (int k = 0; k < calls; ++k) {
        const CallFrame empty;
        // A missing frame is written as a default CallFrame.
        const CallFrame& f = task->frames[k] ? *task->frames[k] : empty;
        w.Byte(f.blockDepth);
        w.Byte(f.loopDepth);
        w.Word(f.returnPc);
        w.Word(f.scriptNumber);
    }
    w.Byte(static_cast<uint32_t>(loops));
    for (int i = 0; i < loops; ++i) {
        const LoopEntry& l = task->loops[i];
        w.Byte(l.blockDepth);
        w.Word(l.bodyStart);
        w.Word(l.endIndex);
        w.Word(static_cast<uint32_t>(l.counter));
        w.Word(static_cast<uint32_t>(l.count));
    }
    const std::string_view name = ScriptFileName(task->scriptNumber);
    // Only the first message position word is saved.
    w.Word(task->messagePosition[0]);
    w.Word(task->programCounter);
    w.Word(static_cast<uint32_t>(name.size()));
    w.Raw(name);
    // -1 when the buffer was too short or the text exceeds kResumeTextMaxBytes; otherwise the
    // letters written.
    if (!w.Fits() || w.Length() > kResumeTextMaxBytes) return -1;
    return static_cast<int>(w.Length());
}

std::string TaskResumeText(const ScriptTask& task) {
    std::string text(ResumeTextLength(task), '\0');
    const int length = SaveTaskState(text, &task);
    // A failed save gives an empty string.
    text.resize(length < 0 ? 0 : static_cast<size_t>(length));
    return text;
}

int RestoreTaskState(std::string_view text, ScriptTask* task) {
    // -1 for missing input. 0 means refused after a report, and success returns the text's length.
    if (!text.data() || !task) return -1;
    ParsedResume p;
    if (!ParseResumeText(text, p)) return Refuse();
    const int number = ScriptNumberOfName(p.name);
    if (number < 0) {
        ShowScriptErrorF(kErrScriptNameUnknown, 1, g_CommandTable.CommandName(kSlotTaskCommand), p.name);
        return 0;
    }
    const LoadedScript* current = Loaded(static_cast<uint32_t>(number));
    if (!current) return 0;
    const int fits = CheckAgainstScripts(p, *current);
    if (fits < 0) return 0;
    if (fits == 0) return Refuse();
    // Every frame exists before anything changes, so running out of memory leaves the task as it was.
    for (size_t k = 0; k < p.frames.size(); ++k)
        if (!TaskFrame(*task, static_cast<int>(k))) return 0;

    // The script is switched only when it differs or none is attached. The result of
    // SwitchTaskScript is not checked.
    if (task->scriptNumber != number || !task->script) SwitchTaskScript(*task, number);
    task->blockDepth = static_cast<uint8_t>(p.blocks.size());
    std::copy(p.blocks.begin(), p.blocks.end(), task->blocks.begin());
    task->callDepth = static_cast<uint8_t>(p.frames.size());
    for (size_t k = 0; k < p.frames.size(); ++k) {
        const ParsedFrame& f = p.frames[k];
        CallFrame& frame = *task->frames[k];
        frame.blockDepth = f.blockDepth;
        frame.loopDepth = f.loopDepth;
        frame.returnPc = f.returnPc;
        frame.scriptNumber = static_cast<uint16_t>(f.scriptNumber);
        // The call command stands just before its return point.
        const std::vector<uint32_t>& lines = g_ScriptList.scripts[f.scriptNumber]->lines;
        // returnPc 5 gives lines[4]; returnPc 0, or a line past the table, gives 0.
        frame.callLine = f.returnPc >= 1 && f.returnPc - 1 < lines.size() ? lines[f.returnPc - 1] : 0;
    }
    task->loopDepth = static_cast<uint8_t>(p.loops.size());
    std::copy(p.loops.begin(), p.loops.end(), task->loops.begin());
    task->messagePosition[0] = p.messageWord;
    task->programCounter = p.programCounter;
    return static_cast<int>(text.size());
}
