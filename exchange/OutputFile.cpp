#include "OutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modcfg::exchange {

namespace {

std::string reasonOf(int error)
{
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer); // the GNU form: returns the text
}

std::string folderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// 0, or why the descriptor's data could not be put on disk. Pipes,
// terminals and devices such as /dev/null cannot be synced (EINVAL): for
// them the written bytes are all there is to check.
int syncDescriptor(int fd)
{
    if (::fsync(fd) == 0)
        return 0;
    const int error = errno;
    return error == EINVAL || error == EROFS || error == ENOTSUP ? 0 : error;
}

// A new name in a folder is durable once the folder is synced.
int syncFolder(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = syncDescriptor(fd);
    ::close(fd);
    return error;
}

} // namespace

OutputError::OutputError(const std::string& name, const std::string& reason)
    : FailureError(ExitCode::FileError, "Cannot write " + name + ": " + reason + "."), m_reason(reason)
{
}

OutputFile::OutputFile(const std::string& path, Mode mode) : m_name(path)
{
    if (path == "-") {
        m_name = "standard output";
        m_fd = STDOUT_FILENO;
        m_owned = false;
        return;
    }
    struct stat status {};
    const bool exists = ::stat(path.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : 0));
    } else if (mode == Mode::Replace) {
        // A symbolic link stays: the file it leads to is the one replaced.
        char resolved[PATH_MAX];
        m_target = exists && ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
        const int error = openAside(folderOf(m_target), baseOf(m_target));
        if (error == 0 && exists) {
            [[maybe_unused]] const int owned = ::fchown(m_fd, status.st_uid, status.st_gid);
            ::fchmod(m_fd, status.st_mode & 07777);
        }
        // A file this user may write in a folder it may not: written in place.
        const bool inPlace = exists && (error == EACCES || error == EPERM || error == EROFS);
        if (!inPlace) {
            if (error)
                fail(error);
            return;
        }
        m_target.clear();
        m_directory.clear();
        m_fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    } else {
        m_fd = ::open(path.c_str(),
                      O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC), 0666);
    }
    if (m_fd < 0)
        fail(errno);
}

OutputFile OutputFile::standardOutput()
{
    return OutputFile("-", Mode::Truncate);
}

OutputFile OutputFile::standardError()
{
    OutputFile file;
    file.m_name = "standard error";
    file.m_fd = STDERR_FILENO;
    file.m_owned = false;
    return file;
}

OutputFile OutputFile::unnamed(const std::string& directory)
{
    OutputFile file;
    file.m_name = directory;
    file.m_directory = directory;
    file.m_fd = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file.m_fd >= 0)
        return file;
    // File systems without O_TMPFILE: a file of our own name, linked later.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        file.fail(errno);
    if (const int error = file.openAside(directory, "new"))
        file.fail(error);
    return file;
}

// A file no other writer can have: created exclusively, never through a
// symbolic link. 0, or why it could not be made.
int OutputFile::openAside(const std::string& directory, const std::string& base)
{
    static std::atomic<unsigned> counter{0};
    m_directory = directory;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = directory + "/." + base + "." + std::to_string(::getpid()) + "-"
            + std::to_string(counter++) + ".tmp";
        m_fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_aside = aside;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_name(std::move(other.m_name)), m_fd(other.m_fd), m_owned(other.m_owned), m_target(std::move(other.m_target)),
      m_aside(std::move(other.m_aside)), m_directory(std::move(other.m_directory)), m_done(other.m_done)
{
    other.m_fd = -1;
    other.m_aside.clear();
    other.m_done = true;
}

OutputFile::~OutputFile()
{
    if (!m_done)
        discard();
}

void OutputFile::discard() noexcept
{
    if (m_fd >= 0 && m_owned)
        ::close(m_fd);
    m_fd = -1;
    if (!m_aside.empty())
        ::unlink(m_aside.c_str());
    m_aside.clear();
}

void OutputFile::fail(int error) const
{
    // Standard output closed by its reader (`modcfgctl ports | head -1`) ends
    // the program quietly, as SIGPIPE ends ls and git: nothing is wrong with
    // the work, the reader wanted no more.
    if (error == EPIPE && !m_owned && m_fd == STDOUT_FILENO) {
        std::signal(SIGPIPE, SIG_DFL);
        ::raise(SIGPIPE);
        std::_Exit(128 + SIGPIPE);
    }
    throw OutputError(m_name, reasonOf(error));
}

void OutputFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void OutputFile::sync()
{
    if (const int error = syncDescriptor(m_fd))
        fail(error);
}

void OutputFile::commit()
{
    if (m_done)
        return;
    sync();
    if (!m_owned) {
        m_done = true;
        return;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        discard();
        fail(error);
    }
    if (!m_aside.empty()) {
        if (::rename(m_aside.c_str(), m_target.c_str()) != 0) {
            const int error = errno;
            discard();
            fail(error);
        }
        m_aside.clear();
        if (const int error = syncFolder(m_directory))
            fail(error);
    }
    m_done = true;
}

bool OutputFile::commitNew(const std::string& path)
{
    sync();
    int linked = 0;
    if (m_aside.empty()) {
        // An O_TMPFILE file gets its first name; the /proc form needs no privilege.
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            linked = ::linkat(m_fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    } else {
        linked = ::link(m_aside.c_str(), path.c_str());
    }
    if (linked != 0) {
        if (errno == EEXIST)
            return false;
        fail(errno);
    }
    // The name is taken; the file counts only once the folder holds it on
    // disk and the descriptor closed cleanly.
    int error = syncFolder(m_directory);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (error) {
        ::unlink(path.c_str());
        discard();
        fail(error);
    }
    discard(); // the file written aside, now that it has its name
    m_done = true;
    return true;
}

} // namespace modcfg::exchange
