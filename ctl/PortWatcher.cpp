/*
 * Merges three sources of port news into one blocking wait(): a wake-up pipe, an inotify watch on
 * the port directory and a udev monitor of tty devices. The constructor opens the last two; one
 * that fails leaves its descriptor at -1 and adds a line to m_limits. poll() skips negative
 * descriptors, so a missing source needs no case of its own and its reader is not called. The
 * readers append to one vector, directory entries ahead of devices.
 */
#include "PortWatcher.h"

#include "PortNames.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef MODCFG_HAVE_UDEV
#include <libudev.h>
#endif

namespace modcfg::ctl {

#ifdef MODCFG_HAVE_UDEV

// The udev context and its monitor of tty devices.
struct PortWatcher::Udev {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;

    Udev()
    {
        context = udev_new();
        if (context)
            monitor = udev_monitor_new_from_netlink(context, "udev");
        // The filter is set before receiving starts. A failure at any step releases whatever was
        // made, so fd() gives -1 and the constructor reports the limit.
        if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0
            || udev_monitor_enable_receiving(monitor) < 0)
            release();
    }
    ~Udev() { release(); }
    void release()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
        // Nulled so that the destructor's release() does nothing after a failed constructor has
        // already released both.
        monitor = nullptr;
        context = nullptr;
    }
    int fd() const { return monitor ? udev_monitor_get_fd(monitor) : -1; }
};

void PortWatcher::readDeviceEvents(std::vector<PortEvent>& events)
{
    // Takes what is queued, so a burst of devices comes back from one wait(). The action and node
    // strings belong to the device, hence the copy into the event before the unref.
    while (udev_device* device = udev_monitor_receive_device(m_udev->monitor)) {
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        // Serial ports have a device behind them; consoles and ptys do not.
        const bool serial = udev_device_get_parent(device) != nullptr;
        if (action && node && serial) {
            if (std::strcmp(action, "add") == 0)
                events.push_back({PortEvent::Kind::Added, node});
            else if (std::strcmp(action, "remove") == 0)
                events.push_back({PortEvent::Kind::Removed, node});
        }
        udev_device_unref(device);
    }
}

#else

// Built without libudev: the -1 makes the constructor note the limit and poll() pass over the
// slot.
struct PortWatcher::Udev {
    int fd() const { return -1; }
};

void PortWatcher::readDeviceEvents(std::vector<PortEvent>&) {}

#endif

PortWatcher::PortWatcher(const std::string& portDirectory) : m_udev(std::make_unique<Udev>())
{
    if (m_udev->fd() < 0)
        m_limits.push_back("New serial devices cannot be watched (no udev monitor); only the port directory is.");
    // Made here when missing, as the simulator would, so that it can be watched from the start.
    if (::mkdir(portDirectory.c_str(), 0700) != 0 && errno != EEXIST)
        m_limits.push_back("The port directory " + portDirectory + " cannot be made: " + std::strerror(errno) + ".");
    else if (!modcfg::portnames::isPrivateDirectory(portDirectory))
        m_limits.push_back("The port directory " + portDirectory
                           + " is not private to this user; its ports are not used.");
    else
        m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // A rename into or out of the directory counts like a creation or deletion, so both move
    // events are watched too.
    if (m_inotify >= 0
        && inotify_add_watch(m_inotify, portDirectory.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM)
            < 0) {
        m_limits.push_back("The port directory " + portDirectory + " cannot be watched: " + std::strerror(errno) + ".");
        ::close(m_inotify);
        m_inotify = -1;
    }
}

PortWatcher::~PortWatcher()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
}

void PortWatcher::wake()
{
    m_wakeup.signal();
}

void PortWatcher::readDirectoryEvents(std::vector<PortEvent>& events)
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: the header plus e->len bytes of padded name. With a 16-byte
            // header and "COM3" padded to 16, the next record starts 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            const std::optional<unsigned> number = modcfg::portnames::portOfEntryName(e->len ? e->name : "");
            if (!number)
                continue;
            const bool added = e->mask & (IN_CREATE | IN_MOVED_TO);
            events.push_back(
                {added ? PortEvent::Kind::Added : PortEvent::Kind::Removed, modcfg::portnames::portEntryName(*number)});
        }
    }
}

std::vector<PortEvent> PortWatcher::wait()
{
    pollfd fds[3] = {{m_wakeup.fd(), POLLIN, 0}, {m_inotify, POLLIN, 0}, {m_udev->fd(), POLLIN, 0}};
    // A signal handler may interrupt poll(); that is no event, so the wait starts again.
    while (::poll(fds, 3, -1) < 0 && errno == EINTR) {}
    std::vector<PortEvent> events;
    if (fds[0].revents)
        m_wakeup.drain();
    if (fds[1].revents)
        readDirectoryEvents(events);
    if (fds[2].revents)
        readDeviceEvents(events);
    return events;
}

} // namespace modcfg::ctl
