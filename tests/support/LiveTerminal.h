#pragma once

// A terminal in use, as a shell leaves it: a pseudo-terminal whose slave
// keeps the kernel's cooked settings (ICANON, ECHO, OPOST) at 38400 baud and
// stays open here. Tests open its slave as a port and check that the line
// is left as it was. The master is in packet mode, so that any flush of the
// line or change of its flow control shows there, even when undone since.

#include "UniqueFd.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace modcfg::testsupport {

class LiveTerminal {
public:
    LiveTerminal()
    {
        m_master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!m_master.valid() || grantpt(m_master.get()) != 0 || unlockpt(m_master.get()) != 0)
            return;
        m_path = ptsname(m_master.get());
        m_slave.reset(::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        termios tio{};
        if (!m_slave.valid() || tcgetattr(m_slave.get(), &tio) != 0)
            return;
        tio.c_lflag |= ICANON | ECHO | ISIG;
        tio.c_oflag |= OPOST | ONLCR;
        tio.c_iflag |= ICRNL;
        cfsetispeed(&tio, B38400);
        cfsetospeed(&tio, B38400);
        int packet = 1;
        m_valid = tcsetattr(m_slave.get(), TCSANOW, &tio) == 0 && ioctl(m_master.get(), TIOCPKT, &packet) == 0
            && fcntl(m_master.get(), F_SETFL, fcntl(m_master.get(), F_GETFL) | O_NONBLOCK) == 0;
    }

    // Whether the line was flushed or its flow control changed since the
    // last call (a control packet waits on the master).
    bool lineTouched()
    {
        bool touched = false;
        char packet[256];
        ssize_t n;
        while ((n = ::read(m_master.get(), packet, sizeof packet)) > 0)
            touched = touched || packet[0] != TIOCPKT_DATA;
        return touched;
    }

    bool isValid() const { return m_valid; }
    const std::string& path() const { return m_path; }

    termios settings() const
    {
        termios tio{};
        tcgetattr(m_slave.get(), &tio);
        return tio;
    }

    // What a program on this terminal relies on: modes, character size, speed.
    static bool sameLine(const termios& a, const termios& b)
    {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag
            && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) && a.c_cc[VMIN] == b.c_cc[VMIN]
            && a.c_cc[VTIME] == b.c_cc[VTIME];
    }

    static std::string describe(const termios& t)
    {
        char text[160];
        std::snprintf(text, sizeof text, "iflag %#o oflag %#o cflag %#o lflag %#o speed %u", t.c_iflag, t.c_oflag,
                      t.c_cflag, t.c_lflag, static_cast<unsigned>(cfgetospeed(&t)));
        return text;
    }

private:
    modcfg::serial::UniqueFd m_master;
    modcfg::serial::UniqueFd m_slave;
    std::string m_path;
    bool m_valid = false;
};

} // namespace modcfg::testsupport
