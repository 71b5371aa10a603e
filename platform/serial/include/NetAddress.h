#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// Ports behind network serial servers, named the way pyserial users know:
//   rfc2217://HOST:PORT   Telnet with COM-PORT-OPTION: we set the line
//   socket://HOST:PORT    raw TCP: the server holds the line settings
// HOST is a name, an IPv4 address or an IPv6 address in brackets
// ("rfc2217://[::1]:4001").
namespace modcfg::netport {

enum class Protocol { Rfc2217, RawTcp };

inline constexpr const char* kRfc2217Scheme = "rfc2217://";
inline constexpr const char* kSocketScheme = "socket://";

struct Address {
    Protocol protocol = Protocol::Rfc2217;
    std::string host; // without brackets
    std::uint16_t port = 0;

    // The address as the user writes it: "rfc2217://[::1]:4001".
    std::string text() const;
    // The client gensio that reaches it: "telnet(rfc2217),tcp(nodelay),::1,4001".
    std::string gensioString() const;
    // Its TCP part alone: "tcp(nodelay),ipv6,::1,4001".
    std::string tcpString() const;
};

// An argument that starts like an address but is not a valid one.
class AddressError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// An address as messages show it: control characters written as escapes
// ("\n", "\x1b"), so a message stays on its line.
std::string shownAddress(const std::string& text);

// The text starts with "rfc2217://" or "socket://" (letter case ignored).
bool looksLikeAddress(const std::string& text);

// The address the text names; nothing when it does not look like one.
// Throws AddressError naming what is wrong (no port, port out of range,
// an unclosed bracket...).
std::optional<Address> parseAddress(const std::string& text);

} // namespace modcfg::netport
