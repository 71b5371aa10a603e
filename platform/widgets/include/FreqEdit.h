#pragma once

#include <QLineEdit>

// The masked frequency field: three digit positions, a fixed ".", four digit
// positions, "0" shown for every unfilled position. It overwrites as the user
// types and never reports incomplete input. Text() yields the display text
// exactly as shown.
//
// The caret is cursorPosition(); in overwrite mode the character at the caret
// is shown selected.
class TFreqEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TFreqEdit(QWidget* parent = nullptr);

    // Text set from code: each part aligned right ("0" added at its left, or
    // only its last characters kept), blanks in digit positions become "0",
    // anything else is kept; a NUL ends the text.
    void SetText(const QString& text);
    QString Text() const;

    // The shaping SetText applies, for callers that want it without a widget.
    static QString Shape(const QString& text);

    // The editing commands, also reached through the keyboard and the
    // context menu.
    void CutDigits();
    void PasteText(const QString& pasted);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool HandleCommandKey(QKeyEvent* event);
    bool HandleMovementKey(QKeyEvent* event);
    void TypeCharacter(QChar typed);
    void TypeDigit(QChar digit);
    void DeleteKey();
    void BackspaceKey();
    bool RestoreSavedText();

    int Caret() const;
    bool IsOverwriteHighlight() const;
    void SelectAt(int position);
    void ZeroSelection();
    void Apply(const QString& text, int caret);

    QString FSavedText;
};
