// The binding between the editor's controls and the parameter block / the
// write request.
#include "UMainForm.h"

#include "Commands.h"
#include "Controls.h"
#include "EditCombo.h"
#include "FreqEdit.h"
#include "Latin1.h"
#include "ToneCode.h"
#include "ToneControls.h"

#include <QCheckBox>
#include <QPushButton>

using modcfg::ui::chosenTone;
using modcfg::ui::fromBytes;
using modcfg::ui::rxToneControls;
using modcfg::ui::shownTone;
using modcfg::ui::showTone;
using modcfg::ui::tickedBox;
using modcfg::ui::toBytes;
using modcfg::ui::ToneControls;
using modcfg::ui::txToneControls;

using modcfg::widgets::EditCombo;

using modcfg::DigitField;

namespace {

// Keeps exactly one box of a pair ticked: the partner takes the opposite state.
void settlePair(const QCheckBox* changed, QCheckBox* partner)
{
    // The partner copies the reverse of the state left by the click, so unticking a box ticks the
    // other one. setChecked emits toggled but not clicked, so it does not set off a handler
    // connected to clicked.
    partner->setChecked(!changed->isChecked());
}

} // namespace

void TfrmMain::BuildDefaultBlock(modcfg::ParamBlock& block)
{
    modcfg::BuildDefaultBlock(block);
}

// Both btnReadClick and LoadDefaults end here, so a module's reply and the defaults pass through
// the same conversion.
void TfrmMain::DecodeBlock(const modcfg::ParamBlock& block)
{
    // The block counts channels from 1 and the field arrays from 0: channel 16 goes to element 15.
    for (int channel = 1; channel <= modcfg::kChannelCount; ++channel)
        MEdChannel[static_cast<std::size_t>(channel - 1)]->setShapedText(fromBytes(block.TxFreq(channel)));
    for (int channel = 1; channel <= modcfg::kChannelCount; ++channel)
        MEDRChannel[static_cast<std::size_t>(channel - 1)]->setShapedText(fromBytes(block.RxFreq(channel)));
    showTone(txToneControls(*this), modcfg::interpretToneCode(block.readDigit(DigitField::TxTone)));
    showTone(rxToneControls(*this), modcfg::interpretToneCode(block.readDigit(DigitField::RxTone)));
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

// Takes the values from the controls as they stand, not from the last block read.
// missingToneChoice must have returned an empty text first, as in btnSetClick, because the tone
// selection is not checked again here.
std::string TfrmMain::BuildWriteCommand() const
{
    modcfg::WriteValues values;
    for (std::size_t index = 0; index < values.tx.size(); ++index) {
        values.tx[index] = toBytes(MEdChannel[index]->text());
        values.rx[index] = toBytes(MEDRChannel[index]->text());
    }
    values.txToneCode = modcfg::writeToneCode(shownTone(txToneControls(*this)));
    values.rxToneCode = modcfg::writeToneCode(shownTone(rxToneControls(*this)));
    values.squelch = toBytes(CbxSQ->currentText());
    // The position is -1 without a list, and also when the list has no entry selected, as
    // currentIndex then gives -1.
    values.bandwidthPosition = cbxBW ? cbxBW->currentIndex() : -1;
    return modcfg::writeRequest(m_edition, values).bytes;
}

// A tone list of the ticked kind with no entry selected would send a wrong
// code, so the write is refused with a hint naming the tone to choose.
QString TfrmMain::missingToneChoice() const
{
    // TX comes before RX, so with both tones missing the hint names the TX one.
    for (const ToneControls& tone : {txToneControls(*this), rxToneControls(*this)}) {
        if (!chosenTone(tone))
            return QStringLiteral("Please choose a %1 tone from the list.").arg(tickedBox(tone)->text());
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
    // A widget disabled by its own call stays disabled when its parent is enabled again, so the
    // direct children get the call themselves. This also enables a child that was disabled
    // separately.
    for (QObject* child : control->children()) {
        if (child->isWidgetType())
            static_cast<QWidget*>(child)->setEnabled(enabled);
    }
}

void TfrmMain::SetEditorEnabled(bool enabled)
{
    m_editorState.enabled = enabled;
    // Counts calls, not changes of state. ButtonHold compares the count with the one it saw at its
    // start: if it went from 4 to 5 meanwhile, its button takes the enabled value stored above
    // instead of simply being enabled.
    ++m_editorState.switches;
    for (QWidget* part :
         {static_cast<QWidget*>(p1), static_cast<QWidget*>(p2), static_cast<QWidget*>(p3), static_cast<QWidget*>(P4),
          static_cast<QWidget*>(btnSet), static_cast<QWidget*>(btnRead), static_cast<QWidget*>(btnDefault)})
        EnableWithChildren(part, enabled);
}
