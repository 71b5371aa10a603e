#pragma once

#include "PortLink.h"
#include "UniqueFd.h"

#include <memory>
#include <optional>
#include <string>

namespace modcfg::sim {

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

    unsigned port() const { return m_port; }
    const std::string& devicePath() const { return m_devicePath; }
    const std::string& linkPath() const { return m_linkPath; }

    int masterFd() const { return m_master.get(); } // -1 once vanished
    bool vanished() const { return !m_master.valid(); }

    // Writes at once what the line takes; returns the bytes taken.
    std::size_t write(const std::string& bytes);
    // Reads what the tool has sent so far, without waiting.
    std::string readAvailable();

    // The device goes away: master and slave are closed and the link removed.
    void vanish();

private:
    modcfg::serial::UniqueFd m_master;
    modcfg::serial::UniqueFd m_slave;
    unsigned m_port = 0;
    std::string m_devicePath;
    std::string m_linkPath;
    std::unique_ptr<PortLink> m_link;
};

} // namespace modcfg::sim
