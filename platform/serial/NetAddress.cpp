/*
 * Parses network port addresses and writes them back as text or as the strings gensio opens.
 * parseAddress picks the protocol from the scheme, strips what may follow the port, and leaves the
 * rest to splitHostPort, which fills in the host and calls portNumber. A text with neither scheme
 * gives no address, while a malformed one after a scheme throws AddressError. The messages quote
 * the input through shownAddress, so control characters in it cannot disturb the output.
 */
#include "NetAddress.h"

#include "TextUtil.h"

#include <algorithm>
#include <cctype>

using modcfg::text::startsWithNoCase;

namespace modcfg::netport {

namespace {

bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// Takes the digits after the colon, plus the whole address as written, which is used only in
// messages.
std::uint16_t portNumber(const std::string& digits, const std::string& written)
{
    const std::string text = shownAddress(written);
    if (digits.empty())
        throw AddressError("The address " + text + " has no port number (write HOST:PORT).");
    // At most five digits keeps stoul from overflowing, and the digit test refuses the signs and
    // leading blanks stoul would accept.
    if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        throw AddressError("The port number of " + text + " is not a number from 1 to 65535.");
    const unsigned long value = std::stoul(digits);
    // Five digits still reach 99999, so the range needs its own test.
    if (value == 0 || value > 65535)
        throw AddressError("The port number of " + text + " is not a number from 1 to 65535.");
    return static_cast<std::uint16_t>(value);
}

// "host:port" or "[v6]:port", a path or options after it refused.
void splitHostPort(const std::string& rest, const std::string& written, Address& address)
{
    const std::string text = shownAddress(written);
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos)
            throw AddressError("The address " + text + " opens a bracket it does not close.");
        address.host = rest.substr(1, close - 1);
        if (close + 1 >= rest.size() || rest[close + 1] != ':')
            throw AddressError("The address " + text + " has no port number (write [IPV6]:PORT).");
        portText = rest.substr(close + 2);
    } else {
        // Searching from the end leaves any earlier colon in the host: "::1:4000" splits into
        // "::1" and "4000", and the colons in the host then lead to the request for brackets.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string::npos)
            throw AddressError("The address " + text + " has no port number (write HOST:PORT).");
        address.host = rest.substr(0, colon);
        if (address.host.find(':') != std::string::npos)
            throw AddressError("The IPv6 address in " + text + " needs brackets: [" + shownAddress(address.host)
                               + "]:PORT.");
        portText = rest.substr(colon + 1);
    }
    if (address.host.empty())
        throw AddressError("The address " + text + " names no host.");
    // Commas and parentheses are separators in the gensio strings built from the host, so a host
    // containing them would change what those strings mean.
    if (address.host.find_first_of(",()/ ") != std::string::npos
        || std::any_of(address.host.begin(), address.host.end(), isControl))
        throw AddressError("The host in " + text + " is not a host name or an IP address.");
    address.port = portNumber(portText, written);
}

} // namespace

// Makes control characters visible, for example byte 0x1b as \x1b. Bytes from 0x80 up pass
// unchanged, which keeps UTF-8 text readable.
std::string shownAddress(const std::string& text)
{
    static const char* const kHex = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        if (!isControl(c)) {
            shown += c;
            continue;
        }
        switch (c) {
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        default:
            const auto u = static_cast<unsigned char>(c);
            shown += std::string("\\x") + kHex[u >> 4] + kHex[u & 0xf];
        }
    }
    return shown;
}

std::string Address::text() const
{
    // The host is stored without brackets; a colon in it marks IPv6, and the brackets are put back
    // so that the text can be parsed again.
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(protocol == Protocol::Rfc2217 ? kRfc2217Scheme : kSocketScheme) + shownHost + ":"
        + std::to_string(port);
}

std::string Address::tcpString() const
{
    // gensio takes the IPv6 host without brackets but with the family named first: host "::1" and
    // port 4000 give "tcp(nodelay),ipv6,::1,4000".
    const std::string family = host.find(':') != std::string::npos ? "ipv6," : "";
    return "tcp(nodelay)," + family + host + "," + std::to_string(port);
}

std::string Address::gensioString() const
{
    // RFC 2217 runs as a Telnet layer on top of the same TCP string.
    return protocol == Protocol::Rfc2217 ? "telnet(rfc2217)," + tcpString() : tcpString();
}

bool looksLikeAddress(const std::string& text)
{
    // Only the scheme is tested, so parseAddress may still throw for a text accepted here.
    return startsWithNoCase(text, kRfc2217Scheme) || startsWithNoCase(text, kSocketScheme);
}

std::optional<Address> parseAddress(const std::string& text)
{
    Address address;
    std::string rest;
    if (startsWithNoCase(text, kRfc2217Scheme)) {
        address.protocol = Protocol::Rfc2217;
        rest = text.substr(std::char_traits<char>::length(kRfc2217Scheme));
    } else if (startsWithNoCase(text, kSocketScheme)) {
        address.protocol = Protocol::RawTcp;
        rest = text.substr(std::char_traits<char>::length(kSocketScheme));
    } else {
        return std::nullopt;
    }
    // pyserial's options ("?logging=debug") and a trailing slash mean nothing here.
    if (const std::size_t options = rest.find('?'); options != std::string::npos)
        rest.erase(options);
    // The options are already cut off, so a slash inside them is not taken for a path.
    if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
        // Several slashes in a row are still only a trailing slash: "host:4000//" is accepted,
        // "host:4000/x" is not.
        if (rest.find_first_not_of('/', slash) != std::string::npos)
            throw AddressError("The address " + shownAddress(text)
                               + " has something after the port (write only HOST:PORT).");
        rest.erase(slash);
    }
    splitHostPort(rest, text, address);
    return address;
}

} // namespace modcfg::netport
