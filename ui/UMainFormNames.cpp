// What a screen reader announces: a name for every control a person can
// operate that has no text of its own to be named by, and the tone in hertz beside the tone lists' positions.
#include "UMainForm.h"

#include "EditCombo.h"
#include "FreqEdit.h"
#include "PlanModel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using modcfg::widgets::EditCombo;

namespace {

QString toneDescription(bool dcs, int position)
{
    if (position < 0)
        return QStringLiteral("No tone chosen");
    return QString::fromStdString(modcfg::plan::toneDescription({dcs, position}));
}

// Each entry's tone as its tooltip; the list's own tooltip and description
// follow the chosen entry.
void describeTones(EditCombo* list, bool dcs)
{
    for (int index = 0; index < list->count(); ++index)
        list->setItemData(index, toneDescription(dcs, index), Qt::ToolTipRole);
    const auto follow = [list, dcs](int index) {
        const QString text = toneDescription(dcs, index);
        list->setToolTip(text);
        list->setAccessibleDescription(text);
    };
    QObject::connect(list, &QComboBox::currentIndexChanged, list, follow);
    follow(list->currentIndex());
}

// Qt on Linux gives a list its shown text as its accessible name and names
// it through the label it is the buddy of; the window has no visible label
// for its lists, so each gets one that is never shown.
void labelList(EditCombo* list, const QString& name)
{
    auto* label = new QLabel(name, list->parentWidget());
    label->setObjectName(list->objectName() + QStringLiteral("Name"));
    label->setBuddy(list);
    label->hide();
}

} // namespace

void TfrmMain::nameControls()
{
    for (int channel = 1; channel <= modcfg::kChannelCount; ++channel) {
        const auto index = static_cast<std::size_t>(channel - 1);
        MEdChannel[index]->setAccessibleName(QStringLiteral("Channel %1 TX frequency").arg(channel));
        MEDRChannel[index]->setAccessibleName(QStringLiteral("Channel %1 RX frequency").arg(channel));
    }
    const std::pair<QWidget*, const char*> names[] = {
        {cbxComm, "Port"},        {EdtModel, "Model"},        {EdtVer, "Version"},      {CheckBox1, "TX CTCSS"},
        {CheckBox2, "TX DCS"},    {CheckBox3, "RX CTCSS"},    {CheckBox4, "RX DCS"},    {CbxTxCT, "TX CTCSS tone"},
        {CbxTxCD, "TX DCS code"}, {CbxRxCT, "RX CTCSS tone"}, {CbxRxCD, "RX DCS code"}, {CbxSQ, "Squelch"},
        {cbxBW, "Bandwidth"},     {CbxVol, "Volume"},         {Label14, "Web site"},    {Label23, "Store"},
    };
    for (const auto& [control, name] : names) {
        if (!control) // modcfg has no bandwidth list
            continue;
        control->setAccessibleName(QString::fromLatin1(name));
        if (auto* list = qobject_cast<EditCombo*>(control)) {
            labelList(list, control->accessibleName());
            // An editable list's text field is a control of its own.
            if (QLineEdit* text = list->lineEdit())
                text->setAccessibleName(control->accessibleName());
        }
    }
    Label14->setAccessibleDescription(Label14->text());
    Label23->setAccessibleDescription(Label23->text());
    describeTones(CbxTxCT, false);
    describeTones(CbxRxCT, false);
    describeTones(CbxTxCD, true);
    describeTones(CbxRxCD, true);
}
