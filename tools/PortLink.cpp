/*
 * Claims a port number by creating a symbolic link to the device and gives it up by deleting that
 * link. The constructor checks the directory first, then tries the number asked for, or 1 to 255
 * in turn, through tryLink(). m_path is empty until a claim succeeds and again after remove(), so
 * remove() can be called repeatedly.
 */
#include "PortLink.h"

#include "PortNames.h"

#include <cerrno>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace modcfg::sim {

namespace {

constexpr unsigned kMaxPort = 255;

std::string linkTarget(const std::string& path)
{
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    // readlink() adds no closing zero, so the length comes from its result.
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

PortLink::PortLink(const std::string& directory, const std::string& device, std::optional<unsigned> port)
    : m_directory(directory), m_device(device)
{
    prepareDirectory(directory);
    if (port) {
        if (*port == 0 || !tryLink(*port))
            throw std::runtime_error("port " + modcfg::portnames::portEntryName(*port) + " is taken in " + directory);
        return;
    }
    for (unsigned n = 1; n <= kMaxPort; ++n) {
        if (tryLink(n))
            return;
    }
    throw std::runtime_error("no free port in " + directory);
}

PortLink::~PortLink()
{
    remove();
}

void PortLink::remove()
{
    // The name may by now lead to another simulator's device; such a link must stay.
    if (!m_path.empty() && linkTarget(m_path) == m_device)
        unlink(m_path.c_str());
    m_path.clear();
}

void PortLink::prepareDirectory(const std::string& directory)
{
    // The mode applies only to a directory made here, so an existing one still has to pass the
    // check below.
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create the port directory " + directory);
    if (!modcfg::portnames::isPrivateDirectory(directory))
        throw std::runtime_error("the port directory " + directory + " is not private to this user");
}

// symlink() fails when the entry exists, so two simulators never share a
// number; a link left behind by one that died is taken over.
bool PortLink::tryLink(unsigned port)
{
    const std::string path = m_directory + "/" + modcfg::portnames::portEntryName(port);
    if (isStale(path))
        unlink(path.c_str());
    if (symlink(m_device.c_str(), path.c_str()) != 0)
        return false;
    m_port = port;
    m_path = path;
    return true;
}

bool PortLink::isStale(const std::string& path)
{
    struct stat st {};
    // lstat() looks at the link itself and stat() follows it, so only a link whose target cannot
    // be reached counts. An ordinary file of that name is kept and makes symlink() fail.
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0;
}

} // namespace modcfg::sim
