/*
 * Gathers what is known about serial ports: names, USB details, access rights and the processes
 * that use them. describePort fills one PortInfo for a local device in separate steps, each of
 * which leaves its fields alone when it finds nothing. listPorts first takes the entries of the
 * port directory, local or remote, and then the serial ports present on the system, numbering the
 * latter so that their names do not clash with the entries.
 */
#include "PortInventory.h"

#include "DeviceAccess.h"
#include "PortHolder.h"
#include "PortKinds.h"
#include "PortNames.h"
#include "Printable.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#ifdef MODCFG_HAVE_UDEV
#include <libudev.h>
#endif

namespace modcfg::ctl {

namespace {

namespace fs = std::filesystem;

// The links are looked up by the device they lead to, so this needs the resolved device and not a
// link to it.
void addByIdLinks(PortInfo& port, const std::string& device)
{
    const auto links = modcfg::portnames::byIdLinks(modcfg::portnames::kByIdDirectory);
    if (const auto found = links.find(device); found != links.end())
        port.byId = found->second;
}

void addAccessAndHolder(PortInfo& port)
{
    const modcfg::serial::DeviceAccess access = modcfg::serial::deviceAccess(port.devicePath);
    port.accessible = access.readWrite;
    if (access.present)
        port.ownership = access.ownership();
    port.holderPid = modcfg::serial::portLockHolderPid(port.devicePath);
    if (port.holderPid)
        port.holderName = modcfg::serial::processName(*port.holderPid);
    // The search also sets openersSearched, which tells an empty list from an incomplete search.
    for (const long pid : modcfg::serial::portOpenerPids(port.devicePath, &port.openersSearched)) {
        // The lock holder is already recorded on its own, so it is left out here. Without a holder
        // the comparison holds for every pid, and all openers are listed.
        if (pid != port.holderPid)
            port.openers.push_back({pid, modcfg::serial::processName(pid)});
    }
}

#ifdef MODCFG_HAVE_UDEV

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

std::string property(udev_device* device, const char* name)
{
    const char* value = udev_device_get_property_value(device, name);
    // udev returns null for a property that is not set, and a std::string must not be built from
    // null.
    return value ? value : "";
}

// USB details from udev's database, for the tty `device`.
void addUdevDetails(PortInfo& port, const std::string& device)
{
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context)
        return;
    // udev knows the tty by its bare name: "/dev/ttyUSB0" is looked up as "ttyUSB0".
    const std::string sysname = fs::path(device).filename().string();
    std::unique_ptr<udev_device, UdevDeleter> tty(
        udev_device_new_from_subsystem_sysname(context.get(), "tty", sysname.c_str()));
    if (!tty)
        return;
    const std::string vendor = property(tty.get(), "ID_VENDOR_ID");
    const std::string model = property(tty.get(), "ID_MODEL_ID");
    // Both halves are required, so usbId is either empty or a full "vendor:model" that can be
    // split at the colon.
    if (!vendor.empty() && !model.empty())
        port.usbId = vendor + ":" + model;
    port.serialNumber = property(tty.get(), "ID_SERIAL_SHORT");
    port.product = property(tty.get(), "ID_MODEL_FROM_DATABASE");
    if (port.product.empty())
        port.product = property(tty.get(), "ID_MODEL");
}

#else

void addUdevDetails(PortInfo&, const std::string&) {}

#endif

} // namespace

PortInfo describePort(const std::string& devicePath)
{
    PortInfo port;
    port.devicePath = devicePath;
    // Links are resolved for the lookups by device, while devicePath keeps the path as it was
    // given.
    const std::string device = modcfg::portnames::deviceBehind(devicePath).value_or(devicePath);
    addByIdLinks(port, device);
    addUdevDetails(port, device);
    addAccessAndHolder(port);
    return port;
}

std::string PortInfo::openersText() const
{
    std::string text;
    for (std::size_t i = 0; i < openers.size(); ++i) {
        // Three openers read "pid 10 (a), pid 11 (b) and pid 12 (c)"; two are joined by "and"
        // alone.
        if (i > 0)
            text += i + 1 == openers.size() ? " and " : ", ";
        // A process can choose its own name, so control characters are escaped before it reaches a
        // terminal.
        text += "pid " + std::to_string(openers[i].pid)
            + (openers[i].name.empty() ? "" : " (" + escapeControls(openers[i].name) + ")");
    }
    return text;
}

std::vector<PortInfo> listPorts()
{
    std::vector<PortInfo> ports;
    const std::vector<modcfg::portnames::PortEntry> entries = modcfg::portnames::portDirectoryEntries(
        modcfg::portnames::portDirectory());
    for (const modcfg::portnames::PortEntry& entry : entries) {
        const std::string target = modcfg::serial::portTarget(entry.path);
        PortInfo port;
        // A remote port has no local device to examine, so its fields are set here and
        // describePort is skipped.
        if (const modcfg::serial::PortKind& kind = modcfg::serial::portKindOf(target); !kind.local) {
            port.devicePath = target;
            port.remoteKind = kind.listedAs;
            port.network = true;
            port.accessible = true; // the server decides when we connect
        } else {
            port = describePort(modcfg::portnames::deviceBehind(entry.path).value_or(entry.path));
        }
        port.name = modcfg::portnames::portEntryName(entry.port);
        port.viaPortDirectory = true;
        ports.push_back(std::move(port));
    }
    // The same list that port numbers resolve against (ttys with a parent
    // device, less empty UART slots), so that the COM names agree.
    const std::vector<std::string> present = modcfg::portnames::presentSerialPorts();
    for (std::size_t i = 0; i < present.size(); ++i) {
        PortInfo port = describePort("/dev/" + present[i]);
        // Port numbers start at 1, so the first present port is number 1. If a directory entry
        // already uses that number, the entry keeps the name and the device is listed without one;
        // the ports after it keep their numbers.
        const unsigned number = static_cast<unsigned>(i + 1);
        const bool shadowed = std::any_of(entries.begin(), entries.end(),
                                          [&](const modcfg::portnames::PortEntry& e) { return e.port == number; });
        if (!shadowed)
            port.name = modcfg::portnames::portEntryName(number);
        ports.push_back(std::move(port));
    }
    return ports;
}

} // namespace modcfg::ctl
