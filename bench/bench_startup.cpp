// Cold start of modcfg-bw against the floor, a bare Qt program showing one
// window of the same size with a label (bare_window): the time from spawning
// each program to its first painted window, and its peak memory by then.
// The paint is timed twice on xcb: in-process, when the program has drawn
// its window and handed it to the display (its start-up probe's stamp, the
// first figure on each platform's line), and at the X server, when the
// server reports the first damage to the program's mapped top-level window
// (what a person sees; the "at the X server" line, watched by an X client of
// this bench's own, see XPaintWatch.h). Both are from the moment of spawning.
// Runs alternate between the two programs; each is killed (SIGKILL) once
// both are seen, so its exit is not counted. Measured on the `xcb` platform
// under an Xvfb server of our own and on `offscreen` (in-process only: no X
// server there). The first run of each fills the file cache and is not
// counted; the goals apply to the medians of the runs after it. The figures
// are meant for a quiet machine: other work on it stretches both programs'
// times unevenly. On xcb:
//   time   at most 1.20 x the bare program's, in-process and at the X server
//   memory at most the bare program's + 4 MiB
// On offscreen (where the floor is far lower: no display connection):
//   time   under 150 ms, memory under 40 MiB
//   bench_startup [runs [program]]   (default 15 runs after the first; the
//                                    program in place of this build's modcfg-bw)

#include "LineTiming.h"
#include "XPaintWatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr double kGoalRatio = 1.20;
constexpr double kGoalExtraMiB = 4;
constexpr double kOffscreenGoalMs = 150;
constexpr double kOffscreenGoalMiB = 40;
constexpr int kShowTimeoutMs = 20000;
const char* const kShownMarker = "window shown at ";

// The clock the programs' start-up probe stamps its line with.
double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The environment of this process with the given platform (and display),
// and the start-up probe's logging category switched on.
class ChildEnvironment {
public:
    ChildEnvironment(const std::string& platform, const std::string& display)
    {
        for (char** entry = environ; *entry; ++entry) {
            if (!overridden(*entry))
                m_entries.emplace_back(*entry);
        }
        m_entries.push_back("QT_QPA_PLATFORM=" + platform);
        m_entries.emplace_back("QT_LOGGING_RULES=modcfg.startup.debug=true");
        if (!display.empty())
            m_entries.push_back("DISPLAY=" + display);
        for (std::string& entry : m_entries)
            m_pointers.push_back(entry.data());
        m_pointers.push_back(nullptr);
    }
    char** get() { return m_pointers.data(); }

private:
    static bool overridden(const char* entry)
    {
        for (const char* name : {"QT_QPA_PLATFORM=", "QT_LOGGING_RULES=", "DISPLAY="}) {
            if (std::strncmp(entry, name, std::strlen(name)) == 0)
                return true;
        }
        return false;
    }

    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

// A started program; destruction kills it.
class Child {
public:
    Child(const std::vector<std::string>& command, char** env, int outFd, int fdToKeep = -1)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (outFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
        if (fdToKeep >= 0) // dup2 onto itself clears close-on-exec
            posix_spawn_file_actions_adddup2(&actions, fdToKeep, fdToKeep);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        m_spawnError = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), env);
        if (m_spawnError != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    int spawnError() const { return m_spawnError; }

    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_spawnError = 0;
};

// Reads from `fd` until `output` holds a full line after `marker`.
bool readUntilLine(int fd, const char* marker, std::string& output)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShowTimeoutMs);
    for (;;) {
        const std::size_t at = output.find(marker);
        if (at != std::string::npos && output.find('\n', at) != std::string::npos)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false; // the program ended or closed its output
        output.append(buffer, static_cast<std::size_t>(n));
    }
}

