#include "ModuleCommands.h"

#include "AppTitle.h"
#include "Backup.h"
#include "EditCombo.h"
#include "EditorPlan.h"
#include "KVCommTransport.h"
#include "Module.h"
#include "SafeWrite.h"
#include "UComm.h"
#include "UMainForm.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace modcfg::ui {

namespace {

// Marks a command as running for its whole length, errors included.
class Running {
public:
    Running(bool& flag, ModuleCommands& commands) : m_flag(flag), m_commands(commands)
    {
        m_flag = true;
        emit m_commands.runningChanged(true);
    }
    ~Running()
    {
        m_flag = false;
        emit m_commands.runningChanged(false);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    bool& m_flag;
    ModuleCommands& m_commands;
};

QString failureText(const exchange::Failure& failure)
{
    QString text = QString::fromStdString(failure.message);
    if (!failure.hint.empty())
        text += QStringLiteral("\n\n") + QString::fromStdString(failure.hint);
    return text;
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

void ModuleCommands::report(const QString& text) const
{
    if (m_form.closing())
        return;
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok, &m_form);
    box.exec();
}

QString ModuleCommands::refusalToWrite() const
{
    return m_form.editionRefusal();
}

bool ModuleCommands::writeAndVerify()
{
    if (!mayStart())
        return false;
    const modcfg::plan::ChannelPlan plan = planFromEditor(m_form);
    for (const auto& [tone, box] :
         {std::pair{&plan.txTone, m_form.CheckBox1->isChecked() ? m_form.CheckBox1 : m_form.CheckBox2},
          std::pair{&plan.rxTone, m_form.CheckBox3->isChecked() ? m_form.CheckBox3 : m_form.CheckBox4}}) {
        if (!tone->has_value()) {
            report(QStringLiteral("Please choose a %1 tone from the list.").arg(box->text()));
            return false;
        }
    }
    return writePlan(plan);
}

bool ModuleCommands::writePlan(const modcfg::plan::ChannelPlan& plan)
{
    if (!mayStart())
        return false;
    const QString refusal = refusalToWrite();
    if (!refusal.isEmpty()) {
        report(refusal);
        return false;
    }
    Running running(m_running, *this);
    exchange::WriteJob job;
    job.plan = plan;
    job.edition = m_form.edition();
    job.backupDirectory = exchange::defaultBackupDirectory();
    link::KVCommTransport transport(m_form.link(), m_form.portDevice(), [this] { return m_form.stopAfterExchange(); });
    exchange::Module module(transport);
    const exchange::WriteOutcome out = exchange::safeWrite(module, job);
    if (!out.failure.ok()) {
        report(failureText(out.failure));
        return false;
    }
    showPlanInEditor(m_form, out.written);
    if (out.unchanged) {
        report(QStringLiteral("The module already holds these values; nothing was written."));
        return true;
    }
    QString text = QStringLiteral("Written and verified: %1 field(s) changed.").arg(out.changes.size());
    if (!out.backupPath.empty())
        text += QStringLiteral("\nThe previous settings are saved in %1.").arg(QString::fromStdString(out.backupPath));
    report(text);
    return true;
}

bool ModuleCommands::restoreDefaults()
{
    if (!mayStart())
        return false;
    const auto answer = QMessageBox::question(
        &m_form, QString::fromLatin1(kAppTitle),
        QStringLiteral("Restore the module's factory parameters?\nIts present settings are saved as a backup first."));
    if (answer != QMessageBox::Yes || !mayStart())
        return false;
    exchange::ResetOutcome out;
    {
        Running running(m_running, *this);
        link::KVCommTransport transport(m_form.link(), m_form.portDevice(),
                                        [this] { return m_form.stopAfterExchange(); });
        exchange::Module module(transport);
        try {
            out = exchange::resetWithBackup(module, std::nullopt, exchange::defaultBackupDirectory());
        } catch (const exchange::FailureError& e) {
            report(failureText(e.failure()));
            return false;
        } catch (const exchange::CancelledError&) {
            return false; // the port was closed meanwhile
        }
    }
    report(QStringLiteral("Default parameters restored.\nThe previous settings are saved in %1.")
               .arg(QString::fromStdString(out.backupPath)));
    if (m_form.canTalk() && m_form.link().IsOpen())
        m_form.btnReadClick(m_form.btnRead);
    return true;
}

// The Set Vol request with the chosen level, as the volume row sends it.
void ModuleCommands::setVolume(int level)
{
    if (!mayStart() || level < 0 || level >= m_form.CbxVol->count())
        return;
    m_form.CbxVol->selectItem(level);
    m_form.VolSetClick(m_form.VolSet);
}

} // namespace modcfg::ui
