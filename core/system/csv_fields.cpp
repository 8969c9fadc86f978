#include "core/system/csv_fields.h"

#include "core/base/lead_byte.h"

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

// The state of the scan over one file; the callbacks see each field and each line end.
struct CsvScan {
    bool inDouble = false;
    bool inSingle = false;
};

// Walks data; a lead byte pairs with the next byte only inside the first pairLimit bytes, so a lead
// byte that ends the file never swallows the line end appended after it.
template <class OnComma, class OnLineEnd, class OnText>
void Scan(std::string_view data, size_t pairLimit, OnComma onComma, OnLineEnd onLineEnd, OnText onText) {
    CsvScan s;
    size_t i = 0;
    while (i < data.size()) {
        const char c = data[i];
        if (IsLeadByte(static_cast<uint8_t>(c)) && i + 1 < pairLimit) {
            onText(i, 2);
            i += 2;
            continue;
        }
        if (c == '\r' || c == '\n') {
            const size_t length = (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ? 2 : 1;
            onLineEnd(i, length);
            s.inDouble = false;
            i += length;
            continue;
        }
        if (c == ',' && !s.inDouble && !s.inSingle) {
            onComma(i);
        } else if (c == '"') {
            s.inDouble = !s.inDouble;
            onText(i, 0);
        } else if (c == '\'') {
            s.inSingle = !s.inSingle;
            onText(i, 0);
        } else {
            onText(i, 1);
        }
        ++i;
    }
}

std::string FieldText(std::string_view data, size_t start, size_t end) {
    if (end <= start) return {};
    std::string_view field = data.substr(start, end - start);
    return std::string(field.substr(0, CutAtCharBoundary(field, kCsvFieldMaxBytes)));
}
}  // namespace

std::vector<std::string> ReadCsvFields(std::string_view file) {
    std::string data(file);
    data += "\r\n";
    std::vector<std::string> fields;
    size_t fieldStart = 0;
    bool fieldStarted = false;  // the field's first character other than a blank or a quote was seen
    bool lineHasComma = false, lineHasText = false;
    Scan(
        data, file.size(),
        [&](size_t at) {
            fields.push_back(FieldText(data, fieldStart, at));
            lineHasComma = true;
            fieldStart = at + 1;
            fieldStarted = false;
        },
        [&](size_t at, size_t length) {
            if (lineHasComma) fields.push_back(FieldText(data, fieldStart, at));
            else if (!lineHasText) fields.emplace_back();
            fieldStart = at + length;
            fieldStarted = lineHasComma = lineHasText = false;
        },
        [&](size_t at, int kind) {
            // kind 0: a quote; 1 or 2: a character of that many bytes.
            if (kind == 0) return;
            if (kind == 1 && IsBlank(data[at])) {
                if (!fieldStarted) fieldStart = at + 1;
                return;
            }
            fieldStarted = lineHasText = true;
        });
    return fields;
}

int64_t CountCsvFields(std::string_view file) {
    int64_t count = 0;
    bool lineCounts = false;
    Scan(
        file, file.size(),
        [&](size_t) {
            ++count;
            lineCounts = true;
        },
        [&](size_t, size_t) {
            if (lineCounts) ++count;
            lineCounts = false;
        },
        [&](size_t at, int kind) {
            if (kind == 2 || (kind == 1 && !IsBlank(file[at]) && !IsQuote(file[at]))) lineCounts = true;
        });
    return count;
}
