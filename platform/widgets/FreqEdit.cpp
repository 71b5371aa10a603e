/*
 * Edits a fixed eight-character number by overwriting: typing replaces digits, and deleting puts
 * zeros in their place. Key, paste and cut handling changes a copy of the text and hands it to
 * apply(), which shows it and highlights the character at the new caret. m_savedText holds the
 * text from the last setShapedText() or focus entry, and Escape brings it back. Positions count
 * from 0, with the point at 3 and 8 meaning behind the last digit.
 */
#include "FreqEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace modcfg::widgets {

namespace {

// The model "ddd.dddd": digit positions around a fixed point.
constexpr int kPointPosition = 3;
// Must equal kPointPosition, which is set separately.
constexpr int kIntegerDigits = 3;
constexpr int kFractionDigits = 4;
constexpr int kLength = kIntegerDigits + 1 + kFractionDigits;
constexpr QChar kPoint = QLatin1Char('.');
constexpr QChar kZero = QLatin1Char('0');

bool isDigitPosition(int position)
{
    return position != kPointPosition;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Steps over the point: 2 leads to 4. From 7 it returns 8, the end of the text, so callers must
// not index with the result unchecked.
int nextDigitPosition(int position)
{
    ++position;
    return isDigitPosition(position) ? position : position + 1;
}

// -1 when there is none.
int previousDigitPosition(int position)
{
    // From 4 the step lands on the point and goes on to 2; from 0 it gives -1.
    --position;
    return isDigitPosition(position) ? position : position - 1;
}

// Keeps the last `width` characters, or adds "0" at the left up to `width`.
QString alignRight(const QString& part, int width)
{
    // For a width of 3, "5" becomes "005" and "12345" becomes "345".
    if (part.size() >= width)
        return part.right(width);
    return QString(width - part.size(), kZero) + part;
}

// A text set from code may be shorter than the model (a NUL ended it); an
// edit fills the missing positions as an empty field shows them.
QString filled(QString text)
{
    // For example, "12" becomes "120.0000".
    while (text.size() < kLength)
        text += text.size() == kPointPosition ? kPoint : kZero;
    return text;
}

// The range excludes `to` and the point is left alone: "145.5000" from 2 to 5 becomes "140.0000".
QString zeroDigits(QString text, int from, int to)
{
    for (int i = qMax(from, 0); i < to && i < text.size(); ++i) {
        if (isDigitPosition(i))
            text[i] = kZero;
    }
    return text;
}

} // namespace

FreqEdit::FreqEdit(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(kLength);
    // A drop would insert text without going through the model.
    setAcceptDrops(false);
    // Every character reaches keyPressEvent, where the model is enforced.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setShapedText(QStringLiteral("   .    "));
}

// Splits at the first point, fits each side to its width and turns blanks into zeros, so "
// 7.1250" becomes "007.1250" and the constructor's blank text "000.0000".
QString FreqEdit::shaped(const QString& text)
{
    const int point = text.indexOf(kPoint);
    const QString integerPart = point < 0 ? text : text.left(point);
    const QString fractionPart = point < 0 ? QString() : text.mid(point + 1);
    QString shaped = alignRight(integerPart, kIntegerDigits) + kPoint + alignRight(fractionPart, kFractionDigits);
    shaped.replace(QLatin1Char(' '), kZero); // the point is never a blank
    // The shaped eight characters are shown like a C string: a NUL ends them.
    const int nul = shaped.indexOf(QChar(0));
    if (nul >= 0)
        shaped.truncate(nul);
    return shaped;
}

void FreqEdit::setShapedText(const QString& text)
{
    const QString shapedText = shaped(text);
    QLineEdit::setText(shapedText);
    // Escape now returns to this value, not to the one before it.
    m_savedText = shapedText;
    setCursorPosition(0);
    if (hasFocus())
        selectAt(0);
}

void FreqEdit::cutDigits()
{
    if (!hasSelectedText())
        return;
    // Copying has to come first, since zeroing replaces the text and with it the selection.
    copy();
    zeroSelection();
}

// Overwrites from the caret on, after zeroing the selection, and drops what does not fit. A pasted
// character that is not a digit is stored as 0, except a point that arrives at the point's own
// position. Pasting "5.25" at position 2 of "000.0000" gives "005.2500".
void FreqEdit::pasteText(const QString& pasted)
{
    int position = caret();
    QString text = filled(QLineEdit::text());
    if (hasSelectedText())
        text = zeroDigits(text, selectionStart(), selectionEnd());
    for (const QChar c : pasted) {
        if (position >= kLength)
            break;
        // The point is stepped over whether or not the pasted text has one, so "1455" pasted at 0
        // gives "145.5" followed by the remaining digits.
        if (position == kPointPosition) {
            text[position++] = kPoint;
            if (c == kPoint)
                continue;
        }
        text[position++] = isAsciiDigit(c) ? c : kZero;
    }
    apply(text, isDigitPosition(position) ? position : position + 1);
}

void FreqEdit::keyPressEvent(QKeyEvent* event)
{
    // Commands come first because the modifier check further down would ignore them.
    if (handleCommandKey(event) || handleMovementKey(event))
        return;
    switch (event->key()) {
    case Qt::Key_Delete: deleteKey(); return;
    case Qt::Key_Backspace: backspaceKey(); return;
    case Qt::Key_Escape:
        if (!restoreSavedText())
            event->ignore(); // nothing to undo: the key belongs to the window
        return;
    case Qt::Key_Return:
    // The base class emits returnPressed() and editingFinished() for these keys.
    case Qt::Key_Enter: QLineEdit::keyPressEvent(event); return;
    default: break;
    }
    const QString typed = event->text();
    const bool withCommandModifier = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (typed.size() != 1 || !typed.at(0).isPrint() || withCommandModifier) {
        // An ignored key goes on to the parent widget, so Tab and the window's shortcuts keep
        // working.
        event->ignore();
        return;
    }
    typeCharacter(typed.at(0));
}

bool FreqEdit::handleCommandKey(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->matches(QKeySequence::Cut))
        cutDigits();
    else if (event->matches(QKeySequence::Paste))
        pasteText(QGuiApplication::clipboard()->text());
    else if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else
        return false;
    return true;
}

