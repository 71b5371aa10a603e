#pragma once

#include "PlanModel.h"

class TfrmMain;

namespace modcfg::ui {

// The editor's values as a full plan of the window's edition, with the
// found module's model and version. A field the editor cannot give (a tone
// list without an entry chosen) is left absent.
modcfg::plan::ChannelPlan planFromEditor(const TfrmMain& form);

// Puts the plan's fields into the editor; a field the plan leaves out keeps
// what the editor shows.
void showPlanInEditor(TfrmMain& form, const modcfg::plan::ChannelPlan& plan);

} // namespace modcfg::ui
