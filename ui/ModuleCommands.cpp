/*
 * Runs the commands that write, reset, restore and set the volume of a module over the form's own
 * link. Write and Verify and the restore of a backup meet in writeRecorded(), which passes a plan
 * to safeWrite(), keeps a record if a recorder is set, and reports the result; a reset takes its
 * own path through restoreConfirmed(). Commands pass mayStart() before they talk, and one asked
 * for during the form's own exchange is put off by afterFormExchange(). m_running, held by a
 * Running object, keeps two of these exchanges from overlapping.
 */
#include "ModuleCommands.h"

#include "AppTitle.h"
#include "Backup.h"
#include "BackupsDialog.h"
#include "EditCombo.h"
#include "EditorPlan.h"
#include "ErrorReport.h"
#include "KVCommTransport.h"
#include "Module.h"
#include "PlanFile.h"
#include "PlanSource.h"
#include "SafeWrite.h"
#include "ToneControls.h"
#include "UComm.h"
#include "UMainForm.h"
#include "WindowRecords.h"
#include "WindowTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace modcfg::ui {

namespace {

// Marks a command as running for its whole length, errors included, with
// the busy cursor.
class Running {
public:
    // The flag changes before the signal goes out, here and in the destructor, so a slot of
    // runningChanged that looks at the running state sees the new value.
    Running(bool& flag, ModuleCommands& commands) : m_flag(flag), m_commands(commands)
    {
        m_flag = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        emit m_commands.runningChanged(true);
    }
    // Qt stacks override cursors, so the one set in the constructor needs exactly one restore. The
    // empty activity text clears the last step from the status line.
    ~Running()
    {
        m_flag = false;
        QApplication::restoreOverrideCursor();
        emit m_commands.runningChanged(false);
        emit m_commands.activity(QString());
    }
    // A copy would clear the flag and restore the cursor a second time when destroyed.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    bool& m_flag;
    ModuleCommands& m_commands;
};

// A step of a safe write as the status line tells it.
QString windowStepText(exchange::WriteState state, const std::string& detail)
{
    switch (state) {
    case exchange::WriteState::Checking: return ModuleCommands::tr("Checking the values…");
    case exchange::WriteState::Identifying: return ModuleCommands::tr("Step 1 of 4: asking the module who it is…");
    case exchange::WriteState::BackingUp:
        return ModuleCommands::tr("Step 2 of 4: saving a backup of the module's settings in %1…")
            .arg(QString::fromStdString(detail));
    case exchange::WriteState::Writing: return ModuleCommands::tr("Step 3 of 4: writing…");
    case exchange::WriteState::Verifying: return ModuleCommands::tr("Step 4 of 4: reading back to verify…");
    case exchange::WriteState::Done:
    case exchange::WriteState::Failed: break;
    }
    return {};
}

// A write the user stopped by closing the port, in the window's words: what
// the module may hold now.
exchange::Failure cancelledWrite(const exchange::WriteOutcome& out)
{
    exchange::Failure failure = out.failure;
    // Whether the request went out decides what can be said about the module. Before it, nothing
    // has changed and there is nothing to remedy; after it, the remedy that came with the failure
    // is kept.
    if (!out.requestSent) {
        failure.message = "Write and Verify was cancelled: the port was closed before anything was written. "
                          "The module holds what it held before.";
        failure.remedy = exchange::Remedy::None;
        return failure;
    }
    failure.message = "Write and Verify was cancelled: the port was closed after the new values were sent, before "
                      "they were read back. The module may hold some of them.";
    return failure;
}

} // namespace

ModuleCommands::ModuleCommands(TfrmMain& form, QObject* parent) : QObject(parent), m_form(form) {}

QString ModuleCommands::backupDirectory()
{
    return QString::fromStdString(exchange::defaultBackupDirectory());
}

bool ModuleCommands::mayStart() const
{
    return !m_running && m_form.canTalk() && m_form.deviceFound();
}

// The form's own exchange (its poll of the module) is running: a command
// asked for now was asked from within it, and starts when it has ended.
bool ModuleCommands::formTalking() const
{
    // Differs from mayStart() in wanting canTalk() to be false while no command runs. If one of
    // our own commands is running, both functions return false, so a second command is refused and
    // not queued.
    return !m_running && !m_form.canTalk() && !m_form.closing() && m_form.deviceFound();
}

