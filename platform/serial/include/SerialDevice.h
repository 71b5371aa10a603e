#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// Raised when a port cannot be opened: "Error opening serial port" or
// "Cannot setup comm buffer".
class ECommsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace modcfg::serial {

// An opening failure with its cause, for tools that explain it. Its text is
// still "Error opening serial port", so the window reports what it always did.
class SerialOpenError : public ECommsError {
public:
    enum class Cause { NotFound, NotTerminal, PermissionDenied, Busy, Other };

    SerialOpenError(Cause cause, int errorNumber, std::string devicePath);
    // The cause that an errno value of open(2), flock(2) or ioctl(2) means.
    static Cause causeOf(int errorNumber);

    Cause cause() const { return m_cause; }
    int errorNumber() const { return m_errorNumber; }
    const std::string& devicePath() const { return m_devicePath; } // "" when no device was named

private:
    Cause m_cause;
    int m_errorNumber;
    std::string m_devicePath;
};

// A rarer opening failure that leaves the port closed without raising; the
// component keeps its text in PortOpenError.
class QuietOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kErrorOpening = "Error opening serial port";
inline constexpr const char* kErrorSetup = "Cannot setup comm buffer";
inline constexpr const char* kErrorNotComm = "File handle is not a comm handle ";
inline constexpr const char* kErrorEvent = "Unable to create event";
inline constexpr const char* kErrorReadThread = "Unable to create read thread";
inline constexpr const char* kErrorWriteThread = "Unable to create write thread";

enum class DataBits { _5, _6, _7, _8 };
enum class StopBitCount { _1, _1_5, _2 };
enum class ParityMode { None, Odd, Even, Mark, Space };

// What the component applies when it opens a port. Flow control is always
// off and DTR/RTS are held inactive.
struct LineSettings {
    std::uint32_t baudRate = 9600;
    DataBits byteSize = DataBits::_8;
    StopBitCount stopBits = StopBitCount::_1;
    ParityMode parity = ParityMode::None;
    // A burst ends after more than this much silence once a byte has arrived.
    std::chrono::milliseconds readInterval{100};
};

// The read interval as both backends apply it: whole milliseconds, at least
// one (the POSIX reader's wait for the next byte, the Windows driver's
// ReadIntervalTimeout).
inline std::uint32_t readIntervalMs(const LineSettings& settings)
{
    const auto ms = settings.readInterval.count();
    return ms < 1 ? 1u : static_cast<std::uint32_t>(ms);
}

enum class ReadEnd {
    Complete, // the burst is full or the line fell silent
    Stopped,  // stop() was called; the bytes read so far are abandoned
    Gone      // the device went away; no further read will bring anything
};

struct BurstRead {
    std::size_t count = 0;
    ReadEnd end = ReadEnd::Complete;
};

// One opened serial device. One thread reads, another writes; stop() may be
// called from a third and makes pending and later calls return at once.
// The platform backend implements it (SerialPosix.cpp on POSIX systems).
class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Waits without limit for the first byte, then reads until `capacity`
    // bytes have arrived or the line stays silent for longer than the read
    // interval.
    virtual BurstRead readBurst(std::uint8_t* buffer, std::size_t capacity) = 0;

    // Sends all bytes, waiting as long as the line needs; false when stopped
    // or when the device failed.
    virtual bool write(const std::uint8_t* data, std::size_t length) = 0;

    virtual void stop() = 0;

    // How much longer than the line itself an answer takes to come back:
    // nothing on a local port, the measured round trip on a network port.
    virtual std::chrono::milliseconds transitDelay() const { return std::chrono::milliseconds{0}; }

    // The port is reached over a network, whose pauses (a retransmission,
    // a busy link) can fall inside a reply: a silence does not end one there.
    virtual bool isNetworkPort() const { return false; }
};

// Opens the device or network port that port `port` names on this platform
// (see openPortDevice), applies the line settings and discards whatever the
// driver had queued.
// Throws ECommsError, or QuietOpenError for the rarer failures.
std::unique_ptr<SerialDevice> openSerialDevice(unsigned port, const LineSettings& settings);

// The same for a device given by its path ("/dev/ttyUSB0", a by-id link,
// "\\.\COM3"). Throws SerialOpenError when the device cannot be opened,
// ECommsError or QuietOpenError when it cannot be set up.
std::unique_ptr<SerialDevice> openSerialDevicePath(const std::string& devicePath, const LineSettings& settings);

// A port by what it names, opened as its kind is (PortKinds.h): a network
// address ("rfc2217://HOST:PORT", "socket://HOST:PORT"), a symbolic link
// whose target is one, or a device path. Throws as openSerialDevicePath
// does, NetworkOpenError (a SerialOpenError) for a network port, and
// TargetError for an address that is not valid.
std::unique_ptr<SerialDevice> openPortDevice(const std::string& target, const LineSettings& settings);

} // namespace modcfg::serial
