// qkasm: assembles the text form into a game's compiled tables.
//   qkasm -o GAMEDIR SOURCE...      writes GAMEDIR/qkbin/*.qkn
//   qkasm --commands                lists the command slots and their arguments ("variable": the
//                                   argument names a variable element; a constant is refused)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/lib/qkasm.h"

namespace {
// Exit status 2 marks a bad command line, apart from the status 1 used when reading, assembling or
// writing fails.
int Usage() {
    std::fprintf(stderr, "usage: qkasm -o GAMEDIR SOURCE...\n       qkasm --commands\n");
    return 2;
}

void ListCommands() {
    static const char* const kTypes[] = {"int", "str", "raw", "none"};
    for (const qkasm::CatalogCommand& cmd : qkasm::StandardCatalog().commands) {
        std::printf("%3d %s\n", cmd.slot, cmd.name.c_str());
        // The printed id is the argument's position among all of the command's arguments, unnamed
        // ones included, so the ids listed under a command can skip numbers.
        for (size_t id = 0; id < cmd.args.size(); ++id) {
            const qkasm::CatalogArgument& arg = cmd.args[id];
            if (!arg.named) continue;
            // A valueType of 4 or more prints as "none" instead of indexing past kTypes.
            std::printf("      %3zu %-14s %s", id, arg.name.c_str(), kTypes[arg.valueType < 4 ? arg.valueType : 3]);
            if (arg.checkCode) std::printf(" check %d", arg.checkCode);
            if (arg.reference) std::printf(" variable");
            std::printf("\n");
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    std::string outFolder;
    std::vector<qkasm::SourceFile> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The listing ends the run with status 0 as soon as it is reached, but sources named
        // earlier have already been read, so an unreadable one before it still fails with status
        // 1.
        if (arg == "--commands") {
            ListCommands();
            return 0;
        }
        // A trailing "-o" with nothing after it is not an option and is opened as a source file;
        // with several "-o", the last folder wins.
        if (arg == "-o" && i + 1 < argc) {
            outFolder = argv[++i];
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "qkasm: cannot read %s\n", arg.c_str());
            return 1;
        }
        sources.push_back({arg, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    if (outFolder.empty() || sources.empty()) return Usage();
    qkasm::AssembledGame game;
    std::vector<qkasm::Diagnostic> errors;
    // On failure every collected diagnostic is printed and nothing is written to the output
    // folder.
    if (!qkasm::Assemble(sources, game, errors)) {
        std::fputs(qkasm::FormatDiagnostics(errors).c_str(), stderr);
        return 1;
    }
    std::string error;
    if (!qkasm::WriteGameFolder(game, outFolder, &error)) {
        std::fprintf(stderr, "qkasm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
