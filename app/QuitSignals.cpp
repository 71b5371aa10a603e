/*
 * Turns termination signals into an ordinary close of the main window. The signal handler only
 * writes a byte to one end of a socket pair; a notifier on the other end wakes the event loop,
 * where calling into Qt is allowed. The pair is global because a signal handler receives no object
 * pointer.
 */
#include "QuitSignals.h"

#include <QWidget>

#ifdef Q_OS_UNIX
#include "UniqueFd.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace modcfg::app {

#ifdef Q_OS_UNIX

namespace {

modcfg::serial::UniqueFd gSignalPipe[2];

void onSignal(int)
{
    const char byte = 1;
    // write() may be called from a signal handler. If the non-blocking socket is full the byte is
    // lost harmlessly, since unread bytes already wake the notifier.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1].get(), &byte, 1);
}

} // namespace

QuitSignals::QuitSignals(QWidget* mainWindow)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return;
    gSignalPipe[0].reset(ends[0]);
    gSignalPipe[1].reset(ends[1]);
    auto* notifier = new QSocketNotifier(gSignalPipe[0].get(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, mainWindow, [mainWindow] {
        char byte;
        // Reads until the socket is empty, so several signals arriving together cause one close.
        while (::read(gSignalPipe[0].get(), &byte, 1) > 0) {}
        mainWindow->close();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // The default actions come back before the descriptors close, so the handler cannot write to a
    // closed one.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signal, SIG_DFL);
    for (modcfg::serial::UniqueFd& end : gSignalPipe)
        end.reset();
}

#else

QuitSignals::QuitSignals(QWidget*) {}
QuitSignals::~QuitSignals() = default;

#endif

} // namespace modcfg::app
