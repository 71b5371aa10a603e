/*
 * Sorts a port target into one of the kinds in a table, by its scheme or, failing that, as a
 * device path; the row holds that kind's texts and its validate, open and reach functions. A path
 * goes through portTarget first, then portKindOf picks the row to call through. The network
 * functions exist in both builds; without gensio they report ENOTSUP instead of connecting.
 */
#include "PortKinds.h"

#include "NetAddress.h"
#include "TextUtil.h"

#ifdef MODCFG_HAVE_GENSIO
#include "NetworkPort.h"
#include "NetworkReach.h"
#endif

#include <cerrno>
#include <iterator>

#ifndef _WIN32
#include <climits>
#include <unistd.h>
#endif

namespace modcfg::serial {

namespace {

// A malformed address leaves as a TargetError that carries the parser's message and the kind
// portKindOf finds for it.
netport::Address validAddress(const std::string& target)
{
    try {
        return *netport::parseAddress(target);
    } catch (const netport::AddressError& e) {
        throw TargetError(e.what(), portKindOf(target));
    }
}

void validateAddress(const std::string& target)
{
    validAddress(target);
}

void validateDevicePath(const std::string&) {}

std::unique_ptr<SerialDevice> openAddress(const std::string& target, const LineSettings& settings)
{
    // Parsed in both builds, so a malformed address is reported as such before the lack of network
    // ports is.
    const netport::Address address = validAddress(target);
#ifdef MODCFG_HAVE_GENSIO
    return openNetworkDevice(address, settings);
#else
    (void)address;
    (void)settings;
    throw SerialOpenError(SerialOpenError::Cause::Other, ENOTSUP, target); // built without network ports
#endif
}

Reach reachAddress(const std::string& target, const LineSettings& settings)
{
#ifdef MODCFG_HAVE_GENSIO
    return reachNetworkPort(*netport::parseAddress(target), settings);
#else
    (void)settings;
    Reach reach;
    reach.steps.push_back({"server", false, "this build has no network ports", "use a build with network ports",
                           std::make_shared<SerialOpenError>(SerialOpenError::Cause::Other, ENOTSUP, target)});
    return reach;
#endif
}

constexpr const char* kServerGone = "Check that the serial server is running and reachable.";
constexpr const char* kServerUnreachable
    = "Check the host and port, and that the serial server (ser2net) is running there.";

// A device path last: it is what no scheme claims.
const PortKind kKinds[] = {
    {"RFC 2217", "network serial server", "rfc2217://HOST:PORT", netport::kRfc2217Scheme, false, kServerGone,
     kServerUnreachable, validateAddress, openAddress, reachAddress},
    {"raw TCP", "network serial server", "socket://HOST:PORT", netport::kSocketScheme, false, kServerGone,
     kServerUnreachable, validateAddress, openAddress, reachAddress},
    {"serial device", "serial device", "a device path", "", true, "Check the cable and that the adapter is plugged in.",
     "", validateDevicePath, openSerialDevicePath, nullptr},
};

bool claimsRemote(const std::string& target)
{
    return !portKindOf(target).local;
}

} // namespace

const PortKind& portKindOf(const std::string& target)
{
    for (const PortKind& kind : kKinds) {
        // The device path row has an empty scheme, which every string starts with, so it is
        // skipped here and left to the fallback below.
        if (*kind.scheme && text::startsWithNoCase(target, kind.scheme))
            return kind;
    }
    return kKinds[std::size(kKinds) - 1];
}

std::string portTarget(const std::string& path)
{
    if (claimsRemote(path))
        return path;
#ifndef _WIN32
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length > 0) {
        // readlink writes no terminating null, so the length sets the end.
        const std::string linked(target, static_cast<std::size_t>(length));
        if (claimsRemote(linked))
            return linked;
    }
#endif
    return path;
}

std::string portForms()
{
    std::string forms = kKinds[std::size(kKinds) - 1].form;
    for (std::size_t i = 0; i + 1 < std::size(kKinds); ++i)
        forms += std::string(i + 2 == std::size(kKinds) ? " or " : ", ") + kKinds[i].form;
    return forms;
}

} // namespace modcfg::serial
