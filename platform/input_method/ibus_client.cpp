#include "platform/input_method/ibus_client.h"

#include <dbus/dbus.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
constexpr const char* kService = "org.freedesktop.IBus";
constexpr const char* kPath = "/org/freedesktop/IBus";
constexpr const char* kContextInterface = "org.freedesktop.IBus.InputContext";
constexpr const char* kClientName = "Qokari";
constexpr int kCallTimeoutMs = 2000;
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

std::optional<std::string> FindIbusAddress() {
    if (const char* address = std::getenv("IBUS_ADDRESS"); address && *address) return std::string(address);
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
    const std::string contents = ReadFile(config + "/ibus/bus/" + IbusAddressFileName(machine, display));
    if (!DaemonAlive(contents)) return std::nullopt;
    return IbusAddressFromFile(contents);
}

struct IbusClient::Connection {
    DBusConnection* bus = nullptr;
    std::string context;  // the input context's object path
    bool lost = false;

    ~Connection() {
        if (!bus) return;
        if (!context.empty() && dbus_connection_get_is_connected(bus)) {
            DBusMessage* m = dbus_message_new_method_call(kService, context.c_str(), "org.freedesktop.IBus.Service", "Destroy");
            if (m) {
                dbus_connection_send(bus, m, nullptr);
                dbus_message_unref(m);
                dbus_connection_flush(bus);
            }
        }
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }

    // Sends a call on the input context and waits for its reply (nullptr on failure; the caller
    // unrefs it). Signals that arrive meanwhile stay queued, in order.
    DBusMessage* Call(DBusMessage* m) {
        if (!m) return nullptr;
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, m, kCallTimeoutMs, &error);
        dbus_message_unref(m);
        if (dbus_error_is_set(&error)) dbus_error_free(&error);
        if (!dbus_connection_get_is_connected(bus)) lost = true;
        return reply;
    }
    DBusMessage* NewCall(const char* method) const {
        return dbus_message_new_method_call(kService, context.c_str(), kContextInterface, method);
    }
    // A call whose answer nobody waits for.
    void Send(DBusMessage* m) {
        if (!m) return;
        dbus_connection_send(bus, m, nullptr);
        dbus_message_unref(m);
        dbus_connection_flush(bus);
    }
};

IbusClient::IbusClient(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
IbusClient::~IbusClient() = default;

std::unique_ptr<IbusClient> IbusClient::Connect(const std::string& address) {
    auto c = std::make_unique<Connection>();
    DBusError error;
    dbus_error_init(&error);
    c->bus = dbus_connection_open_private(address.c_str(), &error);
    if (!c->bus || !dbus_bus_register(c->bus, &error)) {
        dbus_error_free(&error);
        return nullptr;
    }
    // A daemon that goes away ends the input method, not the program.
    dbus_connection_set_exit_on_disconnect(c->bus, FALSE);
    DBusMessage* create = dbus_message_new_method_call(kService, kPath, kService, "CreateInputContext");
    const char* name = kClientName;
    if (create && !dbus_message_append_args(create, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        dbus_message_unref(create);
        return nullptr;
    }
    DBusMessage* reply = c->Call(create);
    const char* path = nullptr;
    if (reply) dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
    if (path) c->context = path;
    if (reply) dbus_message_unref(reply);
    if (c->context.empty()) return nullptr;
    const std::string rule = "type='signal',interface='" + std::string(kContextInterface) + "',path='" + c->context + "'";
    dbus_bus_add_match(c->bus, rule.c_str(), &error);
    if (dbus_error_is_set(&error)) {
        dbus_error_free(&error);
        return nullptr;
    }
    DBusMessage* caps = c->NewCall("SetCapabilities");
    const uint32_t flags = kCapPreeditText | kCapFocus;
    if (caps && dbus_message_append_args(caps, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID))
        c->Send(caps);
    else if (caps)
        dbus_message_unref(caps);
    return std::unique_ptr<IbusClient>(new IbusClient(std::move(c)));
}

bool IbusClient::ProcessKey(uint32_t keysym, uint32_t keycode, uint32_t state) {
    DBusMessage* m = connection_->NewCall("ProcessKeyEvent");
    if (!m || !dbus_message_append_args(m, DBUS_TYPE_UINT32, &keysym, DBUS_TYPE_UINT32, &keycode, DBUS_TYPE_UINT32,
                                        &state, DBUS_TYPE_INVALID)) {
        if (m) dbus_message_unref(m);
        return false;
    }
    DBusMessage* reply = connection_->Call(m);
    if (!reply) return false;
    dbus_bool_t handled = FALSE;
    dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &handled, DBUS_TYPE_INVALID);
    dbus_message_unref(reply);
    return handled;
}

void IbusClient::SetFocus(bool focused) { connection_->Send(connection_->NewCall(focused ? "FocusIn" : "FocusOut")); }
void IbusClient::Reset() { connection_->Send(connection_->NewCall("Reset")); }

void IbusClient::SetCursorLocation(int x, int y, int width, int height) {
    DBusMessage* m = connection_->NewCall("SetCursorLocation");
    const int32_t v[4] = {x, y, width, height};
    if (m && dbus_message_append_args(m, DBUS_TYPE_INT32, &v[0], DBUS_TYPE_INT32, &v[1], DBUS_TYPE_INT32, &v[2],
                                      DBUS_TYPE_INT32, &v[3], DBUS_TYPE_INVALID))
        connection_->Send(m);
    else if (m)
        dbus_message_unref(m);
}

bool IbusClient::TakeOutput(std::vector<InputMethodOutput>& out) {
    Connection& c = *connection_;
    if (c.lost) return false;
    // Reads what has come without waiting, then everything queued, signals from calls included.
    if (!dbus_connection_read_write(c.bus, 0)) {
        c.lost = true;
        return false;
    }
    while (DBusMessage* m = dbus_connection_pop_message(c.bus)) {
        if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_SIGNAL) {
            const char* path = dbus_message_get_path(m);
            if (path && c.context == path) ReadSignal(m, out);
            if (dbus_message_is_signal(m, DBUS_INTERFACE_LOCAL, "Disconnected")) c.lost = true;
        }
        dbus_message_unref(m);
    }
    return !c.lost;
}
