#include "platform/input_method/ibus_client.h"

#include <dbus/dbus.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {
constexpr const char* kService = "org.freedesktop.IBus";
constexpr const char* kPath = "/org/freedesktop/IBus";
constexpr const char* kContextInterface = "org.freedesktop.IBus.InputContext";
constexpr const char* kClientName = "Qokari";
constexpr int kCallTimeoutMs = static_cast<int>(kIbusAnswerWait.count());
// What may wait to be sent once the socket is full: a daemon that far behind has stopped reading
// (the socket alone holds hundreds of kilobytes, far more than a live one ever leaves unread).
constexpr long kOutgoingLimitBytes = 32 * 1024;
// A daemon whose address file changed and that did not answer is tried again this many times, the
// wait before each growing by this much: a daemon starting on a busy machine answers within seconds.
constexpr int kDaemonStartTries = 3;
constexpr std::chrono::milliseconds kDaemonStartWait{700};
// After that, one that hangs (stopped, say) is tried again after a pause that doubles from the
// first up to the longest: each try leaves a connection in its listen queue, which other programs
// of the desktop need too.
constexpr std::chrono::seconds kHungDaemonFirstPause{5};
constexpr std::chrono::seconds kHungDaemonLongestPause{30};
// The context shows its composition to the program (which draws it) and follows the focus.
constexpr uint32_t kCapPreeditText = 1u << 0;
constexpr uint32_t kCapFocus = 1u << 3;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string MachineId() {
    for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        std::string id = ReadFile(path);
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        if (!id.empty()) return id;
    }
    return {};
}

// The daemon's pid in the address file: a file left behind by a daemon that ended names no bus.
bool DaemonAlive(std::string_view contents) {
    constexpr std::string_view key = "IBUS_DAEMON_PID=";
    const size_t at = contents.find(key);
    if (at == std::string_view::npos) return true;
    const long pid = std::strtol(std::string(contents.substr(at + key.size())).c_str(), nullptr, 10);
    return pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0;
}

// The text of an IBusText, which comes as a variant holding (name, attachments, text, attributes).
std::optional<std::string> ReadIbusText(DBusMessageIter* variant) {
    if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT) return std::nullopt;
    DBusMessageIter inner, fields;
    dbus_message_iter_recurse(variant, &inner);
    if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_STRUCT) return std::nullopt;
    dbus_message_iter_recurse(&inner, &fields);
    // Past the type name and the attachments.
    for (int skip = 0; skip < 2; ++skip)
        if (!dbus_message_iter_next(&fields)) return std::nullopt;
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) return std::nullopt;
    const char* text = nullptr;
    dbus_message_iter_get_basic(&fields, &text);
    return std::string(text ? text : "");
}

void ReadSignal(DBusMessage* m, std::vector<InputMethodOutput>& out) {
    using Kind = InputMethodOutput::Kind;
    DBusMessageIter args;
    const bool hasArgs = dbus_message_iter_init(m, &args);
    if (dbus_message_is_signal(m, kContextInterface, "CommitText")) {
        if (!hasArgs) return;
        if (auto text = ReadIbusText(&args)) out.push_back({Kind::Commit, std::move(*text)});
    } else if (dbus_message_is_signal(m, kContextInterface, "UpdatePreeditText")) {
        if (!hasArgs) return;
        auto text = ReadIbusText(&args);
        dbus_bool_t visible = TRUE;
        if (dbus_message_iter_next(&args) && dbus_message_iter_next(&args) &&
            dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_BOOLEAN)
            dbus_message_iter_get_basic(&args, &visible);
        if (text) out.push_back({Kind::Composition, visible ? std::move(*text) : std::string()});
    } else if (dbus_message_is_signal(m, kContextInterface, "HidePreeditText")) {
        out.push_back({Kind::Composition, {}});
    } else if (dbus_message_is_signal(m, kContextInterface, "ForwardKeyEvent")) {
        uint32_t keysym = 0, keycode = 0, state = 0;
        if (dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &keysym, DBUS_TYPE_UINT32, &keycode, DBUS_TYPE_UINT32,
                                  &state, DBUS_TYPE_INVALID))
            out.push_back({Kind::ForwardKey, {}, keysym, keycode, state});
    }
}
}  // namespace

