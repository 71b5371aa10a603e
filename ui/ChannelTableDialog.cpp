/*
 * Shows the channel values of the main form as an editable table and puts them back into the form,
 * from where they can be written to the module. The form's fields are the meeting point:
 * planFromEditor() reads them into the model, and apply() sends the model's plan back through
 * showPlanInEditor(). Changes made to the fields elsewhere reach the table through editorChanged()
 * and a deferred followEditor(). The model's undo stack drives the Undo and Redo buttons and the
 * window's modified mark. writeAndVerify() applies first, so the module gets what the fields hold.
 */
#include "ChannelTableDialog.h"

#include "ChannelTableModel.h"
#include "EditCombo.h"
#include "EditorPlan.h"
#include "FreqEdit.h"
#include "ModuleCommands.h"
#include "UMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace modcfg::ui {

namespace {

// The columns with a list (tones, squelch, bandwidth) are edited with it;
// the model checks whatever is committed.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The cast gives null if the view shows some other model; such a cell, like a column without
    // choices, gets the standard editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = qobject_cast<const ChannelTableModel*>(index.model());
        const QStringList choices = model ? model->choices(index.column()) : QStringList();
        if (choices.isEmpty()) {
            QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
            editor->setAccessibleName(ChannelTableModel::columnTitle(index.column()));
            return editor;
        }
        auto* list = new QComboBox(parent);
        list->addItems(choices);
        list->setAccessibleName(ChannelTableModel::columnTitle(index.column()));
        return list;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // A value that is not among the choices gives index -1, so the list opens with nothing
        // chosen rather than with a wrong entry.
        if (auto* list = qobject_cast<QComboBox*>(editor))
            list->setCurrentIndex(list->findText(index.data(Qt::EditRole).toString()));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // Commits the text, not the list index, so a chosen value reaches the model in the same
        // form as a typed one.
        if (auto* list = qobject_cast<QComboBox*>(editor))
            model->setData(index, list->currentText(), Qt::EditRole);
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

ChannelTableDialog::ChannelTableDialog(TfrmMain& form, ModuleCommands& module, QWidget* parent)
    : QDialog(parent), m_form(form), m_module(module), m_model(new ChannelTableModel(form.edition(), this)),
      m_view(new QTableView(this)), m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("ChannelTableDialog"));
    // Qt puts its modified mark at the [*] when setWindowModified(true) is called and hides the
    // placeholder otherwise.
    setWindowTitle(tr("Channel Table[*]"));
    setSizeGripEnabled(true);

    m_view->setObjectName(QStringLiteral("channelTable"));
    m_view->setAccessibleName(tr("Channels"));
    m_view->setModel(m_model);
    // The view does not take ownership of a delegate, so the view is given as its parent to have
    // it deleted.
    m_view->setItemDelegate(new ChoiceDelegate(m_view));
    m_view->setTabKeyNavigation(false); // Tab leaves the table for the buttons
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->horizontalHeader()->setStretchLastSection(true);

    m_message->setObjectName(QStringLiteral("channelTableMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* tools = new QHBoxLayout;
    // Has to run before the loop: it fills m_editActions, whose order is also the order of the
    // tool buttons.
    createActions();
    for (QAction* action : std::as_const(m_editActions)) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        tools->addWidget(button);
    }
    tools->addStretch();

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* applyButton = buttons->addButton(tr("&Apply"), QDialogButtonBox::ApplyRole);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    applyButton->setToolTip(tr("Puts the table's values into the main window's fields"));
    QPushButton* writeButton = buttons->addButton(tr("&Write and Verify…"), QDialogButtonBox::ActionRole);
    writeButton->setObjectName(QStringLiteral("writeAndVerifyButton"));
    writeButton->setToolTip(tr("Applies the table, writes it to the module, reads it back and compares"));
    buttons->addButton(QDialogButtonBox::Close);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter pressed in the
    // table could then press one of them.
    applyButton->setAutoDefault(false);
    writeButton->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    connect(applyButton, &QPushButton::clicked, this, &ChannelTableDialog::apply);
    connect(writeButton, &QPushButton::clicked, this, [this] { writeAndVerify(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &ChannelTableDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_message);
    layout->addWidget(buttons);

    connect(m_model, &ChannelTableModel::refused, this, &ChannelTableDialog::showMessage);
    // A clean stack means no edits wait to be applied, so undoing back to that point also removes
    // the modified mark.
    connect(&m_model->undoStack(), &QUndoStack::cleanChanged, this, [this](bool clean) { setWindowModified(!clean); });
    // A step on the stack, be it an edit, an undo or a redo, clears the last message, so an old
    // refusal does not stay beside newer values. Code that moves the stack and wants to leave a
    // message has to show it afterwards.
    connect(&m_model->undoStack(), &QUndoStack::indexChanged, this, [this] { showMessage({}); });
    watchEditor();
    reload();
    m_view->setCurrentIndex(m_model->index(0, 0));
    m_view->setFocus(); // the keyboard starts in the table, not on the first tool button
    // Every row and column in view, as far as the screen allows.
    const QSize whole(m_view->horizontalHeader()->length() + m_view->verticalHeader()->sizeHint().width() + 40,
                      sizeHint().height() + m_view->verticalHeader()->length() / 2);
    // Width and height are limited separately to nine tenths of the free screen area: with 1920 by
    // 1080 available, the dialog gets at most 1728 by 972. Without a screen the full size is used.
    resize(screen() ? whole.boundedTo(screen()->availableGeometry().size() * 9 / 10) : whole);
}

// The model, a child, goes after this object: its undo stack's last signals
// must not reach the dialog's slots any more.
ChannelTableDialog::~ChannelTableDialog()
{
    disconnect(&m_model->undoStack(), nullptr, this, nullptr);
}

// Makes an action that works both as a shortcut and as a tool button. The caller connects it; the
// constructor makes the button from m_editActions.
QAction* ChannelTableDialog::addEditAction(const char* name, const QString& text, const QKeySequence& keys)
{
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(keys);
    // An open cell editor keeps its own Copy, Paste and Undo.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut works only for an action that belongs to a widget. With the dialog as that
    // widget, the keys also work while the table has the focus.
    addAction(action);
    m_editActions << action;
    return action;
}

void ChannelTableDialog::createActions()
{
    QUndoStack& undo = m_model->undoStack();
    QAction* undoAction = addEditAction("actionUndo", tr("&Undo"), QKeySequence::Undo);
    connect(undoAction, &QAction::triggered, &undo, &QUndoStack::undo);
    connect(&undo, &QUndoStack::canUndoChanged, undoAction, &QAction::setEnabled);
    // The stack signals changes only, so the starting state has to be set by hand; the same goes
    // for Redo.
    undoAction->setEnabled(false);
    QAction* redoAction = addEditAction("actionRedo", tr("&Redo"), QKeySequence::Redo);
    connect(redoAction, &QAction::triggered, &undo, &QUndoStack::redo);
    connect(&undo, &QUndoStack::canRedoChanged, redoAction, &QAction::setEnabled);
    redoAction->setEnabled(false);
    connect(addEditAction("actionCopy", tr("&Copy"), QKeySequence::Copy), &QAction::triggered, this,
            &ChannelTableDialog::copyRows);
    connect(addEditAction("actionCopyForChirp", tr("Copy for C&HIRP"), QKeySequence(QStringLiteral("Ctrl+Shift+C"))),
            &QAction::triggered, this, &ChannelTableDialog::copyChirpRows);
    connect(addEditAction("actionPaste", tr("&Paste"), QKeySequence::Paste), &QAction::triggered, this,
            &ChannelTableDialog::pasteRows);
    connect(addEditAction("actionFillDown", tr("&Fill Down"), QKeySequence(QStringLiteral("Ctrl+D"))),
            &QAction::triggered, this, &ChannelTableDialog::fillDown);
}

// Every field of the editor: a change from anywhere (READ, a plan opened,
// Write and Verify, typing) is seen once the events in hand are done.
void ChannelTableDialog::watchEditor()
{
    for (auto* field : m_form.MEdChannel)
        connect(field, &QLineEdit::textChanged, this, &ChannelTableDialog::editorChanged);
    for (auto* field : m_form.MEDRChannel)
        connect(field, &QLineEdit::textChanged, this, &ChannelTableDialog::editorChanged);
    for (QLineEdit* identity : {m_form.EdtModel, m_form.EdtVer}) // a plan's model and version
        connect(identity, &QLineEdit::textChanged, this, &ChannelTableDialog::editorChanged);
    for (QCheckBox* box : {m_form.CheckBox1, m_form.CheckBox2, m_form.CheckBox3, m_form.CheckBox4})
        connect(box, &QCheckBox::toggled, this, &ChannelTableDialog::editorChanged);
    // The casts give the braced list one element type. A list the form does not have is null and
    // is skipped.
    for (QComboBox* list : {static_cast<QComboBox*>(m_form.CbxTxCT), static_cast<QComboBox*>(m_form.CbxTxCD),
                            static_cast<QComboBox*>(m_form.CbxRxCT), static_cast<QComboBox*>(m_form.CbxRxCD),
                            static_cast<QComboBox*>(m_form.CbxSQ), static_cast<QComboBox*>(m_form.cbxBW)}) {
        if (list)
            connect(list, &QComboBox::currentIndexChanged, this, &ChannelTableDialog::editorChanged);
    }
}

void ChannelTableDialog::editorChanged()
{
    // Two cases need no new timer. While apply() fills the fields, the signals are the dialog's
    // own doing. With a timer already waiting, one look covers the whole batch: twenty fields
    // changed in one go make twenty calls here but a single followEditor().
    if (m_applying || m_followPending)
        return;
    m_followPending = true;
    // A zero timer runs once control is back in the event loop, so the fields are read after the
    // whole batch is set, not half way through it.
    QTimer::singleShot(0, this, &ChannelTableDialog::followEditor);
}

void ChannelTableDialog::followEditor()
{
    // Cleared before the early return; left set, it would make editorChanged() ignore later
    // changes for good.
    m_followPending = false;
    if (!isVisible())
        return; // shown again, it reloads
    const plan::ChannelPlan editor = planFromEditor(m_form);
    // The fields may have come to hold just what the table holds, for instance by typing the same
    // value there; the table's edits then count as applied and the table stays as it is.
    if (editor == m_model->plan()) {
        m_model->markApplied();
        return;
    }
    // Has to be asked before reload(), which replaces the edits. The message comes after it, since
    // a move of the undo stack clears the message line.
    const bool dropped = m_model->isModified();
    reload();
    if (dropped)
        showMessage(tr("The main window's fields changed: the table shows them again, and its edits that were "
                       "not applied are gone."));
}

void ChannelTableDialog::reload()
{
    // Loading can invalidate the view's current cell, so its row and column are kept and a new
    // index is made from them afterwards.
    const QModelIndex current = m_view->currentIndex();
    m_model->load(planFromEditor(m_form));
    setWindowModified(false);
    if (current.isValid())
        m_view->setCurrentIndex(m_model->index(current.row(), current.column()));
}

void ChannelTableDialog::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, such as restoring a minimized window,
    // and leave the table alone. Edits that are not applied yet are kept as well.
    if (!event->spontaneous() && !m_model->isModified())
        reload();
    QDialog::showEvent(event);
}

void ChannelTableDialog::apply()
{
    // Each field that changes signals at once, inside showPlanInEditor(). Without this flag,
    // applying would schedule a followEditor() for the dialog's own changes.
    m_applying = true;
    showPlanInEditor(m_form, m_model->plan());
    m_applying = false;
    // Reads the fields back instead of trusting them to hold what was put in. If they differ, the
    // table takes over their values, so table and form agree in both cases.
    if (planFromEditor(m_form) == m_model->plan()) {
        m_model->markApplied();
    } else {
        reload();
        showMessage(tr("The main window's fields do not hold every value of the table; the table shows what "
                       "they hold."));
    }
}

// False if nothing was started because no module is found or another command is running; otherwise
// the result of writePlan(). If both reasons apply, the message names the running command.
bool ChannelTableDialog::writeAndVerify()
{
    if (!m_form.deviceFound() || m_module.running()) {
        showMessage(m_module.running() ? tr("Another module command is running; try again when it has ended.")
                                       : tr("No module is found: OPEN its port in the main window first."));
        return false;
    }
    // The plan to write is read from the fields, so the table has to be in them first. A value the
    // fields could not hold is therefore written as the fields show it.
    apply();
    // The editor's plan holds the table's values now, and the module's model as found.
    return m_module.writePlan(planFromEditor(m_form));
}

QString ChannelTableDialog::message() const
{
    return m_message->text();
}

void ChannelTableDialog::showMessage(const QString& text)
{
    m_message->setText(text);
}

// The smallest rectangle around the selected cells, with columns as x and rows as y, or the
// current cell if none is selected. Cells in between count even if not selected: row 1, column 2
// together with row 3, column 4 gives rows 1 to 3 and columns 2 to 4. Null if there is no current
// cell either.
QRect ChannelTableDialog::selectedBlock() const
{
    const QModelIndexList selected = m_view->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        const QModelIndex current = m_view->currentIndex();
        return current.isValid() ? QRect(current.column(), current.row(), 1, 1) : QRect();
    }
    QRect block;
    for (const QModelIndex& index : selected)
        block |= QRect(index.column(), index.row(), 1, 1);
    return block;
}

