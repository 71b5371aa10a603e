/*
 * Asks, when a CHIRP file is opened, whether the shared tones come from one Location;
 * setTonesFrom() fills in the answer and tonesFrom() gives it back, as a number or, with the box
 * unchecked, as nullopt.
 */
#include "ChirpOptionsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace modcfg::ui {

ChirpOptionsDialog::ChirpOptionsDialog(const QString& fileName, QWidget* parent)
    : QDialog(parent), m_useLocation(new QCheckBox(tr("&Take the tones from Location"), this)),
      m_location(new QSpinBox(this))
{
    setObjectName(QStringLiteral("ChirpOptionsDialog"));
    setWindowTitle(tr("Open CHIRP File"));
    auto* text = new QLabel(tr("%1 is a CHIRP file. The module has one TX tone and one RX tone for all "
                               "channels: when its rows have different tones, take them from one Location.")
                                .arg(QFileInfo(fileName).fileName()),
                            this);
    text->setWordWrap(true);
    m_location->setRange(1, 999);
    m_location->setAccessibleName(tr("Location"));
    // The connection below acts on changes alone, so the start state has to match the unchecked
    // box by hand.
    m_location->setEnabled(false);
    connect(m_useLocation, &QCheckBox::toggled, m_location, &QWidget::setEnabled);

    auto* row = new QFormLayout;
    row->addRow(m_useLocation, m_location);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

std::optional<int> ChirpOptionsDialog::tonesFrom() const
{
    if (!m_useLocation->isChecked())
        return std::nullopt;
    return m_location->value();
}

void ChirpOptionsDialog::setTonesFrom(std::optional<int> location)
{
    // A change of the box also enables or disables the number through toggled. QSpinBox keeps the
    // value in its range, so 0 becomes 1; nullopt leaves the number as it was.
    m_useLocation->setChecked(location.has_value());
    if (location)
        m_location->setValue(*location);
}

} // namespace modcfg::ui
