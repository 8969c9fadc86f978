/*
 * Holds the one live message record: a text buffer plus a parallel buffer holding one width code
 * per character, '1' for a single byte, '2' for a lead byte with its trail byte, and 'E' for the
 * end. GetMessageText creates the record on first use. The append functions advance byteCount and
 * codeCount and rewrite both terminators after each append. EndMessageText only sets pending, so
 * the next ClearMessageText empties both buffers, while clears that come between appends change
 * nothing. The command handlers locate or evaluate their argument and pass the bytes to the
 * matching append.
 */
#include "script/message_text.h"

#include <array>
#include <cstring>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "script/argument_fetch.h"
#include "script/command_slots.h"
#include "script/expression_evaluator.h"
#include "script/task_scheduler.h"

std::unique_ptr<MessageText> g_MessageText;

namespace {
// Each is reported through ShowScriptError with the flag 1 before the caller returns -1.
constexpr ErrorCode kErrMessageFull = 102000;
constexpr ErrorCode kErrPrintedTooLong = 102030;
constexpr ErrorCode kErrBadExpression = 900030;

MessageText& Message() { return GetMessageText(); }

void AppendCode(MessageText& m, char code) {
    // Codes past kMessageCodesMax (8191) are dropped silently, so index 8191 of the codes buffer
    // keeps its zero.
    if (m.codeCount >= kMessageCodesMax) return;
    m.codes[m.codeCount++] = code;
}

}  // namespace

MessageText& GetMessageText() {
    if (!g_MessageText) InitMessageText();
    return *g_MessageText;
}

int InitMessageText() {
    g_MessageText = std::make_unique<MessageText>();
    g_MessageText->text = std::make_unique<char[]>(kMessageBufferSize);
    g_MessageText->codes = std::make_unique<char[]>(kMessageBufferSize);
    // Setting pending before the clear makes ClearMessageText take its emptying path, which leaves
    // a fresh record not pending.
    g_MessageText->pending = 1;
    ClearMessageText();
    return 0;
}

int ClearMessageText() {
    MessageText& m = Message();
    // Without pending, text appended so far is kept, so a clear requested in the middle of a
    // message does not lose its pieces.
    if (!m.pending) return 0;
    m.pending = 0;
    m.byteCount = 0;
    m.codeCount = 0;
    std::memset(m.text.get(), 0, kMessageBufferSize);
    std::memset(m.codes.get(), 0, kMessageBufferSize);
    return 0;
}

void ForceClearMessageText() {
    Message().pending = 1;
    ClearMessageText();
}

void EndMessageText() {
    MessageText& m = Message();
    m.pending = 1;
    // No terminator follows: the zero-filled buffer supplies it (the last byte is never written).
    AppendCode(m, kWidthCodeEnd);
}

std::string ReadMessageText() { return std::string(Message().text.get()); }
std::string ReadMessageCodes() { return std::string(Message().codes.get()); }

namespace {
void CopyOverStart(char* buffer, std::string_view s) {
    // At most 8191 bytes are copied, so the NUL always lands inside the buffer; for example, a
    // 10000-byte string keeps its first 8191 bytes.
    const size_t n = s.size() < kMessageBufferSize ? s.size() : kMessageBufferSize - 1;
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
}
}  // namespace

void ReplaceMessageText(std::string_view text) { CopyOverStart(Message().text.get(), text); }
void ReplaceMessageCodes(std::string_view codes) { CopyOverStart(Message().codes.get(), codes); }

int AppendMessageLiteral(std::string_view bytes) {
    MessageText& m = Message();
    const int64_t n = static_cast<int64_t>(bytes.size());
    // Example: with byteCount 8000, a 190-byte literal fills up to 8190 and is accepted, but 191
    // bytes (8191 > 8190) is refused with nothing written.
    if (m.byteCount + n > kAppendTextMaxBytes) {
        ShowScriptError(kErrMessageFull, 1);
        return -1;
    }
    std::memcpy(m.text.get() + m.byteCount, bytes.data(), bytes.size());
    m.byteCount += static_cast<int32_t>(n);
    m.text[m.byteCount] = '\0';
    // The codes are counted per character. A lead byte advances two bytes, so a lead byte that
    // ends the literal still counts as one double-width code.
    for (size_t i = 0; i < bytes.size();) {
        const bool twoBytes = IsLeadByte(static_cast<uint8_t>(bytes[i]));
        AppendCode(m, twoBytes ? kWidthCodeDouble : kWidthCodeSingle);
        i += twoBytes ? 2 : 1;
    }
    m.codes[m.codeCount] = '\0';
    return 0;
}

