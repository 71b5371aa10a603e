// serial_probe: opens port n with the component's line settings, sends one
// request, prints every burst that comes back with its time, then closes the
// port and says how long closing took. Also checks that a second opening of
// the same port is refused while the first holds it.
//
// A console harness for the serial backend on a machine with a real port or
// a module attached; the build makes it with -DMODCFG_SERIAL_PROBE=ON, and
// build.sh beside it builds it without CMake, or with `build.sh win32` for
// Windows with MinGW-w64.
//
// usage: serial_probe PORT REQUEST [LISTEN_MS]
//   REQUEST is sent as given; "\r", "\n", "\\" and "\xHH" stand for those bytes.

#include "Commands.h"
#include "Line.h"
#include "SerialDevice.h"
#include "SerialSession.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBurstLength = modcfg::kReplyCapacity;

long elapsedMs(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

std::string unescaped(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char code = text[++i];
        if (code == 'r')
            bytes += '\r';
        else if (code == 'n')
            bytes += '\n';
        else if (code == 'x' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            bytes += code;
    }
    return bytes;
}

std::string printable(const std::string& bytes)
{
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Collects bursts from the reader thread and prints them as they come.
class BurstLog {
public:
    explicit BurstLog(Clock::time_point start) : m_start(start) {}

    void add(const std::string& burst)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
        std::printf("%6ld ms  burst %d, %zu bytes: %s\n", elapsedMs(m_start), m_count, burst.size(),
                    printable(burst).c_str());
        std::fflush(stdout);
    }

    int count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    Clock::time_point m_start;
    std::mutex m_mutex;
    int m_count = 0;
};

modcfg::serial::LineSettings moduleLine()
{
    modcfg::serial::LineSettings settings;
    settings.baudRate = modcfg::kBaudRate;
    settings.readInterval = modcfg::kReplySilence;
    return settings;
}

bool secondOpeningRefused(unsigned port)
{
    try {
        modcfg::serial::openSerialDevice(port, moduleLine());
    } catch (const ECommsError& e) {
        std::printf("second opening refused: %s\n", e.what());
        return true;
    } catch (const modcfg::serial::QuietOpenError& e) {
        std::printf("second opening failed quietly: %s\n", e.what());
        return false;
    }
    std::printf("second opening was NOT refused\n");
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: serial_probe PORT REQUEST [LISTEN_MS]\n");
        return 2;
    }
    const unsigned port = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const std::string request = unescaped(argv[2]);
    const long listenMs = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1500;

    std::unique_ptr<modcfg::serial::SerialDevice> device;
    try {
        device = modcfg::serial::openSerialDevice(port, moduleLine());
    } catch (const std::exception& e) {
        std::printf("open failed: %s\n", e.what());
        return 1;
    }
    std::printf("port %u open\n", port);
    const bool exclusive = secondOpeningRefused(port);

    const Clock::time_point start = Clock::now();
    BurstLog log(start);
    auto session = std::make_unique<modcfg::serial::SerialSession>(std::move(device), kBurstLength,
                                                                   [&log](std::string burst) { log.add(burst); });
    session->write(request);
    std::printf("%6ld ms  sent %zu bytes: %s\n", elapsedMs(start), request.size(), printable(request).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(listenMs));

    const Clock::time_point closing = Clock::now();
    session.reset();
    std::printf("closed in %ld ms; %d burst(s)\n", elapsedMs(closing), log.count());
    return exclusive && log.count() > 0 ? 0 : 1;
}
