#pragma once

#include <QObject>

namespace modcfg::app {

// Reports through the logging category "modcfg.startup" (off unless enabled
// with QT_LOGGING_RULES="modcfg.startup.debug=true") when the main window is
// first painted, once that paint is drawn, with the wall-clock time.
// Benchmarks and tests use it to know when the window is up.
class StartupProbe : public QObject {
    Q_OBJECT
public:
    explicit StartupProbe(QObject* watched);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace modcfg::app
