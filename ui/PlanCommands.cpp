/*
 * Moves channel plans between files and the main form's editor. openPlan reads, parses and checks
 * a file and hands a plan without errors to take, which applies it at once or keeps it in
 * m_pending while no module is found. applyPending later puts the kept plan through the same
 * apply, so both ways meet the same model and edition checks before the editor changes. savePlan
 * goes the other way, from the editor to a file.
 */
#include "PlanCommands.h"

#include "AppTitle.h"
#include "EditionCheck.h"
#include "EditorPlan.h"
#include "ErrorReport.h"
#include "PlanFile.h"
#include "PlanSource.h"
#include "PlanTools.h"
#include "SafeWrite.h"
#include "UMainForm.h"
#include "WindowTexts.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

namespace modcfg::ui {

namespace {

plan::Diagnostics warningsOf(const plan::Diagnostics& diagnostics)
{
    plan::Diagnostics warnings;
    for (const plan::Diagnostic& d : diagnostics) {
        if (d.severity == plan::Diagnostic::Severity::Warning)
            warnings.push_back(d);
    }
    return warnings;
}

} // namespace

PlanCommands::PlanCommands(TfrmMain& form, QObject* parent) : QObject(parent), m_form(form) {}

void PlanCommands::report(const QString& text) const
{
    if (m_form.closing())
        return;
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok, &m_form);
    box.exec();
}

void PlanCommands::reportError(const QString& text) const
{
    if (!m_form.closing())
        modcfg::widgets::showErrorText(text, &m_form);
}

// The box for a plan that cannot be taken; when naming a CHIRP row would
// mend it, it offers to choose one. Returns whether the user chose to.
bool PlanCommands::refuse(const QString& path, const plan::Diagnostics& problems, bool mayChooseRow) const
{
    if (m_form.closing())
        return false;
    QMessageBox box(
        QMessageBox::Critical, QString::fromLatin1(kAppTitle),
        tr("The plan %1 does not fit %2 or has errors; nothing was changed.").arg(path, programFor(m_form.edition())),
        QMessageBox::Close, &m_form);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setInformativeText(problemsText(problems));
    QPushButton* choose = nullptr;
    if (mayChooseRow && offersTonesRow(problems)) {
        choose = box.addButton(tr("&Choose Which Row's Tones…"), QMessageBox::AcceptRole);
        box.setDefaultButton(choose);
    }
    box.exec();
    // Both sides can be null: choose when no row was offered, clickedButton() when the box was
    // dismissed without a button. Testing choose first keeps that from counting as a choice.
    return choose && box.clickedButton() == choose;
}

bool PlanCommands::openPlan(const QString& path)
{
    std::string bytes;
    try {
        bytes = plan::readPlanFile(path.toStdString());
    } catch (const plan::PlanSourceError& e) {
        reportError(unreadableFileText(tr("plan"), path, e));
        return false;
    }
    const std::string name = path.toStdString();
    const plan::Format format = plan::formatForPath(name, std::nullopt, bytes);
    const bool chirp = format == plan::Format::ChirpCsv && m_askChirp;
    plan::ReadOptions options;
    options.edition = m_form.edition();
    // A CHIRP file asks for its row before the first read; other formats read straight away.
    // Another round happens only when refuse returns true, which needs chirp, so m_askChirp is set
    // whenever it is called.
    for (bool ask = chirp;;) {
        if (ask) {
            // The outer optional is empty when the user cancels; the inner one is the answer
            // itself and may hold no row. An answer of 3 sets tonesFromRow to 3.
            const std::optional<std::optional<int>> chosen = m_askChirp(path);
            if (!chosen)
                return false;
            options.tonesFromRow = *chosen;
        }
        plan::Diagnostics diagnostics;
        const plan::ChannelPlan values = plan::readPlan(bytes, format, name, diagnostics, options);
        plan::Diagnostics problems = diagnostics;
        // checkPlan runs only on a plan that was read without errors. Its findings go into the
        // copy, so diagnostics still holds just the reader's own, whose warnings take reports as
        // left out.
        if (!plan::hasErrors(problems)) {
            for (const plan::Diagnostic& d : plan::checkPlan(values, m_form.edition()))
                problems.push_back(d);
        }
        if (plan::hasErrors(problems)) {
            ask = refuse(path, problems, chirp);
            if (ask)
                continue;
            return false;
        }
        return take(values, warningsOf(diagnostics), path);
    }
}

bool PlanCommands::take(const plan::ChannelPlan& values, const plan::Diagnostics& warnings, const QString& path)
{
    emit planOpened(path);
    // Being kept counts as taken, so openPlan returns true here although apply may still refuse
    // the plan later. A second plan opened meanwhile replaces the first.
    if (!m_form.deviceFound()) {
        m_pending = values;
        m_pendingPath = path;
        return true;
    }
    const bool applied = apply(values, path);
    if (applied && !warnings.empty())
        report(tr("Opened %1. What the module cannot hold was left out:\n%2").arg(path, problemsText(warnings)));
    return applied;
}

void PlanCommands::applyPending()
{
    if (!m_pending || !m_form.deviceFound())
        return;
    // Emptied before apply runs, so a plan that apply refuses is not tried again at the next OPEN.
    const plan::ChannelPlan values = *std::exchange(m_pending, std::nullopt);
    apply(values, m_pendingPath);
}

bool PlanCommands::apply(const plan::ChannelPlan& values, const QString& path)
{
    const QString model = m_form.EdtModel->text();
    // A plan that names no model passes this check for whatever module is connected.
    if (values.model && QString::fromStdString(*values.model) != model) {
        reportError(
            tr("The plan %1 is for the model %2, the module on %3 is a %4 (version %5); nothing was changed.\n\n"
               "Use a plan read from this model.")
                .arg(path, QString::fromStdString(*values.model), QString::fromStdString(m_form.portDevice()), model,
                     m_form.EdtVer->text()));
        return false;
    }
    const QString refusal = m_form.editionRefusal();
    if (!refusal.isEmpty()) {
        reportError(refusal);
        return false;
    }
    showPlanInEditor(m_form, values);
    emit planApplied();
    return true;
}

bool PlanCommands::savePlan(const QString& path, plan::Format format)
{
    plan::Diagnostics warnings;
    const std::string text = plan::writePlan(planFromEditor(m_form), format, warnings);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A failed
    // open, a short write or a failed commit therefore leaves an existing plan at that path as it
    // was.
    const bool saved = file.open(QIODevice::WriteOnly)
        && file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size())
        && file.commit();
    if (!saved) {
        reportError(tr("Cannot save the plan %1: %2. Nothing was changed there.").arg(path, file.errorString()));
        return false;
    }
    if (!warnings.empty())
        report(tr("Saved %1. What the format cannot carry was left out:\n%2").arg(path, problemsText(warnings)));
    return true;
}

} // namespace modcfg::ui
