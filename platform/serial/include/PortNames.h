#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// Which device port n names.
// On Windows: "\\.\COMn".
// On POSIX systems:
//  1. the entry "COMn" of the user's port directory, a symbolic link to a
//     device, when that directory is private to the user;
//  2. otherwise the n-th serial port present on the system: USB adapters
//     first (Linux: ttyUSB*, then ttyACM*; macOS: cu.usbserial*, then
//     cu.usbmodem*), then the others, each in natural order (by name, with
//     the numbers in it compared by value).
namespace modcfg::portnames {

// "COMn", n in decimal without leading zeros.
std::string portEntryName(unsigned port);
// The port an entry of the port directory names: n for a name exactly as
// portEntryName(n) writes it; nothing for any other name.
std::optional<unsigned> portOfEntryName(const std::string& name);

// "\\.\COMn", the Windows device of port n; "" for port 0.
std::string windowsDevicePath(unsigned port);

// $XDG_RUNTIME_DIR/modcfg when the variable is set and not empty,
// otherwise /tmp/modcfg-<uid>.
std::string portDirectoryFor(const char* xdgRuntimeDir, unsigned uid);

// Sorts terminal names ("ttyUSB1", "ttyS0", "cu.usbserial-1410", ...) into
// port order.
std::vector<std::string> orderPresentPorts(std::vector<std::string> names);

// The serial ports among the entries of a macOS /dev: its call-out devices
// (cu.*), in port order.
std::vector<std::string> calloutPorts(const std::vector<std::string>& devEntries);

#ifndef _WIN32

std::string portDirectory(); // for this process's environment and user

// A directory that belongs to the current user and that neither the group
// nor others may write.
bool isPrivateDirectory(const std::string& dir);

// The names of the serial ports present, in port order, found in a
// directory laid out like Linux's /sys/class/tty: entries with a device
// behind them, less the legacy UART slots that have no UART.
std::vector<std::string> sysfsSerialPorts(const std::string& sysClassTty);

// The serial ports present on this system, in port order: from
// /sys/class/tty on Linux, from the call-out devices in /dev on macOS.
std::vector<std::string> presentSerialPorts();

// The device path of port n ("" when there is none): the port directory's
// entry, else the n-th present port under /dev.
std::string resolvePortDevice(unsigned port, const std::string& portDirectory,
                              const std::vector<std::string>& presentPorts);

// One entry of the port directory that names a port: "COMn" exactly as
// portEntryName(n) writes it, whatever it leads to.
struct PortEntry {
    unsigned port = 0;
    std::string path;
};

// The port directory's entries, in port order; none when the directory is
// not private to the user (resolvePortDevice() passes them by then too).
std::vector<PortEntry> portDirectoryEntries(const std::string& portDirectory);

// The device a path leads to once every link is followed; nothing when it
// leads nowhere.
std::optional<std::string> deviceBehind(const std::string& path);

// Where udev links each USB serial adapter under a name made of its maker,
// product and serial number.
inline constexpr const char* kByIdDirectory = "/dev/serial/by-id";

// The by-id links there are for each device (the device as deviceBehind()
// gives it): their paths, in name order, found in a directory laid out like
// kByIdDirectory.
std::map<std::string, std::vector<std::string>> byIdLinks(const std::string& byIdDirectory);

#endif

std::string resolvePortDevice(unsigned port); // for this process and platform

// The port number a port argument names: "COMn" (letter case ignored) or
// "n", n from 1; nothing for anything else, such as a device path.
std::optional<unsigned> portNumberOf(const std::string& argument);

// The name of the port an argument names: "COMn" for "COMn", "comn" or "n";
// any other argument as it is.
std::string portName(const std::string& argument);

// The device a port argument names: port n's device ("" when there is none)
// for "COMn" or "n", otherwise the argument itself, taken as a path.
std::string resolvePortArgument(const std::string& argument);

} // namespace modcfg::portnames
