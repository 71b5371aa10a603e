#pragma once

// POSIX only: the UUCP lock files with which programs on Linux announce a
// serial port in use (minicom, picocom, Qt's serial port): LCK..<name> in
// /var/lock, holding the owner's pid as text ("%10d\n") or, from some older
// writers, as a 4-byte binary integer.
//
// <name> is the device's real path (symbolic links such as a COMn entry
// resolved) relative to /dev, with each '/' made '_': /dev/ttyUSB0 gives
// LCK..ttyUSB0, the pseudo-terminal /dev/pts/3 gives LCK..pts_3; a device
// outside /dev is named by its file name.

#include <optional>
#include <string>

namespace modcfg::serial {

inline constexpr const char* kUucpLockFolder = "/var/lock";

// The lock file that names `devicePath` in `lockFolder`; "" when the path
// cannot be resolved.
std::string uucpLockPath(const std::string& devicePath, const std::string& lockFolder = kUucpLockFolder);

// The pid of the live process whose lock file names this device; 0 when
// there is none or it is stale (its pid is gone or unreadable).
long uucpLockOwner(const std::string& devicePath, const std::string& lockFolder = kUucpLockFolder);

// Our lock file for a device, from acquire() until destruction.
class UucpLock {
public:
    // Creates the lock file, taking over a stale one. Refuses (nullopt, and
    // the reason in `whyRefused`) when a live process holds the device's lock
    // file. Where the lock folder is missing or not writable no file is made
    // and the lock holds nothing, but is not refused.
    static std::optional<UucpLock> acquire(const std::string& devicePath, std::string* whyRefused = nullptr,
                                           const std::string& lockFolder = kUucpLockFolder);

    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;
    ~UucpLock(); // removes the file, if it is still ours

    const std::string& path() const { return m_path; } // "" when holding nothing

private:
    explicit UucpLock(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

} // namespace modcfg::serial
