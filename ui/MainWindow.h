#pragma once

#include "Edition.h"
#include "PlanModel.h"

#include <QMainWindow>

#include <memory>
#include <optional>

class TfrmMain;
class QAction;
class QMenu;

namespace modcfg::ui {

class BackupsDialog;
class ChannelTableDialog;
class ModuleCommands;
class WindowRecords;
class PlanCommands;

// The program's top-level window: the designed client area (TfrmMain) under
// a menu bar with the file, module and help commands; plans dropped on it
// are opened. Its actions are found by object name ("actionOpenPlan", ...).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(modcfg::Edition edition, QWidget* parent = nullptr);
    ~MainWindow() override;

    TfrmMain& form() { return *m_form; }
    PlanCommands& plans() { return *m_plans; }
    ModuleCommands& moduleCommands() { return *m_module; }

    // Opens a plan into the editor and remembers it among the recent plans.
    bool openPlan(const QString& path);
    // Restores a backup file: Write and Verify with its values.
    bool restoreBackup(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QAction* addAction(QMenu* menu, const char* name, const QString& text, const QKeySequence& keys = {});
    void createMenus();
    void createModuleMenu();
    template <class Body> void handle(Body&& body);
    void updateModuleActions();
    static QStringList recentPlans();
    void rebuildRecent();
    void remember(const QString& path);

    void showActivity(const QString& text);
    void keepEditorValues();
    bool mayDiscardEdits();
    void chooseAndOpen();
    void chooseAndSave();
    void showBackups();
    void showChannelTable();
    void showManual();
    void showAbout();

    TfrmMain* m_form;
    ModuleCommands* m_module;
    WindowRecords* m_records;
    PlanCommands* m_plans;
    bool m_iconPending = true; // the program's icon is set after the first paint
    QMenu* m_recent = nullptr;
    ChannelTableDialog* m_channelTable = nullptr;
    QList<QAction*> m_moduleActions;
    std::optional<int> m_volumeSet;                  // the volume level the module took last
    std::optional<modcfg::plan::ChannelPlan> m_kept; // the editor's values as last read, written, opened or saved
};

} // namespace modcfg::ui
