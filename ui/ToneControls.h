#pragma once

// The editor's two tone rows, each a CTCSS box and list and a DCS box and
// list: every place that shows a tone in them or reads one from them.
#include "ToneCode.h"

#include <optional>

class QCheckBox;
class TfrmMain;
namespace modcfg::widgets {
class EditCombo;
}

namespace modcfg::ui {

struct ToneControls {
    QCheckBox* ctcssBox;
    QCheckBox* dcsBox;
    widgets::EditCombo* ctcss;
    widgets::EditCombo* dcs;
};

ToneControls txToneControls(const TfrmMain& form);
ToneControls rxToneControls(const TfrmMain& form);

// The ticked kind and the position its list shows (-1 when it shows none).
Tone shownTone(const ToneControls& c);
// The same, nothing when the ticked kind's list shows no entry.
std::optional<Tone> chosenTone(const ToneControls& c);
// The box of the ticked kind ("TX CTCSS"), to name the list to choose from.
QCheckBox* tickedBox(const ToneControls& c);
// Selects the tone in the list of its kind, then ticks that kind's box alone.
void showTone(const ToneControls& c, const Tone& tone);

} // namespace modcfg::ui