void ModuleCommands::afterFormExchange(std::function<void()> command)
{
    constexpr int kCheckMs = 20;
    // Looks again every 20 ms until the form's exchange has ended. The command also runs when the
    // wait ends because the form is closing or the module is gone, so it must test mayStart()
    // itself. With this object as context, the timer drops the command if the object is destroyed
    // first.
    QTimer::singleShot(kCheckMs, this, [this, command = std::move(command)] {
        if (formTalking())
            afterFormExchange(command);
        else
            command();
    });
}

void ModuleCommands::report(const QString& text) const
{
    if (m_form.closing())
        return;
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok, &m_form);
    box.exec();
}

void ModuleCommands::reportFailure(const exchange::Failure& failure)
{
    if (m_form.closing())
        return;
    // The callback only notes the path. The restore starts after showFailure() has returned, so
    // its exchange and boxes do not run inside that call.
    QString restore;
    showFailure(failure, &m_form, [&restore](const QString& path) { restore = path; });
    if (!restore.isEmpty())
        restoreBackup(restore);
}

QString ModuleCommands::refusalToWrite() const
{
    return m_form.editionRefusal();
}

bool ModuleCommands::writeAndVerify()
{
    if (!mayStart() && !formTalking())
        return false;
    const modcfg::plan::ChannelPlan plan = planFromEditor(m_form);
    // TX is checked before RX, and the first one without a tone ends the command. The caption of
    // the ticked box tells the user which list is meant.
    for (const auto& [tone, box] : {std::pair{&plan.txTone, tickedBox(txToneControls(m_form))},
                                    std::pair{&plan.rxTone, tickedBox(rxToneControls(m_form))}}) {
        if (!tone->has_value()) {
            reportError(QStringLiteral("Please choose a %1 tone from the list.").arg(box->text()));
            return false;
        }
    }
    return writePlan(plan);
}

bool ModuleCommands::writePlan(const modcfg::plan::ChannelPlan& plan)
{
    return writeRecorded(plan, "write", {});
}

bool ModuleCommands::writeRecorded(const modcfg::plan::ChannelPlan& plan, const std::string& command,
                                   const QString& source)
{
    // The plan is captured by value, so a delayed write sends the values as they were when asked
    // for, not later edits. True here means only that the write is waiting; its outcome reaches
    // the user through the boxes.
    if (formTalking()) {
        afterFormExchange([this, plan, command, source] { writeRecorded(plan, command, source); });
        return true;
    }
    if (!mayStart())
        return false;
    // Tested before a record is started or the link is used, so a refused write sends nothing and
    // leaves no record.
    const QString refusal = refusalToWrite();
    if (!refusal.isEmpty()) {
        reportError(refusal);
        return false;
    }
    std::optional<records::RecordDraft> record;
    if (m_records) {
        record = m_records->start(command);
        records::describePlan(record->record, plan, source.toStdString());
    }
    exchange::WriteJob job;
    job.plan = plan;
    job.edition = m_form.edition();
    job.backupDirectory = exchange::defaultBackupDirectory();
    exchange::WriteOutcome out;
    {
        // The inner block ends the running state before any result is shown. That matters for
        // reportFailure(), which may start a restore that mayStart() would refuse while m_running
        // is set.
        Running running(m_running, *this);
        link::KVCommTransport transport(m_form.link(), m_form.portDevice(),
                                        [this] { return m_form.stopAfterExchange(); });
        exchange::Module module(transport);
        out = exchange::safeWrite(module, job, [this](exchange::WriteState state, const std::string& detail) {
            emit activity(windowStepText(state, detail));
        });
    }
    // Kept before any box opens, and for success, failure and cancellation alike.
    if (record) {
        records::describeOutcome(record->record, out, job.verify);
        m_records->keep(*record);
    }
    if (!out.failure.ok()) {
        reportFailure(out.cancelled ? cancelledWrite(out) : out.failure);
        return false;
    }
    // The editor gets the values the write reports back, and only then does written() go out: the
    // main window reads the editor on that signal to note what counts as unedited. An unchanged
    // module takes this path too.
    showPlanInEditor(m_form, out.written);
    emit written();
    if (out.unchanged) {
        report(QStringLiteral("The module already holds these values; nothing was written."));
        return true;
    }
    QString text = QStringLiteral("Written and verified: %1 field(s) changed.\n\n%2")
                       .arg(out.changes.size())
                       .arg(changesText(out.changes));
    if (!out.backupPath.empty())
        text
            += QStringLiteral("\n\nThe previous settings are saved in %1.").arg(QString::fromStdString(out.backupPath));
    report(text);
    return true;
}

