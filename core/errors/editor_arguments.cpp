// The text editors the error dialog knows, and how each is told to open a file at a line.
#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"

namespace {
struct EditorForm {
    const char* executable;
    const char* parameters;  // %d the line, %s the path, %c a double quote
};
constexpr EditorForm kEditors[] = {
    {"apsaly.exe", " /j%d %s"},       {"EmEditor.exe", " %c%s%c /l %d"}, {"Ginnie.exe", " %c%s%c /r%d"},
    {"GinnieFE.exe", " %c%s%c /r%d"}, {"Jcref.exe", " %c%s%c /r%d"},     {"JmEdit2.exe", " %c%s%c/%d"},
    {"K2Editor.exe", " %s /j%d"},     {"MIW.exe", " %c%s+%d%c"},         {"oseditor2.exe", " /j%d %s"},
    {"otbedit.exe", " %s /r%d"},      {"QXW32.exe", " -J%d %c%s%c"},     {"tepa.exe", " /j%d %c%s%c"},
    {"TeraPad.exe", " /jl=%d %s"},    {"whinny.exe", " %c%s/%d%c"},      {"WZEDITOR.exe", " %s /j%d"},
    {"sakura.exe", " %c%s%c -Y=%d"},  {"hidemaru.exe", " /j%d %c%s%c"},
};

}  // namespace

std::vector<std::string> BuildEditorArguments(std::string_view editorFileName, std::string_view path, int line) {
    const char* form = " %s";
    for (const EditorForm& e : kEditors)
        if (EqualNoCaseSjis(editorFileName, e.executable)) form = e.parameters;
    // Split the form into words first (a %c pair quotes one word), then fill each word, so a path with
    // blanks stays one argument and nothing is ever read by a shell.
    std::vector<std::string> args;
    std::string word;
    bool quoted = false, inWord = false;
    for (const char* p = form; *p; ++p) {
        if (p[0] == '%' && p[1] == 'c') {
            quoted = !quoted;
            inWord = true;
            ++p;
        } else if (p[0] == '%' && p[1] == 's') {
            word += path;
            inWord = true;
            ++p;
        } else if (p[0] == '%' && p[1] == 'd') {
            word += std::to_string(line);
            inWord = true;
            ++p;
        } else if (*p == ' ' && !quoted) {
            if (inWord) args.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += *p;
            inWord = true;
        }
    }
    if (inWord) args.push_back(word);
    return args;
}
