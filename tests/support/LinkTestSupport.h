#pragma once

// Fixtures shared by the serial link tests: a private port directory, a
// record of the bursts a component delivers, a plain client for the
// simulated module's line, and the process's CPU time.

#include "UniqueFd.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QtGlobal>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace modcfg::testsupport {

// Points XDG_RUNTIME_DIR at a fresh directory of mode 0700, so that the
// ports published by simulators of this test are the only ones it sees.
class PrivateRuntimeDir {
public:
    PrivateRuntimeDir() { qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit()); }
    bool isValid() const { return m_dir.isValid(); }
    std::string portDirectory() const { return m_dir.path().toStdString() + "/modcfg"; }

private:
    QTemporaryDir m_dir;
};

// Dispatches events until `done` holds or `timeoutMs` passes.
template <typename Predicate> bool dispatchUntil(Predicate done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The tool's end of a line, without any of our serial code: a raw,
// non-blocking descriptor on a device path.
class RawClient {
public:
    explicit RawClient(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios tio{};
        if (m_fd.valid() && tcgetattr(m_fd.get(), &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_fd.get(), TCSANOW, &tio);
        }
    }

    bool isOpen() const { return m_fd.valid(); }
    void send(const std::string& bytes) { [[maybe_unused]] auto n = ::write(m_fd.get(), bytes.data(), bytes.size()); }

    // Reads until `silenceMs` pass without a byte (after at least one byte,
    // or from the start when nothing comes within `firstByteMs`).
    std::string readReply(int firstByteMs = 2000, int silenceMs = 150)
    {
        std::string bytes;
        while (waitReadable(bytes.empty() ? firstByteMs : silenceMs)) {
            char buffer[512];
            const ssize_t n = ::read(m_fd.get(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    // Reads for `ms`, returning each chunk with the time it arrived.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> readTimed(int ms)
    {
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> chunks;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (!waitReadable(5))
                continue;
            char buffer[512];
            const ssize_t n = ::read(m_fd.get(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            chunks.emplace_back(std::chrono::steady_clock::now(), std::string(buffer, static_cast<std::size_t>(n)));
        }
        return chunks;
    }

    int fd() const { return m_fd.get(); }

private:
    bool waitReadable(int ms)
    {
        pollfd p{m_fd.get(), POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    modcfg::serial::UniqueFd m_fd;
};

} // namespace modcfg::testsupport
