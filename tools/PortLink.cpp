#include "PortLink.h"

#include "PortNames.h"

#include <cerrno>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned kMaxPort = 255;

std::string LinkTarget(const std::string& path)
{
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

PortLink::PortLink(const std::string& directory, const std::string& device, std::optional<unsigned> port)
    : FDirectory(directory), FDevice(device)
{
    PrepareDirectory(directory);
    if (port) {
        if (*port == 0 || !TryLink(*port))
            throw std::runtime_error("port " + portnames::PortEntryName(*port) + " is taken in " + directory);
        return;
    }
    for (unsigned n = 1; n <= kMaxPort; ++n) {
        if (TryLink(n))
            return;
    }
    throw std::runtime_error("no free port in " + directory);
}

PortLink::~PortLink()
{
    Remove();
}

void PortLink::Remove()
{
    if (!FPath.empty() && LinkTarget(FPath) == FDevice)
        unlink(FPath.c_str());
    FPath.clear();
}

void PortLink::PrepareDirectory(const std::string& directory)
{
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create the port directory " + directory);
    if (!portnames::IsPrivateDirectory(directory))
        throw std::runtime_error("the port directory " + directory + " is not private to this user");
}

// symlink() fails when the entry exists, so two simulators never share a
// number; a link left behind by one that died is taken over.
bool PortLink::TryLink(unsigned port)
{
    const std::string path = FDirectory + "/" + portnames::PortEntryName(port);
    if (IsStale(path))
        unlink(path.c_str());
    if (symlink(FDevice.c_str(), path.c_str()) != 0)
        return false;
    FPort = port;
    FPath = path;
    return true;
}

bool PortLink::IsStale(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0;
}
