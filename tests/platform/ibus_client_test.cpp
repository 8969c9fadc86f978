// Finding the IBus daemon of the display, a bus that does not answer, and a daemon that hangs.
#include "platform/input_method/ibus_client.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/env_override.h"
#include "platform/temp_folder.h"

namespace {
std::string LocalMachineId() {
    for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        std::ifstream in(path);
        std::string id;
        if (in >> id && !id.empty()) return id;
    }
    return {};
}

constexpr long kNoSuchPid = 2147483646;

TEST(IbusClient, FindsTheAddressTheDaemonOfTheDisplayWrote) {
    const std::string machine = LocalMachineId();
    if (machine.empty()) GTEST_SKIP() << "no machine id";
    const std::string alive = std::to_string(getpid());
    struct Case {
        const char* display;
        const char* fileSuffix;  // after "<machine id>-"; null: no file
        std::string pid;
        const char* expected;  // null: none found
    };
    const Case cases[] = {
        {":57", "unix-57", alive, "unix:abstract=/tmp/bus-a,guid=1"},
        {":57.0", "unix-57", alive, "unix:abstract=/tmp/bus-a,guid=1"},
        {"localhost:3.1", "localhost-3", alive, "unix:abstract=/tmp/bus-a,guid=1"},
        {":58", "unix-57", alive, nullptr},                            // another display's daemon
        {":57", "unix-57", std::to_string(kNoSuchPid), nullptr},     // left behind by a daemon that ended
        {":57", nullptr, alive, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.display) + " " + (c.fileSuffix ? c.fileSuffix : "no file") + " pid " + c.pid);
        TempFolder config;
        if (c.fileSuffix)
            config.WriteFile("ibus/bus/" + machine + "-" + c.fileSuffix,
                             "# This file is created by ibus-daemon, please do not modify it.\n"
                             "IBUS_ADDRESS=unix:abstract=/tmp/bus-a,guid=1\nIBUS_DAEMON_PID=" +
                                 c.pid + "\n");
        EnvOverride address("IBUS_ADDRESS", nullptr);
        EnvOverride xdg("XDG_CONFIG_HOME", config.path().c_str());
        EnvOverride display("DISPLAY", c.display);
        const auto found = FindIbusAddress();
        if (c.expected) {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, c.expected);
        } else {
            EXPECT_FALSE(found.has_value()) << *found;
        }
    }
    // The environment names the bus itself.
    EnvOverride address("IBUS_ADDRESS", "unix:path=/tmp/elsewhere");
    EXPECT_EQ(FindIbusAddress().value_or(""), "unix:path=/tmp/elsewhere");
}

// A daemon that starts after the program, or starts again, writes its address file anew: each
// writing is found once, at the next look.
TEST(IbusClient, TheWatchFindsADaemonThatStartsOrStartsAgain) {
    const std::string machine = LocalMachineId();
    if (machine.empty()) GTEST_SKIP() << "no machine id";
    TempFolder config;
    EnvOverride address("IBUS_ADDRESS", nullptr);
    EnvOverride xdg("XDG_CONFIG_HOME", config.path().c_str());
    EnvOverride display("DISPLAY", ":57");
    const auto write = [&](const std::string& bus) {
        config.WriteFile("ibus/bus/" + machine + "-unix-57",
                         "IBUS_ADDRESS=" + bus + "\nIBUS_DAEMON_PID=" + std::to_string(getpid()) + "\n");
    };
    IbusDaemonWatch watch;
    EXPECT_EQ(watch.NewAddress(), std::nullopt) << "no daemon runs yet";
    write("unix:abstract=/tmp/bus-a,guid=1");
    EXPECT_EQ(watch.NewAddress(), "unix:abstract=/tmp/bus-a,guid=1");
    EXPECT_EQ(watch.NewAddress(), std::nullopt) << "the same daemon again";
    write("unix:abstract=/tmp/bus-again,guid=2");
    EXPECT_EQ(watch.NewAddress(), "unix:abstract=/tmp/bus-again,guid=2");
    EXPECT_EQ(watch.NewAddress(), std::nullopt);
    watch.Forget();
    EXPECT_EQ(watch.NewAddress(), "unix:abstract=/tmp/bus-again,guid=2") << "a look after Forget reads the file";
    // A daemon that starts writes the file before it answers: one that did not answer is given
    // again a little later, a few times, then no more until its file changes.
    int givenAgain = 0;
    for (int i = 0; i < 3; ++i) {
        watch.NotAnswered();
        EXPECT_EQ(watch.NewAddress(), std::nullopt) << "at once";
        for (int wait = 0; wait < 600; ++wait) {
            if (watch.NewAddress()) {
                ++givenAgain;
                break;
            }
            usleep(10000);
        }
    }
    EXPECT_EQ(givenAgain, 3);
    // Then it hangs, it seems: it is tried again only after a longer pause.
    watch.NotAnswered();
    usleep(3000000);
    EXPECT_EQ(watch.NewAddress(), std::nullopt) << "a daemon that hangs is tried again and again";
    bool tried = false;
    for (int wait = 0; wait < 400 && !tried; ++wait) {
        tried = watch.NewAddress().has_value();
        usleep(10000);
    }
    EXPECT_TRUE(tried) << "a daemon that hung is never tried again";
}

