#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace modcfg::exchange {
class ModuleLink;
}

namespace modcfg::ctl {

// Turns SIGINT and SIGTERM into a cancel of the link in use, so that the
// exchange ends cleanly and every destructor runs; without a link in use the
// process ends at once with status 130. A second signal ends it at once.
// Construct it first in main(), before any other thread starts: it blocks
// the signals for every thread and waits for them on its own.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const { return FInterrupted.load(); }

    // Registers the link that a signal cancels, for the lifetime of the guard.
    class Guard {
    public:
        Guard(InterruptWatch* watch, exchange::ModuleLink& link);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        InterruptWatch* FWatch;
    };

private:
    void run();

    std::mutex FMutex; // held while the link is cancelled, so that it cannot go meanwhile
    exchange::ModuleLink* FLink = nullptr;
    std::atomic<bool> FInterrupted{false};
    std::thread FThread;
};

} // namespace modcfg::ctl
