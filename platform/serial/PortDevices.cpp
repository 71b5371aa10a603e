#include "PortDevices.h"

#include "NetAddress.h"
#include "PortNames.h"

#ifndef _WIN32
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
#endif

namespace portnames {

#ifdef _WIN32

std::vector<std::string> describePortDevices(unsigned count)
{
    return std::vector<std::string>(count);
}

#else

namespace {

// The device a path finally leads to; "" when it leads nowhere.
std::string deviceBehind(const std::string& path)
{
    std::error_code ec;
    const fs::path device = fs::canonical(path, ec);
    return ec ? std::string() : device.string();
}

// Device -> the name of its by-id link.
std::map<std::string, std::string> byIdNames(const std::string& byIdDirectory)
{
    std::map<std::string, std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(byIdDirectory, ec)) {
        const std::string device = deviceBehind(entry.path().string());
        if (!device.empty())
            names.emplace(device, entry.path().filename().string());
    }
    return names;
}

} // namespace

std::vector<std::string> describePortDevices(unsigned count, const std::string& portDirectory,
                                             const std::vector<std::string>& presentPorts,
                                             const std::string& byIdDirectory)
{
    const std::map<std::string, std::string> byId = byIdNames(byIdDirectory);
    std::vector<std::string> texts;
    for (unsigned port = 1; port <= count; ++port) {
        const std::string path = resolvePortDevice(port, portDirectory, presentPorts);
        if (const std::string address = path.empty() ? path : netport::addressOrPath(path); address != path) {
            texts.push_back(address + ", via " + path); // a network serial server
            continue;
        }
        const std::string device = path.empty() ? std::string() : deviceBehind(path);
        if (device.empty()) {
            texts.emplace_back();
            continue;
        }
        std::string text = device;
        if (const auto name = byId.find(device); name != byId.end())
            text += " (" + name->second + ")";
        if (path != device && fs::path(path).parent_path() == fs::path(portDirectory))
            text += ", via " + path;
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::string> describePortDevices(unsigned count)
{
    return describePortDevices(count, portDirectory(), presentSerialPorts(), "/dev/serial/by-id");
}

#endif

} // namespace portnames