bool ModuleCommands::restoreDefaults()
{
    if (!mayStart() && !formTalking())
        return false;
    const auto answer = QMessageBox::question(
        &m_form, QString::fromLatin1(kAppTitle),
        QStringLiteral("Restore the module's factory parameters?\nIts present settings are saved as a backup first."));
    if (answer != QMessageBox::Yes)
        return false;
    // The form may have begun or ended an exchange while the question was open, so its state is
    // tested again; restoreConfirmed() repeats the mayStart() test for the same reason.
    if (formTalking()) {
        afterFormExchange([this] { restoreConfirmed(); });
        return true;
    }
    return restoreConfirmed();
}

bool ModuleCommands::restoreConfirmed()
{
    if (!mayStart())
        return false;
    exchange::ResetOutcome out;
    exchange::Failure failure;
    std::optional<records::RecordDraft> record;
    if (m_records) {
        record = m_records->start("reset");
        record->record.planName = "factory defaults";
    }
    {
        Running running(m_running, *this);
        link::KVCommTransport transport(m_form.link(), m_form.portDevice(),
                                        [this] { return m_form.stopAfterExchange(); });
        exchange::Module module(transport);
        emit activity(tr("Saving a backup, then restoring the factory parameters…"));
        // Failure and cancellation arrive as exceptions here, and both are turned into a Failure
        // so that recording and reporting below follow one path. Running is destroyed after the
        // catch blocks.
        try {
            out = exchange::resetWithBackup(module, std::nullopt, exchange::defaultBackupDirectory());
        } catch (const exchange::FailureError& e) {
            failure = e.failure();
        } catch (const exchange::CancelledError&) {
            failure = {exchange::ExitCode::Interrupted, "Restore Defaults was cancelled: the port was closed."};
        }
    }
    if (record) {
        if (failure.ok())
            records::describeReset(record->record, out);
        else
            records::describeFailure(record->record, failure);
        m_records->keep(*record);
    }
    // A cancelled reset has been recorded above but opens no box.
    if (failure.exit == exchange::ExitCode::Interrupted)
        return false; // the port was closed meanwhile
    if (!failure.ok()) {
        reportFailure(failure);
        return false;
    }
    report(QStringLiteral("Default parameters restored.\nThe previous settings are saved in %1.")
               .arg(QString::fromStdString(out.backupPath)));
    // Runs the form's read handler so that the editor can follow the reset module. The port may
    // have been closed while the report box was open, hence the test.
    if (m_form.canTalk() && m_form.link().IsOpen())
        m_form.btnReadClick(m_form.btnRead);
    return true;
}

bool ModuleCommands::restoreBackup(const QString& path)
{
    std::string bytes;
    try {
        bytes = plan::readPlanFile(path.toStdString(), BackupsDialog::kMaxBackupBytes);
    } catch (const plan::PlanSourceError& e) {
        reportError(unreadableFileText(tr("backup"), path, e));
        return false;
    }
    plan::Diagnostics diagnostics;
    const plan::ChannelPlan backup = plan::readPlan(bytes, plan::Format::Json, path.toStdString(), diagnostics);
    // Only errors stop the restore; other diagnostics are not shown. Both this exit and the one
    // for an unreadable file come before writeRecorded(), so nothing is sent.
    if (plan::hasErrors(diagnostics)) {
        reportError(tr("The backup %1 cannot be read; nothing was sent.\n\n%2").arg(path, problemsText(diagnostics)));
        return false;
    }
    return writeRecorded(backup, "restore-backup", path);
}

void ModuleCommands::reportError(const QString& text) const
{
    if (!m_form.closing())
        modcfg::widgets::showErrorText(text, &m_form);
}

// The Set Vol request with the chosen level, as the volume row sends it.
void ModuleCommands::setVolume(int level)
{
    if (formTalking()) {
        afterFormExchange([this, level] { setVolume(level); });
        return;
    }
    // The range follows the list: with 5 entries, levels 0 to 4 pass and 5 is dropped without a
    // message.
    if (!mayStart() || level < 0 || level >= m_form.CbxVol->count())
        return;
    // The handler is given the button and not the level, so the level must be selected in the list
    // first.
    m_form.CbxVol->selectItem(level);
    m_form.VolSetClick(m_form.VolSet);
}

} // namespace modcfg::ui