std::string IbusAddressFileName(std::string_view machineId, std::string_view display) {
    // "host:number.screen": no host is the local machine, named "unix".
    const size_t colon = display.rfind(':');
    std::string_view host = colon == std::string_view::npos ? std::string_view() : display.substr(0, colon);
    std::string_view number = colon == std::string_view::npos ? std::string_view("0") : display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty()) number = "0";
    return std::string(machineId) + "-" + std::string(host.empty() ? "unix" : host) + "-" + std::string(number);
}

std::optional<std::string> IbusAddressFromFile(std::string_view contents) {
    constexpr std::string_view key = "IBUS_ADDRESS=";
    size_t at = 0;
    while (at < contents.size()) {
        const size_t end = std::min(contents.find('\n', at), contents.size());
        std::string_view line = contents.substr(at, end - at);
        if (line.substr(0, key.size()) == key && line.size() > key.size()) return std::string(line.substr(key.size()));
        at = end + 1;
    }
    return std::nullopt;
}

namespace {
// The address file of the display's daemon, or nothing when it cannot be named.
std::optional<std::string> IbusAddressFilePath() {
    const char* display = std::getenv("DISPLAY");
    const std::string machine = MachineId();
    if (!display || !*display || machine.empty()) return std::nullopt;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::string(home) + "/.config";
    else
        return std::nullopt;
    return config + "/ibus/bus/" + IbusAddressFileName(machine, display);
}
}  // namespace

std::optional<std::string> FindIbusAddress() {
    if (const char* address = std::getenv("IBUS_ADDRESS"); address && *address) return std::string(address);
    const auto path = IbusAddressFilePath();
    if (!path) return std::nullopt;
    const std::string contents = ReadFile(*path);
    if (!DaemonAlive(contents)) return std::nullopt;
    return IbusAddressFromFile(contents);
}

std::optional<std::string> IbusDaemonWatch::NewAddress() {
    // The file's identity and time of writing; the environment's address never changes.
    std::string now;
    if (const char* address = std::getenv("IBUS_ADDRESS"); address && *address) {
        now = std::string("env ") + address;
    } else if (const auto path = IbusAddressFilePath()) {
        struct stat st {};
        now = *path;
        if (stat(path->c_str(), &st) == 0)
            now += " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                   std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    } else {
        now = "none";
    }
    if (now == seen_) {
        if (!tryAgainAt_ || std::chrono::steady_clock::now() < *tryAgainAt_) return std::nullopt;
        tryAgainAt_.reset();
        return FindIbusAddress();
    }
    seen_ = std::move(now);
    tries_ = 0;
    tryAgainAt_.reset();
    return FindIbusAddress();
}

void IbusDaemonWatch::NotAnswered() {
    ++tries_;
    std::chrono::milliseconds pause = tries_ * kDaemonStartWait;
    if (tries_ > kDaemonStartTries) {
        pause = kHungDaemonFirstPause;
        for (int i = kDaemonStartTries + 1; i < tries_ && pause < kHungDaemonLongestPause; ++i) pause *= 2;
        pause = std::min<std::chrono::milliseconds>(pause, kHungDaemonLongestPause);
    }
    tryAgainAt_ = std::chrono::steady_clock::now() + pause;
}

struct IbusClient::Connection {
    DBusConnection* bus = nullptr;
    std::string context;  // the input context's object path
    bool lost = false;
    // What came while a call waited for its reply, in order, for TakeOutput.
    std::deque<DBusMessage*> received;
    // The call that got no answer in time (0: none): the daemon hangs until its answer comes.
    dbus_uint32_t unanswered = 0;
    // The program was shown a composition that a hang or a new context dropped: it is told so.
    bool dropComposition = false;
    // What a new input context is given again.
    bool focused = false;
    int32_t cursor[4] = {};

    ~Connection() {
        if (!bus) return;
        if (!lost && dbus_connection_get_is_connected(bus)) {
            DestroyContext();
            // Only what the socket takes now: a daemon that stopped reading is not waited for.
            dbus_connection_read_write(bus, 0);
        }
        for (DBusMessage* m : received) dbus_message_unref(m);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }

    // The next message come from the daemon, or nullptr.
    DBusMessage* NextReceived() {
        if (received.empty()) return dbus_connection_pop_message(bus);
        DBusMessage* m = received.front();
        received.pop_front();
        return m;
    }