void ChannelTableDialog::copyRows()
{
    const QRect block = selectedBlock();
    if (block.isNull())
        return;
    // bottom() and right() of a QRect are the last row and column inside it, so both ends passed
    // here are inclusive.
    QApplication::clipboard()->setText(m_model->copyText(block.top(), block.bottom(), block.left(), block.right()));
}

void ChannelTableDialog::copyChirpRows()
{
    const QRect block = selectedBlock();
    if (block.isNull())
        return;
    // Only the rows of the block matter here; which columns are selected makes no difference.
    QApplication::clipboard()->setText(m_model->copyChirpText(block.top(), block.bottom()));
}

void ChannelTableDialog::pasteRows()
{
    const QRect block = selectedBlock();
    // The text goes in from the top left cell of the block, or from the table's first cell if
    // there is no selection and no current cell.
    const QModelIndex at = block.isNull() ? m_model->index(0, 0) : m_model->index(block.top(), block.left());
    m_model->paste(QApplication::clipboard()->text(), at);
}

void ChannelTableDialog::fillDown()
{
    // Hands over the selected cells themselves, not the block around them, so gaps in the
    // selection remain visible to the model.
    m_model->fillDown(m_view->selectionModel()->selectedIndexes());
}

// The Close button, Escape and the window's own close button all end here. Cancel keeps the dialog
// open with its edits. Discard reloads from the fields, because rejecting only hides the dialog
// and the dropped edits would otherwise still be there when it is shown again.
void ChannelTableDialog::reject()
{
    if (m_model->isModified()) {
        const auto answer = QMessageBox::question(this, windowTitle().remove(QStringLiteral("[*]")),
                                                  tr("Put the table's changes into the main window's fields?"),
                                                  QMessageBox::Apply | QMessageBox::Discard | QMessageBox::Cancel,
                                                  QMessageBox::Apply);
        if (answer == QMessageBox::Cancel)
            return;
        if (answer == QMessageBox::Apply)
            apply();
        else
            reload();
    }
    QDialog::reject();
}

} // namespace modcfg::ui
