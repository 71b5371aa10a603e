/*
 * Reads the whole of a plan from a file or from standard input, refusing input above a byte limit.
 * A named file is opened first and then examined through its descriptor; folders, devices, pipes
 * and oversized files are turned away before any byte is read. Standard input goes straight to the
 * shared read loop, which enforces the limit itself. Failures leave as PlanSourceError, which
 * carries a full sentence and the bare reason.
 */
#include "PlanSource.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace modcfg::plan {

namespace {

#ifdef _WIN32
// Binary mode keeps the C runtime from translating line ends, which would also damage UTF-16 text.
constexpr int kOpenFlags = O_RDONLY | O_BINARY;
#else
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC; // a FIFO must not block the open
#endif

// Whole MiB are shown as such, anything else in KiB rounded down: 2097152 gives "2 MiB", 65536
// gives "64 KiB".
std::string sizeText(std::size_t bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes / 1024) + " KiB";
}

std::string displayName(const std::string& path)
{
    return path == "-" ? std::string("standard input") : path;
}

// The error number comes in as a value, so calls made while the message is built cannot change it
// by setting errno.
PlanSourceError unreadable(const std::string& path, int error)
{
    return PlanSourceError(PlanSourceError::Kind::Unreadable,
                           "Cannot read " + displayName(path) + ": " + std::strerror(error), std::strerror(error));
}

PlanSourceError tooLarge(const std::string& path, std::size_t limit)
{
    const std::string reason = "larger than a plan file may be (" + sizeText(limit) + ")";
    return PlanSourceError(PlanSourceError::Kind::NotAPlan, displayName(path) + " is " + reason, reason);
}

// Closes an owned descriptor on every way out, exceptions included. Copying is barred because two
// owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd, bool owned) : m_fd(fd), m_owned(owned) {}
    ~Descriptor()
    {
        if (m_owned && m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
    bool m_owned;
};

// Reads until the end, refusing more than `limit` bytes.
std::string readAll(int fd, const std::string& path, std::size_t expected, std::size_t limit)
{
    std::string bytes;
    // The expected size merely reserves memory; the loop runs until read reports the end, whatever
    // the size was said to be.
    bytes.reserve(expected + 1);
    char buffer[65536];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR)
                continue;
            throw unreadable(path, errno);
        }
        if (n == 0)
            return bytes;
        // Checked before appending, so the text never grows past the limit; input of exactly that
        // many bytes passes. A file that grows after its size was taken is caught here.
        if (bytes.size() + static_cast<std::size_t>(n) > limit)
            throw tooLarge(path, limit);
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a device";
#ifdef S_ISFIFO
    if (S_ISFIFO(mode))
        return "a pipe (FIFO)";
#endif
    return "not a regular file";
}

} // namespace

std::string readPlanFile(const std::string& path, std::size_t limit)
{
    const Descriptor file(::open(path.c_str(), kOpenFlags), true);
    if (file.get() < 0)
        throw unreadable(path, errno);
    // The open descriptor is examined, not the path, so the checks and the reads concern the same
    // file even if the path is replaced meanwhile.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw unreadable(path, errno);
    if (!S_ISREG(status.st_mode))
        throw PlanSourceError(PlanSourceError::Kind::NotAPlan,
                              path + " is " + kindOf(status.st_mode) + ": a plan is a regular file of at most "
                                  + sizeText(limit) + ", or '-' for standard input",
                              kindOf(status.st_mode));
    // The negative test must come first, as the cast would turn a negative size into a huge one.
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > limit)
        throw tooLarge(path, limit);
#ifndef _WIN32
    // A regular file never blocks; reads go on as usual.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
#endif
    return readAll(file.get(), path, static_cast<std::size_t>(status.st_size), limit);
}

std::string readPlanSource(const std::string& path, std::size_t limit)
{
    if (path == "-") {
        // Descriptor 0 is not owned, so standard input stays open afterwards. A file really named
        // "-" can be reached as "./-".
        const Descriptor in(0, false);
        return readAll(in.get(), path, 0, limit);
    }
    return readPlanFile(path, limit);
}

} // namespace modcfg::plan
