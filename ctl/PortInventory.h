#pragma once

#include <optional>
#include <string>
#include <vector>

namespace modcfg::ctl {

// One serial port as `ports` and `doctor` show it.
struct PortInfo {
    std::string name;              // "COM3" when a port number names it, else ""
    bool viaPortDirectory = false; // found through the port directory's COMn entry
    std::string devicePath;        // "/dev/ttyUSB0", or the address of a network port
    bool network = false;          // a remote port ("rfc2217://host:4001"), not a device here
    std::string remoteKind;        // what a remote port is behind: "network serial server"
    std::vector<std::string> byId; // "/dev/serial/by-id/usb-..." links to it
    std::string usbId;             // "0403:6001"
    std::string serialNumber;
    std::string product;
    bool accessible = false;       // this user may open it for reading and writing
    std::string ownership;         // "root:dialout 0660"
    std::optional<long> holderPid; // the process that holds it locked, when one does
    std::string holderName;
    struct Process {
        long pid = 0;
        std::string name;
    };
    std::vector<Process> openers;    // the other processes that have it open, the holder's pid left out
    std::string openersText() const; // "pid 12 (modsim) and pid 34 (ser2net)"
    bool openersSearched = true;     // every process's open files could be looked at
};

// The ports of the port directory (COMn entries, devices or network
// addresses) and the serial ports present
// (ttys with a parent device, less empty UART slots), in port order; USB
// details where udev knows them, and by-id links.
std::vector<PortInfo> listPorts();

// The port the argument names, with whatever is known about it.
PortInfo describePort(const std::string& devicePath);

} // namespace modcfg::ctl
