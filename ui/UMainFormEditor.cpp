// The binding between the editor's controls and the parameter block / the
// write request.
#include "UMainForm.h"

#include "Commands.h"
#include "Controls.h"
#include "EditCombo.h"
#include "FreqEdit.h"
#include "Latin1.h"
#include "ToneCode.h"

#include <QCheckBox>
#include <QPushButton>

using modcfg::ui::fromBytes;
using modcfg::ui::toBytes;

using modcfg::widgets::EditCombo;

using modcfg::DigitField;

namespace {

// Shows a decoded tone: the list of its kind first, then the two boxes.
void showTone(int code, EditCombo* ctcss, EditCombo* dcs, QCheckBox* ctcssBox, QCheckBox* dcsBox)
{
    const modcfg::Tone choice = modcfg::interpretToneCode(code);
    (choice.dcs ? dcs : ctcss)->selectItem(choice.position);
    ctcssBox->setChecked(!choice.dcs);
    dcsBox->setChecked(choice.dcs);
}

modcfg::Tone chosenTone(const QCheckBox* ctcssBox, const EditCombo* ctcss, const EditCombo* dcs)
{
    if (ctcssBox->isChecked())
        return {false, ctcss->currentIndex()};
    return {true, dcs->currentIndex()};
}

// Keeps exactly one box of a pair ticked: the partner takes the opposite state.
void settlePair(const QCheckBox* changed, QCheckBox* partner)
{
    partner->setChecked(!changed->isChecked());
}

} // namespace

void TfrmMain::BuildDefaultBlock(modcfg::ParamBlock& block)
{
    modcfg::BuildDefaultBlock(block);
}

void TfrmMain::DecodeBlock(const modcfg::ParamBlock& block)
{
    for (int channel = 1; channel <= modcfg::kChannelCount; ++channel)
        MEdChannel[static_cast<std::size_t>(channel - 1)]->setShapedText(fromBytes(block.TxFreq(channel)));
    for (int channel = 1; channel <= modcfg::kChannelCount; ++channel)
        MEDRChannel[static_cast<std::size_t>(channel - 1)]->setShapedText(fromBytes(block.RxFreq(channel)));
    showTone(block.readDigit(DigitField::TxTone), CbxTxCT, CbxTxCD, CheckBox1, CheckBox2);
    showTone(block.readDigit(DigitField::RxTone), CbxRxCT, CbxRxCD, CheckBox3, CheckBox4);
    CbxSQ->selectItem(block.readDigit(DigitField::Squelch));
    if (cbxBW)
        cbxBW->selectItem(block.readDigit(DigitField::Bandwidth));
}

void TfrmMain::LoadDefaults()
{
    modcfg::ParamBlock block(m_edition);
    BuildDefaultBlock(block);
    DecodeBlock(block);
}

std::string TfrmMain::BuildWriteCommand() const
{
    modcfg::WriteValues values;
    for (std::size_t index = 0; index < values.tx.size(); ++index) {
        values.tx[index] = toBytes(MEdChannel[index]->text());
        values.rx[index] = toBytes(MEDRChannel[index]->text());
    }
    values.txToneCode = modcfg::writeToneCode(chosenTone(CheckBox1, CbxTxCT, CbxTxCD));
    values.rxToneCode = modcfg::writeToneCode(chosenTone(CheckBox3, CbxRxCT, CbxRxCD));
    values.squelch = toBytes(CbxSQ->currentText());
    values.bandwidthPosition = cbxBW ? cbxBW->currentIndex() : -1;
    return modcfg::writeRequest(m_edition, values).bytes;
}

// A tone list of the ticked kind with no entry selected would send a wrong
// code, so the write is refused with a hint naming the tone to choose.
QString TfrmMain::missingToneChoice() const
{
    const struct {
        const QCheckBox* ctcssBox;
        const QCheckBox* dcsBox;
        const EditCombo* ctcss;
        const EditCombo* dcs;
    } pairs[] = {{CheckBox1, CheckBox2, CbxTxCT, CbxTxCD}, {CheckBox3, CheckBox4, CbxRxCT, CbxRxCD}};
    for (const auto& pair : pairs) {
        const bool ctcss = pair.ctcssBox->isChecked();
        if ((ctcss ? pair.ctcss : pair.dcs)->currentIndex() < 0)
            return QStringLiteral("Please choose a %1 tone from the list.")
                .arg((ctcss ? pair.ctcssBox : pair.dcsBox)->text());
    }
    return {};
}

void TfrmMain::CheckBox1Click(QObject*)
{
    settlePair(CheckBox1, CheckBox2);
}
void TfrmMain::CheckBox2Click(QObject*)
{
    settlePair(CheckBox2, CheckBox1);
}
void TfrmMain::CheckBox3Click(QObject*)
{
    settlePair(CheckBox3, CheckBox4);
}
void TfrmMain::CheckBox4Click(QObject*)
{
    settlePair(CheckBox4, CheckBox3);
}

void TfrmMain::EnableWithChildren(QWidget* control, bool enabled)
{
    control->setEnabled(enabled);
    for (QObject* child : control->children()) {
        if (child->isWidgetType())
            static_cast<QWidget*>(child)->setEnabled(enabled);
    }
}

void TfrmMain::SetEditorEnabled(bool enabled)
{
    m_editorState.enabled = enabled;
    ++m_editorState.switches;
    for (QWidget* part :
         {static_cast<QWidget*>(p1), static_cast<QWidget*>(p2), static_cast<QWidget*>(p3), static_cast<QWidget*>(P4),
          static_cast<QWidget*>(btnSet), static_cast<QWidget*>(btnRead), static_cast<QWidget*>(btnDefault)})
        EnableWithChildren(part, enabled);
}
