#pragma once

#include "SerialDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;
class SerialSession;

// Called once per burst on the thread that created the component; Buffer is
// valid only during the call.
using TReceiveDataEvent =
    std::function<void(void* Sender, const void* Buffer, std::uint16_t BufferLength)>;

// The serial port component. While the port is open a reader thread cuts the
// input into bursts (at most InputLen bytes, ended by more than 100 ms of
// silence) and queues a call for each on the creating thread; the burst
// reaches OnReceiveData when that thread dispatches its events. Settings take
// effect at the next opening.
class TComm {
public:
    static constexpr std::uint16_t InBufferSize = 2048;

    TComm(); // on a thread that dispatches Qt events
    ~TComm();
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    std::uint32_t BaudRate() const { return FLine.baudRate; }
    void SetBaudRate(std::uint32_t baud) { FLine.baudRate = baud; }
    TByteSize ByteSize() const { return FLine.byteSize; }
    void SetByteSize(TByteSize size) { FLine.byteSize = size; }
    TStopBits StopBits() const { return FLine.stopBits; }
    void SetStopBits(TStopBits bits) { FLine.stopBits = bits; }
    TParity Parity() const { return FLine.parity; }
    void SetParity(TParity parity) { FLine.parity = parity; }

    // Bytes asked for by each read (0: InBufferSize); a value above
    // InBufferSize is ignored.
    std::uint16_t InputLen() const { return FInputLen; }
    void SetInputLen(std::uint16_t length);

    // Port n is "COMn"; 0 is ignored and keeps the previous port.
    unsigned CommPort() const { return FCommPort; }
    void SetCommPort(unsigned port);
    std::string CommName() const;

    void SetOnReceiveData(TReceiveDataEvent handler) { FOnReceiveData = std::move(handler); }

    // Opens the port; throws ECommsError. The rarer failures leave the port
    // closed without raising and keep their text in PortOpenError.
    void StartComm();
    // Stops the I/O, drops unsent output and closes the device. Bursts
    // already posted are still delivered.
    void StopComm();
    bool PortOpen() const { return FSession != nullptr; }
    const std::string& PortOpenError() const { return FPortOpenError; }

    // Queues a copy of the text for the writer thread and returns at once;
    // nothing is sent while the port is closed or for an empty text.
    void Output(const std::string& text);

private:
    void PostBurst(std::string burst);
    void DeliverBurst(const std::string& burst);
    std::size_t BurstLength() const;

    LineSettings FLine;
    std::uint16_t FInputLen = 1;
    unsigned FCommPort = 1;
    TReceiveDataEvent FOnReceiveData;
    std::string FPortOpenError;
    std::unique_ptr<QObject> FContext; // the creating thread's: queued bursts run there
    std::unique_ptr<SerialSession> FSession;  // while the port is open
};
