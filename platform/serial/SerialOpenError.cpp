/*
 * Builds the error for a failed open and sorts errno values into the causes that callers can tell
 * apart.
 */
#include "SerialDevice.h"

#include <cerrno>
#include <utility>

namespace modcfg::serial {

SerialOpenError::SerialOpenError(Cause cause, int errorNumber, std::string devicePath)
    : ECommsError(serial::kErrorOpening), m_cause(cause), m_errorNumber(errorNumber),
      m_devicePath(std::move(devicePath))
{
}

SerialOpenError::Cause SerialOpenError::causeOf(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    // ENOTDIR means that a part of the path is no directory, so nothing can exist there.
    case ENOTDIR: return Cause::NotFound;
    case EACCES:
    case EPERM: return Cause::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK: return Cause::Busy;
    case ENOTTY: return Cause::NotTerminal;
    default: return Cause::Other;
    }
}

} // namespace modcfg::serial
