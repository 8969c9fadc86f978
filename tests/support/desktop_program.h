// The built program started on the X display of $DISPLAY, for the windowed tests: its windows are
// found by their names and keys sent to them with xdotool, its standard error and debug log read,
// and it is ended (at the latest when the test ends).
#pragma once
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/spawn_process.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/unprivileged_child.h"

namespace desktop {

// Runs a command and returns what it printed (no shell: the arguments are quoted for popen's one).
inline std::string Output(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) {
        line += " '";
        for (char c : a) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += "'";
    }
    line += " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(line.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

inline bool HaveXdotool() { return Output({"xdotool", "version"}).find("xdotool") != std::string::npos; }

inline std::vector<unsigned long> Numbers(const std::string& text) {
    std::vector<unsigned long> out;
    std::istringstream in(text);
    for (unsigned long n; in >> n;) out.push_back(n);
    return out;
}

inline std::string WindowName(unsigned long window) {
    std::string name = Output({"xdotool", "getwindowname", std::to_string(window)});
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// Sends a key (an X key name such as "Return") to the window, as the focused box receives it.
// xdotool can leave the key down in the server when the window goes at the press; SDL then
// reports it pressed to the next window that takes the focus (the next test's box).
inline void PressKey(unsigned long window, const std::string& key) {
    Output({"xdotool", "key", "--window", std::to_string(window), key});
    Output({"xdotool", "keyup", key});
}

// Sends a key to whichever window has the focus, as the player's keyboard does.
inline void PressKeyOnFocus(const std::string& key) {
    Output({"xdotool", "key", key});
    Output({"xdotool", "keyup", key});
}

// The window the X server gives the keyboard focus, 0 for none.
inline unsigned long FocusedWindow() {
    const std::vector<unsigned long> n = Numbers(Output({"xdotool", "getwindowfocus"}));
    return n.empty() ? 0 : n.front();
}

// Whether the condition holds (after limit at the latest): a loaded machine's window manager takes
// its time over a click or a key.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A mapped window of any program named name (the desktop's dialog program's windows are not the
// game's), after limit at the latest.
inline std::optional<unsigned long> WaitForDesktopWindow(const std::string& name, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (unsigned long w : Numbers(Output({"xdotool", "search", "--onlyvisible", "--name", "."})))
            if (WindowName(w) == name) return w;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A click of the left button inside the window, as the player's mouse does.
inline void ClickOn(unsigned long window) {
    Output({"xdotool", "mousemove", "--window", std::to_string(window), "20", "20", "click", "1"});
}

// The property as xprop prints it ("NAME(TYPE) = value"), or its "not found" line.
inline std::string Property(unsigned long window, const std::string& name) {
    return Output({"xprop", "-id", std::to_string(window), name});
}

// Asks the window to close as the window manager does for its close button (WM_DELETE_WINDOW).
inline bool SendCloseRequest(unsigned long window) {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!x11) return false;
    using OpenFn = void* (*)(const char*);
    using AtomFn = unsigned long (*)(void*, const char*, int);
    using SendFn = int (*)(void*, unsigned long, int, long, void*);
    using DisplayFn = int (*)(void*);
    auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
    auto atom = reinterpret_cast<AtomFn>(dlsym(x11, "XInternAtom"));
    auto send = reinterpret_cast<SendFn>(dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<DisplayFn>(dlsym(x11, "XFlush"));
    auto close = reinterpret_cast<DisplayFn>(dlsym(x11, "XCloseDisplay"));
    void* display = open && atom && send && flush && close ? open(nullptr) : nullptr;
    if (!display) return false;
    // An XClientMessageEvent: type, serial, send_event, display, window, message_type, format, data.
    struct {
        int type;
        unsigned long serial;
        int sendEvent;
        void* display;
        unsigned long window;
        unsigned long messageType;
        int format;
        long data[5];
        long pad[24];
    } event{};
    event.type = 33;  // ClientMessage
    event.window = window;
    event.messageType = atom(display, "WM_PROTOCOLS", 0);
    event.format = 32;
    event.data[0] = static_cast<long>(atom(display, "WM_DELETE_WINDOW", 0));
    const bool sent = send(display, window, 0, 0, &event) != 0;
    flush(display);
    close(display);
    return sent;
}

// While it lives, the keymap holds every character of a UTF-8 text, each that it lacked on a spare
// key code, so that xdotool types the text with keys the keymap has. For a character the keymap
// lacks xdotool binds a key for that one press and unbinds it at once: a program that reads the
// press after the unbinding, as it may on a loaded machine, reads another character.
class KeymapWith {
public:
    explicit KeymapWith(const std::string& text) {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (!x11 || !Load(x11) || !(display_ = open_(nullptr))) return;
        int min = 0, max = 0;
        keycodes_(display_, &min, &max);
        int per = 0;
        unsigned long* map = getMap_(display_, static_cast<unsigned char>(min), max - min + 1, &per);
        if (!map || per <= 0) return;
        std::vector<int> spare;
        for (int code = min; code <= max; ++code) {
            const unsigned long* syms = map + static_cast<size_t>(code - min) * static_cast<size_t>(per);
            if (std::all_of(syms, syms + per, [](unsigned long s) { return s == 0; })) spare.push_back(code);
        }
        free_(map);
        holds_ = true;
        std::vector<unsigned long> boundKeysyms;
        for (size_t i = 0; i < text.size();) {
            const unsigned long keysym = Keysym(text, i);
            if (keysym == 0 || toKeycode_(display_, keysym) != 0 ||
                std::find(boundKeysyms.begin(), boundKeysyms.end(), keysym) != boundKeysyms.end())
                continue;
            if (bound_.size() == spare.size()) {
                holds_ = false;
                break;
            }
            std::vector<unsigned long> syms(static_cast<size_t>(per), 0);
            syms[0] = syms[per > 1 ? 1 : 0] = keysym;
            changeMap_(display_, spare[bound_.size()], per, syms.data(), 1);
            bound_.push_back(spare[bound_.size()]);
            boundKeysyms.push_back(keysym);
            sync_(display_, 0);
        }
        per_ = per;
    }
    ~KeymapWith() {
        if (!display_) return;
        std::vector<unsigned long> none(static_cast<size_t>(std::max(per_, 1)), 0);
        for (int code : bound_) changeMap_(display_, code, per_, none.data(), 1);
        sync_(display_, 0);
        close_(display_);
    }
    KeymapWith(const KeymapWith&) = delete;
    KeymapWith& operator=(const KeymapWith&) = delete;

    // Every character of the text has a key.
    bool Holds() const { return holds_; }

private:
    bool Load(void* x11) {
        open_ = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
        close_ = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
        keycodes_ = reinterpret_cast<int (*)(void*, int*, int*)>(dlsym(x11, "XDisplayKeycodes"));
        getMap_ = reinterpret_cast<unsigned long* (*)(void*, unsigned char, int, int*)>(
            dlsym(x11, "XGetKeyboardMapping"));
        changeMap_ = reinterpret_cast<int (*)(void*, int, int, unsigned long*, int)>(
            dlsym(x11, "XChangeKeyboardMapping"));
        toKeycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(x11, "XKeysymToKeycode"));
        sync_ = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XSync"));
        free_ = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFree"));
        return open_ && close_ && keycodes_ && getMap_ && changeMap_ && toKeycode_ && sync_ && free_;
    }
    // The keysym of the UTF-8 character at i (Latin-1 keysyms are their code; others name their
    // character), i moved past it.
    static unsigned long Keysym(const std::string& text, size_t& i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        unsigned long c = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        i += length;
        return c < 0x20 ? 0 : c < 0x100 ? c : 0x01000000 | c;
    }

    void* (*open_)(const char*) = nullptr;
    int (*close_)(void*) = nullptr;
    int (*keycodes_)(void*, int*, int*) = nullptr;
    unsigned long* (*getMap_)(void*, unsigned char, int, int*) = nullptr;
    int (*changeMap_)(void*, int, int, unsigned long*, int) = nullptr;
    unsigned char (*toKeycode_)(void*, unsigned long) = nullptr;
    int (*sync_)(void*, int) = nullptr;
    int (*free_)(void*) = nullptr;
    void* display_ = nullptr;
    int per_ = 0;
    bool holds_ = false;
    std::vector<int> bound_;
};

// Runs one of the built tools in folder; its exit code.
inline int RunTool(std::vector<std::string> argv, const std::string& folder) {
    argv[0] = std::string(QOKARI_TEST_BINARY_DIR) + "/tools/" + argv[0];
    std::optional<pid_t> pid = SpawnProgram(argv, folder);
    return pid ? WaitProcess(*pid) : -1;
}

struct Game {
    TempFolder work;
    std::string folder;  // the game folder the program is given
};

// Assembles the source and packs it (with the folder's cg pictures) with the given qkpack options.
inline void MakeGame(Game& game, const std::string& source, const std::vector<std::string>& packOptions = {}) {
    game.work.WriteFile("game.qks", source);
    ASSERT_EQ(RunTool({"qkasm", "-o", "game", "game.qks"}, game.work.path()), 0);
    std::vector<std::string> pack = {"qkpack"};
    pack.insert(pack.end(), packOptions.begin(), packOptions.end());
    pack.insert(pack.end(), {"--settings", "out/data.qkp", "game"});
    ASSERT_EQ(RunTool(pack, game.work.path()), 0);
    game.folder = game.work / "out";
}

class DesktopProgram {
public:
    // Starts the built program on gameFolder with env added to ours, as an ordinary user when asked
    // (the game's folders must then be that user's: unprivileged::HandOver).
    DesktopProgram(const std::string& gameFolder, std::vector<std::string> env, bool asOrdinaryUser = false)
        : log_(gameFolder + "/debuglog.txt") {
        // xvfb-run's display asks for the cookie of a file only its owner reads: an ordinary user gets
        // a copy of its own.
        const char* cookies = std::getenv("XAUTHORITY");
        if (asOrdinaryUser && cookies && *cookies) {
            const std::string copy = home_.path() + "/.Xauthority";
            std::error_code ignored;
            std::filesystem::copy_file(cookies, copy, ignored);
            env.push_back("XAUTHORITY=" + copy);
        }
        unprivileged::HandOver(home_.path());
        // A runtime folder of its own: starts elsewhere on the machine do not meet its locks.
        env.push_back("XDG_RUNTIME_DIR=" + home_.path());
        env.push_back("HOME=" + home_.path());
        // SDL's D-Bus connection is not freed at the end; the leak check would change the status.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            bool overridden = false;
            for (const std::string& x : env) overridden = overridden || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
            if (!overridden) env.push_back(entry);
        }
        const std::string program = std::string(QOKARI_TEST_BINARY_DIR) + "/qokari";
        const std::string errors = errors_.path() + "/stderr.txt";
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(gameFolder.c_str()), nullptr};
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::optional<unprivileged::User> user = asOrdinaryUser ? unprivileged::ChildUser() : std::nullopt;
        const bool drop = asOrdinaryUser && geteuid() == 0 && user;
        errorsPath_ = errors;
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) dup2(fd, 2);
            if (drop && (setgroups(0, nullptr) != 0 || setresgid(user->gid, user->gid, user->gid) != 0 ||
                         setresuid(user->uid, user->uid, user->uid) != 0))
                _exit(unprivileged::kCouldNotDrop);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    // A polite kill first, so that the program closes the dialogs it started (a desktop dialog
    // program outlives a program killed outright, and its window would stay for the next test).
    ~DesktopProgram() {
        if (pid_ <= 0 || ended_) return;
        if (Terminate(std::chrono::seconds(10)) == -2) KillProcess(pid_);
    }
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    bool Started() const { return pid_ > 0; }
    std::string Errors() const { return ReadText(errorsPath_); }
    bool LogHas(const std::string& text) const { return ReadText(log_).find(text) != std::string::npos; }
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadText(log_));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // The program's mapped windows.
    std::vector<unsigned long> Windows() const {
        return Numbers(Output({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_), "."}));
    }

    // A mapped window of the program named name (after limit at the latest), or nothing.
    std::optional<unsigned long> WaitForWindow(const std::string& name, std::chrono::seconds limit) {
        return Poll(limit, [&]() -> std::optional<unsigned long> {
            for (unsigned long w : Windows())
                if (WindowName(w) == name) return w;
            return std::nullopt;
        });
    }
    // A mapped window of the program not named mainName: a box.
    std::optional<unsigned long> WaitForBox(const std::string& mainName, std::chrono::seconds limit) {
        return Poll(limit, [&]() -> std::optional<unsigned long> {
            for (unsigned long w : Windows())
                if (WindowName(w) != mainName) return w;
            return std::nullopt;
        });
    }
    // A mapped window of the program other than window: a box of the same name.
    std::optional<unsigned long> WaitForWindowOtherThan(unsigned long window, std::chrono::seconds limit) {
        return Poll(limit, [&]() -> std::optional<unsigned long> {
            for (unsigned long w : Windows())
                if (w != window) return w;
            return std::nullopt;
        });
    }
    bool WaitForLog(const std::string& text, std::chrono::seconds limit) {
        return Poll(limit, [&]() -> std::optional<bool> {
                   if (LogHas(text)) return true;
                   return std::nullopt;
               }).has_value();
    }

    // The exit code once the program has ended (-1: ended by a signal), or nothing after limit.
    std::optional<int> WaitForEnd(std::chrono::seconds limit) {
        return Poll(limit, [&]() -> std::optional<int> {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
            ended_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        });
    }
    // Asks the program to end as a polite kill does; its exit code, or -2 when it did not end.
    int Terminate(std::chrono::seconds limit) {
        kill(pid_, SIGTERM);
        return WaitForEnd(limit).value_or(-2);
    }

private:
    template <class F>
    auto Poll(std::chrono::seconds limit, F probe) -> decltype(probe()) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto found = probe()) return found;
            if (ended_ || std::chrono::steady_clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    TempFolder home_;
    TempFolder errors_;
    std::string errorsPath_;
    std::string log_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

}  // namespace desktop
