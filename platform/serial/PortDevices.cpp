/*
 * Describes the device behind the port numbers from 1 to count, one text per number, with port n
 * at index n - 1. A port with no device keeps its place as an empty text, so the positions stay
 * aligned. On Windows the texts are all empty.
 */
#include "PortDevices.h"

#include "PortKinds.h"
#include "PortNames.h"

#ifndef _WIN32
#include <filesystem>

namespace fs = std::filesystem;
#endif

namespace modcfg::portnames {

#ifdef _WIN32

std::vector<std::string> describePortDevices(unsigned count)
{
    return std::vector<std::string>(count);
}

#else

std::vector<std::string> describePortDevices(unsigned count, const std::string& portDirectory,
                                             const std::vector<std::string>& presentPorts,
                                             const std::string& byIdDirectory)
{
    const auto byId = byIdLinks(byIdDirectory);
    std::vector<std::string> texts;
    for (unsigned port = 1; port <= count; ++port) {
        const std::string path = resolvePortDevice(port, portDirectory, presentPorts);
        // An empty path is compared with itself and falls through. A target that differs from the
        // path is a network address.
        if (const std::string address = path.empty() ? path : serial::portTarget(path); address != path) {
            texts.push_back(address + ", via " + path); // a network serial server
            continue;
        }
        const std::string device = path.empty() ? std::string() : deviceBehind(path).value_or(std::string());
        if (device.empty()) {
            texts.emplace_back();
            continue;
        }
        std::string text = device;
        if (const auto links = byId.find(device); links != byId.end())
            text += " (" + fs::path(links->second.front()).filename().string() + ")";
        // The comparison is textual, so portDirectory must have no trailing slash. A full text
        // reads "/dev/ttyUSB0 (usb-X), via /ports/com1".
        if (path != device && fs::path(path).parent_path() == fs::path(portDirectory))
            text += ", via " + path;
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::string> describePortDevices(unsigned count)
{
    return describePortDevices(count, portDirectory(), presentSerialPorts(), kByIdDirectory);
}

#endif

} // namespace modcfg::portnames
