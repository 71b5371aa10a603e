#pragma once

#include <string>

namespace modcfg::serial {

// Who may open a device node, for messages that say what to change.
struct DeviceAccess {
    bool present = false;
    bool readWrite = false; // this process may open it for reading and writing
    std::string owner;      // user and group names (numbers when unnamed)
    std::string group;
    unsigned mode = 0;    // permission bits, e.g. 0660
    bool inGroup = false; // the device's group is one of this process's groups

    std::string ownership() const; // "root:dialout 0660"
};

// Follows links (a /dev/serial/by-id name gives its device). POSIX only;
// elsewhere nothing is present.
DeviceAccess deviceAccess(const std::string& devicePath);

} // namespace modcfg::serial
