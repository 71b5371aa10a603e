#pragma once

#include <optional>
#include <string>

namespace modcfg::sim {

// Publishes a device as "COMn" in a port directory: a symbolic link to the
// device, taken at the lowest free number or at the one asked for, and
// removed again on destruction. The directory is created private to the user
// when missing; one that others may write is refused.
class PortLink {
public:
    // Throws std::runtime_error when the directory is unusable or the port
    // asked for is taken.
    PortLink(const std::string& directory, const std::string& device, std::optional<unsigned> port);
    ~PortLink();
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    unsigned port() const { return m_port; }
    const std::string& path() const { return m_path; }

    void remove(); // removes the link now when it still points to our device

private:
    static void prepareDirectory(const std::string& directory);
    bool tryLink(unsigned port);
    static bool isStale(const std::string& path);

    std::string m_directory;
    std::string m_device;
    unsigned m_port = 0;
    std::string m_path;
};

} // namespace modcfg::sim
