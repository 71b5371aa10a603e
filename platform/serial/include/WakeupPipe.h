#pragma once

// POSIX only: wakes a thread out of poll() or select().

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

// A pipe whose read end becomes readable once Signal() ran and stays so
// until Drain(). Throws std::system_error when the pipe cannot be made.
class WakeupPipe {
public:
    WakeupPipe()
    {
        if (::pipe(FFds) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        for (int fd : FFds) {
            const int flags = fcntl(fd, F_GETFL);
            if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
                const int error = errno;
                Close();
                throw std::system_error(error, std::generic_category(), "fcntl");
            }
        }
    }
    ~WakeupPipe() { Close(); }
    WakeupPipe(const WakeupPipe&) = delete;
    WakeupPipe& operator=(const WakeupPipe&) = delete;

    void Signal()
    {
        const char byte = 1;
        [[maybe_unused]] const auto ignored = ::write(FFds[1], &byte, 1);
    }
    void Drain()
    {
        char buffer[64];
        while (::read(FFds[0], buffer, sizeof buffer) > 0) {
        }
    }
    int fd() const { return FFds[0]; }

private:
    void Close()
    {
        for (int& fd : FFds) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

    int FFds[2] = {-1, -1};
};
