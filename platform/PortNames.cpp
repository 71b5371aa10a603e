/*
 * Turns a port number into a device path. A number is first looked up as an entry of the user's
 * port directory, then as a position in the sorted list of terminals found in sysfs. That list is
 * rebuilt on every one-argument call and nothing is cached, so a number that falls back to it can
 * name another device once an adapter is plugged in or removed.
 */
#include "PortNames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace portnames {

namespace {

// Group rank, stem and number of a terminal name: "ttyUSB10" -> (0, "ttyUSB", 10).
struct PortKey {
    int group;
    std::string stem;
    unsigned long number;
    bool operator<(const PortKey& o) const
    {
        return std::tie(group, stem, number) < std::tie(o.group, o.stem, o.number);
    }
};

// Splits off the trailing digits, so "ttyUSB2" sorts before "ttyUSB10", which a plain text
// comparison would reverse. A name without digits gets number 0.
PortKey KeyOf(const std::string& name)
{
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    const std::string stem = name.substr(0, digits);
    const std::string number = name.substr(digits);
    const int group = stem == "ttyUSB" ? 0 : stem == "ttyACM" ? 1 : 2;
    return {group, stem, number.empty() ? 0 : std::strtoul(number.c_str(), nullptr, 10)};
}

std::string ReadFirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Serial core slots report their UART type; 0 means no UART is there.
bool IsEmptyUartSlot(const fs::path& entry)
{
    std::error_code ec;
    // An entry without a type attribute is not a serial core slot and is therefore kept.
    if (!fs::exists(entry / "type", ec))
        return false;
    return ReadFirstLine(entry / "type") == "0";
}

bool HasDevice(const fs::path& entry)
{
    std::error_code ec;
    // symlink_status does not follow the link, so the link's own presence is enough; an error
    // counts as no device.
    return fs::exists(fs::symlink_status(entry / "device", ec));
}

} // namespace

std::string PortEntryName(unsigned port)
{
    return "COM" + std::to_string(port);
}

std::string PortDirectoryFor(const char* xdgRuntimeDir, unsigned uid)
{
    if (xdgRuntimeDir && *xdgRuntimeDir)
        return std::string(xdgRuntimeDir) + "/modcfg";
    return "/tmp/modcfg-" + std::to_string(uid);
}

std::string PortDirectory()
{
    return PortDirectoryFor(std::getenv("XDG_RUNTIME_DIR"), static_cast<unsigned>(geteuid()));
}

bool IsPrivateDirectory(const std::string& dir)
{
    // lstat refuses a symbolic link even when it leads to a suitable directory.
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Mode 0755 passes, 0775 does not.
    return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::vector<std::string> OrderPresentPorts(std::vector<std::string> names)
{
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return KeyOf(a) < KeyOf(b);
    });
    return names;
}

std::vector<std::string> PresentSerialPorts(const std::string& sysClassTty)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a directory that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(sysClassTty, ec)) {
        if (HasDevice(entry.path()) && !IsEmptyUartSlot(entry.path()))
            names.push_back(entry.path().filename().string());
    }
    return OrderPresentPorts(std::move(names));
}

std::string ResolvePortDevice(unsigned port, const std::string& portDirectory,
                              const std::vector<std::string>& presentPorts)
{
    if (port == 0)
        return {};
    if (IsPrivateDirectory(portDirectory)) {
        const std::string entry = portDirectory + "/" + PortEntryName(port);
        struct stat st {};
        // A dangling link still counts, so an unplugged device gives its own path and not some
        // other port's.
        if (lstat(entry.c_str(), &st) == 0)
            return entry;
    }
    // Ports count from 1: with ttyUSB0 and ttyS0 present, port 2 is /dev/ttyS0.
    if (port <= presentPorts.size())
        return "/dev/" + presentPorts[port - 1];
    return {};
}

std::string ResolvePortDevice(unsigned port)
{
    return ResolvePortDevice(port, PortDirectory(), PresentSerialPorts());
}

} // namespace portnames
