#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTreeWidget;

namespace modcfg::ui {

// A module's backups in the backup folder, newest first, with the date,
// model and version of each. Restore closes the list with the chosen file
// (chosenPath()); Open Folder shows the folder in the file manager.
class BackupsDialog : public QDialog {
    Q_OBJECT
public:
    BackupsDialog(const QString& directory, const QString& model, QWidget* parent = nullptr);

    QStringList paths() const;
    void choose(const QString& path);
    QString chosenPath() const { return m_chosen; }
    QPushButton* restoreButton() const { return m_restore; }

private:
    void fill(const QString& model);
    QString selectedPath() const;

    QString m_directory;
    QTreeWidget* m_list;
    QPushButton* m_restore;
    QString m_chosen;
};

} // namespace modcfg::ui
