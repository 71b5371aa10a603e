#include "SerialDevice.h"

#include "NetAddress.h"
#include "PortNames.h"

#ifdef MODCFG_HAVE_GENSIO
#include "NetworkPort.h"
#endif

#include <optional>
#include <utility>

namespace modcfg::serial {

// Port n is a name for a device; every backend opens devices by path.
std::unique_ptr<SerialDevice> openSerialDevice(unsigned port, const LineSettings& settings)
{
    return openPortDevice(portnames::resolvePortDevice(port), settings);
}

std::unique_ptr<SerialDevice> openPortDevice(const std::string& target, const LineSettings& settings)
{
    const std::string named = netport::addressOrPath(target);
    const std::optional<netport::Address> address = netport::parseAddress(named);
    if (!address)
        return openSerialDevicePath(target, settings);
#ifdef MODCFG_HAVE_GENSIO
    return openNetworkDevice(*address, settings);
#else
    throw SerialOpenError(SerialOpenError::Cause::Other, ENOTSUP, named); // built without network ports
#endif
}

} // namespace modcfg::serial
