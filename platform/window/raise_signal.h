// A second start asks the running copy to raise its window. The running copy listens on a Unix
// socket in the (private) lock folder, named after its instance name; the second start connects.
// Any connection is a request: only this program connects there.
#pragma once
#include <string>
#include <string_view>

class RaiseSignalListener {
public:
    RaiseSignalListener() = default;
    RaiseSignalListener(const RaiseSignalListener&) = delete;
    RaiseSignalListener& operator=(const RaiseSignalListener&) = delete;
    ~RaiseSignalListener();

    // Listens for instanceName in lockDir. The caller holds that name's instance lock, so a socket
    // file left by a copy that died is replaced. False when the socket cannot be made.
    bool Open(const std::string& lockDir, std::string_view instanceName);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Non-blocking: takes every waiting request; true when there was at least one.
    bool Poll();

private:
    int fd_ = -1;
    std::string path_;
};

// True when a running copy listening for instanceName took the request.
bool SendRaiseSignal(const std::string& lockDir, std::string_view instanceName);

// "qokari-r-<16 hex digits>.sock": short enough for any lock folder a socket path allows.
std::string RaiseSocketName(std::string_view instanceName);
