#pragma once

// Debian's ser2net in front of pseudo-terminals, on loopback: for each line
// an RFC 2217 accepter and a raw TCP accepter, on ports the system picked.
// Started in the foreground as a child; killed and reaped on destruction.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace modcfg::testsupport {

// `count` different TCP ports on 127.0.0.1 that nothing listens on at this
// moment: each is held while the next is picked, so none is picked twice.
inline std::vector<std::uint16_t> freeLoopbackPorts(std::size_t count)
{
    std::vector<int> held;
    std::vector<std::uint16_t> ports;
    const auto release = [&held] {
        for (const int s : held)
            ::close(s);
    };
    while (ports.size() < count) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (s >= 0)
            held.push_back(s);
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            release();
            throw std::runtime_error("no free loopback port");
        }
        ports.push_back(ntohs(a.sin_port));
    }
    release();
    return ports;
}

inline std::uint16_t freeLoopbackPort()
{
    return freeLoopbackPorts(1).front();
}

// A connected TCP client on 127.0.0.1:port; -1 when nobody listens.
inline int connectLoopback(std::uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return s;
    if (s >= 0)
        ::close(s);
    return -1;
}

inline std::string ser2netProgram()
{
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return {};
}

class Ser2net {
public:
    struct Line {
        std::string device;
        std::uint16_t rfc2217Port = 0;
        std::uint16_t rawPort = 0;
        std::string rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217Port); }
        std::string raw() const { return "socket://127.0.0.1:" + std::to_string(rawPort); }
    };

    // `configDir` receives the YAML file and ser2net's output.
    Ser2net(const std::vector<std::string>& devices, const std::string& configDir)
    {
        const std::string program = ser2netProgram();
        if (program.empty())
            throw std::runtime_error("ser2net is not installed (scripts/packages.sh installs it)");
        const std::string config = configDir + "/ser2net.yaml";
        std::ofstream yaml(config);
        const std::vector<std::uint16_t> ports = freeLoopbackPorts(2 * devices.size());
        for (std::size_t i = 0; i < devices.size(); ++i) {
            Line line{devices[i], ports[2 * i], ports[2 * i + 1]};
            // Each accepter on its own port; both reach the same line.
            yaml << "connection: &r" << i << "\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << line.rfc2217Port
                 << "\n  connector: serialdev," << line.device << ",9600n81,local\n";
            yaml << "connection: &t" << i << "\n  accepter: tcp,127.0.0.1," << line.rawPort
                 << "\n  connector: serialdev," << line.device << ",9600n81,local\n";
            m_lines.push_back(line);
        }
        yaml.close();
        const std::string log = configDir + "/ser2net.log";
        m_pid = ::fork();
        if (m_pid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execl(program.c_str(), program.c_str(), "-n", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (m_pid < 0)
            throw std::runtime_error("cannot start ser2net");
        if (!waitUntilListening(std::chrono::seconds(10))) {
            kill();
            throw std::runtime_error("ser2net did not start listening (see " + log + ")");
        }
    }
    ~Ser2net() { kill(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    const std::vector<Line>& lines() const { return m_lines; }
    const Line& line(std::size_t i = 0) const { return m_lines.at(i); }

    // Ends the server at once, as a crash or a power cut would.
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    bool listening(std::uint16_t port) const
    {
        const int s = connectLoopback(port);
        if (s < 0)
            return false;
        ::close(s);
        return true;
    }

    // Every accepter answers; a probe connection is closed at once and
    // leaves its line free.
    bool waitUntilListening(std::chrono::seconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (const Line& line : m_lines) {
            for (const std::uint16_t port : {line.rfc2217Port, line.rawPort}) {
                while (!listening(port)) {
                    if (std::chrono::steady_clock::now() > until || ::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        }
        // The probes' connections are let go before anyone counts on the lines.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    }

    std::vector<Line> m_lines;
    pid_t m_pid = -1;
};

} // namespace modcfg::testsupport