// A socket that a daemon listens on but never takes a connection from (-1 when it cannot be had).
int ListenerThatNeverAccepts(const std::string& path, int backlog) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::snprintf(where.sun_path, sizeof where.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(fd, backlog) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

TEST(IbusClient, NoClientWhereNoDaemonAnswers) {
    TempFolder folder;
    // A hung daemon's socket: the system takes the connection in, nobody reads it.
    const std::string hungPath = folder / "hung";
    const int hung = ListenerThatNeverAccepts(hungPath, 4);
    ASSERT_GE(hung, 0);
    for (const std::string& address : {"unix:path=" + folder / "no-bus", "unix:path=" + hungPath,
                                       std::string("no address at all"), std::string()})
        EXPECT_EQ(IbusClient::Connect(address), nullptr) << address;
    close(hung);
}

// A stopped daemon takes no connection in: each try leaves one in its listen queue, and once that
// is full a connect() waits without end. Every try ends with the short wait, however many came
// before, and one that cannot end yet ends by itself when the daemon goes.
TEST(IbusClient, EveryTryAtADaemonThatTakesNoConnectionInEndsWithTheShortWait) {
    TempFolder folder;
    const std::string path = folder / "stopped";
    constexpr int kBacklog = 2;
    const int stopped = ListenerThatNeverAccepts(path, kBacklog);
    ASSERT_GE(stopped, 0);
    // A try that waited for the queue would hang the test: the alarm ends it instead.
    alarm(60);
    for (int i = 0; i < 3 * kBacklog + 2; ++i) {
        SCOPED_TRACE("try " + std::to_string(i + 1));
        IbusConnectAttempt attempt("unix:path=" + path);
        EXPECT_FALSE(attempt.Ended(kIbusAnswerWait) && attempt.Take()) << "a client of a daemon that never answered";
    }
    alarm(0);
    close(stopped);
}

// A daemon of our own on a socket of the test: it answers registration and contexts, answers each
// key with a composition of its keysym, and can be made to hang (hold the keys it gets unanswered)
// and go on again, when it sends what it held, late; or be stopped (read nothing at all, as with
// SIGSTOP) and go on again.
class FakeIbusDaemon {
public:
    explicit FakeIbusDaemon(const std::string& folder) {
        dbus_threads_init_default();
        server_ = dbus_server_listen(("unix:path=" + folder + "/bus").c_str(), nullptr);
        if (!server_) return;
        dbus_server_set_new_connection_function(server_, &FakeIbusDaemon::NewConnection, this, nullptr);
        dbus_server_set_watch_functions(server_, &FakeIbusDaemon::AddWatch, nullptr, nullptr, this, nullptr);
        address_ = dbus_server_get_address(server_);
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeIbusDaemon() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (DBusMessage* m : held_) dbus_message_unref(m);
        if (peer_) {
            dbus_connection_close(peer_);
            dbus_connection_unref(peer_);
        }
        if (server_) {
            dbus_server_disconnect(server_);
            dbus_server_unref(server_);
        }
        dbus_free(address_);
    }
    const char* address() const { return address_ ? address_ : ""; }

    void Hang() { hang_ = true; }
    // Answers the keys it held, each after a commit of the key's own text on the context it was
    // for, and commits once more on that context after the answer.
    void GoOn() { goOn_ = true; }
    void Stop() { stopped_ = true; }
    void Continue() { stopped_ = false; }

    int contexts() const { return contexts_; }
    int keys() const { return keys_; }
    std::string lastKeyContext() const {
        std::lock_guard lock(mutex_);
        return lastKeyContext_;
    }

private:
    static dbus_bool_t AddWatch(DBusWatch* watch, void* self) {
        static_cast<FakeIbusDaemon*>(self)->watches_.push_back(watch);
        return TRUE;
    }
    static void NewConnection(DBusServer*, DBusConnection* connection, void* self) {
        auto* daemon = static_cast<FakeIbusDaemon*>(self);
        if (daemon->peer_) return;
        daemon->peer_ = dbus_connection_ref(connection);
    }

    void Run() {
        while (!stop_) {
            // The listening socket: a client's connection comes in through it.
            std::vector<pollfd> fds;
            for (DBusWatch* w : watches_)
                if (dbus_watch_get_enabled(w)) fds.push_back({dbus_watch_get_unix_fd(w), POLLIN, 0});
            if (!peer_ && poll(fds.data(), fds.size(), 10) > 0)
                for (DBusWatch* w : watches_)
                    if (dbus_watch_get_enabled(w)) dbus_watch_handle(w, DBUS_WATCH_READABLE);
            if (!peer_) continue;
            if (stopped_) {
                usleep(10000);
                continue;
            }
            dbus_connection_read_write(peer_, 10);
            while (DBusMessage* m = dbus_connection_pop_message(peer_)) Answer(m);
            if (goOn_.exchange(false)) SendHeld();
        }
    }

    void Answer(DBusMessage* m) {
        if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
            dbus_message_unref(m);
            return;
        }
        const std::string member = dbus_message_get_member(m);
        if (member == "ProcessKeyEvent") {
            ++keys_;
            {
                std::lock_guard lock(mutex_);
                lastKeyContext_ = dbus_message_get_path(m);
            }
            if (hang_) {
                held_.push_back(m);
                return;
            }
            Signal(dbus_message_get_path(m), "UpdatePreeditText", KeyText(m));
            Reply(m, true);
        } else if (member == "Hello") {
            const char* name = ":1.1";
            ReplyWith(m, DBUS_TYPE_STRING, &name);
        } else if (member == "CreateInputContext") {
            const std::string path = "/org/freedesktop/IBus/InputContext_" + std::to_string(++contexts_);
            const char* p = path.c_str();
            ReplyWith(m, DBUS_TYPE_OBJECT_PATH, &p);
        } else if (!dbus_message_get_no_reply(m)) {
            Reply(m, true);
        }
        dbus_message_unref(m);
    }

    void SendHeld() {
        hang_ = false;
        for (DBusMessage* m : held_) {
            Signal(dbus_message_get_path(m), "CommitText", KeyText(m));
            Reply(m, true);
            Signal(dbus_message_get_path(m), "CommitText", KeyText(m));
            dbus_message_unref(m);
        }
        held_.clear();
    }

    static std::string KeyText(DBusMessage* m) {
        uint32_t keysym = 0, keycode = 0, state = 0;
        dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &keysym, DBUS_TYPE_UINT32, &keycode, DBUS_TYPE_UINT32,
                              &state, DBUS_TYPE_INVALID);
        return std::string(1, char(keysym)) + (state & kIbusReleaseMask ? " up" : "");
    }

    void Reply(DBusMessage* call, bool value) {
        dbus_bool_t b = value;
        ReplyWith(call, DBUS_TYPE_BOOLEAN, &b);
    }
    void ReplyWith(DBusMessage* call, int type, const void* value) {
        DBusMessage* reply = dbus_message_new_method_return(call);
        dbus_message_append_args(reply, type, value, DBUS_TYPE_INVALID);
        dbus_connection_send(peer_, reply, nullptr);
        dbus_message_unref(reply);
        dbus_connection_flush(peer_);
    }
    // A signal of the context with an IBusText argument (and, for the composition, its cursor and
    // visibility).
    void Signal(const char* path, const char* name, const std::string& text) {
        DBusMessage* s = dbus_message_new_signal(path, "org.freedesktop.IBus.InputContext", name);
        DBusMessageIter args, variant, fields, attachments, attributes;
        dbus_message_iter_init_append(s, &args);
        dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "(sa{sv}sv)", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_STRUCT, nullptr, &fields);
        const char* type = "IBusText";
        const char* t = text.c_str();
        dbus_message_iter_append_basic(&fields, DBUS_TYPE_STRING, &type);
        dbus_message_iter_open_container(&fields, DBUS_TYPE_ARRAY, "{sv}", &attachments);
        dbus_message_iter_close_container(&fields, &attachments);
        dbus_message_iter_append_basic(&fields, DBUS_TYPE_STRING, &t);
        dbus_message_iter_open_container(&fields, DBUS_TYPE_VARIANT, "s", &attributes);
        const char* none = "";
        dbus_message_iter_append_basic(&attributes, DBUS_TYPE_STRING, &none);
        dbus_message_iter_close_container(&fields, &attributes);
        dbus_message_iter_close_container(&variant, &fields);
        dbus_message_iter_close_container(&args, &variant);
        if (std::string(name) == "UpdatePreeditText") {
            uint32_t cursor = 0;
            dbus_bool_t visible = TRUE;
            dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &cursor);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_BOOLEAN, &visible);
        }
        dbus_connection_send(peer_, s, nullptr);
        dbus_message_unref(s);
        dbus_connection_flush(peer_);
    }

    DBusServer* server_ = nullptr;
    char* address_ = nullptr;
    std::vector<DBusWatch*> watches_;
    DBusConnection* peer_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false}, hang_{false}, goOn_{false}, stopped_{false};
    std::atomic<int> contexts_{0}, keys_{0};
    std::vector<DBusMessage*> held_;
    mutable std::mutex mutex_;
    std::string lastKeyContext_;
};

