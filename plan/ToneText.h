#pragma once

// The module's tones by value, for every reader of a tone's text.
#include "PlanModel.h"

#include <optional>
#include <string>

namespace modcfg::plan {

// The CTCSS tone of a value in hundredths of a hertz: only one of the 38
// exactly ("97.4" is 9740).
std::optional<Tone> ctcssToneOf(long long hundredths);
// The DCS tone of a three-digit octal code ("023") and its polarity: 'N'
// normal, 'I' or 'R' inverted.
std::optional<Tone> dcsToneOf(const std::string& code, char polarity);

} // namespace modcfg::plan
