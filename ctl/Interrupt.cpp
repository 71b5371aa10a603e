/*
 * Handles SIGINT and SIGTERM on a thread of its own, which waits for them while they stay blocked
 * elsewhere. Code that uses a link registers a cancel action through a Guard, and the mutex keeps
 * that action from being removed while the thread runs it. The response depends on whether an
 * action is registered, a signal came before, or changingModule() was called.
 */
#include "Interrupt.h"

#include "ModuleLink.h"

#include <csignal>

#include <pthread.h>
#include <unistd.h>

namespace modcfg::ctl {

namespace {

constexpr int kInterruptedStatus = 130;

// SIGUSR1 only tells the watching thread to end.
sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

void say(const char* text)
{
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, text, __builtin_strlen(text));
}

} // namespace

InterruptWatch::InterruptWatch()
{
    const sigset_t set = watchedSignals();
    // Blocked before the thread starts, because the thread inherits this mask and sigwait needs
    // the signals blocked.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_thread = std::thread(&InterruptWatch::run, this);
}

InterruptWatch::~InterruptWatch()
{
    pthread_kill(m_thread.native_handle(), SIGUSR1);
    m_thread.join();
}

void InterruptWatch::run()
{
    const sigset_t set = watchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0 || signal == SIGUSR1)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns the earlier value: false for the first signal, true for later ones.
        const bool again = m_interrupted.exchange(true);
        if (m_changing.load()) {
            if (m_cancel && !again) {
                m_cancel();
                say("modcfgctl: interrupting; the write on the line is completed and its outcome reported\n");
            } else {
                say("modcfgctl: finishing; the module has been written to and the outcome is reported\n");
            }
            // Skips the exit below, so even repeated signals leave the process running in this
            // phase.
            continue;
        }
        if (again || !m_cancel) {
            say("modcfgctl: interrupted\n");
            // Ends without running destructors, so a command that is stuck cannot hold it up.
            _exit(kInterruptedStatus);
        }
        // Cancelled before it is said: stderr may block, the line must not wait for it.
        m_cancel();
        say("modcfgctl: interrupting; letting the exchange on the line end first\n");
    }
}

void InterruptWatch::changingModule()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changing.store(true);
}

InterruptWatch::Guard::Guard(InterruptWatch* watch, exchange::ModuleLink& link)
    : Guard(watch, [&link] { link.cancel(); })
{
}

InterruptWatch::Guard::Guard(InterruptWatch* watch, std::function<void()> cancel) : m_watch(watch)
{
    if (m_watch) {
        std::lock_guard<std::mutex> lock(m_watch->m_mutex);
        m_watch->m_cancel = std::move(cancel);
    }
}

InterruptWatch::Guard::~Guard()
{
    if (m_watch) {
        std::lock_guard<std::mutex> lock(m_watch->m_mutex);
        m_watch->m_cancel = nullptr;
    }
}

} // namespace modcfg::ctl