using Kind = InputMethodOutput::Kind;
using Said = std::vector<std::pair<Kind, std::string>>;
Said TakeSaid(IbusClient& client) {
    std::vector<InputMethodOutput> out;
    EXPECT_TRUE(client.TakeOutput(out));
    Said said;
    for (const auto& o : out) said.emplace_back(o.kind, o.text);
    return said;
}

// A daemon that stops answering is asked nothing more until it answers again; the keys go on
// untaken meanwhile, and what it says late about them never reaches the program.
TEST(IbusClient, AHungDaemonGetsNoKeysAndWhatItSaysLateIsDropped) {
    TempFolder folder;
    FakeIbusDaemon daemon(folder.path());
    IbusConnectAttempt attempt(daemon.address());
    ASSERT_TRUE(attempt.Ended(std::chrono::seconds(10)));
    auto client = attempt.Take();
    ASSERT_NE(client, nullptr) << daemon.address();
    client->SetFocus(true);
    EXPECT_TRUE(client->ProcessKey('k', 37, 0));
    EXPECT_EQ(TakeSaid(*client), (Said{{Kind::Composition, "k"}}));

    daemon.Hang();
    EXPECT_FALSE(client->ProcessKey('a', 30, 0));
    EXPECT_FALSE(client->ProcessKey('a', 30, kIbusReleaseMask));
    EXPECT_FALSE(client->ProcessKey('i', 23, 0));
    EXPECT_EQ(daemon.keys(), 2) << "keys went to a daemon that does not answer";
    // The composition shown is dropped with the keys left to the program.
    EXPECT_EQ(TakeSaid(*client), (Said{{Kind::Composition, ""}}));

    daemon.GoOn();
    // It answers again: a new context, and nothing of the late answer.
    Said late;
    for (int i = 0; i < 500 && daemon.contexts() < 2; ++i) {
        usleep(10000);
        for (auto& s : TakeSaid(*client)) late.push_back(s);
    }
    usleep(100000);
    for (auto& s : TakeSaid(*client)) late.push_back(s);
    EXPECT_EQ(late, Said{}) << "the late answers reached the program";
    ASSERT_EQ(daemon.contexts(), 2) << "no new context after the daemon answered again";
    EXPECT_TRUE(client->ProcessKey('u', 22, 0));
    EXPECT_EQ(daemon.lastKeyContext(), "/org/freedesktop/IBus/InputContext_2");
    EXPECT_EQ(TakeSaid(*client), (Said{{Kind::Composition, "u"}}));
}

