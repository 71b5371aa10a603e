/*
 * Turns the port a user names into an open ModuleLink, or into a failure with an exit code and,
 * where there is one, a hint for the user. The name is first resolved to a device path or network
 * address and checked for form; whether the device exists is found out by opening it. Errors of
 * the serial layer are then translated by cause, with network ports handled apart, since a server
 * refuses for other reasons than a local device. Messages show both the name typed and the device
 * it led to.
 */
#include "OpenPort.h"

#include "DeviceAccess.h"
#include "Line.h"
#include "NetworkPort.h"
#include "PortHolder.h"
#include "PortKinds.h"
#include "PortNames.h"
#include "SerialDevice.h"

#include <cerrno>
#include <cstring>

namespace modcfg::exchange {

namespace {

// "COM3 (/dev/ttyUSB0)" or "/dev/ttyUSB0".
std::string portLabel(const std::string& portArgument, const std::string& device)
{
    return portArgument == device || portArgument.empty() ? device : portArgument + " (" + device + ")";
}

Failure notFound(const std::string& portArgument, const std::string& device, int errorNumber)
{
    // The most frequent cause gets plain words; other error numbers take the system's text.
    const std::string cause = errorNumber == ENOENT ? "no such device" : std::strerror(errorNumber);
    return {ExitCode::PortNotFound, "Port " + portLabel(portArgument, device) + " not found: " + cause + ".",
            "Run 'modcfgctl ports' to list the serial ports present.", Remedy::ListPorts};
}

Failure permissionDenied(const std::string& portArgument, const std::string& device)
{
    const modcfg::serial::DeviceAccess access = modcfg::serial::deviceAccess(device);
    std::string message = "Permission denied on " + portLabel(portArgument, device);
    // The device may have gone since the open failed, and then there is no ownership to show.
    if (access.present)
        message += " (" + access.ownership() + ")";
    // The hint stands both in the message and in its own field. When there is none the message
    // ends with a full stop instead of a colon.
    const std::string hint = permissionHint(device);
    return {ExitCode::PermissionDenied, message + (hint.empty() ? "." : ": " + hint), hint};
}

Failure busy(const std::string& portArgument, const std::string& device)
{
    const std::optional<long> pid = modcfg::serial::portHolderPid(device);
    // The holder cannot always be determined. The user then gets a command that shows it, instead
    // of a pid.
    if (!pid)
        return {ExitCode::PortBusy, "Port " + portLabel(portArgument, device) + " is held by another process.",
                "Close the program that uses it ('fuser -v " + device + "' shows which)."};
    const std::string name = modcfg::serial::processName(*pid);
    // Reads "pid 812, reader", or just "pid 812" when the process has no name to show.
    const std::string holder = "pid " + std::to_string(*pid) + (name.empty() ? "" : ", " + name);
    return {ExitCode::PortBusy,
            "Port " + portLabel(portArgument, device) + " is held by another process (" + holder + ").",
            "Close that program, or stop it with 'kill " + std::to_string(*pid) + "', and try again."};
}

} // namespace

std::string devicePathFor(const std::string& portArgument)
{
    if (portArgument.empty())
        throw FailureError(ExitCode::Usage, "No port given.",
                           "Name the port: COMn, n, " + modcfg::serial::portForms() + ".");
    // From here on the device may be a path, a network address that the name leads to, or empty
    // when a port number matched nothing.
    const std::string device = modcfg::serial::portTarget(modcfg::portnames::resolvePortArgument(portArgument));
    try {
        modcfg::serial::portKindOf(device).validate(device);
    } catch (const modcfg::serial::TargetError& e) {
        const std::string form = e.kind().form;
        // The same error has two meanings. If the device is what the user typed, the typing is
        // wrong and it is a usage error; otherwise a name or link led to a bad address, and the
        // link needs correcting.
        if (device == portArgument)
            throw FailureError(ExitCode::Usage, e.what(), "Write " + form + ".");
        throw FailureError(ExitCode::PortNotFound,
                           "Port " + portArgument + " leads to an address that is not valid: " + e.what(),
                           "Point the link at " + form + ".");
    }
    // Remote ports leave here, since they have no entry in the port directory to look for.
    if (!modcfg::serial::portKindOf(device).local)
        return device;
    // The port number is taken without a test, which relies on only a numbered argument resolving
    // to nothing.
    if (device.empty())
        throw FailureError(ExitCode::PortNotFound,
                           "Port " + portArgument + " not found: there is no "
                               + modcfg::portnames::portEntryName(*modcfg::portnames::portNumberOf(portArgument))
                               + " in " + modcfg::portnames::portDirectory()
                               + " and not that many serial ports present.",
                           "Run 'modcfgctl ports' to list the serial ports present.", Remedy::ListPorts);
    return device;
}

std::string permissionHint(const std::string& devicePath)
{
    const modcfg::serial::DeviceAccess access = modcfg::serial::deviceAccess(devicePath);
    if (!access.present)
        return {};
    // Joining the group helps neither a user who is in it already nor a device that belongs to
    // root's group, so both are sent to the administrator. For any other group the hint gives the
    // command to join it.
    if (access.inGroup || access.group == "root")
        return "ask the administrator for read and write access to it.";
    return "add your user to the group " + access.group + " (sudo usermod -aG " + access.group
        + " $USER) and log in again.";
}

// Explains failures of network ports, where the far end is a server and advice about device files
// would mislead.
Failure explainNetworkFailure(const modcfg::serial::NetworkOpenError& error, const std::string& portArgument)
{
    const std::string label = portLabel(portArgument, error.devicePath());
    // Tested before the cause: at this stage the code for network ports could not be loaded, so no
    // server was reached and its causes do not apply.
    if (error.stage() == modcfg::serial::NetworkOpenError::Stage::Load)
        return {ExitCode::PortNotFound, "Cannot open " + label + ": " + error.detail() + ".",
                "Install modcfg again: its network port module is missing or cannot be loaded."};
    switch (error.cause()) {
    case modcfg::serial::SerialOpenError::Cause::Busy:
        return {ExitCode::PortBusy, "The server of " + label + " refused the connection: " + error.detail() + ".",
                "Another client holds that port on the server; close it and try again."};
    case modcfg::serial::SerialOpenError::Cause::PermissionDenied:
        return {ExitCode::PermissionDenied, "Cannot reach " + label + ": " + error.detail() + ".", {}};
    // Whatever is neither busy nor denied counts as unreachable, with the hint that belongs to
    // that kind of port.
    default:
        return {ExitCode::PortNotFound, "Cannot reach " + label + ": " + error.detail() + ".",
                modcfg::serial::portKindOf(error.devicePath()).unreachableHint};
    }
}

Failure explainOpenFailure(const modcfg::serial::SerialOpenError& error, const std::string& portArgument)
{
    // The cast gives null for a local port's error. It has to come before the switch, which would
    // otherwise explain a busy server by looking for a local process.
    if (const auto* network = dynamic_cast<const modcfg::serial::NetworkOpenError*>(&error))
        return explainNetworkFailure(*network, portArgument);
    const std::string& device = error.devicePath();
    switch (error.cause()) {
    case modcfg::serial::SerialOpenError::Cause::NotFound: return notFound(portArgument, device, error.errorNumber());
    case modcfg::serial::SerialOpenError::Cause::PermissionDenied: return permissionDenied(portArgument, device);
    case modcfg::serial::SerialOpenError::Cause::Busy: return busy(portArgument, device);
    case modcfg::serial::SerialOpenError::Cause::NotTerminal:
        return {ExitCode::PortNotFound,
                portLabel(portArgument, device) + " is not a serial port (not a terminal device).",
                "Run 'modcfgctl ports' to list the serial ports present.", Remedy::ListPorts};
    // Leaves the switch for the general text below, which can offer only the system's reason.
    case modcfg::serial::SerialOpenError::Cause::Other: break;
    }
    return {ExitCode::PortNotFound,
            "Cannot open " + portLabel(portArgument, device) + ": " + std::strerror(error.errorNumber()) + ".",
            {}};
}

modcfg::serial::LineSettings moduleLineSettings()
{
    // The settings name their sizes as fixed enumerators, so a change of the constants must stop
    // the build here instead of leaving the two at odds.
    static_assert(kDataBits == 8 && kStopBits == 1, "the settings below are 8N1");
    modcfg::serial::LineSettings settings;
    settings.baudRate = kBaudRate;
    settings.byteSize = modcfg::serial::DataBits::_8;
    settings.stopBits = modcfg::serial::StopBitCount::_1;
    settings.parity = modcfg::serial::ParityMode::None;
    // This silence ends a burst, and on a serial line ModuleLink takes one burst as one reply. A
    // shorter value could split a reply at a pause; a longer one would outlast the silence that
    // exchangeDeadline allows for.
    settings.readInterval = kReplySilence;
    return settings;
}

std::unique_ptr<ModuleLink> openModuleLink(const std::string& portArgument, const LinkOptions& options)
{
    // Kept outside the try, so that its failures reach the caller in their own words and are not
    // wrapped as a set-up error.
    const std::string device = devicePathFor(portArgument);
    try {
        // The opened device is handed straight to the link, which owns it from then on and closes
        // it when the link goes.
        return std::make_unique<ModuleLink>(modcfg::serial::openPortDevice(device, moduleLineSettings()), device,
                                            options);
    } catch (const modcfg::serial::SerialOpenError& e) {
        // The specific handler comes first, because it knows the cause and can give a hint. The
        // one after it catches what else can fail while the device and the link are set up, and
        // has only the error's own text to pass on.
        throw FailureError(explainOpenFailure(e, portArgument));
    } catch (const std::exception& e) {
        throw FailureError(ExitCode::PortNotFound,
                           "Cannot set up " + portLabel(portArgument, device) + ": " + e.what() + ".");
    }
}

} // namespace modcfg::exchange
