#pragma once

#include <QObject>

// Reports through the logging category "modcfg.startup" (off unless enabled
// with QT_LOGGING_RULES="modcfg.startup.debug=true") when the main window is
// first painted, with the time since the process started. Benchmarks and
// tests use it to know when the window is up.
class StartupProbe : public QObject {
    Q_OBJECT
public:
    explicit StartupProbe(QObject* watched);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
