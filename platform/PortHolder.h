#pragma once

#include <optional>
#include <string>

namespace serial {

// The process that holds a serial device, when it can be found: the owner of
// a flock(2) lock on it (/proc/locks), else another process with the device
// among its open files (/proc/<pid>/fd, as far as this user may look). Never
// this process. Linux only; elsewhere nothing is found.
std::optional<long> portHolderPid(const std::string& devicePath);

// The command name of a process (/proc/<pid>/comm), "" when unknown.
std::string processName(long pid);

} // namespace serial
