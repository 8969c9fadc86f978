// The qokari program: qokari [GAMEDIR] [switches]
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/engine_startup.h"

namespace {
// How long the orderly end may take after Ctrl-C or a polite kill. A script that never waits keeps
// the frame that would serve the request from ending, so after this the program ends at once, as it
// does at a second signal. Saves are written atomically: ending at once loses nothing saved.
constexpr unsigned kOrderlyEndSeconds = 5;

volatile std::sig_atomic_t g_FirstSignal = 0;

// Ends the process by the signal itself, so the parent sees what ended it.
[[noreturn]] void EndAtOnce(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void OnTerminateSignal(int sig) {
    if (g_FirstSignal != 0) EndAtOnce(sig);
    g_FirstSignal = sig;
    NoteTerminateSignal();
    alarm(kOrderlyEndSeconds);
}

void OnOrderlyEndOverdue(int) { EndAtOnce(g_FirstSignal != 0 ? g_FirstSignal : SIGTERM); }

void HandleSignal(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C and a polite kill end the run the way the program's own quit does: in order.
    HandleSignal(SIGINT, OnTerminateSignal);
    HandleSignal(SIGTERM, OnTerminateSignal);
    HandleSignal(SIGALRM, OnOrderlyEndOverdue);

    MainOptions options;
    options.programName = argc > 0 ? argv[0] : "qokari";
    for (int i = 1; i < argc; ++i) options.args.emplace_back(argv[i]);
    return QokariMain(options);
}
