/*
 * Creates a pseudo-terminal, sets it to raw mode and publishes it through a PortLink. The
 * simulator reads and writes on the master without blocking, while the tool opens the slave by its
 * published name. A valid master marks the port as alive: after vanish() reads give nothing and
 * writes take nothing.
 */
#include "PtyPort.h"

#include "PortNames.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace modcfg::sim {

namespace {

modcfg::serial::UniqueFd openMaster()
{
    modcfg::serial::UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY));
    if (!master.valid() || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    // readAvailable() reads until nothing is left, which on a blocking descriptor would hang
    // there.
    fcntl(master.get(), F_SETFL, fcntl(master.get(), F_GETFL) | O_NONBLOCK);
    fcntl(master.get(), F_SETFD, FD_CLOEXEC);
    return master;
}

void makeRaw(int slave)
{
    termios tio{};
    if (tcgetattr(slave, &tio) != 0)
        throw std::runtime_error("cannot read the pseudo-terminal's settings");
    // Without raw mode the terminal would echo the module's bytes back to it and translate line
    // ends.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(slave, TCSANOW, &tio) != 0)
        throw std::runtime_error("cannot set the pseudo-terminal to raw mode");
}

} // namespace

PtyPort::PtyPort(const std::string& directory, std::optional<unsigned> port)
{
    // On a throw the members close what was opened.
    m_master = openMaster();
    // Copied at once, as ptsname() may reuse its buffer on the next call.
    m_devicePath = ptsname(m_master.get());
    m_slave.reset(::open(m_devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m_slave.valid())
        throw std::runtime_error("cannot open " + m_devicePath);
    makeRaw(m_slave.get());
    // Published last, so the name appears only when the device behind it is ready.
    m_link = std::make_unique<PortLink>(directory.empty() ? modcfg::portnames::portDirectory() : directory,
                                        m_devicePath, port);
    m_port = m_link->port();
    m_linkPath = m_link->path();
}

PtyPort::~PtyPort()
{
    vanish();
}

std::size_t PtyPort::write(const std::string& bytes)
{
    if (!m_master.valid() || bytes.empty())
        return 0;
    const ssize_t n = ::write(m_master.get(), bytes.data(), bytes.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string PtyPort::readAvailable()
{
    std::string bytes;
    char buffer[512];
    ssize_t n;
    while (m_master.valid() && (n = ::read(m_master.get(), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

void PtyPort::vanish()
{
    // The link goes first, so that the name does not outlive the device. The destructor may repeat
    // this after an explicit call.
    if (m_link)
        m_link->remove();
    m_master.reset();
    m_slave.reset();
}

} // namespace modcfg::sim
