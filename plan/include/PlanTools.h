#pragma once

#include "PlanBlock.h"
#include "PlanFile.h"

#include <optional>
#include <string>

namespace modcfg::plan {

// Every problem of a plan file: what reading finds plus checkPlan, each with
// the file's name. Diagnostic::text() gives "FILE:LINE:COLUMN: message".
Diagnostics lintPlan(const std::string& bytes, Format format, const std::string& fileName,
                     const ReadOptions& options = {}, std::optional<Edition> moduleEdition = {});

// Reads `input` and writes it in `outFormat`. `diagnostics` holds what reading
// found and what the output cannot carry; `ok` is false on any error (the
// output is then empty).
struct Conversion {
    bool ok = false;
    std::string output;
    Diagnostics diagnostics;
};
Conversion convertPlan(const std::string& input, Format inFormat, const std::string& inName, Format outFormat,
                       const ReadOptions& options = {});

// Both ways: every field present in either plan that differs.
Differences diffPlans(const ChannelPlan& a, const ChannelPlan& b);

// One line a difference: "channel 3 tx: 430.1250 | 431.0000".
std::string differencesText(const Differences& differences);

} // namespace modcfg::plan
