#pragma once

#include <QComboBox>

namespace modcfg::widgets {

// A drop-down list with a selected position (-1 for none) and a shown text.
// When editable, typing selects the first item that begins with the typed
// text (ASCII case ignored) and completes the shown text with the rest of
// it, selected; while the typed text begins no item the position is -1.
class EditCombo : public QComboBox {
    Q_OBJECT
    // Editable, with the completion described above (a form sets this one,
    // not QComboBox's `editable`).
    Q_PROPERTY(bool typeAhead READ isEditable WRITE setTypeAhead)
public:
    explicit EditCombo(QWidget* parent = nullptr); // a fixed list
    explicit EditCombo(bool editable, QWidget* parent = nullptr);

    void setTypeAhead(bool on);

    // Selects `index` and shows its text; a position outside the list leaves
    // no entry selected and an empty text.
    void selectItem(int index);
    // Shows `text` without selecting an entry (a design-time text). A fixed
    // list can only show its items: there it selects the item with exactly
    // this text, or none.
    void showText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachLineEdit();
    void completeTypedText(const QString& typed);
    void selectNoneKeepingText();
    int firstItemBeginningWith(const QString& prefix) const;

    bool m_deleting = false; // the edit under way removes text: no completion
};

} // namespace modcfg::widgets
