/*
 * Puts file errors, plan diagnostics, differences and failures into the words the window shows.
 * The functions share no state and work only from their arguments. showFailure alone opens a box:
 * it takes its advice from remedyText and can hand the failure's backup path to the caller's
 * restore function.
 */
#include "WindowTexts.h"

#include "AppTitle.h"

#include <QMessageBox>
#include <QPushButton>

namespace modcfg::ui {

namespace plan = modcfg::plan;
using modcfg::exchange::Failure;
using modcfg::exchange::Remedy;

QString unreadableFileText(const QString& what, const QString& path, const plan::PlanSourceError& error)
{
    const QString reason = QString::fromStdString(error.reason());
    if (error.kind() == plan::PlanSourceError::Kind::Unreadable)
        return QObject::tr("Cannot read the %1 %2: %3.\n\nCheck that the file is there and that you may read it.")
            .arg(what, path, reason);
    // The kind of file fills both places marked %1. The limit is an integer division, so a part of
    // a MiB is dropped: 1572864 bytes would show as 1.
    return QObject::tr("The %1 %2 cannot be opened: it is %3.\n\nChoose a %1 file: JSON, CSV or CHIRP CSV, "
                       "of at most %4 MiB.")
        .arg(what, path, reason)
        .arg(plan::kMaxPlanBytes / (1024 * 1024));
}

// Errors come before warnings, each group in its original order. Anything that is not an error
// counts as a warning, and no diagnostics give an empty text.
QString problemsText(const plan::Diagnostics& diagnostics)
{
    QStringList errors, warnings;
    for (const plan::Diagnostic& d : diagnostics)
        (d.severity == plan::Diagnostic::Severity::Error ? errors : warnings) << QString::fromStdString(d.plainText());
    QString text = errors.join(QLatin1Char('\n'));
    // The blank line is added only after errors, so a text of warnings alone starts with its
    // heading.
    if (!warnings.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + QObject::tr("Warnings:\n")
            + warnings.join(QLatin1Char('\n'));
    return text;
}

bool offersTonesRow(const plan::Diagnostics& diagnostics)
{
    for (const plan::Diagnostic& d : diagnostics) {
        if (d.remedy == plan::Diagnostic::Remedy::ChooseTonesRow)
            return true;
    }
    return false;
}

QString changesText(const plan::Differences& changes)
{
    QStringList lines;
    for (const plan::Difference& d : changes) {
        QString field = QString::fromStdString(d.field);
        // The tone names must be replaced first. In " tx_tone", replacing " tx" first would leave
        // " TX_tone", which the case-sensitive search for "tx_tone" no longer finds. The leading
        // space keeps " tx" from matching inside a word.
        field.replace(QStringLiteral("tx_tone"), QStringLiteral("TX tone"))
            .replace(QStringLiteral("rx_tone"), QStringLiteral("RX tone"))
            .replace(QStringLiteral(" tx"), QStringLiteral(" TX"))
            .replace(QStringLiteral(" rx"), QStringLiteral(" RX"));
        // The right value stands before the arrow and the left one after it, so the caller must
        // compare with the new state on the left.
        lines << QStringLiteral("%1: %2 \u2192 %3")
                     .arg(field, QString::fromStdString(d.right), QString::fromStdString(d.left));
    }
    return lines.join(QLatin1Char('\n'));
}

// An empty result means there is no advice to give; openFailureText tests for it before adding a
// space and the remedy.
QString remedyText(const Failure& failure)
{
    switch (failure.remedy) {
    case Remedy::None: return {};
    case Remedy::RestoreBackup:
        return QObject::tr("What the module held before is saved in %1. Restore this backup to put it back.")
            .arg(QString::fromStdString(failure.backupPath));
    case Remedy::FreeBackupFolder:
        return QObject::tr("Free some space in the backup folder, or make it writable, and try again.");
    case Remedy::UsePlanOfModel: return QObject::tr("Open a plan read from this model, or read the module first.");
    case Remedy::ChooseEdition: return QObject::tr("Use the program made for the module's edition.");
    case Remedy::ListPorts: return QObject::tr("Choose a port from the list; the module's adapter may be unplugged.");
    }
    return {};
}

// Blocks until the box is closed. Returns true only if the user chose to restore, and by then the
// restore function has already run.
bool showFailure(const Failure& failure, QWidget* parent, const std::function<void(const QString&)>& restore)
{
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kAppTitle), QString::fromStdString(failure.message),
                    QMessageBox::Close, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setInformativeText(remedyText(failure));
    QPushButton* restoreButton = nullptr;
    // An empty restore function cannot be called, so the button is then left out, though the
    // advice still names the backup.
    if (failure.remedy == Remedy::RestoreBackup && restore) {
        restoreButton = box.addButton(QObject::tr("&Restore This Backup"), QMessageBox::AcceptRole);
        box.setDefaultButton(restoreButton);
    }
    box.exec();
    // Testing the pointer first makes the result false when no restore button was added.
    const bool chosen = restoreButton && box.clickedButton() == restoreButton;
    if (chosen)
        restore(QString::fromStdString(failure.backupPath));
    return chosen;
}

} // namespace modcfg::ui
