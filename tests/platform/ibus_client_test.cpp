// Finding the IBus daemon of the display, and a bus that does not answer.
#include "platform/input_method/ibus_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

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

TEST(IbusClient, NoClientWhereNoDaemonAnswers) {
    TempFolder folder;
    for (const std::string& address : {"unix:path=" + folder / "no-bus", std::string("no address at all"), std::string()})
        EXPECT_EQ(IbusClient::Connect(address), nullptr) << address;
}
}  // namespace