int AppendMessagePrinted(std::string_view printed) {
    MessageText& m = Message();
    // The test uses >=, so a printed value that would reach exactly 8190 bytes is refused, where a
    // literal of the same length would be accepted.
    if (m.byteCount + static_cast<int64_t>(printed.size()) >= kPrintTextLimit) {
        ShowScriptError(kErrMessageFull, 1);
        return -1;
    }
    // The length limit is checked only after the fullness limit, so a full buffer reports 102000
    // even for an over-long value.
    if (printed.size() > kPrintValueMaxBytes) {
        ShowScriptError(kErrPrintedTooLong, 1);
        return -1;
    }
    char* text = m.text.get();
    for (size_t i = 0; i < printed.size();) {
        const auto b = static_cast<uint8_t>(printed[i]);
        if (IsLeadByte(b)) {
            // A lead byte without its trail byte is dropped rather than paired with the terminator.
            if (i + 1 >= printed.size()) break;
            text[m.byteCount++] = printed[i];
            text[m.byteCount++] = printed[i + 1];
            AppendCode(m, kWidthCodeDouble);
            i += 2;
            continue;
        }
        // Every single byte outside printable ASCII, whether a control byte or a high byte that is
        // not a lead byte, is stored as a space with a single code.
        text[m.byteCount++] = (b < 0x20 || b > 0x7E) ? ' ' : printed[i];
        AppendCode(m, kWidthCodeSingle);
        ++i;
    }
    text[m.byteCount] = '\0';
    m.codes[m.codeCount] = '\0';
    return 0;
}

int CmdAppendText() {
    if (FetchCommandArgs(kSlotAppendText) != 0) return -1;
    // Having no arguments is not an error; nothing is appended.
    if (g_CommandArgs.count == 0) return 0;
    // The literal is taken from the script bytes that the position record at index 1 points to,
    // not from an evaluated value.
    const ArgPosition& first = g_CommandArgs.positions[1];
    const ScriptTask* task = g_CurrentTask;
    // Without a running task or script there are no bytes to copy, and the command succeeds with
    // nothing appended.
    if (!task || !task->script) return 0;
    const std::vector<uint8_t>& data = task->script->data;
    // The sum is computed in 64 bits so that a large offset plus length cannot wrap past the size
    // check.
    if (static_cast<uint64_t>(first.offset) + first.length > data.size()) {
        ShowScriptError(kErrBadExpression, 1);
        return -1;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()) + first.offset, first.length);
    return AppendMessageLiteral(bytes);
}

int CmdPrintValue() {
    if (FetchCommandArgs(kSlotPrintValue) != 0) return -1;
    if (g_CommandArgs.count == 0) return 0;
    const ArgPosition& first = g_CommandArgs.positions[1];
    // The shared work buffer of the printed form.
    static std::array<char, kExprStringBytes> work;
    size_t n = 0;
    // Kind 1 is evaluated as an integer, 2 as a real and 3 as a string; any other kind appends
    // nothing and succeeds. An evaluation failure returns -1 before anything is appended.
    switch (first.kind) {
    case 1: {
        const int64_t v = EvalIntExpr(first.raw);
        if (ExprFailed()) return -1;
        n = FormatExprInt(v, work.data());
        break;
    }
    case 2: {
        const double v = EvalRealExpr(first.raw);
        if (ExprFailed()) return -1;
        n = FormatExprReal(v, work);
        break;
    }
    case 3:
        n = EvalStringExpr(first.raw, work);
        if (ExprFailed()) return -1;
        break;
    default: return 0;
    }
    return AppendMessagePrinted(std::string_view(work.data(), n));
}

void RegisterMessageTextCommands() {
    RegisterCommandHandler(kSlotAppendText, CmdAppendText);
    RegisterCommandHandler(kSlotPrintValue, CmdPrintValue);
}
