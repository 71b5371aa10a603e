// Win32 backend of the serial port component: overlapped I/O on "\\.\COMn",
// with a stop event that ends any wait at once.

#include "SerialDevice.h"

#include <algorithm>
#include <string>
#include <utility>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace modcfg::serial {

namespace {

constexpr DWORD kDriverQueueSize = 4096; // each way
constexpr WORD kXonXoffLimit = 500;      // without effect: XON/XOFF is off
constexpr char kXonChar = 17;
constexpr char kXoffChar = 19;

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    UniqueHandle(UniqueHandle&& o) noexcept : m_handle(std::exchange(o.m_handle, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept
    {
        std::swap(m_handle, o.m_handle);
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != nullptr; }

private:
    HANDLE m_handle = nullptr;
};

// Manual reset, not signalled.
UniqueHandle createManualResetEvent()
{
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid())
        throw QuietOpenError(serial::kErrorEvent);
    return event;
}

BYTE byteSizeFor(DataBits size)
{
    switch (size) {
    case DataBits::_5: return 5;
    case DataBits::_6: return 6;
    case DataBits::_7: return 7;
    case DataBits::_8: break;
    }
    return 8;
}

BYTE stopBitsFor(StopBitCount bits)
{
    switch (bits) {
    case StopBitCount::_1_5: return ONE5STOPBITS;
    case StopBitCount::_2: return TWOSTOPBITS;
    case StopBitCount::_1: break;
    }
    return ONESTOPBIT;
}

BYTE parityFor(ParityMode parity)
{
    switch (parity) {
    case ParityMode::Odd: return ODDPARITY;
    case ParityMode::Even: return EVENPARITY;
    case ParityMode::Mark: return MARKPARITY;
    case ParityMode::Space: return SPACEPARITY;
    case ParityMode::None: break;
    }
    return NOPARITY;
}

UniqueHandle openCommDevice(const std::string& path)
{
    if (path.empty())
        throw ECommsError(serial::kErrorOpening);
    const std::wstring widePath(path.begin(), path.end()); // "\\.\COMn" is plain ASCII
    UniqueHandle port(CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* not shared */, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!port.valid())
        throw ECommsError(serial::kErrorOpening);
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (GetFileType(port.get()) != FILE_TYPE_CHAR || !GetCommState(port.get(), &dcb))
        throw QuietOpenError(serial::kErrorNotComm);
    return port;
}

// The driver keeps a port's settings from one opener to the next: those
// found at open are put back before the handle closes. Held by the device,
// after its handle, so that it runs first.
class SavedCommState {
public:
    explicit SavedCommState(HANDLE port) : m_port(port)
    {
        m_dcb.DCBlength = sizeof(m_dcb);
        m_hasDcb = GetCommState(port, &m_dcb) != 0;
        m_hasTimeouts = GetCommTimeouts(port, &m_timeouts) != 0;
    }
    SavedCommState(SavedCommState&& o) noexcept
        : m_port(std::exchange(o.m_port, nullptr)), m_dcb(o.m_dcb), m_timeouts(o.m_timeouts), m_hasDcb(o.m_hasDcb),
          m_hasTimeouts(o.m_hasTimeouts)
    {
    }
    SavedCommState& operator=(SavedCommState&&) = delete;
    SavedCommState(const SavedCommState&) = delete;
    SavedCommState& operator=(const SavedCommState&) = delete;
    ~SavedCommState()
    {
        if (!m_port)
            return;
        if (m_hasDcb)
            SetCommState(m_port, &m_dcb);
        if (m_hasTimeouts)
            SetCommTimeouts(m_port, &m_timeouts);
    }

private:
    HANDLE m_port;
    DCB m_dcb{};
    COMMTIMEOUTS m_timeouts{};
    bool m_hasDcb = false;
    bool m_hasTimeouts = false;
};

// A read waits without limit for its first byte and ends after more than
// the read interval of silence: the driver's interval timeout is the burst
// rule itself. Writes have no time limit.
void applyTimeouts(HANDLE port, const LineSettings& settings)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = readIntervalMs(settings);
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(port, &timeouts))
        throw ECommsError(serial::kErrorSetup);
}

// Binary line, no flow control either way, DTR and RTS held inactive, NUL
// bytes and line errors passed through like any other byte.
void applyLineSettings(HANDLE port, const LineSettings& settings)
{
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(port, &dcb))
        throw ECommsError(serial::kErrorSetup);
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = byteSizeFor(settings.byteSize);
    dcb.Parity = parityFor(settings.parity);
    dcb.StopBits = stopBitsFor(settings.stopBits);
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = kXonXoffLimit;
    dcb.XoffLim = kXonXoffLimit;
    dcb.XonChar = kXonChar;
    dcb.XoffChar = kXoffChar;
    dcb.ErrorChar = 0;
    if (!SetCommState(port, &dcb))
        throw ECommsError(serial::kErrorSetup);
}

