#pragma once

#include "ChannelPlan.h"

#include <QDialog>
#include <QString>

#include <map>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace modcfg::ui {

// A module's backups in the backup folder, newest first, with the date,
// model and version of each; an entry that cannot be a backup (unreadable,
// too large, not a file) is listed with the reason, unread. Below the list,
// what restoring the chosen backup would change. Restore closes the list
// with the chosen file (chosenPath()); Open Folder shows the folder in the
// file manager.
class BackupsDialog : public QDialog {
    Q_OBJECT
public:
    // A backup is a few kilobytes: anything much larger is not one.
    static constexpr std::size_t kMaxBackupBytes = 1024 * 1024;

    // `current`: what the module holds now, to show what a restore changes.
    BackupsDialog(const QString& directory, const QString& model,
                  const std::optional<modcfg::plan::ChannelPlan>& current = std::nullopt, QWidget* parent = nullptr);

    QStringList paths() const;
    void choose(const QString& path);
    QString chosenPath() const { return m_chosen; }
    QPushButton* restoreButton() const { return m_restore; }
    QString changesShown() const;

private:
    void fill(const QString& model);
    void showChosen(QTreeWidgetItem* item);
    QString selectedPath() const;

    QString m_directory;
    std::optional<modcfg::plan::ChannelPlan> m_current;
    std::map<QString, modcfg::plan::ChannelPlan> m_backups; // by path: the entries that are backups
    QTreeWidget* m_list;
    QPlainTextEdit* m_changes;
    QPushButton* m_restore;
    QString m_chosen;
    QString m_nothingToRestore; // shown when no entry can be restored
};

} // namespace modcfg::ui
