#include "BackupsDialog.h"

#include "PlanFile.h"
#include "Shell.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace modcfg::ui {

using modcfg::widgets::shellOpenDocument;

namespace {

constexpr int kPathRole = Qt::UserRole;

} // namespace

BackupsDialog::BackupsDialog(const QString& directory, const QString& model, QWidget* parent)
    : QDialog(parent), m_directory(directory), m_list(new QTreeWidget(this)),
      m_restore(new QPushButton(tr("&Restore"), this))
{
    setObjectName(QStringLiteral("BackupsDialog"));
    setWindowTitle(tr("Backups of the %1").arg(model));
    m_list->setHeaderLabels({tr("Date"), tr("Model"), tr("Version"), tr("File")});
    m_list->setRootIsDecorated(false);
    m_list->setAccessibleName(tr("Backups"));
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* label = new QLabel(tr("&Backups in %1:").arg(QDir::toNativeSeparators(directory)), this);
    label->setBuddy(m_list);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(m_restore, QDialogButtonBox::AcceptRole);
    QPushButton* openFolder = buttons->addButton(tr("Open &Folder"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        m_chosen = selectedPath();
        if (!m_chosen.isEmpty())
            accept();
    });
    connect(openFolder, &QPushButton::clicked, this, [this] {
        QDir().mkpath(m_directory);
        shellOpenDocument(m_directory);
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, m_restore, &QPushButton::click);
    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { m_restore->setEnabled(current != nullptr); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(640, 320);
    fill(model);
}

// Files that are not plans of this model are left out.
void BackupsDialog::fill(const QString& model)
{
    const QFileInfoList files
        = QDir(m_directory).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, QDir::Time);
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        plan::Diagnostics diagnostics;
        const plan::ChannelPlan backup = plan::readPlan(file.readAll().toStdString(), plan::Format::Json,
                                                        info.filePath().toStdString(), diagnostics);
        if (plan::hasErrors(diagnostics) || !backup.model || QString::fromStdString(*backup.model) != model)
            continue;
        auto* item = new QTreeWidgetItem(m_list,
                                         {info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                          QString::fromStdString(*backup.model),
                                          QString::fromStdString(backup.version.value_or("")), info.fileName()});
        item->setData(0, kPathRole, info.filePath());
    }
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    m_restore->setEnabled(m_list->topLevelItemCount() > 0);
}

QString BackupsDialog::selectedPath() const
{
    const QTreeWidgetItem* item = m_list->currentItem();
    return item ? item->data(0, kPathRole).toString() : QString();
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
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        if (m_list->topLevelItem(row)->data(0, kPathRole).toString() == path)
            m_list->setCurrentItem(m_list->topLevelItem(row));
    }
}

} // namespace modcfg::ui
