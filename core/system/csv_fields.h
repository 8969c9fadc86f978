// Comma-separated files as scripts read them: the fields of every line into one string array, and
// the count of fields.
//
// Commas inside double or single quotes do not separate; the quotes stay part of the field text. A
// line end (CR LF, CR or LF) ends a line inside quotes too: it clears the double-quoted state, while
// the single-quoted state carries over to the next line. Blanks before a field's first character
// that is not a blank or a quote are dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A field holds at most this many bytes (cut at a character boundary).
constexpr size_t kCsvFieldMaxBytes = 4095;

// The fields of the file in order. CR LF is appended to the data first, so the last line always
// ends (a file that already ends with a line end gets one more, empty, line). A line stores the
// field before each separating comma and, when it had one, the text after its last comma; a line of
// blanks and quotes only stores one empty field; a line with text but no comma stores nothing.
std::vector<std::string> ReadCsvFields(std::string_view file);

// Separating commas plus the line ends of lines that held a comma or a character other than
// blanks and quotes; nothing is appended, so a last line without its line end adds nothing.
int64_t CountCsvFields(std::string_view file);
