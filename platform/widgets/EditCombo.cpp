#include "EditCombo.h"

#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>

namespace modcfg::widgets {

namespace {

QChar asciiLower(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + ('a' - 'A')) : c;
}

bool beginsWithIgnoringAsciiCase(const QString& text, const QString& prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (int i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text.at(i)) != asciiLower(prefix.at(i)))
            return false;
    }
    return true;
}

bool isDeletion(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete || event->matches(QKeySequence::Cut);
}

} // namespace

EditCombo::EditCombo(QWidget* parent) : QComboBox(parent) {}

EditCombo::EditCombo(bool editable, QWidget* parent) : QComboBox(parent)
{
    setTypeAhead(editable);
}

void EditCombo::setTypeAhead(bool on)
{
    if (!on || isEditable()) {
        setEditable(on);
        return;
    }
    attachLineEdit();
    // The list's own insertion would fight the completion below.
    setInsertPolicy(QComboBox::NoInsert);
    // Keys reach the line edit through the list (its focus proxy) or directly.
    installEventFilter(this);
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, &EditCombo::completeTypedText);
}

// What setEditable(true) does, less two things built there eagerly: the
// drop-down list, which QComboBox builds when it is first needed, and the
// default completer, whose completion would fight the one below.
void EditCombo::attachLineEdit()
{
    auto* edit = new QLineEdit(this);
    edit->setPalette(palette());
    // setLineEdit builds a default completer only for an edit without one;
    // the edit deletes the stand-in it owns when it is replaced.
    edit->setCompleter(new QCompleter(edit));
    setLineEdit(edit);
    edit->setCompleter(nullptr);
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
}

void EditCombo::selectItem(int index)
{
    const bool inList = index >= 0 && index < count();
    setCurrentIndex(inList ? index : -1);
    // Also when the position does not change: the shown text may have been typed.
    if (isEditable())
        setEditText(inList ? itemText(index) : QString());
}

void EditCombo::showText(const QString& text)
{
    if (!isEditable()) {
        setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        return;
    }
    setCurrentIndex(-1);
    setEditText(text);
}

bool EditCombo::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == this || watched == lineEdit()) && event->type() == QEvent::KeyPress)
        m_deleting = isDeletion(static_cast<QKeyEvent*>(event));
    return QComboBox::eventFilter(watched, event);
}

void EditCombo::completeTypedText(const QString& typed)
{
    const bool deleting = m_deleting;
    m_deleting = false;
    const int match = deleting || typed.isEmpty() ? -1 : firstItemBeginningWith(typed);
    if (match < 0) {
        selectNoneKeepingText();
        return;
    }
    const QString item = itemText(match);
    const QString shown = typed + item.mid(typed.size());
    setCurrentIndex(match); // shows the item's text; the typed case is kept below
    lineEdit()->setText(shown);
    lineEdit()->setSelection(typed.size(), shown.size() - typed.size());
}

void EditCombo::selectNoneKeepingText()
{
    if (currentIndex() < 0)
        return;
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    setCurrentIndex(-1); // clears the shown text
    edit->setText(text);
    edit->setCursorPosition(cursor);
}

int EditCombo::firstItemBeginningWith(const QString& prefix) const
{
    for (int i = 0; i < count(); ++i) {
        if (beginsWithIgnoringAsciiCase(itemText(i), prefix))
            return i;
    }
    return -1;
}

} // namespace modcfg::widgets
