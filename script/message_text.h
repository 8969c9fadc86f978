// The live message: the text that scripts append piece by piece while a message is shown, with one
// width code per character, and a copy of text-style slot 0's values. Commands 108 (append a literal
// text) and 112 (append a printed value) fill it, the message end adds the code "E" and marks it
// pending; the scheduler clears it when the task that ended the message runs again. Scripts read it
// through the reserved string variables 122 (text) and 123 (codes).
//
// Only the thread that runs the script tasks touches it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

constexpr size_t kMessageBufferSize = 8192;      // text and codes, NUL included
constexpr int32_t kAppendTextMaxBytes = 8190;    // the most bytes command 108 fills
constexpr int32_t kPrintTextLimit = 8190;        // command 112 stops one byte earlier
constexpr size_t kPrintValueMaxBytes = 1024;     // a printed value longer than this is refused
constexpr int32_t kMessageCodesMax = 8191;       // codes kept, so the last byte stays a terminator

constexpr char kWidthCodeSingle = '1';
constexpr char kWidthCodeDouble = '2';
constexpr char kWidthCodeEnd = 'E';

struct MessageText {
    // The copy of text-style slot 0.
    int32_t size = 20;
    int32_t height = 20;
    int32_t colour = 0xFFFFFF;
    int32_t gradientColour = -1;
    uint8_t gradientType = 1;
    uint8_t direction = 0;
    uint8_t bold = 0;
    uint8_t keepBackground = 0;
    uint8_t renderMode = 1;

    uint8_t pending = 0;  // the message ended; the next clear empties the buffers
    std::unique_ptr<char[]> text;   // Shift-JIS, NUL-terminated, kMessageBufferSize bytes
    std::unique_ptr<char[]> codes;  // one width code per character, NUL-terminated
    int32_t byteCount = 0;
    int32_t codeCount = 0;
};

// Null until InitMessageText made it.
extern std::unique_ptr<MessageText> g_MessageText;
// The record, made with InitMessageText when it does not exist yet.
MessageText& GetMessageText();

// Makes the record with its initial values and zeroed buffers (again when called again). 0.
int InitMessageText();
// Empties both buffers when the message is pending (and clears the flag); otherwise nothing. 0.
int ClearMessageText();
// Sets pending first, so the clear always happens (the text-lines command's option).
void ForceClearMessageText();

// The message end's part: pending set, the code "E" appended while the codes have room.
void EndMessageText();
// Reserved variables 122 and 123: the text and the codes up to their NUL.
std::string ReadMessageText();
std::string ReadMessageCodes();
// Writing them copies the new string with its NUL over the start of the buffer; the counts stay.
void ReplaceMessageText(std::string_view text);
void ReplaceMessageCodes(std::string_view codes);

// The appends of commands 108 and 112 after their argument fetch: 0, or -1 after a fatal report
// (102000 past the limit, 102030 a printed value over 1024 bytes), nothing appended then.
int AppendMessageLiteral(std::string_view bytes);
int AppendMessagePrinted(std::string_view printed);

// Command handlers of slots 108 and 112.
int CmdAppendText();
int CmdPrintValue();
// Registers both handlers.
void RegisterMessageTextCommands();
