#include "PtyPort.h"

#include "PortNames.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

UniqueFd OpenMaster()
{
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY));
    if (!master.valid() || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    fcntl(master.get(), F_SETFL, fcntl(master.get(), F_GETFL) | O_NONBLOCK);
    fcntl(master.get(), F_SETFD, FD_CLOEXEC);
    return master;
}

void MakeRaw(int slave)
{
    termios tio {};
    if (tcgetattr(slave, &tio) != 0)
        throw std::runtime_error("cannot read the pseudo-terminal's settings");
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
    FMaster = OpenMaster();
    FDevicePath = ptsname(FMaster.get());
    FSlave.reset(::open(FDevicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!FSlave.valid())
        throw std::runtime_error("cannot open " + FDevicePath);
    MakeRaw(FSlave.get());
    FLink = std::make_unique<PortLink>(directory.empty() ? portnames::PortDirectory() : directory,
                                       FDevicePath, port);
    FPort = FLink->Port();
    FLinkPath = FLink->Path();
}

PtyPort::~PtyPort()
{
    Vanish();
}

std::size_t PtyPort::Write(const std::string& bytes)
{
    if (!FMaster.valid() || bytes.empty())
        return 0;
    const ssize_t n = ::write(FMaster.get(), bytes.data(), bytes.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string PtyPort::ReadAvailable()
{
    std::string bytes;
    char buffer[512];
    ssize_t n;
    while (FMaster.valid() && (n = ::read(FMaster.get(), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

void PtyPort::Vanish()
{
    if (FLink)
        FLink->Remove();
    FMaster.reset();
    FSlave.reset();
}