    // Sends a call and waits a short while for its reply (nullptr on failure or when none came in
    // time; the caller unrefs it). What arrives meanwhile is kept, in order. libdbus's own blocking
    // call first writes out everything queued with no time limit, which a daemon that stopped
    // reading never lets end; here every wait has the call's limit.
    DBusMessage* Call(DBusMessage* m) {
        if (!m) return nullptr;
        dbus_uint32_t serial = 0;
        const bool sent = !lost && dbus_connection_send(bus, m, &serial);
        dbus_message_unref(m);
        if (!sent) return nullptr;
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + kIbusAnswerWait;
        for (;;) {
            while (DBusMessage* in = dbus_connection_pop_message(bus)) {
                if (dbus_message_get_reply_serial(in) != serial) {
                    received.push_back(in);
                    continue;
                }
                if (dbus_message_get_type(in) == DBUS_MESSAGE_TYPE_METHOD_RETURN) return in;
                dbus_message_unref(in);  // an error: answered, but no result
                return nullptr;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (!dbus_connection_get_is_connected(bus) || left <= 0 ||
                !dbus_connection_read_write(bus, static_cast<int>(left)))
                break;
        }
        if (!dbus_connection_get_is_connected(bus))
            lost = true;
        else
            unanswered = serial;
        return nullptr;
    }
    DBusMessage* NewCall(const char* method) const {
        return dbus_message_new_method_call(kService, context.c_str(), kContextInterface, method);
    }
    // A call whose answer nobody waits for. A hung daemon gets none: it reads nothing, and what it
    // missed goes to the next context. libdbus writes what the socket takes at once and keeps the
    // rest for later writes (TakeOutput's); a daemon that leaves too much unread has stopped, and
    // the connection is dropped.
    void Send(DBusMessage* m) {
        if (!m) return;
        if (!unanswered && !lost) {
            dbus_connection_send(bus, m, nullptr);
            if (dbus_connection_get_outgoing_size(bus) > kOutgoingLimitBytes) Drop();
        }
        dbus_message_unref(m);
    }
    void Drop() {
        lost = true;
        dbus_connection_close(bus);
    }

    // The handshake, with the short wait: libdbus waits for it without limit before it sends the
    // first message.
    bool Authenticate() {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kCallTimeoutMs);
        while (!dbus_connection_get_is_authenticated(bus)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !dbus_connection_read_write(bus, static_cast<int>(left))) return false;
        }
        return true;
    }

    // Registers on the daemon's bus, with the short wait (libdbus's own register waits 25 s).
    bool Register() {
        DBusMessage* hello =
            dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
        DBusMessage* reply = Call(hello);
        const char* name = nullptr;
        if (reply) dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        const bool ok = name && dbus_bus_set_unique_name(bus, name);
        if (reply) dbus_message_unref(reply);
        return ok;
    }

    // A context that draws no composition itself and follows the focus, given the focus and the
    // caret it should have; the signals of any context before it are no longer read.
    bool CreateContext() {
        DBusMessage* create = dbus_message_new_method_call(kService, kPath, kService, "CreateInputContext");
        const char* name = kClientName;
        if (create && !dbus_message_append_args(create, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
            dbus_message_unref(create);
            return false;
        }
        DBusMessage* reply = Call(create);
        const char* path = nullptr;
        if (reply) dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        context = path ? path : "";
        if (reply) dbus_message_unref(reply);
        if (context.empty()) return false;
        // The daemon answered the call just before, so the match needs no wait of its own.
        dbus_bus_add_match(bus, MatchRule().c_str(), nullptr);
        DBusMessage* caps = NewCall("SetCapabilities");
        const uint32_t flags = kCapPreeditText | kCapFocus;
        if (caps && dbus_message_append_args(caps, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID))
            Send(caps);
        else if (caps)
            dbus_message_unref(caps);
        if (focused) {
            Send(NewCall("FocusIn"));
            SendCursor();
        }
        return true;
    }
    void DestroyContext() {
        if (context.empty()) return;
        if (!unanswered) dbus_bus_remove_match(bus, MatchRule().c_str(), nullptr);
        Send(dbus_message_new_method_call(kService, context.c_str(), "org.freedesktop.IBus.Service", "Destroy"));
        context.clear();
    }
    std::string MatchRule() const {
        return "type='signal',interface='" + std::string(kContextInterface) + "',path='" + context + "'";
    }
    void SendCursor() {
        DBusMessage* m = NewCall("SetCursorLocation");
        if (m && dbus_message_append_args(m, DBUS_TYPE_INT32, &cursor[0], DBUS_TYPE_INT32, &cursor[1], DBUS_TYPE_INT32,
                                          &cursor[2], DBUS_TYPE_INT32, &cursor[3], DBUS_TYPE_INVALID))
            Send(m);
        else if (m)
            dbus_message_unref(m);
    }

    // The late answer of a hung daemon: it works again, on a new context, and all it says about
    // the keys of before (already left to the program) is dropped with the old one.
    void Recover() {
        unanswered = 0;
        DestroyContext();
        if (!CreateContext()) lost = true;
    }
};

