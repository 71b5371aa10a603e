#pragma once

#include "Edition.h"
#include "ParamBlock.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace modcfg::plan {

// A tone as the module's lists hold it: a CTCSS list position 0..38 or a DCS
// list position 0..165 (dcsItems order: "023I".."754I", "023N".."754N").
struct Tone {
    bool dcs = false;
    int position = 0;
    bool operator==(const Tone& o) const { return dcs == o.dcs && position == o.position; }
    bool operator!=(const Tone& o) const { return !(*this == o); }
};

// A channel plan. Every field is optional: an absent field keeps the
// module's value when the plan is written.
struct ChannelPlan {
    std::optional<Edition> edition;
    std::optional<std::string> model, version;
    std::array<std::optional<std::string>, kChannelCount> tx, rx; // "ddd.dddd"
    std::optional<Tone> txTone, rxTone;
    std::optional<int> squelch;   // 0..8
    std::optional<int> bandwidth; // 0 = "12.5k", 1 = "25k" (bw edition only)

    bool operator==(const ChannelPlan& o) const;
    bool operator!=(const ChannelPlan& o) const { return !(*this == o); }
};

struct Diagnostic {
    enum class Severity { Error, Warning } severity = Severity::Error;
    std::string file;
    int line = 0;    // 1-based; 0 when the place is a field path
    int column = 0;  // 1-based, in characters
    std::string path; // field path, e.g. "channels[3].tx"
    std::string message;

    // "FILE:LINE:COLUMN: message", "FILE: path: message" or "FILE: message";
    // warnings carry "warning: " before the message.
    std::string text() const;
};
using Diagnostics = std::vector<Diagnostic>;

bool hasErrors(const Diagnostics& diagnostics);

// "standard" | "bw"
std::string editionName(Edition edition);
std::optional<Edition> editionFromName(const std::string& name);

// Any decimal MHz text with at most four decimals from 0 to 999.9999 ->
// the module's "ddd.dddd"; nothing for anything else.
std::optional<std::string> normaliseFrequency(const std::string& text);

// "CTCSS n" (n 0..38) or "DCS 031N" / "DCS 023I" as the window lists them.
std::string toneText(const Tone& tone);
std::optional<Tone> parseToneText(const std::string& text);
bool isValidTone(const Tone& tone);

// "12.5k" / "25k" for positions 0 / 1.
std::string bandwidthText(int position);
std::optional<int> parseBandwidthText(const std::string& text);

} // namespace modcfg::plan