bool FreqEdit::handleMovementKey(QKeyEvent* event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool forward = event->key() == Qt::Key_Right || event->key() == Qt::Key_End;
    // The highlight has its anchor behind the character and the caret in front. With 4
    // highlighted, Shift+Right would move the caret to the anchor at 5 and leave nothing selected;
    // reselected forwards, the same step selects 4 and 5.
    if (extend && forward && isOverwriteHighlight())
        setSelection(caret(), 1); // extend from the highlighted character on
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: return true; // no effect
    case Qt::Key_Home: extend ? home(true) : selectAt(0); return true;
    case Qt::Key_End: extend ? end(true) : setCursorPosition(text().size()); return true;
    // At position 0 there is no earlier digit, and qMax turns the -1 into 0.
    case Qt::Key_Left: extend ? cursorBackward(true) : selectAt(qMax(0, previousDigitPosition(caret()))); return true;
    case Qt::Key_Right:
        if (extend)
            cursorForward(true);
        else
            selectAt(selectionLength() > 1 ? selectionEnd() : nextDigitPosition(caret()));
        return true;
    default: return false;
    }
}

void FreqEdit::typeCharacter(QChar typed)
{
    if (isAsciiDigit(typed))
        typeDigit(typed);
    else if (typed == kPoint && caret() <= kPointPosition)
        selectAt(kPointPosition + 1);
    else
        QApplication::beep();
}

void FreqEdit::typeDigit(QChar digit)
{
    int position = caret();
    if (position >= kLength)
        return; // behind the eighth character typing adds nothing
    QString text = filled(QLineEdit::text());
    // A longer selection is zeroed before the digit goes in: with the first three digits of
    // "145.5000" selected, typing 7 gives "700.5000". A single highlighted character is simply
    // overwritten.
    if (selectionLength() > 1)
        text = zeroDigits(text, selectionStart(), selectionEnd());
    // A digit typed on the point goes to position 4.
    if (!isDigitPosition(position))
        position = nextDigitPosition(position);
    text[position] = digit;
    apply(text, nextDigitPosition(position));
}

