#pragma once

// A TCP relay on 127.0.0.1 that holds every chunk, in both directions, for
// a fixed time before passing it on: a slow network in front of a server.
// One connection at a time; a new client replaces the old one. Its thread
// ends on destruction or after `lifetime`, whichever comes first.
//
// Faults of a network, set before the client connects: a pause inside the
// server's answer to a given request (one retransmission), a connection
// that drops inside that answer, and a tail of an earlier session's reply
// still queued at the server for the next client, and a connection that
// takes one retransmission of its opening to be accepted (about 1 s, as TCP
// measures a slow network).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <linux/filter.h>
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

    // Once the `occurrence`-th request holding `request` has gone to the
    // server (counted from 1 over all connections), `afterBytes` bytes of
    // what the server answers pass, and then the server's bytes are held
    // `pause` once more: a pause inside that reply.
    void pauseInReply(const std::string& request, int occurrence, std::size_t afterBytes,
                      std::chrono::milliseconds pause)
    {
        setTrigger({request, occurrence, afterBytes, pause, false});
    }
    // As above, but the connection to the client is closed there.
    void closeInReply(const std::string& request, int occurrence, std::size_t afterBytes)
    {
        setTrigger({request, occurrence, afterBytes, {}, true});
    }
    // The next client's first attempt to connect is lost: the connection
    // is made by its retransmission, about a second later.
    void loseFirstConnect()
    {
        sock_filter dropAll{BPF_RET | BPF_K, 0, 0, 0};
        sock_fprog program{1, &dropAll};
        if (::setsockopt(m_listener, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0)
            m_losing = true;
    }
    // The next client gets these bytes first, held like the server's own.
    void queueStaleTail(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_faultMutex);
        m_staleTail = bytes;
        m_tailQueued = !bytes.empty();
    }

private:
    // What to do inside the reply to a request; armed once that request went out.
    struct Trigger {
        std::string request;
        int occurrence = 1;
        std::size_t afterBytes = 0;
        std::chrono::milliseconds pause{0};
        bool close = false;
    };

    void setTrigger(const Trigger& trigger)
    {
        std::lock_guard<std::mutex> lock(m_faultMutex);
        m_trigger = trigger;
        m_seen = 0;
        m_armed = false;
        m_passed = 0;
    }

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
            if (m_losing && clientKnocking()) {
                const int unused = 0;
                ::setsockopt(m_listener, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused);
                m_losing = false;
            }
            pollfd fds[3] = {{m_listener, POLLIN, 0}, {m_up.from, POLLIN, 0}, {m_down.from, POLLIN, 0}};
            ::poll(fds, 3, waitMs());
            if (fds[0].revents & POLLIN)
                accept();
            if (m_up.from >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
                receive(m_up);
            if (m_down.from >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
                receive(m_down);
            passStaleTail(false);
            const bool upDone = deliver(m_up);
            const bool downDone = deliver(m_down);
            if (upDone || downDone)
                dropPair();
        }
    }

    // A client waits for the answer to its first SYN (SYN-SENT, 02) to this relay.
    bool clientKnocking() const
    {
        std::ifstream table("/proc/net/tcp");
        char wanted[16];
        std::snprintf(wanted, sizeof wanted, ":%04X", m_port);
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "02" && remote.size() > 5 && remote.compare(remote.size() - 5, 5, wanted) == 0)
                return true;
        }
        return false;
    }

    // Until the next chunk is due, and never long, so a stop is seen soon.
    int waitMs() const
    {
        auto wait = std::chrono::milliseconds(m_tailQueued || m_losing ? 10 : 50);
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
        m_upText.clear();
        std::lock_guard<std::mutex> lock(m_faultMutex);
        m_tailDue = Clock::now() + m_hold;
    }

    // The stale tail goes after what the server says on its own first (a
    // Telnet server's options), or when the hold is over if it says nothing.
    void passStaleTail(bool serverSpoke)
    {
        std::lock_guard<std::mutex> lock(m_faultMutex);
        if (m_staleTail.empty() || m_down.to < 0 || (!serverSpoke && Clock::now() < m_tailDue))
            return;
        m_down.held.push_back({serverSpoke ? Clock::now() + m_hold : Clock::now(), m_staleTail});
        m_staleTail.clear();
        m_tailQueued = false;
    }

    void receive(Direction& d)
    {
        char buffer[4096];
        const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
        if (n <= 0)
            d.ended = true;
        else
            d.held.push_back({Clock::now() + m_hold, std::string(buffer, static_cast<std::size_t>(n))});
        if (n > 0 && &d == &m_down)
            passStaleTail(true);
    }

    // Passes on what is due; true when this direction is finished.
    bool deliver(Direction& d)
    {
        while (!d.held.empty() && d.held.front().due <= Clock::now()) {
            Chunk& chunk = d.held.front();
            std::string bytes = chunk.bytes;
            std::lock_guard<std::mutex> lock(m_faultMutex);
            const std::size_t room = &d == &m_down ? roomBeforeTrigger() : bytes.size();
            const bool cut = room < bytes.size();
            if (cut)
                bytes.resize(room);
            if (!bytes.empty()
                && ::send(d.to, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
                return true;
            if (&d == &m_up)
                watchRequests(bytes);
            else if (m_armed)
                m_passed += bytes.size();
            if (!cut) {
                d.held.pop_front();
                continue;
            }
            if (m_trigger.close)
                return true;
            chunk.bytes.erase(0, room);
            chunk.due = Clock::now() + m_trigger.pause;
            m_armed = false; // once
        }
        return d.ended && d.held.empty();
    }

    // How many of the server's bytes may pass before the trigger acts.
    std::size_t roomBeforeTrigger() const
    {
        if (!m_armed)
            return std::string::npos;
        return m_trigger.afterBytes > m_passed ? m_trigger.afterBytes - m_passed : 0;
    }

    void watchRequests(const std::string& bytes)
    {
        if (m_trigger.request.empty() || m_seen >= m_trigger.occurrence)
            return;
        m_upText += bytes;
        for (std::size_t at; (at = m_upText.find(m_trigger.request)) != std::string::npos;) {
            m_upText.erase(0, at + m_trigger.request.size());
            if (++m_seen == m_trigger.occurrence) {
                m_armed = true;
                m_passed = 0;
                return;
            }
        }
        if (m_upText.size() > m_trigger.request.size())
            m_upText.erase(0, m_upText.size() - m_trigger.request.size());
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
    std::atomic<bool> m_losing{false}; // connection attempts are dropped until one is seen
    std::mutex m_faultMutex;
    Trigger m_trigger;
    int m_seen = 0;           // requests seen that hold m_trigger.request
    bool m_armed = false;     // the trigger's reply is passing
    std::size_t m_passed = 0; // bytes of it passed so far
    std::string m_upText;     // the client's latest bytes, for requests split over chunks
    std::string m_staleTail;
    std::atomic<bool> m_tailQueued{false};
    Clock::time_point m_tailDue; // when the stale tail goes if the server says nothing
    std::thread m_thread;
};

} // namespace modcfg::testsupport
