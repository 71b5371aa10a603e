#include "EditorPlan.h"

#include "EditCombo.h"
#include "FreqEdit.h"
#include "UMainForm.h"

#include <QCheckBox>

namespace modcfg::ui {

using modcfg::widgets::EditCombo;

namespace {

struct ToneControls {
    QCheckBox* ctcssBox;
    QCheckBox* dcsBox;
    EditCombo* ctcss;
    EditCombo* dcs;
};

ToneControls txTone(const TfrmMain& f)
{
    return {f.CheckBox1, f.CheckBox2, f.CbxTxCT, f.CbxTxCD};
}
ToneControls rxTone(const TfrmMain& f)
{
    return {f.CheckBox3, f.CheckBox4, f.CbxRxCT, f.CbxRxCD};
}

std::optional<plan::Tone> toneOf(const ToneControls& c)
{
    const bool dcs = !c.ctcssBox->isChecked();
    const int position = (dcs ? c.dcs : c.ctcss)->currentIndex();
    if (position < 0)
        return std::nullopt;
    return plan::Tone{dcs, position};
}

void showTone(const ToneControls& c, const plan::Tone& tone)
{
    (tone.dcs ? c.dcs : c.ctcss)->selectItem(tone.position);
    c.ctcssBox->setChecked(!tone.dcs);
    c.dcsBox->setChecked(tone.dcs);
}

std::optional<int> positionOf(const EditCombo* list)
{
    if (!list || list->currentIndex() < 0)
        return std::nullopt;
    return list->currentIndex();
}

} // namespace

plan::ChannelPlan planFromEditor(const TfrmMain& form)
{
    plan::ChannelPlan result;
    result.edition = form.edition();
    if (form.deviceFound()) {
        result.model = form.EdtModel->text().toStdString();
        result.version = form.EdtVer->text().toStdString();
    }
    for (std::size_t index = 0; index < result.tx.size(); ++index) {
        result.tx[index] = plan::normaliseFrequency(form.MEdChannel[index]->text().toStdString());
        result.rx[index] = plan::normaliseFrequency(form.MEDRChannel[index]->text().toStdString());
    }
    result.txTone = toneOf(txTone(form));
    result.rxTone = toneOf(rxTone(form));
    result.squelch = positionOf(form.CbxSQ);
    result.bandwidth = positionOf(form.cbxBW);
    return result;
}

void showPlanInEditor(TfrmMain& form, const plan::ChannelPlan& values)
{
    for (std::size_t index = 0; index < values.tx.size(); ++index) {
        if (values.tx[index])
            form.MEdChannel[index]->setShapedText(QString::fromStdString(*values.tx[index]));
        if (values.rx[index])
            form.MEDRChannel[index]->setShapedText(QString::fromStdString(*values.rx[index]));
    }
    if (values.txTone)
        showTone(txTone(form), *values.txTone);
    if (values.rxTone)
        showTone(rxTone(form), *values.rxTone);
    if (values.squelch)
        form.CbxSQ->selectItem(*values.squelch);
    if (values.bandwidth && form.cbxBW)
        form.cbxBW->selectItem(*values.bandwidth);
}

} // namespace modcfg::ui
