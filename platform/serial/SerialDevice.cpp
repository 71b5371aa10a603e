#include "SerialDevice.h"

#include "PortKinds.h"
#include "PortNames.h"

namespace modcfg::serial {

// Port n is a name for a device; every backend opens devices by path.
std::unique_ptr<SerialDevice> openSerialDevice(unsigned port, const LineSettings& settings)
{
    return openPortDevice(portnames::resolvePortDevice(port), settings);
}

std::unique_ptr<SerialDevice> openPortDevice(const std::string& target, const LineSettings& settings)
{
    const std::string named = portTarget(target);
    return portKindOf(named).open(named, settings);
}

} // namespace modcfg::serial