long statusKb(pid_t pid, const char* field)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return -1;
    long kb = -1;
    char line[256];
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, field, length) == 0) {
            kb = std::strtol(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return kb;
}

struct StartRun {
    double ms = 0;
    double serverMs = 0; // with a paint watch only
    double peakMiB = 0;
};

// Waits for the probe's line on `fd` and, with a watch, for the first paint
// at the X server; returns that paint's time (0 without a watch).
std::optional<double> waitForShown(int fd, modcfg::bench::XPaintWatch* watch, std::string& output)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShowTimeoutMs);
    bool lineSeen = false;
    std::optional<double> paintedAt;
    for (;;) {
        if (watch && !paintedAt)
            paintedAt = watch->takeEvents();
        const std::size_t at = output.find(kShownMarker);
        lineSeen = at != std::string::npos && output.find('\n', at) != std::string::npos;
        if (lineSeen && (!watch || paintedAt))
            return watch ? *paintedAt : 0.0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p[2]{{lineSeen ? -1 : fd, POLLIN, 0}, {watch && !paintedAt ? watch->fd() : -1, POLLIN, 0}};
        if (::poll(p, 2, static_cast<int>(left.count())) <= 0 || !(p[0].revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt; // the program ended or closed its output
        output.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<StartRun> startOnce(const std::string& program, ChildEnvironment& env, modcfg::bench::XPaintWatch* watch)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    if (watch)
        watch->reset();
    const double spawnedAt = wallSeconds();
    Child child({program}, env.get(), writeEnd.get());
    writeEnd.reset();
    if (child.pid() <= 0) {
        std::fprintf(stderr, "bench_startup: cannot start %s: %s\n", program.c_str(),
                     std::strerror(child.spawnError()));
        return std::nullopt;
    }
    std::string output;
    const std::optional<double> paintedAt = waitForShown(readEnd.get(), watch, output);
    if (!paintedAt) {
        std::fprintf(stderr, "bench_startup: no \"%s\" line%s from %s within %d ms; it wrote:\n%s\n", kShownMarker,
                     watch ? " or no paint of a mapped window at the X server" : "", program.c_str(), kShowTimeoutMs,
                     output.c_str());
        return std::nullopt;
    }
    const double shownAt = std::strtod(output.c_str() + output.find(kShownMarker) + std::strlen(kShownMarker), nullptr);
    const long peakKb = statusKb(child.pid(), "VmHWM:");
    child.kill();
    return StartRun{(shownAt - spawnedAt) * 1000, watch ? (*paintedAt - spawnedAt) * 1000 : 0,
                    static_cast<double>(peakKb) / 1024};
}

struct Series {
    std::string program;
    std::vector<double> ms;
    std::vector<double> serverMs;
    std::vector<double> peakMiB;
};

// Alternates runs of the programs, the order swapped every round so that
// neither always runs right after the other.
bool measure(std::vector<Series>& series, ChildEnvironment& env, modcfg::bench::XPaintWatch* watch, int runs)
{
    for (int round = -1; round < runs; ++round) {
        for (std::size_t i = 0; i < series.size(); ++i) {
            Series& s = series[round % 2 == 0 ? i : series.size() - 1 - i];
            const std::optional<StartRun> run = startOnce(s.program, env, watch);
            if (!run)
                return false;
            if (round < 0)
                continue; // the first round fills the file cache
            s.ms.push_back(run->ms);
            s.serverMs.push_back(run->serverMs);
            s.peakMiB.push_back(run->peakMiB);
        }
    }
    return true;
}

struct Medians {
    double bareMs, windowMs, bareMiB, windowMiB, bareServerMs, windowServerMs;
};

Medians print(const char* platform, const Series& bare, const Series& window, bool atServer)
{
    const Medians m{modcfg::bench::median(bare.ms),       modcfg::bench::median(window.ms),
                    modcfg::bench::median(bare.peakMiB),  modcfg::bench::median(window.peakMiB),
                    modcfg::bench::median(bare.serverMs), modcfg::bench::median(window.serverMs)};
    std::printf("%s, median of %zu runs: first paint modcfg-bw %.1f ms (min %.1f), bare Qt window %.1f ms (min %.1f), "
                "ratio %.3f; peak memory (VmHWM) modcfg-bw %.1f MiB, bare Qt window %.1f MiB, %+.1f MiB\n",
                platform, window.ms.size(), m.windowMs, *std::min_element(window.ms.begin(), window.ms.end()), m.bareMs,
                *std::min_element(bare.ms.begin(), bare.ms.end()), m.windowMs / m.bareMs, m.windowMiB, m.bareMiB,
                m.windowMiB - m.bareMiB);
    if (atServer)
        std::printf("  at the X server (first damage of the mapped window): modcfg-bw %.1f ms (min %.1f), "
                    "bare Qt window %.1f ms (min %.1f), ratio %.3f\n",
                    m.windowServerMs, *std::min_element(window.serverMs.begin(), window.serverMs.end()), m.bareServerMs,
                    *std::min_element(bare.serverMs.begin(), bare.serverMs.end()), m.windowServerMs / m.bareServerMs);
    return m;
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

bool checkRelative(const Medians& m)
{
    const bool timeMet = m.windowMs / m.bareMs <= kGoalRatio;
    const bool serverTimeMet = m.windowServerMs / m.bareServerMs <= kGoalRatio;
    const bool memoryMet = m.windowMiB > 0 && m.windowMiB - m.bareMiB <= kGoalExtraMiB;
    std::printf("  goals: time at most %.2f x the bare program's %s in-process, %s at the X server; "
                "memory at most +%.0f MiB %s\n",
                kGoalRatio, verdict(timeMet), verdict(serverTimeMet), kGoalExtraMiB, verdict(memoryMet));
    return timeMet && serverTimeMet && memoryMet;
}

bool checkAbsolute(const Medians& m)
{
    const bool timeMet = m.windowMs < kOffscreenGoalMs;
    const bool memoryMet = m.windowMiB > 0 && m.windowMiB < kOffscreenGoalMiB;
    std::printf("  goals: time under %.0f ms %s; memory under %.0f MiB %s\n", kOffscreenGoalMs, verdict(timeMet),
                kOffscreenGoalMiB, verdict(memoryMet));
    return timeMet && memoryMet;
}

// An X server of our own, so that no desktop's windows or compositor take part.
class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        Fd readEnd(fds[0]);
        Fd writeEnd(fds[1]);
        char** env = environ;
        m_server = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd",
                                                                    std::to_string(fds[1]), "-noreset", "-screen", "0",
                                                                    "1280x1024x24", "-nolisten", "tcp"},
                                           env, -1, fds[1]);
        writeEnd.reset();
        if (m_server->pid() <= 0)
            return;
        std::string output;
        if (readUntilLine(readEnd.get(), "", output))
            m_display = ":" + std::to_string(std::atoi(output.c_str()));
    }
    const std::string& display() const { return m_display; }

private:
    std::unique_ptr<Child> m_server;
    std::string m_display;
};

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string program = argc > 2 ? argv[2] : MODCFG_BW_PROGRAM;
    bool met = true;

    Xvfb server;
    if (server.display().empty()) {
        std::fprintf(stderr, "bench_startup: cannot start Xvfb (package xvfb)\n");
        return 2;
    }
    modcfg::bench::XPaintWatch watch(server.display());
    if (!watch.error().empty()) {
        std::fprintf(stderr, "bench_startup: %s\n", watch.error().c_str());
        return 2;
    }
    for (const char* platform : {"xcb", "offscreen"}) {
        const bool xcb = std::string(platform) == "xcb";
        std::vector<Series> series{{BARE_WINDOW_PROGRAM, {}, {}, {}}, {program, {}, {}, {}}};
        ChildEnvironment env(platform, xcb ? server.display() : std::string());
        if (!measure(series, env, xcb ? &watch : nullptr, runs))
            return 2;
        const Medians medians = print(platform, series[0], series[1], xcb);
        met = (xcb ? checkRelative(medians) : checkAbsolute(medians)) && met;
    }
    return met ? 0 : 1;
}
