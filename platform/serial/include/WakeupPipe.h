#pragma once

// POSIX only: wakes a thread out of poll() or select().

#include "UniqueFd.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace modcfg::serial {

// A pipe whose read end becomes readable once signal() ran and stays so
// until drain(). Throws std::system_error when the pipe cannot be made.
class WakeupPipe {
public:
    WakeupPipe()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        m_read.reset(fds[0]);
        m_write.reset(fds[1]);
        for (int fd : fds) {
            const int flags = fcntl(fd, F_GETFL);
            if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
                throw std::system_error(errno, std::generic_category(), "fcntl");
        }
    }

    void signal()
    {
        const char byte = 1;
        [[maybe_unused]] const auto ignored = ::write(m_write.get(), &byte, 1);
    }
    void drain()
    {
        char buffer[64];
        while (::read(m_read.get(), buffer, sizeof buffer) > 0) {}
    }
    int fd() const { return m_read.get(); }

private:
    UniqueFd m_read;
    UniqueFd m_write;
};

} // namespace modcfg::serial
