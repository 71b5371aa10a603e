#pragma once

#include "PlanModel.h"

#include <optional>
#include <string>

namespace modcfg::plan {

// Reads a tone as the channel table shows it ("97.4 Hz", "023N", "none") or
// as plans write it ("CTCSS 97.4", "DCS 023N"); `problem` as for parseToneText.
std::optional<Tone> parseShownToneText(const std::string& text, std::string* problem = nullptr);

} // namespace modcfg::plan
