#pragma once

#include "Failure.h"
#include "PlanModel.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;
class TfrmMain;

namespace modcfg::ui {

class WindowRecords;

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
    // Write and Verify with the values of a backup file.
    bool restoreBackup(const QString& path);
    bool restoreDefaults(); // asks first
    void setVolume(int level);
    bool running() const { return m_running; }
    // Where each command's production record goes; none without.
    void setRecords(WindowRecords* records) { m_records = records; }

    // Where backups are saved and listed.
    static QString backupDirectory();

signals:
    void runningChanged(bool running);
    // What the running command does now ("" when it has ended).
    void activity(const QString& text);
    // The editor shows what the module holds after a write.
    void written();

private:
    bool mayStart() const;
    bool formTalking() const;
    void afterFormExchange(std::function<void()> command);
    bool restoreConfirmed();
    QString refusalToWrite() const;
    void report(const QString& text) const;
    void reportError(const QString& text) const;
    // An error box with the failure's remedy; "Restore This Backup" restores it.
    void reportFailure(const modcfg::exchange::Failure& failure);
    bool writeRecorded(const modcfg::plan::ChannelPlan& plan, const std::string& command, const QString& source);

    TfrmMain& m_form;
    bool m_running = false;
    WindowRecords* m_records = nullptr;
};

} // namespace modcfg::ui
