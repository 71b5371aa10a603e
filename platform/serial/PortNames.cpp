/*
 * Turns port numbers into device paths, reads and writes COMn names, and lists the ports present.
 * On POSIX a number is looked up first as a COMn entry in the user's port directory, then as a
 * position in the sorted list of present ports, so the sort order decides which device a bare
 * number means. On Windows the number goes straight into a device path. A directory that can't be
 * opened yields an empty list.
 */
#include "PortNames.h"

#include "TextUtil.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <iterator>

#ifndef _WIN32
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
#endif

using modcfg::text::startsWith;

namespace modcfg::portnames {

namespace {

bool isDigit(char c)
{
    // isdigit is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// `name` is `stem` followed by digits only ("ttyUSB12").
bool hasStem(const std::string& name, const std::string& stem)
{
    return startsWith(name, stem)
        && std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(), isDigit);
}

// USB adapters first: plain serial adapters, then modems (CDC ACM).
int groupOf(const std::string& name)
{
    if (hasStem(name, "ttyUSB") || startsWith(name, "cu.usbserial"))
        return 0;
    if (hasStem(name, "ttyACM") || startsWith(name, "cu.usbmodem"))
        return 1;
    return 2;
}

std::size_t digitRunEnd(const std::string& s, std::size_t from)
{
    while (from < s.size() && isDigit(s[from]))
        ++from;
    return from;
}

// Compares two runs of decimal digits by value, whatever their length.
int compareNumbers(const std::string& a, std::size_t aBegin, std::size_t aEnd, const std::string& b, std::size_t bBegin,
                   std::size_t bEnd)
{
    // Leading zeros go first, so that the longer run left is the larger number and runs of equal
    // length compare as text: 010 against 9 becomes 10 against 9, two digits against one. Nothing
    // is converted, so nothing overflows.
    while (aBegin < aEnd && a[aBegin] == '0')
        ++aBegin;
    while (bBegin < bEnd && b[bBegin] == '0')
        ++bBegin;
    if (aEnd - aBegin != bEnd - bBegin)
        return aEnd - aBegin < bEnd - bBegin ? -1 : 1;
    return a.compare(aBegin, aEnd - aBegin, b, bBegin, bEnd - bBegin);
}

// Text order, except that runs of digits compare by value: "ttyS9" < "ttyS10".
bool naturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t aEnd = digitRunEnd(a, i);
            const std::size_t bEnd = digitRunEnd(b, j);
            const int order = compareNumbers(a, i, aEnd, b, j, bEnd);
            if (order != 0)
                return order < 0;
            i = aEnd;
            j = bEnd;
        } else if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        } else {
            ++i;
            ++j;
        }
    }
    // At least one name ran out, and the one with less left sorts first: ttyS before ttyS1. Names
    // that differ only in leading zeros, such as ttyS01 and ttyS1, leave nothing on either side
    // and count as equal.
    return a.size() - i < b.size() - j;
}

#ifndef _WIN32

std::string readFirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Serial core slots report their UART type; 0 means no UART is there.
bool isEmptyUartSlot(const fs::path& entry)
{
    std::error_code ec;
    // A port without a type attribute is not such a slot and is kept.
    if (!fs::exists(entry / "type", ec))
        return false;
    return readFirstLine(entry / "type") == "0";
}

bool hasDevice(const fs::path& entry)
{
    std::error_code ec;
    // Looks at the link itself, so it counts even when its target can't be reached.
    return fs::exists(fs::symlink_status(entry / "device", ec));
}

[[maybe_unused]] std::vector<std::string> entryNames(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

#endif

} // namespace

std::string portEntryName(unsigned port)
{
    return "COM" + std::to_string(port);
}

std::optional<unsigned> portOfEntryName(const std::string& name)
{
    const std::optional<unsigned> port = portNumberOf(name);
    // Only the exact spelling counts: com5, COM05 and 5 all parse as 5 but differ from COM5, so
    // they are no entries.
    if (port && name == portEntryName(*port))
        return port;
    return std::nullopt;
}

std::string windowsDevicePath(unsigned port)
{
    return port == 0 ? std::string() : "\\\\.\\" + portEntryName(port);
}

std::string portDirectoryFor(const char* xdgRuntimeDir, unsigned uid)
{
    if (xdgRuntimeDir && *xdgRuntimeDir)
        return std::string(xdgRuntimeDir) + "/modcfg";
    return "/tmp/modcfg-" + std::to_string(uid);
}

std::vector<std::string> orderPresentPorts(std::vector<std::string> names)
{
    // Stable, so names that compare equal keep the order they came in.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int groupA = groupOf(a);
        const int groupB = groupOf(b);
        return groupA != groupB ? groupA < groupB : naturalLess(a, b);
    });
    return names;
}

