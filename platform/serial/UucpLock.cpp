/*
 * Claims a serial device for this process through a lock file that holds its pid, and finds the
 * live process behind an existing one. A device path is first resolved to a lock path, which the
 * owner query and acquire() both use. acquire() tries to create the file; when one is already
 * there, it reads the pid and either refuses or removes the stale file and tries again. The
 * resulting object carries the lock path until its destructor removes the file.
 */
#include "UucpLock.h"

#include "UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modcfg::serial {

namespace {

// Links are resolved first, so every alias of a device gives the same name. An empty result means
// that the path does not resolve.
std::string lockName(const std::string& devicePath)
{
    char* resolved = ::realpath(devicePath.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string path(resolved);
    std::free(resolved);
    const std::string dev = "/dev/";
    std::string name = path.rfind(dev, 0) == 0 ? path.substr(dev.size()) : path.substr(path.rfind('/') + 1);
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    return name.empty() ? std::string() : "LCK.." + name;
}

// The pid a lock file holds; 0 when it holds none that can be read.
long readPid(const std::string& lockPath)
{
    char content[32] = {};
    ssize_t n = 0;
    {
        const UniqueFd fd(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid())
            return 0;
        // One byte less than the buffer, so the content stays zero-terminated for strspn and
        // strtol.
        n = ::read(fd.get(), content, sizeof content - 1);
    }
    if (n == static_cast<ssize_t>(sizeof(std::int32_t))) {
        std::int32_t binary = 0;
        std::memcpy(&binary, content, sizeof binary);
        // Four bytes can be either form: "123\n" consists of digits and a newline and is parsed as
        // text below, while a binary 1234 contains bytes outside that set.
        const bool text = std::strspn(content, " 0123456789\n") == sizeof binary;
        if (!text)
            return binary > 0 ? binary : 0;
    }
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(content, &end, 10);
    return end != content && pid > 0 && pid <= INT_MAX ? pid : 0;
}

bool isAlive(long pid)
{
    // Signal 0 only tests for existence, and EPERM means the process exists under another user.
    // Zero and negative pids are excluded because kill() would address process groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Writes our pid to a file of its own, then links it to the lock's name:
// the lock never exists without its content. False with errno EEXIST when
// a lock file is there.
bool createLock(const std::string& lockPath)
{
    const std::string temporary = lockPath + "." + std::to_string(::getpid());
    bool written = false;
    {
        const UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd.valid())
            return false;
        char content[16];
        const int length = std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
        written = ::write(fd.get(), content, static_cast<std::size_t>(length)) == length;
        ::fchmod(fd.get(), 0644); // readable by every other program, whatever our umask
    }
    const bool linked = written && ::link(temporary.c_str(), lockPath.c_str()) == 0;
    // Kept because unlink() may overwrite errno, which acquire() reads to tell an existing lock
    // from other failures.
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = linked ? 0 : error;
    return linked;
}

} // namespace

std::string uucpLockPath(const std::string& devicePath, const std::string& lockFolder)
{
    const std::string name = lockName(devicePath);
    return name.empty() ? std::string() : lockFolder + "/" + name;
}

long uucpLockOwner(const std::string& devicePath, const std::string& lockFolder)
{
    const std::string lockPath = uucpLockPath(devicePath, lockFolder);
    if (lockPath.empty())
        return 0;
    const long pid = readPid(lockPath);
    return isAlive(pid) ? pid : 0;
}

std::optional<UucpLock> UucpLock::acquire(const std::string& devicePath, std::string* whyRefused,
                                          const std::string& lockFolder)
{
    const std::string lockPath = uucpLockPath(devicePath, lockFolder);
    if (lockPath.empty() || ::access(lockFolder.c_str(), W_OK) != 0)
        return UucpLock(std::string());
    // The second attempt follows the removal of a stale file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (createLock(lockPath))
            return UucpLock(lockPath);
        if (errno != EEXIST)
            return UucpLock(std::string());
        const long owner = readPid(lockPath);
        if (isAlive(owner)) {
            if (whyRefused)
                *whyRefused = lockPath + " names process " + std::to_string(owner);
            return std::nullopt;
        }
        ::unlink(lockPath.c_str()); // stale: its owner is gone
    }
    if (whyRefused)
        *whyRefused = lockPath + " keeps coming back";
    return std::nullopt;
}

UucpLock::UucpLock(UucpLock&& other) noexcept : m_path(std::exchange(other.m_path, std::string())) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept
{
    // The path held until now passes to `other`, whose destructor removes that file.
    std::swap(m_path, other.m_path);
    return *this;
}

UucpLock::~UucpLock()
{
    // The pid is read again so that a file now naming another process stays; a forked child's copy
    // also leaves its parent's file alone.
    if (!m_path.empty() && readPid(m_path) == ::getpid())
        ::unlink(m_path.c_str());
}

} // namespace modcfg::serial
