#pragma once

// A TCP listener on 127.0.0.1 that takes connections (the kernel completes
// them) and never answers: a server that is there but silent.

#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace modcfg::testsupport {

class SilentListener {
public:
    SilentListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_socket, 16) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // 0 when no listener could be made.
    std::uint16_t port() const { return m_port; }

    // How many connections were made to it so far (each is taken and closed).
    int takeConnections()
    {
        int count = 0;
        for (int accepted; (accepted = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count)
            ::close(accepted);
        return count;
    }

private:
    int m_socket = -1;
    std::uint16_t m_port = 0;
};

} // namespace modcfg::testsupport
