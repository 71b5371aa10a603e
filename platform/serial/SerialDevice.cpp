#include "SerialDevice.h"

#include "PortNames.h"

#include <cerrno>
#include <utility>

SerialOpenError::SerialOpenError(Cause cause, int errorNumber, std::string devicePath)
    : ECommsError(serial::kErrorOpening), m_cause(cause), m_errorNumber(errorNumber), m_devicePath(std::move(devicePath))
{
}

SerialOpenError::Cause SerialOpenError::causeOf(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return Cause::NotFound;
    case EACCES:
    case EPERM:
        return Cause::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK:
        return Cause::Busy;
    case ENOTTY:
        return Cause::NotTerminal;
    default:
        return Cause::Other;
    }
}

// Port n is a name for a device; every backend opens devices by path.
std::unique_ptr<SerialDevice> openSerialDevice(unsigned port, const LineSettings& settings)
{
    return openSerialDevicePath(portnames::resolvePortDevice(port), settings);
}
