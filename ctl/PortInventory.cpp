#include "PortInventory.h"

#include "DeviceAccess.h"
#include "NetAddress.h"
#include "PortHolder.h"
#include "PortNames.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#ifdef MODCFG_HAVE_UDEV
#include <libudev.h>
#endif

namespace modcfg::ctl {

namespace {

namespace fs = std::filesystem;

std::string canonical(const std::string& path)
{
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    return ec ? path : resolved.string();
}

void addAccessAndHolder(PortInfo& port)
{
    const serial::DeviceAccess access = serial::deviceAccess(port.devicePath);
    port.accessible = access.readWrite;
    if (access.present)
        port.ownership = access.ownership();
    port.holderPid = serial::portLockHolderPid(port.devicePath);
    if (port.holderPid) {
        port.holderName = serial::processName(*port.holderPid);
        return;
    }
    port.openerPid = serial::portOpenerPid(port.devicePath, &port.openersSearched);
    if (port.openerPid)
        port.openerName = serial::processName(*port.openerPid);
}

#ifdef MODCFG_HAVE_UDEV

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

std::string property(udev_device* device, const char* name)
{
    const char* value = udev_device_get_property_value(device, name);
    return value ? value : "";
}

// USB details and by-id links from udev's database, for the tty at `devicePath`.
void addUdevDetails(PortInfo& port)
{
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context)
        return;
    const std::string sysname = fs::path(canonical(port.devicePath)).filename().string();
    std::unique_ptr<udev_device, UdevDeleter> device(
        udev_device_new_from_subsystem_sysname(context.get(), "tty", sysname.c_str()));
    if (!device)
        return;
    std::istringstream links(property(device.get(), "DEVLINKS"));
    for (std::string link; links >> link;) {
        if (link.rfind("/dev/serial/by-id/", 0) == 0)
            port.byId.push_back(link);
    }
    const std::string vendor = property(device.get(), "ID_VENDOR_ID");
    const std::string model = property(device.get(), "ID_MODEL_ID");
    if (!vendor.empty() && !model.empty())
        port.usbId = vendor + ":" + model;
    port.serialNumber = property(device.get(), "ID_SERIAL_SHORT");
    port.product = property(device.get(), "ID_MODEL_FROM_DATABASE");
    if (port.product.empty())
        port.product = property(device.get(), "ID_MODEL");
}

#else

void addUdevDetails(PortInfo&) {}

#endif

// The COMn entries of the port directory, when it is private to this user.
std::vector<std::pair<unsigned, std::string>> portDirectoryEntries(const std::string& dir)
{
    std::vector<std::pair<unsigned, std::string>> entries;
    if (!portnames::isPrivateDirectory(dir))
        return entries;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("COM", 0) != 0)
            continue;
        if (const std::optional<unsigned> number = portnames::portNumberOf(name))
            entries.emplace_back(*number, entry.path().string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

PortInfo describePort(const std::string& devicePath)
{
    PortInfo port;
    port.devicePath = devicePath;
    addUdevDetails(port);
    addAccessAndHolder(port);
    return port;
}

std::vector<PortInfo> listPorts()
{
    std::vector<PortInfo> ports;
    const std::string dir = portnames::portDirectory();
    const auto entries = portDirectoryEntries(dir);
    for (const auto& [number, path] : entries) {
        const std::string address = netport::addressOrPath(path);
        PortInfo port;
        if (address != path) {
            port.devicePath = address;
            port.network = true;
            port.accessible = true; // the server decides when we connect
        } else {
            port = describePort(canonical(path));
        }
        port.name = portnames::portEntryName(number);
        ports.push_back(std::move(port));
    }
    // The same list that port numbers resolve against (ttys with a parent
    // device, less empty UART slots), so that the COM names agree.
    const std::vector<std::string> present = portnames::presentSerialPorts();
    for (std::size_t i = 0; i < present.size(); ++i) {
        PortInfo port = describePort("/dev/" + present[i]);
        const unsigned number = static_cast<unsigned>(i + 1);
        const bool shadowed = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == number; });
        if (!shadowed)
            port.name = portnames::portEntryName(number);
        ports.push_back(std::move(port));
    }
    return ports;
}

} // namespace modcfg::ctl
