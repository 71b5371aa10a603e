/*
 * Follows a module command from its start to a stored production record. A draft comes from start,
 * is filled in while the command runs, and goes through keep to the records writer, whose report
 * returns to tellDelivery. For the form's own commands the draft waits in m_formCommand between
 * the started and ended signals. All of this relies on operationRecords, which yields null once
 * the store setting has proved unusable; commands still run then, and keep reports the missing
 * record.
 */
#include "WindowRecords.h"

#include "EditionCheck.h"
#include "EditorPlan.h"
#include "UMainForm.h"

#include <QSettings>

namespace modcfg::ui {

namespace {

// A variable that is set but empty counts as not set, and a key missing from the settings gives an
// empty string.
QString fromEnvironmentOr(const char* name, const QSettings& settings, const QString& key)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? settings.value(key).toString() : value;
}

} // namespace

RecordSetting recordSetting(const QSettings& settings)
{
    // Tests for an empty variable just as fromEnvironmentOr does, so the origin named in an error
    // matches the place the store was taken from. With neither set, the settings file is named.
    const QString origin = qEnvironmentVariableIsEmpty("MODCFG_RECORDS")
        ? QObject::tr("the settings file %1 (store under [records])").arg(settings.fileName())
        : QObject::tr("the environment variable MODCFG_RECORDS");
    return {fromEnvironmentOr("MODCFG_RECORDS", settings, QStringLiteral("records/store")),
            settings.value(QStringLiteral("records/station")).toString(),
            fromEnvironmentOr("MODCFG_OPERATOR", settings, QStringLiteral("records/operator")), origin};
}

// The form is kept by reference and read on each record, so it must outlive this object.
WindowRecords::WindowRecords(TfrmMain& form, RecordSetting setting, QObject* parent)
    : QObject(parent), m_form(form), m_setting(std::move(setting))
{
    connect(&form, &TfrmMain::moduleCommandStarted, this, &WindowRecords::formCommandStarted);
    connect(&form, &TfrmMain::moduleCommandEnded, this, &WindowRecords::formCommandEnded);
}

// The writer goes first: what it still holds is kept, and its last reports
// reach this object before it goes.
WindowRecords::~WindowRecords()
{
    m_records.reset();
}

// The store is opened on the first record, not when the window starts.
const records::OperationRecords* WindowRecords::operationRecords()
{
    // The setting is tried once: after a failure the stored problem makes each later call return
    // null without parsing the store again. Only StoreError is handled this way; another exception
    // reaches the caller.
    if (m_records || !m_settingProblem.isEmpty())
        return m_records.get();
    const std::string store = m_setting.store.isEmpty() ? records::defaultStoreUrl() : m_setting.store.toStdString();
    try {
        m_records = std::make_unique<records::OperationRecords>(
            records::RecordKeeping{records::StoreUrl::parse(store), m_setting.station.toStdString(),
                                   m_setting.operatorName.toStdString(), programFor(m_form.edition()).toStdString()});
    } catch (const records::StoreError& e) {
        m_settingProblem = QString::fromStdString(e.what());
    }
    return m_records.get();
}

records::RecordDraft WindowRecords::start(const std::string& command)
{
    const records::OperationRecords* keeper = operationRecords();
    const std::string port = m_form.cbxComm->currentText().toStdString();
    records::RecordDraft draft;
    // The command name alone is enough for formCommandEnded to recognise the draft and pass it to
    // keep, which then reports the problem.
    if (!keeper) {
        draft.record.command = command; // told as not kept when it ends
        return draft;
    }
    draft = keeper->start(command, port);
    // Device and edition are noted at the start, so choosing another port while the command runs
    // does not change the record.
    records::describePort(draft.record, m_form.portDevice());
    draft.record.edition = editionName(m_form.edition());
    return draft;
}

void WindowRecords::keep(records::RecordDraft& draft)
{
    const records::OperationRecords* keeper = operationRecords();
    if (!keeper) {
        // The setting itself is not shown: it may hold a password.
        emit error(tr("No production record was kept: the records store set in %1 cannot be used. %2")
                       .arg(m_setting.storeOrigin, m_settingProblem));
        return;
    }
    // The id is copied because the draft may be gone when the report arrives: formCommandEnded
    // drops it right after keep.
    const QString id = QString::fromStdString(draft.record.id);
    keeper->keepLater(draft, [this, id](const records::DeliveryReport& report) {
        // The queued call moves the report from the writer's thread to this object's thread, where
        // the signals may safely lead to widgets. The report is captured by value, as the
        // reference need not outlast the callback.
        QMetaObject::invokeMethod(
            this, [this, report, id] { tellDelivery(report, id); }, Qt::QueuedConnection);
    });
}

void WindowRecords::tellDelivery(const records::DeliveryReport& report, const QString& id)
{
    const QString problem = QString::fromStdString(report.problem);
    // Deliveries other than these two are passed over in silence.
    if (report.delivery == records::Delivery::Spooled)
        emit warning(tr("The production record waits in the spool: the records store did not take it. The next "
                        "operation that reaches the store delivers it. %1 (record %2, spool %3)")
                         .arg(problem, id, QString::fromStdString(report.spoolPath)));
    else if (report.delivery == records::Delivery::Lost)
        emit error(tr("The production record %1 is lost: %2 It could not be kept in the spool either: %3")
                       .arg(id, problem, QString::fromStdString(report.spoolProblem)));
}

void WindowRecords::formCommandStarted(const QString& command)
{
    m_formCommand = start(command.toStdString());
    records::ProductionRecord& r = m_formCommand->record;
    if (command == QLatin1String("default"))
        r.planName = "factory defaults";
    else if (command == QLatin1String("volume"))
        r.changed = "volume=" + std::to_string(m_form.CbxVol->currentIndex());
    else if (const plan::ChannelPlan plan = planFromEditor(m_form); plan.txTone && plan.rxTone)
        records::describePlan(r, plan, {});
}

void WindowRecords::formCommandEnded(const QString& command, bool answered, const QString& failure)
{
    // An end without a matching start is ignored, so no record is kept under the wrong command.
    if (!m_formCommand || m_formCommand->record.command != command.toStdString())
        return;
    records::ProductionRecord& r = m_formCommand->record;
    r.result = records::kSent;
    exchange::Failure outcome;
    // An answer that was not accepted becomes UnexpectedReply, silence becomes NoReply. With an
    // empty failure text the outcome keeps its default value.
    if (!failure.isEmpty())
        outcome = {answered ? exchange::ExitCode::UnexpectedReply : exchange::ExitCode::NoReply, failure.toStdString()};
    records::describeFailure(r, outcome);
    keep(*m_formCommand);
    // Emptied so that a repeated end signal cannot keep the same record twice.
    m_formCommand.reset();
}

} // namespace modcfg::ui
