#pragma once

#include "SerialDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;

namespace modcfg::serial {
class SerialSession;
} // namespace modcfg::serial

// Called once per burst on the thread that created the component; Buffer is
// valid only during the call.
using ReceiveDataEvent = std::function<void(void* Sender, const void* Buffer, std::uint16_t BufferLength)>;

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

    std::uint32_t BaudRate() const { return m_line.baudRate; }
    void setBaudRate(std::uint32_t baud) { m_line.baudRate = baud; }
    modcfg::serial::DataBits ByteSize() const { return m_line.byteSize; }
    void setByteSize(modcfg::serial::DataBits size) { m_line.byteSize = size; }
    modcfg::serial::StopBitCount StopBits() const { return m_line.stopBits; }
    void setStopBits(modcfg::serial::StopBitCount bits) { m_line.stopBits = bits; }
    modcfg::serial::ParityMode Parity() const { return m_line.parity; }
    void setParity(modcfg::serial::ParityMode parity) { m_line.parity = parity; }
    // Every setting of the line at once, the silence that ends a burst included.
    const modcfg::serial::LineSettings& lineSettings() const { return m_line; }
    void setLineSettings(const modcfg::serial::LineSettings& line) { m_line = line; }

    // Bytes asked for by each read (0: InBufferSize); a value above
    // InBufferSize is ignored.
    std::uint16_t InputLen() const { return m_inputLen; }
    void setInputLen(std::uint16_t length);

    // Port n is "COMn"; 0 is ignored and keeps the previous port.
    unsigned CommPort() const { return m_commPort; }
    void setCommPort(unsigned port);
    std::string CommName() const;

    void setOnReceiveData(ReceiveDataEvent handler) { m_onReceiveData = std::move(handler); }

    // Opens the port; throws ECommsError. The rarer failures leave the port
    // closed without raising and keep their text in PortOpenError.
    void StartComm();
    // The same, with the device opened on a thread of its own while
    // `whileOpening` is called about every 10 ms on this one: opening a
    // network port may take seconds (connecting, negotiating the line).
    void StartComm(const std::function<void()>& whileOpening);
    // Stops the I/O, drops unsent output and closes the device. Bursts
    // already posted are still delivered.
    void StopComm();
    bool PortOpen() const { return m_session != nullptr; }
    const std::string& PortOpenError() const { return m_portOpenError; }

    // Queues a copy of the text for the writer thread and returns at once;
    // nothing is sent while the port is closed or for an empty text.
    void Output(const std::string& text);

private:
    void postBurst(std::string burst);
    void deliverBurst(const std::string& burst);
    std::size_t burstLength() const;

    modcfg::serial::LineSettings m_line;
    std::uint16_t m_inputLen = 1;
    unsigned m_commPort = 1;
    ReceiveDataEvent m_onReceiveData;
    std::string m_portOpenError;
    std::unique_ptr<QObject> m_context;                       // the creating thread's: queued bursts run there
    std::unique_ptr<modcfg::serial::SerialSession> m_session; // while the port is open
};
