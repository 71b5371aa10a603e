// POSIX backend of the serial port component: termios, poll (select on
// macOS) and a wake-up pipe. Linux and macOS.

#include "SerialDevice.h"
#include "UniqueFd.h"
#include "UucpLock.h"
#include "WakeupPipe.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace modcfg::serial {

namespace {

// poll() does not support devices on macOS; select() does. Defining
// MODCFG_SERIAL_WAIT_WITH_SELECT runs the select() wait elsewhere too, so
// that it can be tested on Linux.
#if defined(__APPLE__) || defined(MODCFG_SERIAL_WAIT_WITH_SELECT)
constexpr bool kWaitWithSelect = true;
#else
constexpr bool kWaitWithSelect = false;
#endif

speed_t speedFor(std::uint32_t baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: throw ECommsError(serial::kErrorSetup);
    }
}

tcflag_t characterSizeFor(DataBits size)
{
    switch (size) {
    case DataBits::_5: return CS5;
    case DataBits::_6: return CS6;
    case DataBits::_7: return CS7;
    case DataBits::_8: break;
    }
    return CS8;
}

// Parity bits of c_cflag; mark and space parity are not portable and are
// sent as no parity.
tcflag_t parityFlagsFor(ParityMode parity)
{
    switch (parity) {
    case ParityMode::Odd: return PARENB | PARODD;
    case ParityMode::Even: return PARENB;
    default: return 0;
    }
}

// Raw 8-bit line, no flow control, modem lines ignored, one stop bit
// unless asked otherwise (1.5 stop bits become 2).
void configureLine(int fd, const LineSettings& settings)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        throw ECommsError(serial::kErrorSetup);
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR);
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
#ifdef CRTSCTS
    tio.c_cflag &= ~CRTSCTS;
#endif
    tio.c_cflag |= CLOCAL | CREAD | characterSizeFor(settings.byteSize) | parityFlagsFor(settings.parity);
    if (settings.stopBits != StopBitCount::_1)
        tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = speedFor(settings.baudRate);
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0 || tcsetattr(fd, TCSANOW, &tio) != 0)
        throw ECommsError(serial::kErrorSetup);
}

// Devices without modem lines (a pseudo-terminal) refuse this; that is fine.
void clearModemLines(int fd)
{
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);
}

[[noreturn]] void failOpening(int errorNumber, const std::string& path)
{
    throw SerialOpenError(SerialOpenError::causeOf(errorNumber), errorNumber, path);
}

// An open terminal that is ours alone. The lock on the open file
// description keeps everyone off, root included; it is taken first, so that
// a refused open leaves another program's terminal exactly as it was.
// TIOCEXCL then keeps off other openers that take no lock (except privileged
// ones); where devices take no locks (macOS may refuse them), it has to do.
// Exclusive mode belongs to the terminal, not to our descriptor, so it is
// cleared again before the descriptor closes. So do the line settings: those
// found at open are put back at close, so that a terminal in use elsewhere
// (or the next program on this port) finds the line as it was.
class OwnedTerminal {
public:
    explicit OwnedTerminal(const std::string& path)
    {
        if (path.empty())
            failOpening(ENOENT, path);
        m_fd = UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!m_fd.valid())
            failOpening(errno, path);
        if (!isatty(m_fd.get()))
            failOpening(ENOTTY, path);
        const bool locked = flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno != ENOTSUP && errno != EOPNOTSUPP)
            failOpening(EBUSY, path);
        m_exclusive = ioctl(m_fd.get(), TIOCEXCL) == 0;
        if (!locked && !m_exclusive)
            failOpening(EBUSY, path);
        termios found{};
        if (tcgetattr(m_fd.get(), &found) == 0)
            m_found = found;
    }
    OwnedTerminal(OwnedTerminal&& other) noexcept
        : m_fd(std::move(other.m_fd)), m_exclusive(std::exchange(other.m_exclusive, false)),
          m_found(std::exchange(other.m_found, std::nullopt))
    {
    }
    OwnedTerminal& operator=(OwnedTerminal&&) = delete;
    OwnedTerminal(const OwnedTerminal&) = delete;
    OwnedTerminal& operator=(const OwnedTerminal&) = delete;
    ~OwnedTerminal()
    {
        if (m_found)
            tcsetattr(m_fd.get(), TCSANOW, &*m_found);
        if (m_exclusive)
            ioctl(m_fd.get(), TIOCNXCL); // the terminal may outlive us (a pty held open elsewhere)
    }

    int get() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
    bool m_exclusive = false;
    std::optional<termios> m_found; // the line settings at open
};

class PosixSerialDevice final : public SerialDevice {
public:
    PosixSerialDevice(serial::UucpLock lock, OwnedTerminal terminal, const LineSettings& settings)
        : m_lock(std::move(lock)), m_fd(std::move(terminal)),
          m_readIntervalMs(static_cast<int>(readIntervalMs(settings)))
    {
    }