std::vector<std::string> calloutPorts(const std::vector<std::string>& devEntries)
{
    const std::string prefix = "cu.";
    std::vector<std::string> ports;
    std::copy_if(devEntries.begin(), devEntries.end(), std::back_inserter(ports),
                 [&](const std::string& name) { return name.size() > prefix.size() && startsWith(name, prefix); });
    return orderPresentPorts(std::move(ports));
}

#ifdef _WIN32

std::string resolvePortDevice(unsigned port)
{
    return windowsDevicePath(port);
}

#else

std::string portDirectory()
{
    return portDirectoryFor(std::getenv("XDG_RUNTIME_DIR"), static_cast<unsigned>(geteuid()));
}

bool isPrivateDirectory(const std::string& dir)
{
    // lstat doesn't follow links, so a symbolic link to a directory is refused, as is a directory
    // owned by another user or writable by group or others.
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::vector<std::string> sysfsSerialPorts(const std::string& sysClassTty)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sysClassTty, ec)) {
        if (hasDevice(entry.path()) && !isEmptyUartSlot(entry.path()))
            names.push_back(entry.path().filename().string());
    }
    return orderPresentPorts(std::move(names));
}

std::vector<std::string> presentSerialPorts()
{
#ifdef __APPLE__
    return calloutPorts(entryNames("/dev"));
#else
    return sysfsSerialPorts("/sys/class/tty"); // Linux; elsewhere finds nothing
#endif
}

std::string resolvePortDevice(unsigned port, const std::string& portDirectory,
                              const std::vector<std::string>& presentPorts)
{
    // Returning here also keeps port - 1 below from wrapping around.
    if (port == 0)
        return {};
    if (isPrivateDirectory(portDirectory)) {
        const std::string entry = portDirectory + "/" + portEntryName(port);
        struct stat st {};
        // lstat accepts an entry whose link leads to no file, as one that holds a network address
        // does; portTarget reads the link's text later.
        if (lstat(entry.c_str(), &st) == 0)
            return entry;
    }
    // Positions count from 1: with ttyUSB0 and ttyS0 present, port 1 is /dev/ttyUSB0, port 2 is
    // /dev/ttyS0 and port 3 gets an empty path.
    if (port <= presentPorts.size())
        return "/dev/" + presentPorts[port - 1];
    return {};
}

std::string resolvePortDevice(unsigned port)
{
    return resolvePortDevice(port, portDirectory(), presentSerialPorts());
}

std::vector<PortEntry> portDirectoryEntries(const std::string& portDirectory)
{
    std::vector<PortEntry> entries;
    if (!isPrivateDirectory(portDirectory))
        return entries;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(portDirectory, ec)) {
        if (const std::optional<unsigned> port = portOfEntryName(entry.path().filename().string()))
            entries.push_back({*port, entry.path().string()});
    }
    std::sort(entries.begin(), entries.end(), [](const PortEntry& a, const PortEntry& b) { return a.port < b.port; });
    return entries;
}

std::optional<std::string> deviceBehind(const std::string& path)
{
    std::error_code ec;
    const fs::path device = fs::canonical(path, ec);
    // canonical fails on a dangling link, so such a path has no device.
    if (ec)
        return std::nullopt;
    return device.string();
}

std::map<std::string, std::vector<std::string>> byIdLinks(const std::string& byIdDirectory)
{
    std::map<std::string, std::vector<std::string>> links;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(byIdDirectory, ec)) {
        // Several links may lead to one device and then share its key; links that lead nowhere are
        // left out.
        if (const std::optional<std::string> device = deviceBehind(entry.path().string()))
            links[*device].push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    for (auto& [device, paths] : links)
        std::sort(paths.begin(), paths.end());
    return links;
}

#endif

std::optional<unsigned> portNumberOf(const std::string& argument)
{
    std::string digits = argument;
    // Needs more than three characters, so a bare COM keeps its letters and fails the digit check.
    if (digits.size() > 3 && (digits[0] == 'C' || digits[0] == 'c') && (digits[1] == 'O' || digits[1] == 'o')
        && (digits[2] == 'M' || digits[2] == 'm'))
        digits.erase(0, 3);
    // At most nine digits reach stoul: 999999999 fits a 32-bit unsigned, so neither the conversion
    // nor the cast can overflow.
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    const unsigned port = static_cast<unsigned>(std::stoul(digits));
    return port == 0 ? std::nullopt : std::optional<unsigned>(port);
}

std::string portName(const std::string& argument)
{
    const std::optional<unsigned> port = portNumberOf(argument);
    return port ? portEntryName(*port) : argument;
}

std::string resolvePortArgument(const std::string& argument)
{
    // An argument that is no port number, COM0 included, is passed on unchanged as a path or
    // address.
    if (const std::optional<unsigned> port = portNumberOf(argument))
        return resolvePortDevice(*port);
    return argument;
}

} // namespace modcfg::portnames
