/*
 * Finds the processes that lock a serial device or have it open, from what Linux shows under /proc
 * and from the UUCP lock file. Evidence of a lock is preferred: the kernel's lock table first,
 * then a process that inherited the lock, then the lock file. Only when none of these names a
 * process does portHolderPid turn to those that merely have the device open. The calling process
 * is left out throughout. On other systems no holder is found.
 */
#include "PortHolder.h"
#include "UucpLock.h"

#ifdef __linux__
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace modcfg::serial {

#ifdef __linux__

namespace {

namespace fs = std::filesystem;

// "FLOCK  ADVISORY  WRITE 1234 00:19:87 0 EOF" names the file by the
// filesystem's device (hexadecimal major:minor) and the inode.
bool lockNamesFile(const std::string& fileId, dev_t fileSystem, ino_t inode)
{
    // For "00:19:87" this reads major 0, minor 0x19 (25) and inode 87. The switch back to decimal
    // before the inode matters, since hexadecimal would make it 135.
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long fileInode = 0;
    char colon1 = 0;
    char colon2 = 0;
    std::istringstream in(fileId);
    in >> std::hex >> major >> colon1 >> minor >> colon2 >> std::dec >> fileInode;
    // Followed by a parenthesis, major and minor are the macros of sys/sysmacros.h, so the local
    // variables of the same names do not get in their way.
    return in && colon1 == ':' && colon2 == ':' && major == major(fileSystem) && minor == minor(fileSystem)
        && fileInode == inode;
}

// The lock table identifies the device node as a file, so this passes st_dev and st_ino, not the
// device number in st_rdev.
std::optional<long> lockHolder(const struct stat& file)
{
    std::ifstream locks("/proc/locks");
    std::ostringstream text;
    text << locks.rdbuf();
    return lockHolderIn(text.str(), file.st_dev, file.st_ino);
}

// Sets searched only when the directory cannot be opened, so the caller must start it at true. A
// refusal for lack of permission makes it false.
bool hasDeviceOpen(const fs::path& fdDir, dev_t device, bool& searched)
{
    std::error_code ec;
    fs::directory_iterator entries(fdDir, ec);
    if (ec) {
        searched = ec == std::errc::no_such_file_or_directory; // a process that ended is no loss
        return false;
    }
    for (const auto& entry : entries) {
        // stat follows the descriptor's link to the open file. Comparing device numbers finds the
        // device under whatever name it was opened.
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device)
            return true;
    }
    return false;
}

// When searchedAll comes back false, some process could not be looked into, and an empty list does
// not prove that nobody has the device open.
std::vector<long> openFileHolders(dev_t device, bool& searchedAll)
{
    searchedAll = true;
    std::vector<long> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        // Keeps only names that are entirely a number: "1234" passes, "self" gives 0 and is
        // skipped.
        if (pid <= 0 || *end != '\0' || pid == ::getpid())
            continue;
        bool searched = true;
        if (hasDeviceOpen(entry.path() / "fd", device, searched))
            pids.push_back(pid);
        searchedAll = searchedAll && searched;
    }
    // Directory order is not defined; sorting makes the first entry the lowest pid, which
    // portOpenerPid returns.
    std::sort(pids.begin(), pids.end());
    return pids;
}

// A process whose descriptor of the device carries a flock(2) lock: its
// fdinfo lists the lock, whoever took it.
bool holdsLockOn(const fs::path& processDir, dev_t device)
{
    std::error_code ec;
    // If the descriptors cannot be read, the loop has no entries and the answer is false.
    for (const auto& entry : fs::directory_iterator(processDir / "fd", ec)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != device)
            continue;
        std::ifstream info(processDir / "fdinfo" / entry.path().filename());
        for (std::string line; std::getline(info, line);) {
            if (line.rfind("lock:", 0) == 0 && line.find("FLOCK") != std::string::npos)
                return true;
        }
    }
    return false;
}

