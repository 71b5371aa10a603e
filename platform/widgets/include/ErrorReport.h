#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

namespace modcfg::widgets {

// The application's default error report: an error that leaves an event
// handler is shown in an error box titled with the application title, and
// the program carries on.
// Neither ever throws. The box's object name is "ErrorBox".
void showException(const std::exception& error, QWidget* parent = nullptr) noexcept;
void showErrorText(const QString& text, QWidget* parent = nullptr) noexcept;

// Runs an event handler body; any exception is caught here, at our own
// boundary, so that none unwinds through the toolkit's event loop. The error
// is reported only while `mayReport()` holds: a window that has been closed
// shows nothing more.
template <class Body, class MayReport> void runHandler(Body&& body, QWidget* parent, MayReport&& mayReport) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        if (mayReport())
            showException(error, parent);
    } catch (...) {
        if (mayReport())
            showErrorText(QStringLiteral("Unknown error"), parent);
    }
}

template <class Body> void runHandler(Body&& body, QWidget* parent = nullptr) noexcept
{
    runHandler(std::forward<Body>(body), parent, [] { return true; });
}

} // namespace modcfg::widgets