    ~PosixSerialDevice() override
    {
        tcflush(m_fd.get(), TCIOFLUSH); // unsent output would make close() wait for it
    }

    BurstRead readBurst(std::uint8_t* buffer, std::size_t capacity) override
    {
        BurstRead burst;
        while (burst.count < capacity) {
            const Readiness ready = burst.count == 0 ? waitFor(POLLIN, -1) : waitForNextByte();
            if (ready == Readiness::Timeout)
                break;
            if (ready != Readiness::Ready)
                return {burst.count, ready == Readiness::Stopped ? ReadEnd::Stopped : ReadEnd::Gone};
            const ssize_t n = ::read(m_fd.get(), buffer + burst.count, capacity - burst.count);
            if (n > 0)
                burst.count += static_cast<std::size_t>(n);
            else if (n == 0 || !isTransient(errno))
                return {burst.count, ReadEnd::Gone};
        }
        return burst;
    }

    bool write(const std::uint8_t* data, std::size_t length) override
    {
        std::size_t sent = 0;
        while (sent < length) {
            const ssize_t n = ::write(m_fd.get(), data + sent, length - sent);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (n < 0 && !isTransient(errno))
                return false;
            else if (waitFor(POLLOUT, -1) != Readiness::Ready)
                return false;
        }
        return true;
    }

    void stop() override { m_wakeup.signal(); }

private:
    enum class Readiness { Ready, Timeout, Stopped, Gone };
    static constexpr std::chrono::milliseconds kLateWake{2};
    static constexpr int kSecondLookMs = 10;

    static bool isTransient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

    // The silence that ends a burst. A wait that ends well after its deadline
    // means this thread was not running when the silence should have been
    // seen (a loaded or paused machine); the sender may not have run either,
    // so the line gets a short second look before the burst is closed.
    Readiness waitForNextByte()
    {
        const auto start = std::chrono::steady_clock::now();
        const Readiness ready = waitFor(POLLIN, m_readIntervalMs);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (ready != Readiness::Timeout || waited <= std::chrono::milliseconds(m_readIntervalMs) + kLateWake)
            return ready;
        return waitFor(POLLIN, kSecondLookMs);
    }

    Readiness waitFor(short events, int timeoutMs)
    {
        return kWaitWithSelect ? selectFor(events == POLLOUT, timeoutMs) : pollFor(events, timeoutMs);
    }

    Readiness pollFor(short events, int timeoutMs)
    {
        for (;;) {
            pollfd fds[2] = {{m_fd.get(), events, 0}, {m_wakeup.fd(), POLLIN, 0}};
            const int rc = ::poll(fds, 2, timeoutMs);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc < 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
                return (fds[1].revents & POLLIN) ? Readiness::Stopped : Readiness::Gone;
            if (fds[1].revents & POLLIN)
                return Readiness::Stopped;
            return rc == 0 ? Readiness::Timeout : Readiness::Ready;
        }
    }

    // A device that went away selects as ready; the read or write that
    // follows fails and tells.
    Readiness selectFor(bool writing, int timeoutMs)
    {
        const int device = m_fd.get();
        const int wakeup = m_wakeup.fd();
        if (std::max(device, wakeup) >= FD_SETSIZE)
            return Readiness::Gone;
        for (;;) {
            fd_set readable;
            fd_set writable;
            FD_ZERO(&readable);
            FD_ZERO(&writable);
            FD_SET(wakeup, &readable);
            FD_SET(device, writing ? &writable : &readable);
            timeval timeout{};
            timeout.tv_sec = timeoutMs / 1000;
            timeout.tv_usec = (timeoutMs % 1000) * 1000;
            const int rc = ::select(std::max(device, wakeup) + 1, &readable, &writable, nullptr,
                                    timeoutMs < 0 ? nullptr : &timeout);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc < 0)
                return Readiness::Gone;
            if (FD_ISSET(wakeup, &readable))
                return Readiness::Stopped;
            return rc == 0 ? Readiness::Timeout : Readiness::Ready;
        }
    }

    serial::UucpLock m_lock; // given up last, once the terminal is closed
    OwnedTerminal m_fd;
    WakeupPipe m_wakeup;
    int m_readIntervalMs;
};

} // namespace

// The UUCP lock comes first: opening a line may already change its modem
// lines under the program that holds it.
std::unique_ptr<SerialDevice> openSerialDevicePath(const std::string& devicePath, const LineSettings& settings)
{
    std::optional<serial::UucpLock> lock = serial::UucpLock::acquire(devicePath);
    if (!lock)
        failOpening(EBUSY, devicePath);
    OwnedTerminal terminal(devicePath);
    configureLine(terminal.get(), settings);
    clearModemLines(terminal.get());
    tcflush(terminal.get(), TCIOFLUSH);
    try {
        return std::make_unique<PosixSerialDevice>(std::move(*lock), std::move(terminal), settings);
    } catch (const std::system_error&) {
        throw QuietOpenError(serial::kErrorEvent);
    }
}

} // namespace modcfg::serial
