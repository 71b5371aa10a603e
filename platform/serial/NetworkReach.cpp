/*
 * Checks a network port in order and records each check as a step, ending the list at the first
 * one that fails. The host name is resolved separately, only to report it, and then
 * openNetworkDevice does the connecting, line setup and claiming of the port in one call. When
 * that call throws, the stage in the exception decides which step is marked as failed. On success
 * the opened device is handed over in the result, and a failed step after the address carries the
 * exception as its cause.
 */
#include "NetworkReach.h"

#include "NetworkPort.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netdb.h>

namespace modcfg::serial {

namespace {

// The numeric addresses a host name stands for, or why there are none.
std::string resolveHost(const std::string& host, std::vector<std::string>& numeric)
{
    // The address family stays unspecified, so both IPv4 and IPv6 answers come back. Asking for
    // stream sockets keeps the resolver from repeating an address for other socket types.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0)
        return ::gai_strerror(error);
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = a->ai_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
        // Repeated addresses are dropped while the resolver's order is kept, so the text lists
        // each address once.
        if (::inet_ntop(a->ai_family, raw, text, sizeof text)
            && std::find(numeric.begin(), numeric.end(), text) == numeric.end())
            numeric.emplace_back(text);
    }
    ::freeaddrinfo(found);
    // An empty string means success, and the caller tests for exactly that.
    return {};
}

// What the server did not do, with what to do about it.
ReachStep serverStep(const NetworkOpenError& error, const netport::Address& address)
{
    const auto cause = std::make_shared<NetworkOpenError>(error);
    const std::string where = address.host + " port " + std::to_string(address.port);
    // Load and Connect failures both belong to the "server" step, Line to "line". Serve leaves the
    // switch and becomes the "holder" step below.
    switch (error.stage()) {
    case NetworkOpenError::Stage::Load:
        return {"server", false, error.detail(), "install modcfg again: its network port module is missing", cause};
    case NetworkOpenError::Stage::Connect:
        return {"server", false, "no connection to " + where + ": " + error.detail(),
                "start the serial server (ser2net) there, or check the host and the port number", cause};
    case NetworkOpenError::Stage::Line:
        return {"line", false, error.detail(),
                "give the server's accepter telnet(rfc2217), or use socket://"
                    + address.text().substr(address.text().find("://") + 3) + " when the server sets the line itself",
                cause};
    case NetworkOpenError::Stage::Serve: break;
    }
    return {"holder", false, error.detail(),
            "another client holds that port on the server: close it (or end its connection on the server), and "
            "check the server's log when nobody does",
            cause};
}

// "9600 baud, 8 data bits, no parity, 1 stop bit"
std::string lineText(const LineSettings& settings)
{
    // Both tables are indexed by the enum values, so their order must follow the enumerators. The
    // byte size counts up from 5 data bits: a value of 3 gives 8.
    static const char* const parities[] = {"no parity", "odd parity", "even parity", "mark parity", "space parity"};
    static const char* const stops[] = {"1 stop bit", "1.5 stop bits", "2 stop bits"};
    return std::to_string(settings.baudRate) + " baud, " + std::to_string(5 + static_cast<int>(settings.byteSize))
        + " data bits, " + parities[static_cast<int>(settings.parity)] + ", "
        + stops[static_cast<int>(settings.stopBits)];
}

} // namespace

Reach reachNetworkPort(const netport::Address& address, const LineSettings& settings)
{
    Reach reach;
    reach.name = address.text();
    const bool rfc2217 = address.protocol == netport::Protocol::Rfc2217;
    reach.steps.push_back(
        {"address",
         true,
         address.text()
             + (rfc2217 ? " (RFC 2217: this computer sets the line)" : " (raw TCP: the server sets the line)"),
         {},
         {}});
    std::vector<std::string> numeric;
    // Resolving first lets a wrong name show up as its own step instead of as a failed connection.
    if (const std::string error = resolveHost(address.host, numeric); !error.empty()) {
        reach.steps.push_back(
            {"name", false, "cannot resolve " + address.host + ": " + error,
             "check the host name (and this computer's DNS), or write the server's IP address",
             std::make_shared<SerialOpenError>(SerialOpenError::Cause::NotFound, ENOENT, address.text())});
        return reach;
    }
    std::string list;
    for (const std::string& n : numeric)
        list += (list.empty() ? "" : ", ") + n;
    reach.steps.push_back({"name", true, address.host + " is " + list, {}, {}});
    try {
        // The open gets the address with its host name, not the numeric addresses found above.
        reach.device = openNetworkDevice(address, settings);
    } catch (const NetworkOpenError& e) {
        // A failure at a later stage means the connection itself was made, so the server step is
        // recorded as passed before the failed one.
        if (e.stage() != NetworkOpenError::Stage::Load && e.stage() != NetworkOpenError::Stage::Connect)
            reach.steps.push_back({"server", true, "accepts a connection", {}, {}});
        reach.steps.push_back(serverStep(e, address));
        return reach;
    } catch (const SerialOpenError& e) {
        // This exception has no stage to tell how far the open came, so it counts against the
        // server and offers no advice.
        reach.steps.push_back({"server", false, e.what(), {}, std::make_shared<SerialOpenError>(e)});
        return reach;
    }
    reach.steps.push_back(
        {"server",
         true,
         "accepts a connection (round trip " + std::to_string(reach.device->transitDelay().count()) + " ms)",
         {},
         {}});
    // With raw TCP nothing was negotiated about the line, so there is no such step to report.
    if (rfc2217)
        reach.steps.push_back({"line", true, "the server confirmed " + lineText(settings), {}, {}});
    reach.steps.push_back({"holder", true, "the server serves its port to this client", {}, {}});
    return reach;
}

} // namespace modcfg::serial
