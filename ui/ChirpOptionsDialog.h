#pragma once

#include <QDialog>

#include <optional>

class QCheckBox;
class QSpinBox;

namespace modcfg::ui {

// What modcfgctl's --tones-from says for a CHIRP file: the module has one
// TX and one RX tone for all channels, so rows with different tones need
// the Location whose tones (and Mode) are taken.
class ChirpOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChirpOptionsDialog(const QString& fileName, QWidget* parent = nullptr);

    std::optional<int> tonesFrom() const;
    void setTonesFrom(std::optional<int> location);

private:
    QCheckBox* m_useLocation;
    QSpinBox* m_location;
};

} // namespace modcfg::ui