void FreqEdit::deleteKey()
{
    if (selectionLength() > 1) {
        zeroSelection();
        return;
    }
    const int position = caret();
    // The caret stays where it is, so repeated Delete does not move along the text.
    if (position < kLength)
        apply(zeroDigits(filled(text()), position, position + 1), position);
}

void FreqEdit::backspaceKey()
{
    if (selectionLength() > 1) {
        zeroSelection();
        return;
    }
    // Zeroes the digit before the caret and moves there: with 4 highlighted, "145.5000" becomes
    // "140.5000" and 2 is highlighted.
    const int position = previousDigitPosition(qMin(caret(), kLength));
    if (position >= 0)
        apply(zeroDigits(filled(text()), position, position + 1), position);
}

bool FreqEdit::restoreSavedText()
{
    // Returning false lets the Escape after a restore reach the window.
    if (text() == m_savedText)
        return false;
    apply(m_savedText, 0);
    return true;
}

void FreqEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event); // selects the whole text on Tab entry
    const Qt::FocusReason reason = event->reason();
    // Coming back from another window or a popup continues the same edit, so the text to restore
    // must survive it.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        m_savedText = text();
    // Leaves a selection made by the base class alone; otherwise highlights the character at the
    // caret, or position 4 if that is the point.
    if (!hasSelectedText())
        selectAt(isDigitPosition(cursorPosition()) ? cursorPosition() : kPointPosition + 1);
}

void FreqEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        // The selection paste of X11 desktops obeys the model too.
        const QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection())
            pasteText(clipboard->text(QClipboard::Selection));
        // The base class is skipped, since its own paste would bypass pasteText().
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
    // A selection dragged with the mouse is kept; a plain click gets the highlight.
    if (!hasSelectedText())
        selectAt(isDigitPosition(cursorPosition()) ? cursorPosition() : kPointPosition + 1);
}

void FreqEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The standard menu would insert text past the model; this one edits it.
    QMenu menu(this);
    menu.addAction(tr("Cu&t"), this, &FreqEdit::cutDigits)->setEnabled(hasSelectedText());
    menu.addAction(tr("&Copy"), this, &QLineEdit::copy)->setEnabled(hasSelectedText());
    const QString clipboardText = QGuiApplication::clipboard()->text();
    // Captures the text read when the menu opened, so the action pastes what its enabled state was
    // based on.
    menu.addAction(tr("&Paste"), this, [this, clipboardText] { pasteText(clipboardText); })
        ->setEnabled(!clipboardText.isEmpty());
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &QLineEdit::selectAll);
    menu.exec(event->globalPos());
}

bool FreqEdit::isOverwriteHighlight() const
{
    // The caret's side tells the two apart: one character selected forwards with Shift+Right has
    // the caret behind it and does not count.
    return selectionLength() == 1 && cursorPosition() == selectionStart();
}

int FreqEdit::caret() const
{
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

// The overwrite look: the character at the caret is selected, the caret
// stays in front of it.
void FreqEdit::selectAt(int position)
{
    const int length = text().size();
    position = qBound(0, position, length);
    // The negative length puts the caret in front: position 4 selects backwards from 5 to 4. At
    // the end of the text there is no character to highlight.
    if (position < length)
        setSelection(position + 1, -1);
    else
        setCursorPosition(position);
}

void FreqEdit::zeroSelection()
{
    const int start = selectionStart();
    apply(zeroDigits(filled(text()), start, selectionEnd()), start);
}

void FreqEdit::apply(const QString& text, int caret)
{
    // setText() drops the selection and moves the caret to the end, so the highlight must follow
    // it. It emits textChanged() but not textEdited().
    QLineEdit::setText(text);
    selectAt(caret);
}

} // namespace modcfg::widgets
