#pragma once

#include "PlanModel.h"

#include <QObject>
#include <QString>

class QWidget;
class TfrmMain;

namespace modcfg::ui {

// The menu's module commands over the window's link, through the same
// operations and safe write as modcfgctl: Write and Verify (of the editor or
// of a backup), Restore Defaults with a backup, Volume. Each refuses to start
// while another exchange runs or no module is found, and reports in a box.
class ModuleCommands : public QObject {
    Q_OBJECT
public:
    explicit ModuleCommands(TfrmMain& form, QObject* parent = nullptr);

    // Backs up, writes, reads back and compares; the box lists any field the
    // module does not hold. Returns whether the plan is verified.
    bool writeAndVerify();
    bool writePlan(const modcfg::plan::ChannelPlan& plan);
    bool restoreDefaults(); // asks first
    void setVolume(int level);
    bool running() const { return m_running; }

    // Where backups are saved and listed.
    static QString backupDirectory();

signals:
    void runningChanged(bool running);

private:
    bool mayStart() const;
    QString refusalToWrite() const;
    void report(const QString& text) const;

    TfrmMain& m_form;
    bool m_running = false;
};

} // namespace modcfg::ui
