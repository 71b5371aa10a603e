#pragma once

// A TCP relay on 127.0.0.1 that holds every chunk, in both directions, for
// a fixed time before passing it on: a slow network in front of a server.
// One connection at a time; a new client replaces the old one. Its thread
// ends on destruction or after `lifetime`, whichever comes first.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Ser2net.h"

namespace modcfg::testsupport {

class DelayRelay {
public:
    using Clock = std::chrono::steady_clock;

    DelayRelay(std::uint16_t targetPort, std::chrono::milliseconds hold,
               std::chrono::seconds lifetime = std::chrono::seconds(120))
        : m_target(targetPort), m_hold(hold), m_until(Clock::now() + lifetime)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            if (m_listener >= 0)
                ::close(m_listener);
            throw std::runtime_error("cannot listen on loopback");
        }
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~DelayRelay()
    {
        m_stop = true;
        m_thread.join();
        dropPair();
        ::close(m_listener);
    }
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };
    // One direction: what came from `from`, waiting to go to `to`.
    struct Direction {
        int from = -1;
        int to = -1;
        std::deque<Chunk> held;
        bool ended = false;
    };

    void run()
    {
        while (!m_stop && Clock::now() < m_until) {
            pollfd fds[3] = {{m_listener, POLLIN, 0}, {m_up.from, POLLIN, 0}, {m_down.from, POLLIN, 0}};
            ::poll(fds, 3, waitMs());
            if (fds[0].revents & POLLIN)
                accept();
            if (m_up.from >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
                receive(m_up);
            if (m_down.from >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
                receive(m_down);
            const bool upDone = deliver(m_up);
            const bool downDone = deliver(m_down);
            if (upDone || downDone)
                dropPair();
        }
    }

    // Until the next chunk is due, and never long, so a stop is seen soon.
    int waitMs() const
    {
        auto wait = std::chrono::milliseconds(50);
        for (const Direction* d : {&m_up, &m_down}) {
            if (!d->held.empty())
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(d->held.front().due - Clock::now()));
        }
        return static_cast<int>(std::max<long long>(wait.count(), 0));
    }

    void accept()
    {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        dropPair();
        const int server = connectLoopback(m_target);
        if (server < 0) {
            ::close(client);
            return;
        }
        m_up = {client, server, {}, false};
        m_down = {server, client, {}, false};
    }

    void receive(Direction& d)
    {
        char buffer[4096];
        const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
        if (n <= 0)
            d.ended = true;
        else
            d.held.push_back({Clock::now() + m_hold, std::string(buffer, static_cast<std::size_t>(n))});
    }

    // Passes on what is due; true when this direction is finished.
    bool deliver(Direction& d)
    {
        while (!d.held.empty() && d.held.front().due <= Clock::now()) {
            const std::string& bytes = d.held.front().bytes;
            if (::send(d.to, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
                return true;
            d.held.pop_front();
        }
        return d.ended && d.held.empty();
    }

    void dropPair()
    {
        if (m_up.from >= 0)
            ::close(m_up.from);
        if (m_down.from >= 0)
            ::close(m_down.from);
        m_up = {};
        m_down = {};
    }

    const std::uint16_t m_target;
    const std::chrono::milliseconds m_hold;
    const Clock::time_point m_until;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    Direction m_up;   // client to server
    Direction m_down; // server to client
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace modcfg::testsupport
