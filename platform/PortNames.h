#pragma once

#include <string>
#include <vector>

// Which device port n names on a POSIX system (on Windows it is "COMn"):
//  1. the entry "COMn" of the user's port directory, a symbolic link to a
//     device, when that directory is private to the user;
//  2. otherwise the n-th serial port present on the system: USB adapters
//     (ttyUSB*) first, then ttyACM*, then the others, each in numeric order.
namespace portnames {

// "COMn", n in decimal without leading zeros.
std::string PortEntryName(unsigned port);

// $XDG_RUNTIME_DIR/modcfg when the variable is set and not empty,
// otherwise /tmp/modcfg-<uid>.
std::string PortDirectoryFor(const char* xdgRuntimeDir, unsigned uid);
std::string PortDirectory(); // for this process's environment and user

// A directory that belongs to the current user and that neither the group
// nor others may write.
bool IsPrivateDirectory(const std::string& dir);

// Sorts terminal names ("ttyUSB1", "ttyS0", ...) into port order.
std::vector<std::string> OrderPresentPorts(std::vector<std::string> names);

// The names of the serial ports present, in port order, found in a
// directory laid out like /sys/class/tty: entries with a device behind them,
// less the legacy UART slots that have no UART.
std::vector<std::string> PresentSerialPorts(const std::string& sysClassTty = "/sys/class/tty");

// The device path of port n ("" when there is none): the port directory's
// entry, else the n-th present port under /dev.
std::string ResolvePortDevice(unsigned port, const std::string& portDirectory,
                              const std::vector<std::string>& presentPorts);
std::string ResolvePortDevice(unsigned port); // for this process

} // namespace portnames
