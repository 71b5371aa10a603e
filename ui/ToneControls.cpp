/*
 * Maps each tone row to its four form controls, so that reading and showing a tone share one code
 * path for transmit and receive.
 */
#include "ToneControls.h"

#include "EditCombo.h"
#include "UMainForm.h"

#include <QCheckBox>

namespace modcfg::ui {

ToneControls txToneControls(const TfrmMain& form)
{
    return {form.CheckBox1, form.CheckBox2, form.CbxTxCT, form.CbxTxCD};
}

ToneControls rxToneControls(const TfrmMain& form)
{
    return {form.CheckBox3, form.CheckBox4, form.CbxRxCT, form.CbxRxCD};
}

Tone shownTone(const ToneControls& c)
{
    // Only the CTCSS box is read: with neither box ticked the row counts as DCS.
    const bool dcs = !c.ctcssBox->isChecked();
    return {dcs, (dcs ? c.dcs : c.ctcss)->currentIndex()};
}

std::optional<Tone> chosenTone(const ToneControls& c)
{
    const Tone tone = shownTone(c);
    if (tone.position < 0)
        return std::nullopt;
    return tone;
}

QCheckBox* tickedBox(const ToneControls& c)
{
    return c.ctcssBox->isChecked() ? c.ctcssBox : c.dcsBox;
}

void showTone(const ToneControls& c, const Tone& tone)
{
    (tone.dcs ? c.dcs : c.ctcss)->selectItem(tone.position);
    // Ticked after the list is set, so the form's toggled handlers run with the tone already
    // selected.
    c.ctcssBox->setChecked(!tone.dcs);
    c.dcsBox->setChecked(tone.dcs);
}

} // namespace modcfg::ui