// Returns the first match in directory order, which need not be the lowest pid.
std::optional<long> lockInheritor(dev_t device)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string(); // `end` points into it
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        if (pid > 0 && *end == '\0' && pid != ::getpid() && holdsLockOn(entry.path(), device))
            return pid;
    }
    return std::nullopt;
}

bool alive(long pid)
{
    // Signal 0 delivers nothing and only tests for the process. EPERM means that it exists but
    // belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

// Works on the text of /proc/locks alone. Lines that do not parse, or that name another file, are
// passed over.
std::optional<long> lockHolderIn(const std::string& procLocks, unsigned long long fileSystem, unsigned long long inode)
{
    std::istringstream locks(procLocks);
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, kind, mode, access, fileId;
        long pid = 0;
        fields >> id >> kind;
        if (kind == "->") // a process waiting for the lock, not holding it
            continue;
        fields >> mode >> access >> pid >> fileId;
        // Locks that belong to an open file description are listed with pid -1, so they name no
        // process and are skipped.
        if (fields && pid > 0 && pid != ::getpid()
            && lockNamesFile(fileId, static_cast<dev_t>(fileSystem), static_cast<ino_t>(inode)))
            return pid;
    }
    return std::nullopt;
}

// Returns nothing when the path cannot be examined, without consulting the UUCP lock file.
std::optional<long> portLockHolderPid(const std::string& devicePath)
{
    struct stat file {};
    if (::stat(devicePath.c_str(), &file) != 0)
        return std::nullopt;
    if (auto holder = lockHolder(file)) {
        // The lock names the process that took it; one that has ended left it
        // to a process that inherited its descriptor.
        if (alive(*holder))
            return holder;
        // st_rdev is meaningful only for a device node. If no heir turns up, the UUCP lock file is
        // still tried.
        if (S_ISCHR(file.st_mode)) {
            if (const std::optional<long> heir = lockInheritor(file.st_rdev))
                return heir;
        }
    }
    if (const long owner = serial::uucpLockOwner(devicePath); owner > 0 && owner != ::getpid())
        return owner;
    return std::nullopt;
}

// searchedAll may be null. It stays true when the path is not a character device, as no process is
// then examined.
std::vector<long> portOpenerPids(const std::string& devicePath, bool* searchedAll)
{
    bool searched = true;
    std::vector<long> pids;
    struct stat file {};
    if (::stat(devicePath.c_str(), &file) == 0 && S_ISCHR(file.st_mode))
        pids = openFileHolders(file.st_rdev, searched);
    if (searchedAll)
        *searchedAll = searched;
    return pids;
}

std::optional<long> portOpenerPid(const std::string& devicePath, bool* searchedAll)
{
    const std::vector<long> pids = portOpenerPids(devicePath, searchedAll);
    return pids.empty() ? std::nullopt : std::optional<long>(pids.front());
}

std::optional<long> portHolderPid(const std::string& devicePath)
{
    if (const std::optional<long> pid = portLockHolderPid(devicePath))
        return pid;
    return portOpenerPid(devicePath);
}

// The kernel cuts this name to 15 characters. It is empty when the process has already ended.
std::string processName(long pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

#else

std::optional<long> portHolderPid(const std::string&)
{
    return std::nullopt;
}
std::optional<long> portLockHolderPid(const std::string&)
{
    return std::nullopt;
}
// Reports the search as incomplete, so that the empty result is not taken to mean that the port is
// free.
std::optional<long> portOpenerPid(const std::string&, bool* searchedAll)
{
    if (searchedAll)
        *searchedAll = false;
    return std::nullopt;
}
std::vector<long> portOpenerPids(const std::string&, bool* searchedAll)
{
    if (searchedAll)
        *searchedAll = false;
    return {};
}
std::optional<long> lockHolderIn(const std::string&, unsigned long long, unsigned long long)
{
    return std::nullopt;
}
std::string processName(long)
{
    return {};
}

#endif

} // namespace modcfg::serial
