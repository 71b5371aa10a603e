#pragma once

#include "NetAddress.h"
#include "SerialDevice.h"

#include <memory>
#include <string>

namespace modcfg::serial {

// A network port that cannot be opened. The cause reads as for a serial
// device: NotFound when nobody listens, the name is unknown, the server does
// not speak the protocol or closes at once; Busy when the server holds its
// port for another client. devicePath() is the address; detail() says what
// the system or the server said; stage() how far the opening got.
class NetworkOpenError : public SerialOpenError {
public:
    enum class Stage {
        Load,    // loading the network port module: nothing was tried
        Connect, // reaching the server
        Line,    // setting the line over RFC 2217
        Serve,   // the server accepted, then would not serve its port to us
    };
    NetworkOpenError(Cause cause, const std::string& address, std::string detail, Stage stage = Stage::Connect)
        : SerialOpenError(cause, 0, address), m_detail(std::move(detail)), m_stage(stage)
    {
    }
    const std::string& detail() const { return m_detail; }
    Stage stage() const { return m_stage; }

private:
    std::string m_detail;
    Stage m_stage;
};

// Connects to the server (TCP_NODELAY and keep-alive on); for RFC 2217 sets
// the line (baud rate, data bits, parity, stop bits, no flow control), drops
// DTR and RTS without waiting for the server to confirm them, and purges the
// server's buffers. transitDelay() is the longer of the connection's and the
// negotiation's round trip. Throws NetworkOpenError. The first call loads the
// module that carries the network ports (Stage::Load when it cannot).
std::unique_ptr<SerialDevice> openNetworkDevice(const netport::Address& address, const LineSettings& settings);

} // namespace modcfg::serial
