#pragma once

#include <QDialog>

class QAction;
class QLabel;
class QTableView;
class TfrmMain;

namespace modcfg::ui {

class ChannelTableModel;
class ModuleCommands;

// Edit ▸ Channel Table…: the editor's channels and settings as a table, with
// copy and paste of rows, fill down, undo and redo. The table shows the
// editor's values whenever it is shown and after the editor changes (READ, a
// plan opened, a field typed); Apply puts the table's values into the editor,
// Write and Verify applies them and runs the menu's safe write. The window
// title's mark tells edits not yet applied.
class ChannelTableDialog : public QDialog {
    Q_OBJECT
public:
    ChannelTableDialog(TfrmMain& form, ModuleCommands& module, QWidget* parent = nullptr);
    ~ChannelTableDialog() override;

    ChannelTableModel& model() { return *m_model; }
    QTableView& view() { return *m_view; }
    // The refusal or note shown under the table; empty when there is none.
    QString message() const;

    // The editor's values into the table; edits not applied are dropped.
    void reload();
    // The table's values into the editor.
    void apply();
    // Applies, then writes the values to the module, reads them back and compares.
    bool writeAndVerify();

    void copyRows();
    void copyChirpRows();
    void pasteRows();
    void fillDown();

    // Asks whether edits not applied go to the editor; closes unless cancelled.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QAction* addEditAction(const char* name, const QString& text, const QKeySequence& keys);
    void createActions();
    void watchEditor();
    void editorChanged();
    void followEditor();
    void showMessage(const QString& text);
    // The selected cells' rows and columns, or the current cell's.
    QRect selectedBlock() const;

    TfrmMain& m_form;
    ModuleCommands& m_module;
    ChannelTableModel* m_model;
    QTableView* m_view;
    QLabel* m_message;
    QList<QAction*> m_editActions;
    bool m_applying = false;
    bool m_followPending = false;
};

} // namespace modcfg::ui
