/*
 * Lists the JSON files of one folder as backups of a given model and previews what restoring the
 * chosen one would change. The constructor builds the widgets, then fill() parses the files, adds
 * a row for each one it keeps and stores the usable plans in m_backups under their path. The row
 * carries the same path in its first column, which is how a selection finds its plan again. Moving
 * the selection runs showChosen(), which enables Restore and renders the preview. Restore itself
 * writes nothing: it stores the path and accepts, and the caller reads chosenPath().
 */
#include "BackupsDialog.h"

#include "PlanBlock.h"
#include "PlanFile.h"
#include "PlanSource.h"
#include "Shell.h"
#include "WindowTexts.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace modcfg::ui {

using modcfg::widgets::shellOpenDocument;

namespace {

constexpr int kPathRole = Qt::UserRole;

// A backup read by the plan file rules: nothing that is not a small
// regular file is opened for reading, so a pipe or a device cannot block.
struct Entry {
    // Set for a usable backup only, and then its model is set too, so fill() reads the model
    // without a further check.
    std::optional<plan::ChannelPlan> plan;
    QString note; // why it is not a backup
};

Entry readEntry(const QFileInfo& info)
{
    std::string bytes;
    try {
        // The size limit is 1024 * 1024 = 1048576 bytes. A refusal arrives as an exception and
        // becomes the row's note, so one bad file does not stop the listing.
        bytes = plan::readPlanFile(info.filePath().toStdString(), BackupsDialog::kMaxBackupBytes);
    } catch (const plan::PlanSourceError& e) {
        return {std::nullopt, QString::fromStdString(e.reason())};
    }
    plan::Diagnostics diagnostics;
    plan::ChannelPlan backup = plan::readPlan(bytes, plan::Format::Json, info.filePath().toStdString(), diagnostics);
    // A plan that parses without errors but names no model is refused too, since fill() could not
    // tell whose backup it is.
    if (plan::hasErrors(diagnostics) || !backup.model)
        return {std::nullopt, QObject::tr("not a backup")};
    return {std::move(backup), {}};
}

} // namespace

BackupsDialog::BackupsDialog(const QString& directory, const QString& model,
                             const std::optional<plan::ChannelPlan>& current, QWidget* parent)
    : QDialog(parent), m_directory(directory), m_current(current), m_list(new QTreeWidget(this)),
      m_changes(new QPlainTextEdit(this)), m_restore(new QPushButton(tr("&Restore"), this))
{
    setObjectName(QStringLiteral("BackupsDialog"));
    setWindowTitle(tr("Backups of the %1").arg(model));
    m_list->setHeaderLabels({tr("Date"), tr("Model"), tr("Version"), tr("File"), tr("Note")});
    m_list->setRootIsDecorated(false);
    m_list->setAccessibleName(tr("Backups"));
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* label = new QLabel(tr("&Backups in %1:").arg(QDir::toNativeSeparators(directory)), this);
    label->setBuddy(m_list);
    m_changes->setReadOnly(true);
    m_changes->setAccessibleName(tr("What restoring this backup changes"));
    auto* changesLabel = new QLabel(tr("Restoring the chosen backup &writes:"), this);
    changesLabel->setBuddy(m_changes);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(m_restore, QDialogButtonBox::AcceptRole);
    QPushButton* openFolder = buttons->addButton(tr("Open &Folder"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        // The path is empty when no usable row is current; the dialog then stays open.
        m_chosen = selectedPath();
        if (!m_chosen.isEmpty())
            accept();
    });
    connect(openFolder, &QPushButton::clicked, this, [this] {
        // The folder may not exist before the first backup, so it is made before the file manager
        // is sent there.
        QDir().mkpath(m_directory);
        shellOpenDocument(m_directory);
    });
    // Going through the button means a double click does nothing while Restore is disabled.
    connect(m_list, &QTreeWidget::itemDoubleClicked, m_restore, &QPushButton::click);
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { showChosen(item); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list, 2);
    layout->addWidget(changesLabel);
    layout->addWidget(m_changes, 1);
    layout->addWidget(buttons);
    resize(720, 420);
    // Comes last because it ends in showChosen(), which needs the button, the preview and the
    // selection signal in place.
    fill(model);
}

