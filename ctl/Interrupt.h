#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace modcfg::exchange {
class ModuleLink;
}

namespace modcfg::ctl {

// Turns SIGINT and SIGTERM into a cancel of the link in use, so that the
// exchange ends cleanly and every destructor runs; without a link in use the
// process ends at once with status 130. A second signal ends it at once.
// Once the module may be changed (changingModule()), a signal never ends the
// process: it cancels what is left, and the command ends with the status of
// what happened on the line (130 only while nothing was sent, 0 once verified).
// Construct it first in main(), before any other thread starts: it blocks
// the signals for every thread and waits for them on its own.
class InterruptWatch {
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // From now on a request that changes the module may go out; called
    // before it is sent. Waits for a signal being handled, so that a signal
    // never ends the process once this returned.
    void changingModule();

    // Registers what a signal cancels, for the lifetime of the guard: one
    // link, or any action (batch programming cancels all of its ports).
    class Guard {
    public:
        Guard(InterruptWatch* watch, exchange::ModuleLink& link);
        Guard(InterruptWatch* watch, std::function<void()> cancel);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        InterruptWatch* m_watch;
    };

private:
    void run();

    std::mutex m_mutex; // held while cancelling, so that what is cancelled cannot go meanwhile
    std::function<void()> m_cancel;
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_changing{false};
    std::thread m_thread;
};

} // namespace modcfg::ctl
