#pragma once

#include <optional>
#include <string>
#include <vector>

namespace modcfg::serial {

// The process that holds a serial device, when it can be found: the owner of
// a flock(2) lock on it (/proc/locks), else another process with the device
// among its open files (/proc/<pid>/fd, as far as this user may look). Never
// this process. Linux only; elsewhere nothing is found.
std::optional<long> portHolderPid(const std::string& devicePath);

// Only the owner of a lock on the device: the process that keeps others off.
// A lock whose taker has ended is held by whoever inherited its descriptor:
// then the process whose descriptor of the device carries the lock.
std::optional<long> portLockHolderPid(const std::string& devicePath);

// Only another process with the device among its open files, locked or not
// (a simulator keeps its own end of a pseudo-terminal open this way).
// `searchedAll`, when given, tells whether every process's open files could
// be looked at: without privileges, other users' processes stay hidden.
std::optional<long> portOpenerPid(const std::string& devicePath, bool* searchedAll = nullptr);
// Every such process, in the order of their pids (a pseudo-terminal that a
// simulator keeps open and ser2net serves is open in both).
std::vector<long> portOpenerPids(const std::string& devicePath, bool* searchedAll = nullptr);

// The owner of the first lock in `procLocks` (the text of /proc/locks) on
// the file with this inode on the filesystem with this device number; never
// this process, never a process waiting for a lock.
std::optional<long> lockHolderIn(const std::string& procLocks, unsigned long long fileSystem, unsigned long long inode);

// The command name of a process (/proc/<pid>/comm), "" when unknown.
std::string processName(long pid);

} // namespace modcfg::serial
