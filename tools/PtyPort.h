#pragma once

#include "PortLink.h"
#include "UniqueFd.h"

#include <memory>
#include <optional>
#include <string>

// The module's end of a simulated serial line: a pseudo-terminal in raw mode
// whose slave is published as "COMn" in a port directory. It keeps a slave
// descriptor of its own so that the tool may close and reopen the port
// without the master seeing a hang-up. Writes to the master never block:
// bytes that find the line's input queue full are lost, as on a real line.
class PtyPort {
public:
    // `directory` empty: the user's port directory. Throws std::runtime_error.
    explicit PtyPort(const std::string& directory = {}, std::optional<unsigned> port = std::nullopt);
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    unsigned Port() const { return FPort; }
    const std::string& DevicePath() const { return FDevicePath; }
    const std::string& LinkPath() const { return FLinkPath; }

    int MasterFd() const { return FMaster.get(); } // -1 once vanished
    bool Vanished() const { return !FMaster.valid(); }

    // Writes at once what the line takes; returns the bytes taken.
    std::size_t Write(const std::string& bytes);
    // Reads what the tool has sent so far, without waiting.
    std::string ReadAvailable();

    // The device goes away: master and slave are closed and the link removed.
    void Vanish();

private:
    UniqueFd FMaster;
    UniqueFd FSlave;
    unsigned FPort = 0;
    std::string FDevicePath;
    std::string FLinkPath;
    std::unique_ptr<PortLink> FLink;
};
