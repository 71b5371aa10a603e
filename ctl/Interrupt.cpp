#include "Interrupt.h"

#include "ModuleLink.h"

#include <csignal>

#include <pthread.h>
#include <unistd.h>

namespace modcfg::ctl {

namespace {

constexpr int kInterruptedStatus = 130;

// SIGUSR1 only tells the watching thread to end.
sigset_t WatchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    return set;
}

void Say(const char* text)
{
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, text, __builtin_strlen(text));
}

} // namespace

InterruptWatch::InterruptWatch()
{
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    FThread = std::thread(&InterruptWatch::run, this);
}

InterruptWatch::~InterruptWatch()
{
    pthread_kill(FThread.native_handle(), SIGUSR1);
    FThread.join();
}

void InterruptWatch::run()
{
    const sigset_t set = WatchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0 || signal == SIGUSR1)
            return;
        std::lock_guard<std::mutex> lock(FMutex);
        if (FInterrupted.exchange(true) || !FCancel) {
            Say("modcfgctl: interrupted\n");
            _exit(kInterruptedStatus);
        }
        Say("modcfgctl: interrupting; letting the exchange on the line end first\n");
        FCancel();
    }
}

InterruptWatch::Guard::Guard(InterruptWatch* watch, exchange::ModuleLink& link)
    : Guard(watch, [&link] { link.cancel(); })
{
}

InterruptWatch::Guard::Guard(InterruptWatch* watch, std::function<void()> cancel) : FWatch(watch)
{
    if (FWatch) {
        std::lock_guard<std::mutex> lock(FWatch->FMutex);
        FWatch->FCancel = std::move(cancel);
    }
}

InterruptWatch::Guard::~Guard()
{
    if (FWatch) {
        std::lock_guard<std::mutex> lock(FWatch->FMutex);
        FWatch->FCancel = nullptr;
    }
}

} // namespace modcfg::ctl
