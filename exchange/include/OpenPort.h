#pragma once

#include "Failure.h"
#include "ModuleLink.h"

#include <memory>
#include <string>

namespace modcfg::serial {
class SerialOpenError;
struct LineSettings;
} // namespace modcfg::serial

namespace modcfg::exchange {

// The device a port argument names ("COM3", "3", "/dev/ttyUSB0", a by-id
// link); throws FailureError(PortNotFound) for a port number without device.
std::string devicePathFor(const std::string& portArgument);

// The module's line settings, as the serial layer takes them.
serial::LineSettings moduleLineSettings();

// Opens the port with the module's line settings, for exclusive use. Throws FailureError:
// PortNotFound, permissionDenied (with the device's owner, group and mode
// and what to change), PortBusy (with the holder's pid where it can be found).
std::unique_ptr<ModuleLink> openModuleLink(const std::string& portArgument, const LinkOptions& options);

// What an opening failure means to the user.
Failure explainOpenFailure(const modcfg::serial::SerialOpenError& error, const std::string& portArgument);

// The hint for a device this user may not open: join its group, or log in
// again when already listed in it.
std::string permissionHint(const std::string& devicePath);

} // namespace modcfg::exchange
