// Cold start of modcfg-bw on the offscreen platform: the time from spawning
// the program to its first painted window, and the program's peak memory
// by then. The first run fills the file cache and is reported on its own;
// the goal applies to the median of the runs after it.
//   bench_startup [runs]   (default 10, after the first)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr double kGoalMs = 150;
constexpr long kGoalPeakKb = 40 * 1024;
constexpr int kShowTimeoutMs = 20000;
const char* const kShownMarker = "window shown at ";

// The clock the program's start-up probe stamps its line with.
double WallSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class Fd {
public:
    explicit Fd(int fd = -1) : FFd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return FFd; }
    void Reset()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

// The environment of this process, with the offscreen platform and the
// start-up probe's logging category switched on.
class ChildEnvironment {
public:
    ChildEnvironment()
    {
        for (char** entry = environ; *entry; ++entry) {
            if (std::strncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*entry, "QT_LOGGING_RULES=", 17) != 0)
                FEntries.emplace_back(*entry);
        }
        FEntries.emplace_back("QT_QPA_PLATFORM=offscreen");
        FEntries.emplace_back("QT_LOGGING_RULES=modcfg.startup.debug=true");
        for (std::string& entry : FEntries)
            FPointers.push_back(entry.data());
        FPointers.push_back(nullptr);
    }
    char** get() { return FPointers.data(); }

private:
    std::vector<std::string> FEntries;
    std::vector<char*> FPointers;
};

// A started program; destruction ends it (SIGTERM, then SIGKILL after 5 s).
class Child {
public:
    Child(const char* program, char** env, int stderrFd)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
        char* argv[] = {const_cast<char*>(program), nullptr};
        FSpawnError = posix_spawn(&FPid, program, &actions, nullptr, argv, env);
        if (FSpawnError != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return FPid; }
    int spawnError() const { return FSpawnError; }

    // Returns whether the program ended by itself within the grace time.
    bool Stop()
    {
        if (FPid <= 0)
            return true;
        ::kill(FPid, SIGTERM);
        bool ended = false;
        int status = 0;
        for (int waited = 0; waited < 5000 && !ended; waited += 10) {
            ended = ::waitpid(FPid, &status, WNOHANG) == FPid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, &status, 0);
        }
        FPid = -1;
        return ended && WIFEXITED(status);
    }

private:
    pid_t FPid = -1;
    int FSpawnError = 0;
};

// Reads the program's standard error until the start-up probe's line and
// returns the time it carries.
std::optional<double> WaitForShown(int fd, std::string& output)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShowTimeoutMs);
    for (;;) {
        const std::size_t marker = output.find(kShownMarker);
        if (marker != std::string::npos && output.find('\n', marker) != std::string::npos)
            return std::strtod(output.c_str() + marker + std::strlen(kShownMarker), nullptr);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt; // the program ended or closed its standard error
        output.append(buffer, static_cast<std::size_t>(n));
    }
}

long StatusKb(pid_t pid, const char* field)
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
    long peakKb = 0;
};

std::optional<StartRun> StartOnce(const char* program, ChildEnvironment& env)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    const double spawnedAt = WallSeconds();
    Child child(program, env.get(), writeEnd.get());
    writeEnd.Reset();
    if (child.pid() <= 0) {
        std::fprintf(stderr, "bench_startup: cannot start %s: %s\n", program, std::strerror(child.spawnError()));
        return std::nullopt;
    }
    std::string output;
    const std::optional<double> shownAt = WaitForShown(readEnd.get(), output);
    if (!shownAt) {
        std::fprintf(stderr, "bench_startup: no \"%s\" line from %s; it wrote:\n%s\n", kShownMarker, program,
                     output.c_str());
        return std::nullopt;
    }
    StartRun run {(*shownAt - spawnedAt) * 1000, StatusKb(child.pid(), "VmHWM:")};
    if (!child.Stop())
        std::fprintf(stderr, "bench_startup: %s did not end cleanly on SIGTERM\n", program);
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const char* program = MODCFG_BW_PROGRAM;
    ChildEnvironment env;

    const std::optional<StartRun> first = StartOnce(program, env);
    if (!first)
        return 2;
    std::vector<double> times;
    long peakKb = first->peakKb;
    for (int i = 0; i < runs; ++i) {
        const std::optional<StartRun> run = StartOnce(program, env);
        if (!run)
            return 2;
        times.push_back(run->ms);
        peakKb = std::max(peakKb, run->peakKb);
    }
    const double median = Median(times);
    const bool timeMet = median < kGoalMs;
    const bool memoryMet = peakKb > 0 && peakKb < kGoalPeakKb;
    std::printf("start-up of modcfg-bw to its first shown window (offscreen): first run %.1f ms, median %.1f ms "
                "(min %.1f, max %.1f, %d runs after the first; goal: under %.0f ms) %s\n",
                first->ms, median, *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), runs, kGoalMs, timeMet ? "met" : "MISSED");
    std::printf("peak memory (VmHWM) by then: %.1f MiB at most (first run %.1f MiB; goal: under %.0f MiB) %s\n",
                static_cast<double>(peakKb) / 1024, static_cast<double>(first->peakKb) / 1024,
                static_cast<double>(kGoalPeakKb) / 1024, memoryMet ? "met" : "MISSED");
    return timeMet && memoryMet ? 0 : 1;
}