class Win32SerialDevice final : public SerialDevice {
public:
    Win32SerialDevice(UniqueHandle port, SavedCommState found)
        : m_port(std::move(port)), m_found(std::move(found)), m_stop(createManualResetEvent()),
          m_readDone(createManualResetEvent()), m_writeDone(createManualResetEvent())
    {
    }

    // Unsent output is dropped, not drained, before the handle closes.
    ~Win32SerialDevice() override
    {
        PurgeComm(m_port.get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    }

    BurstRead readBurst(std::uint8_t* buffer, std::size_t capacity) override
    {
        if (isStopped())
            return {0, ReadEnd::Stopped};
        if (capacity == 0)
            return {0, ReadEnd::Complete};
        OVERLAPPED io{};
        io.hEvent = m_readDone.get();
        if (!ReadFile(m_port.get(), buffer, clampedLength(capacity), nullptr, &io)
            && GetLastError() != ERROR_IO_PENDING)
            return {0, ReadEnd::Gone};
        DWORD count = 0;
        switch (await(io, count)) {
        case IoEnd::Done: break;
        case IoEnd::Stopped: return {count, ReadEnd::Stopped};
        case IoEnd::Failed: return {count, ReadEnd::Gone};
        }
        // The timeouts never end a read before its first byte; a driver that
        // does anyway is given a pause instead of a busy loop.
        if (count == 0 && WaitForSingleObject(m_stop.get(), kEmptyReadPauseMs) == WAIT_OBJECT_0)
            return {0, ReadEnd::Stopped};
        return {count, ReadEnd::Complete};
    }

    bool write(const std::uint8_t* data, std::size_t length) override
    {
        std::size_t sent = 0;
        while (sent < length) {
            if (isStopped())
                return false;
            OVERLAPPED io{};
            io.hEvent = m_writeDone.get();
            if (!WriteFile(m_port.get(), data + sent, clampedLength(length - sent), nullptr, &io)
                && GetLastError() != ERROR_IO_PENDING)
                return false;
            DWORD count = 0;
            if (await(io, count) != IoEnd::Done || count == 0)
                return false;
            sent += count;
        }
        return true;
    }

    void stop() override { SetEvent(m_stop.get()); }

private:
    enum class IoEnd { Done, Stopped, Failed };
    static constexpr DWORD kEmptyReadPauseMs = 100;

    static DWORD clampedLength(std::size_t length)
    {
        return static_cast<DWORD>(std::min<std::size_t>(length, MAXDWORD));
    }

    bool isStopped() const { return WaitForSingleObject(m_stop.get(), 0) == WAIT_OBJECT_0; }

    // Waits for the overlapped operation or for stop(), whichever comes
    // first (stop() when both). A stopped operation is cancelled and waited
    // for: the driver must be done with `io` and the caller's buffer before
    // they go out of scope.
    IoEnd await(OVERLAPPED& io, DWORD& transferred)
    {
        const HANDLE events[2] = {m_stop.get(), io.hEvent};
        const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1)
            return GetOverlappedResult(m_port.get(), &io, &transferred, FALSE) ? IoEnd::Done : IoEnd::Failed;
        CancelIoEx(m_port.get(), &io);
        GetOverlappedResult(m_port.get(), &io, &transferred, TRUE);
        return woken == WAIT_OBJECT_0 ? IoEnd::Stopped : IoEnd::Failed;
    }

    UniqueHandle m_port;
    SavedCommState m_found; // put back before m_port closes
    UniqueHandle m_stop;
    UniqueHandle m_readDone;
    UniqueHandle m_writeDone;
};

} // namespace

std::unique_ptr<SerialDevice> openSerialDevicePath(const std::string& devicePath, const LineSettings& settings)
{
    UniqueHandle handle = openCommDevice(devicePath);
    SavedCommState found(handle.get()); // destroyed before `handle` when setting up fails
    if (!SetupComm(handle.get(), kDriverQueueSize, kDriverQueueSize))
        throw ECommsError(serial::kErrorSetup);
    PurgeComm(handle.get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    applyTimeouts(handle.get(), settings);
    applyLineSettings(handle.get(), settings);
    return std::make_unique<Win32SerialDevice>(std::move(handle), std::move(found));
}

} // namespace modcfg::serial