// Newest first. Backups of other models are left out; entries that cannot
// be read are listed with the reason and cannot be restored.
void BackupsDialog::fill(const QString& model)
{
    // QDir::System brings in special files such as pipes, so they get a row with a reason instead
    // of silently missing.
    const QFileInfoList files = QDir(m_directory)
                                    .entryInfoList({QStringLiteral("*.json")},
                                                   QDir::Files | QDir::System | QDir::Hidden, QDir::Time);
    for (const QFileInfo& info : files) {
        const Entry entry = readEntry(info);
        if (entry.plan && QString::fromStdString(*entry.plan->model) != model)
            continue;
        auto* item = new QTreeWidgetItem(
            m_list,
            {info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             entry.plan ? QString::fromStdString(*entry.plan->model) : QString(),
             entry.plan ? QString::fromStdString(entry.plan->version.value_or("")) : QString(), info.fileName(),
             entry.note});
        item->setData(0, kPathRole, info.filePath());
        // Enabled rows and the entries of m_backups match one to one; showChosen() relies on it
        // when it looks up a plan with at(), which throws for an unknown path.
        if (entry.plan)
            m_backups.emplace(info.filePath(), *entry.plan);
        else
            item->setDisabled(true);
    }
    // Picks the first usable row, which is the newest one given the sort by time.
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        if (!m_list->topLevelItem(row)->isDisabled()) {
            m_list->setCurrentItem(m_list->topLevelItem(row));
            break;
        }
    }
    m_nothingToRestore = m_list->topLevelItemCount() == 0
        ? tr("No backup of the %1 yet: Write and Verify keeps one before it changes the module.").arg(model)
        : tr("None of these files can be restored: the Note says why.");
    // Called directly because no selection signal comes when no row is usable; m_nothingToRestore
    // has to be set before this.
    showChosen(m_list->currentItem());
}

void BackupsDialog::showChosen(QTreeWidgetItem* item)
{
    const bool usable = item && !item->isDisabled();
    m_restore->setEnabled(usable);
    if (!usable) {
        // The explanation stands in for the preview only if no row at all is usable; otherwise a
        // disabled row just clears it.
        m_changes->setPlainText(m_backups.empty() ? m_nothingToRestore : QString());
        return;
    }
    const plan::ChannelPlan& backup = m_backups.at(item->data(0, kPathRole).toString());
    if (!m_current) {
        m_changes->setPlainText(tr("Every value this backup holds."));
        return;
    }
    // The backup is laid over the current plan first, so the merged result is compared with what
    // the module holds, not the bare backup.
    const plan::Differences changes = plan::comparePlans(plan::mergeOver(*m_current, backup), *m_current);
    m_changes->setPlainText(changes.empty() ? tr("Nothing: the module holds these values already.")
                                            : changesText(changes));
}

QString BackupsDialog::changesShown() const
{
    return m_changes->toPlainText();
}

QString BackupsDialog::selectedPath() const
{
    const QTreeWidgetItem* item = m_list->currentItem();
    return item && !item->isDisabled() ? item->data(0, kPathRole).toString() : QString();
}

QStringList BackupsDialog::paths() const
{
    QStringList result;
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        result << m_list->topLevelItem(row)->data(0, kPathRole).toString();
    return result;
}

void BackupsDialog::choose(const QString& path)
{
    // An unknown path leaves the selection as it was. An unusable row can be chosen too, and
    // Restore is then disabled.
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        if (m_list->topLevelItem(row)->data(0, kPathRole).toString() == path)
            m_list->setCurrentItem(m_list->topLevelItem(row));
    }
}

} // namespace modcfg::ui
