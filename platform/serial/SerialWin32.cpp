// Win32 backend of the serial port component: overlapped I/O on "\\.\COMn",
// with a stop event that ends any wait at once.

#include "PortNames.h"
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

namespace {


constexpr DWORD kDriverQueueSize = 4096; // each way
constexpr WORD kXonXoffLimit = 500;      // without effect: XON/XOFF is off
constexpr char kXonChar = 17;
constexpr char kXoffChar = 19;

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : FHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    UniqueHandle(UniqueHandle&& o) noexcept : FHandle(std::exchange(o.FHandle, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept
    {
        std::swap(FHandle, o.FHandle);
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle()
    {
        if (FHandle)
            CloseHandle(FHandle);
    }
    HANDLE get() const { return FHandle; }
    bool valid() const { return FHandle != nullptr; }

private:
    HANDLE FHandle = nullptr;
};

// Manual reset, not signalled.
UniqueHandle CreateManualResetEvent()
{
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid())
        throw ECommsQuietError(serial::kErrorEvent);
    return event;
}

BYTE ByteSizeFor(TByteSize size)
{
    switch (size) {
    case TByteSize::_5: return 5;
    case TByteSize::_6: return 6;
    case TByteSize::_7: return 7;
    case TByteSize::_8: break;
    }
    return 8;
}

BYTE StopBitsFor(TStopBits bits)
{
    switch (bits) {
    case TStopBits::_1_5: return ONE5STOPBITS;
    case TStopBits::_2: return TWOSTOPBITS;
    case TStopBits::_1: break;
    }
    return ONESTOPBIT;
}

BYTE ParityFor(TParity parity)
{
    switch (parity) {
    case TParity::Odd: return ODDPARITY;
    case TParity::Even: return EVENPARITY;
    case TParity::Mark: return MARKPARITY;
    case TParity::Space: return SPACEPARITY;
    case TParity::None: break;
    }
    return NOPARITY;
}

UniqueHandle OpenCommDevice(const std::string& path)
{
    if (path.empty())
        throw ECommsError(serial::kErrorOpening);
    const std::wstring widePath(path.begin(), path.end()); // "\\.\COMn" is plain ASCII
    UniqueHandle port(CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* not shared */, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!port.valid())
        throw ECommsError(serial::kErrorOpening);
    DCB dcb {};
    dcb.DCBlength = sizeof(dcb);
    if (GetFileType(port.get()) != FILE_TYPE_CHAR || !GetCommState(port.get(), &dcb))
        throw ECommsQuietError(serial::kErrorNotComm);
    return port;
}

// A read waits without limit for its first byte and ends after more than
// the read interval of silence: the driver's interval timeout is the burst
// rule itself. Writes have no time limit.
void ApplyTimeouts(HANDLE port, const LineSettings& settings)
{
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = ReadIntervalMs(settings);
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(port, &timeouts))
        throw ECommsError(serial::kErrorSetup);
}

// Binary line, no flow control either way, DTR and RTS held inactive, NUL
// bytes and line errors passed through like any other byte.
void ApplyLineSettings(HANDLE port, const LineSettings& settings)
{
    DCB dcb {};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(port, &dcb))
        throw ECommsError(serial::kErrorSetup);
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = ByteSizeFor(settings.byteSize);
    dcb.Parity = ParityFor(settings.parity);
    dcb.StopBits = StopBitsFor(settings.stopBits);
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
    explicit Win32SerialDevice(UniqueHandle port)
        : FPort(std::move(port)),
          FStop(CreateManualResetEvent()),
          FReadDone(CreateManualResetEvent()),
          FWriteDone(CreateManualResetEvent())
    {
    }

    // Unsent output is dropped, not drained, before the handle closes.
    ~Win32SerialDevice() override { PurgeComm(FPort.get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR); }

    BurstRead ReadBurst(std::uint8_t* buffer, std::size_t capacity) override
    {
        if (IsStopped())
            return {0, ReadEnd::Stopped};
        if (capacity == 0)
            return {0, ReadEnd::Complete};
        OVERLAPPED io {};
        io.hEvent = FReadDone.get();
        if (!ReadFile(FPort.get(), buffer, ClampedLength(capacity), nullptr, &io) && GetLastError() != ERROR_IO_PENDING)
            return {0, ReadEnd::Gone};
        DWORD count = 0;
        switch (Await(io, count)) {
        case IoEnd::Done: break;
        case IoEnd::Stopped: return {count, ReadEnd::Stopped};
        case IoEnd::Failed: return {count, ReadEnd::Gone};
        }
        // The timeouts never end a read before its first byte; a driver that
        // does anyway is given a pause instead of a busy loop.
        if (count == 0 && WaitForSingleObject(FStop.get(), kEmptyReadPauseMs) == WAIT_OBJECT_0)
            return {0, ReadEnd::Stopped};
        return {count, ReadEnd::Complete};
    }

    bool Write(const std::uint8_t* data, std::size_t length) override
    {
        std::size_t sent = 0;
        while (sent < length) {
            if (IsStopped())
                return false;
            OVERLAPPED io {};
            io.hEvent = FWriteDone.get();
            if (!WriteFile(FPort.get(), data + sent, ClampedLength(length - sent), nullptr, &io)
                && GetLastError() != ERROR_IO_PENDING)
                return false;
            DWORD count = 0;
            if (Await(io, count) != IoEnd::Done || count == 0)
                return false;
            sent += count;
        }
        return true;
    }

    void Stop() override { SetEvent(FStop.get()); }

private:
    enum class IoEnd { Done, Stopped, Failed };
    static constexpr DWORD kEmptyReadPauseMs = 100;

    static DWORD ClampedLength(std::size_t length)
    {
        return static_cast<DWORD>(std::min<std::size_t>(length, MAXDWORD));
    }

    bool IsStopped() const { return WaitForSingleObject(FStop.get(), 0) == WAIT_OBJECT_0; }

    // Waits for the overlapped operation or for Stop(), whichever comes
    // first (Stop() when both). A stopped operation is cancelled and waited
    // for: the driver must be done with `io` and the caller's buffer before
    // they go out of scope.
    IoEnd Await(OVERLAPPED& io, DWORD& transferred)
    {
        const HANDLE events[2] = {FStop.get(), io.hEvent};
        const DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1)
            return GetOverlappedResult(FPort.get(), &io, &transferred, FALSE) ? IoEnd::Done : IoEnd::Failed;
        CancelIoEx(FPort.get(), &io);
        GetOverlappedResult(FPort.get(), &io, &transferred, TRUE);
        return woken == WAIT_OBJECT_0 ? IoEnd::Stopped : IoEnd::Failed;
    }

    UniqueHandle FPort;
    UniqueHandle FStop;
    UniqueHandle FReadDone;
    UniqueHandle FWriteDone;
};

} // namespace

std::unique_ptr<SerialDevice> OpenSerialDevice(unsigned port, const LineSettings& settings)
{
    return OpenSerialDevicePath(portnames::ResolvePortDevice(port), settings);
}

std::unique_ptr<SerialDevice> OpenSerialDevicePath(const std::string& devicePath, const LineSettings& settings)
{
    UniqueHandle handle = OpenCommDevice(devicePath);
    if (!SetupComm(handle.get(), kDriverQueueSize, kDriverQueueSize))
        throw ECommsError(serial::kErrorSetup);
    PurgeComm(handle.get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    ApplyTimeouts(handle.get(), settings);
    ApplyLineSettings(handle.get(), settings);
    return std::make_unique<Win32SerialDevice>(std::move(handle));
}
