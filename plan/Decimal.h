#pragma once

#include <optional>
#include <string>

namespace modcfg::plan {

// A plain decimal number ("430", "430.125", ".5"): digits with at most one
// point, no sign, no blanks, at most `decimals` digits after the point.
// Returns the value in units of 10^-decimals; nothing for anything else or a
// value past 10^15 units.
std::optional<long long> parseScaledDecimal(const std::string& text, int decimals);

// value / 10^decimals with exactly `decimals` digits after the point and at
// least `intDigits` before it ("430.1250" for 4301250, 4, 3).
std::string formatScaledDecimal(long long value, int decimals, int intDigits = 1);

} // namespace modcfg::plan