IbusClient::IbusClient(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
IbusClient::~IbusClient() = default;

std::unique_ptr<IbusClient> IbusClient::Connect(const std::string& address) {
    auto c = std::make_unique<Connection>();
    DBusError error;
    dbus_error_init(&error);
    c->bus = dbus_connection_open_private(address.c_str(), &error);
    if (!c->bus) {
        dbus_error_free(&error);
        return nullptr;
    }
    // A daemon that goes away ends the input method, not the program.
    dbus_connection_set_exit_on_disconnect(c->bus, FALSE);
    if (!c->Authenticate() || !c->Register() || !c->CreateContext() || c->lost) return nullptr;
    return std::unique_ptr<IbusClient>(new IbusClient(std::move(c)));
}

bool IbusClient::ProcessKey(uint32_t keysym, uint32_t keycode, uint32_t state) {
    Connection& c = *connection_;
    if (c.unanswered || c.lost) return false;
    DBusMessage* m = c.NewCall("ProcessKeyEvent");
    if (!m || !dbus_message_append_args(m, DBUS_TYPE_UINT32, &keysym, DBUS_TYPE_UINT32, &keycode, DBUS_TYPE_UINT32,
                                        &state, DBUS_TYPE_INVALID)) {
        if (m) dbus_message_unref(m);
        return false;
    }
    DBusMessage* reply = c.Call(m);
    if (c.unanswered) c.dropComposition = true;
    if (!reply) return false;
    dbus_bool_t handled = FALSE;
    dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &handled, DBUS_TYPE_INVALID);
    dbus_message_unref(reply);
    return handled;
}

void IbusClient::SetFocus(bool focused) {
    connection_->focused = focused;
    connection_->Send(connection_->NewCall(focused ? "FocusIn" : "FocusOut"));
}
void IbusClient::Reset() { connection_->Send(connection_->NewCall("Reset")); }

void IbusClient::SetCursorLocation(int x, int y, int width, int height) {
    Connection& c = *connection_;
    c.cursor[0] = x, c.cursor[1] = y, c.cursor[2] = width, c.cursor[3] = height;
    c.SendCursor();
}

bool IbusClient::TakeOutput(std::vector<InputMethodOutput>& out) {
    Connection& c = *connection_;
    if (c.lost) return false;
    // Reads what has come without waiting, then everything queued, signals from calls included.
    if (!dbus_connection_read_write(c.bus, 0)) {
        c.lost = true;
        return false;
    }
    while (DBusMessage* m = c.NextReceived()) {
        if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_SIGNAL) {
            const char* path = dbus_message_get_path(m);
            if (!c.unanswered && path && c.context == path) ReadSignal(m, out);
            if (dbus_message_is_signal(m, DBUS_INTERFACE_LOCAL, "Disconnected")) c.lost = true;
        } else if (c.unanswered && dbus_message_get_reply_serial(m) == c.unanswered) {
            c.Recover();
        }
        dbus_message_unref(m);
    }
    if (c.dropComposition) {
        out.push_back({InputMethodOutput::Kind::Composition, {}});
        c.dropComposition = false;
    }
    return !c.lost;
}

struct IbusConnectAttempt::Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::unique_ptr<IbusClient> client;
};

IbusConnectAttempt::IbusConnectAttempt(std::string address)
    : address_(std::move(address)), outcome_(std::make_shared<Outcome>()) {
    thread_ = std::thread([outcome = outcome_, address = address_] {
        auto client = IbusClient::Connect(address);
        std::lock_guard lock(outcome->mutex);
        outcome->client = std::move(client);
        outcome->done = true;
        outcome->ended.notify_all();
    });
}

IbusConnectAttempt::~IbusConnectAttempt() {
    if (Ended())
        thread_.join();
    else
        thread_.detach();
}

bool IbusConnectAttempt::Ended(std::chrono::milliseconds wait) {
    std::unique_lock lock(outcome_->mutex);
    return outcome_->ended.wait_for(lock, wait, [&] { return outcome_->done; });
}

std::unique_ptr<IbusClient> IbusConnectAttempt::Take() {
    std::lock_guard lock(outcome_->mutex);
    return std::move(outcome_->client);
}
