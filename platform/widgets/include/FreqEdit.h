#pragma once

#include <QLineEdit>

namespace modcfg::widgets {

// The masked frequency field: three digit positions, a fixed ".", four digit
// positions, "0" shown for every unfilled position. It overwrites as the user
// types and never reports incomplete input. text() yields the display text
// exactly as shown.
//
// The caret is cursorPosition(); in overwrite mode the character at the caret
// is shown selected.
class FreqEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FreqEdit(QWidget* parent = nullptr);

    // Text set from code: each part aligned right ("0" added at its left, or
    // only its last characters kept), blanks in digit positions become "0",
    // anything else is kept; a NUL ends the text.
    void setShapedText(const QString& text);

    // The shaping setShapedText applies, for callers that want it without a widget.
    static QString shaped(const QString& text);

    // The editing commands, also reached through the keyboard and the
    // context menu.
    void cutDigits();
    void pasteText(const QString& pasted);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool handleCommandKey(QKeyEvent* event);
    bool handleMovementKey(QKeyEvent* event);
    void typeCharacter(QChar typed);
    void typeDigit(QChar digit);
    void deleteKey();
    void backspaceKey();
    bool restoreSavedText();

    int caret() const;
    bool isOverwriteHighlight() const;
    void selectAt(int position);
    void zeroSelection();
    void apply(const QString& text, int caret);

    QString m_savedText;
};

} // namespace modcfg::widgets
