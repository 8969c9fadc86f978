// The qokari program: qokari [GAMEDIR] [switches]
#include <csignal>
#include <string>
#include <vector>

#include "app/engine_startup.h"

namespace {
void OnTerminateSignal(int) { NoteTerminateSignal(); }
}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C and a polite kill end the run the way the program's own quit does: in order.
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    MainOptions options;
    options.programName = argc > 0 ? argv[0] : "qokari";
    for (int i = 1; i < argc; ++i) options.args.emplace_back(argv[i]);
    return QokariMain(options);
}