std::unique_ptr<IbusClient> ConnectTo(FakeIbusDaemon& daemon) {
    IbusConnectAttempt attempt(daemon.address());
    if (!attempt.Ended(std::chrono::seconds(10))) return nullptr;
    return attempt.Take();
}

// The name field visited with no key typed: what each visit tells the daemon.
void VisitTheField(IbusClient& client, int visit) {
    client.SetFocus(true);
    client.SetCursorLocation(100 + visit % 7, 200, 1, 16);
    client.Reset();
    client.SetFocus(false);
}

// A daemon that stops reading (stopped, or deadlocked) never holds the program: the socket fills,
// and then every focus change and caret move still returns at once, as does a key, which counts
// as not answered; the client drops the connection before what waits to be sent grows without end.
// Once the daemon goes on, one that was only asked a key works again on a new context.
TEST(IbusClient, ADaemonThatStopsReadingNeverHoldsTheProgram) {
    constexpr int kVisits = 20000;  // far more than the socket and the queue together hold
    // A wait without end fails the test here instead of hanging it.
    struct Alarm {
        Alarm() { alarm(60); }
        ~Alarm() { alarm(0); }
    } alarmGuard;
    int dropped = -1;
    {
        SCOPED_TRACE("visits alone");
        TempFolder folder;
        FakeIbusDaemon daemon(folder.path());
        auto client = ConnectTo(daemon);
        ASSERT_NE(client, nullptr) << daemon.address();
        client->SetFocus(true);
        daemon.Stop();
        std::vector<InputMethodOutput> out;
        for (int visit = 0; visit < kVisits && dropped < 0; ++visit) {
            VisitTheField(*client, visit);
            if (!client->TakeOutput(out)) dropped = visit;
        }
        ASSERT_GT(dropped, 0) << "the client kept everything a stopped daemon did not read";
        EXPECT_FALSE(client->ProcessKey('a', 30, 0)) << "a key went to a daemon whose connection was dropped";
        VisitTheField(*client, 0);
        EXPECT_FALSE(client->TakeOutput(out));
    }
    {
        SCOPED_TRACE("a key once the socket is full");
        TempFolder folder;
        FakeIbusDaemon daemon(folder.path());
        auto client = ConnectTo(daemon);
        ASSERT_NE(client, nullptr) << daemon.address();
        client->SetFocus(true);
        daemon.Stop();
        // Just short of the drop: the socket is full and more waits in the client.
        std::vector<InputMethodOutput> out;
        for (int visit = 0; visit < dropped - 10; ++visit) {
            VisitTheField(*client, visit);
            ASSERT_TRUE(client->TakeOutput(out)) << "dropped at visit " << visit << " of " << dropped;
        }
        client->SetFocus(true);
        EXPECT_FALSE(client->ProcessKey('a', 30, 0));
        EXPECT_FALSE(client->ProcessKey('a', 30, kIbusReleaseMask)) << "a key went to a daemon that does not answer";
        for (int visit = 0; visit < kVisits; ++visit) VisitTheField(*client, visit);
        daemon.Continue();
        for (int i = 0; i < 1000 && daemon.contexts() < 2; ++i) {
            usleep(10000);
            ASSERT_TRUE(client->TakeOutput(out)) << "the connection was dropped after the key";
        }
        ASSERT_EQ(daemon.contexts(), 2) << "no new context after the daemon went on";
        EXPECT_TRUE(client->ProcessKey('u', 22, 0));
        EXPECT_EQ(daemon.lastKeyContext(), "/org/freedesktop/IBus/InputContext_2");
    }
}
}  // namespace
