/*
 * Logs the wall-clock time of the watched object's first paint. The filter sees the paint event
 * before the widget does, so it queues the time stamp for a later turn of the event loop.
 */
#include "StartupProbe.h"

#include <QEvent>
#include <QLoggingCategory>

#include <ctime>

namespace modcfg::app {

Q_LOGGING_CATEGORY(lcStartup, "modcfg.startup", QtInfoMsg)

namespace {

double wallSeconds()
{
    timespec now{};
    std::timespec_get(&now, TIME_UTC);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

StartupProbe::StartupProbe(QObject* watched)
{
    // Without debug logging the filter is not installed, so events take no detour.
    if (lcStartup().isDebugEnabled())
        watched->installEventFilter(this);
}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        // Removing the filter at the first paint makes the report happen once.
        watched->removeEventFilter(this);
        // Stamped once the paint has been drawn and handed to the display.
        QMetaObject::invokeMethod(
            this, [] { qCDebug(lcStartup, "window shown at %.6f", wallSeconds()); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace modcfg::app
