#pragma once

#include <QObject>

class QWidget;

namespace modcfg::app {

// Closes the main window, the same way as its close box, when the process is
// asked to end (SIGTERM, SIGINT or SIGHUP): the port is closed and the program
// ends normally.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QWidget* mainWindow);
    ~QuitSignals() override;
};

} // namespace modcfg::app
