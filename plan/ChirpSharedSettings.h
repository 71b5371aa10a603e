#pragma once

// The module holds one tone pair and one bandwidth for all channels; a CHIRP
// file gives them per row. The rows must agree, or the user names the row to
// take them from.
#include "ChirpRows.h"

namespace modcfg::plan::chirp {

// Sets the tones and the bandwidth of `plan` from `rows`, reporting rows that
// differ (errors without a chosen row, warnings with one).
void settleSharedSettings(const Rows& rows, const ReadOptions& options, Report& report, ChannelPlan& plan);

} // namespace modcfg::plan::chirp
