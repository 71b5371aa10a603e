/*
 * Carries values between the main form's controls and a ChannelPlan, in both directions. Reading
 * normalises each frequency and turns list positions into optionals. Showing touches only controls
 * whose field holds a value, so a partial plan is laid over what the editor has.
 */
#include "EditorPlan.h"

#include "EditCombo.h"
#include "FreqEdit.h"
#include "ToneControls.h"
#include "UMainForm.h"

namespace modcfg::ui {

using modcfg::widgets::EditCombo;

namespace {

std::optional<int> positionOf(const EditCombo* list)
{
    // A missing list and a negative index both become an absent field, so a plan never carries -1
    // as a position. Index 0 is a real choice.
    if (!list || list->currentIndex() < 0)
        return std::nullopt;
    return list->currentIndex();
}

} // namespace

plan::ChannelPlan planFromEditor(const TfrmMain& form)
{
    plan::ChannelPlan result;
    result.edition = form.edition();
    // With no module found, the two texts are not taken over and the model and version keep their
    // defaults.
    if (form.deviceFound()) {
        result.model = form.EdtModel->text().toStdString();
        result.version = form.EdtVer->text().toStdString();
    }
    for (std::size_t index = 0; index < result.tx.size(); ++index) {
        result.tx[index] = plan::normaliseFrequency(form.MEdChannel[index]->text().toStdString());
        result.rx[index] = plan::normaliseFrequency(form.MEDRChannel[index]->text().toStdString());
    }
    result.txTone = chosenTone(txToneControls(form));
    result.rxTone = chosenTone(rxToneControls(form));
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
        showTone(txToneControls(form), *values.txTone);
    if (values.rxTone)
        showTone(rxToneControls(form), *values.rxTone);
    if (values.squelch)
        form.CbxSQ->selectItem(*values.squelch);
    if (values.bandwidth && form.cbxBW)
        form.cbxBW->selectItem(*values.bandwidth);
}

} // namespace modcfg::ui
