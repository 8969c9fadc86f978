// A client of the IBus input method daemon over its own D-Bus bus: one input context that the
// program feeds keys to and reads the input method's answers from, on the calling thread. Used
// instead of SDL's own IBus client, which drops the keys an engine forwards back to the program
// (ibus-hangul hands back the digit or Return that ends a syllable).
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The modifier bit IBus marks a key release with.
constexpr uint32_t kIbusReleaseMask = 1u << 30;
// How long the game waits for the daemon's answer (it draws nothing meanwhile): longer than a busy
// engine takes for a key, short enough that a hung daemon is not a freeze.
constexpr std::chrono::milliseconds kIbusAnswerWait{400};

// What the input method says, in the order it says it.
struct InputMethodOutput {
    enum class Kind : uint8_t { Commit, Composition, ForwardKey };
    Kind kind = Kind::Commit;
    std::string text;  // Commit: the committed text; Composition: what is composed (empty: none)
    uint32_t keysym = 0, keycode = 0, state = 0;  // ForwardKey: as ProcessKey takes them
};

// Where the daemon for this display listens: IBUS_ADDRESS, else the address file that the daemon
// writes into the configuration folder (under the machine id, host and display number) while it
// runs. Reads the environment and the files; nothing when no daemon is to be found.
std::optional<std::string> FindIbusAddress();
// The address file's name for a machine id and a display name such as ":0", "host:1.0".
std::string IbusAddressFileName(std::string_view machineId, std::string_view display);
// The address a file of that form holds (its IBUS_ADDRESS= line), or nothing.
std::optional<std::string> IbusAddressFromFile(std::string_view contents);

// The display's daemon as its address file names it. A daemon that starts, or starts again, writes
// the file anew; looking at it costs one stat, so it may be done for each key.
class IbusDaemonWatch {
public:
    // The daemon's address when the file changed since the last look (at the first look: when one
    // runs); nothing when it did not or no daemon runs.
    std::optional<std::string> NewAddress();
    // The next look reads the file whether it changed or not.
    void Forget() { seen_.clear(); }
    // The daemon at the address last given did not answer. One that starts writes the file before
    // it answers (slowly, on a busy machine): the address is given again a little later, then
    // again after pauses that grow, so that a daemon that hangs is not tried over and over.
    void NotAnswered();

private:
    std::string seen_;  // what named the file at the last look; empty: nothing looked at yet
    int tries_ = 0;     // of the address last given
    std::optional<std::chrono::steady_clock::time_point> tryAgainAt_;
};

class IbusClient {
public:
    // Connects and makes an input context that draws no composition itself; nothing when no
    // daemon answers.
    static std::unique_ptr<IbusClient> Connect(const std::string& address);
    ~IbusClient();
    IbusClient(const IbusClient&) = delete;
    IbusClient& operator=(const IbusClient&) = delete;

    // A key press or release (kIbusReleaseMask in state) by X keysym, X keycode less 8 and X
    // modifier state; true when the input method took it. Waits a short while for the answer: a
    // daemon that does not answer in time counts as hung, and until it answers again no key goes
    // to it and every key is left to the program. When it does answer, the client starts over
    // with a new input context, so that nothing it says about the keys of before comes through.
    bool ProcessKey(uint32_t keysym, uint32_t keycode, uint32_t state);
    // The context has the keyboard (the edit box has focus in the focused window) or not.
    void SetFocus(bool focused);
    // Drops the composition.
    void Reset();
    // Where the candidates open: the caret's rectangle in root window coordinates.
    void SetCursorLocation(int x, int y, int width, int height);
    // What the input method said since the last call; writes out what waits to be sent, as far
    // as the socket takes it without waiting. False once the daemon went away, or left so much
    // unread that it has stopped (the connection is then dropped). No call waits without bound:
    // what the daemon does not read waits in the client, up to a limit.
    bool TakeOutput(std::vector<InputMethodOutput>& out);

private:
    struct Connection;
    explicit IbusClient(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

// IbusClient::Connect on a thread of its own, so that the caller waits no longer than it chooses:
// libdbus connects with a blocking connect(), and a stopped daemon never lets that return once its
// listen queue is full (every client's try leaves a connection in it).
class IbusConnectAttempt {
public:
    explicit IbusConnectAttempt(std::string address);
    // An attempt still under way is left to end by itself, and its client with it.
    ~IbusConnectAttempt();
    IbusConnectAttempt(const IbusConnectAttempt&) = delete;
    IbusConnectAttempt& operator=(const IbusConnectAttempt&) = delete;

    const std::string& address() const { return address_; }
    // Whether the attempt has ended, waiting up to wait for it.
    bool Ended(std::chrono::milliseconds wait = {});
    // Once it ended: the client, or nothing when no daemon answered.
    std::unique_ptr<IbusClient> Take();

private:
    struct Outcome;
    std::string address_;
    std::shared_ptr<Outcome> outcome_;
    std::thread thread_;
};
