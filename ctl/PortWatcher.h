#pragma once

#include "WakeupPipe.h"

#include <memory>
#include <string>
#include <vector>

namespace modcfg::ctl {

// A port that came or went: "COM3" for an entry of the port directory (how
// the simulated module appears), "/dev/ttyUSB0" for a serial device.
struct PortEvent {
    enum class Kind { Added, Removed };
    Kind kind;
    std::string port;
};

// Waits for serial ports to come and go without polling: new tty devices
// through a udev monitor (Linux), and new or removed COMn entries of the
// port directory through inotify, both waited for in one poll() together
// with a wake-up that any thread may signal. Without udev or inotify it
// watches what it can and says so in `limits()`.
class PortWatcher {
public:
    explicit PortWatcher(const std::string& portDirectory);
    ~PortWatcher();
    PortWatcher(const PortWatcher&) = delete;
    PortWatcher& operator=(const PortWatcher&) = delete;

    // Blocks until ports come or go, or wake() is called; returns what
    // changed, in order (nothing after a bare wake-up).
    std::vector<PortEvent> wait();
    void wake();

    // What cannot be watched, one line each (empty when everything can).
    const std::vector<std::string>& limits() const { return m_limits; }

private:
    void readDirectoryEvents(std::vector<PortEvent>& events);
    void readDeviceEvents(std::vector<PortEvent>& events);

    struct Udev;
    std::unique_ptr<Udev> m_udev;
    int m_inotify = -1;
    modcfg::serial::WakeupPipe m_wakeup;
    std::vector<std::string> m_limits;
};

} // namespace modcfg::ctl
