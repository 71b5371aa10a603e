#pragma once

#include "Edition.h"
#include "ParamBlock.h"
#include "ToneCode.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace modcfg::plan {

using modcfg::Tone;

// A channel plan. Every field is optional: an absent field keeps the
// module's value when the plan is written.
struct ChannelPlan {
    std::optional<Edition> edition;
    std::optional<std::string> model, version;
    std::array<std::optional<std::string>, kChannelCount> tx, rx; // "ddd.dddd"
    std::optional<Tone> txTone, rxTone;
    std::optional<int> squelch;   // 0..8
    std::optional<int> bandwidth; // 0 = "12.5k", 1 = "25k" (bw edition only)
    // The bandwidth only follows from a CHIRP Mode: a module without the
    // setting drops it with a warning instead of refusing the plan. Not
    // part of the plan's value (==).
    bool bandwidthFromMode = false;

    bool operator==(const ChannelPlan& o) const;
    bool operator!=(const ChannelPlan& o) const { return !(*this == o); }
};

struct Diagnostic {
    enum class Severity { Error, Warning } severity = Severity::Error;
    // What the user can do about it, for a front end to offer in its own words.
    enum class Remedy {
        None,
        ChooseTonesRow // name the CHIRP row whose tones (and bandwidth) all channels take
    };
    std::string file;
    int line = 0;     // 1-based; 0 when the place is a field path
    int column = 0;   // 1-based, in characters
    std::string path; // field path, e.g. "channels[3].tx"
    std::string message;
    Remedy remedy = Remedy::None;
    std::string commandLineMessage; // the message in the command line's words, when they differ

    // "FILE:LINE:COLUMN: message", "FILE: path: message" or "FILE: message";
    // warnings carry "warning: " before the message. The command line's words.
    std::string text() const;
    // The same without the command line's words.
    std::string plainText() const;
    // As text(), and errors carry "error: " as warnings carry theirs: for a
    // list of both kinds (lint).
    std::string markedText() const;
};
using Diagnostics = std::vector<Diagnostic>;

bool hasErrors(const Diagnostics& diagnostics);

using modcfg::editionFromName;
using modcfg::editionName;

// Any decimal MHz text with at most four decimals from 0 to 999.9999 ->
// the module's "ddd.dddd"; nothing for anything else.
std::optional<std::string> normaliseFrequency(const std::string& text);

// The plan file version written; version 1 is still read.
constexpr int kPlanVersion = 2;

// How plans (version 2) and messages name a tone: "none", "CTCSS 97.4"
// (hertz) or "DCS 023N" / "DCS 023I" (code and polarity, as the window lists them).
std::string toneText(const Tone& tone);

// Reads a tone of a plan of `version`. Version 2: as toneText writes it,
// "CTCSS 97.4 Hz" and "DCS 023R" too. Version 1: CTCSS tones by list
// position ("CTCSS 11"). When the text is no tone the module holds, `problem`
// (if given) says why and names the nearest ones.
std::optional<Tone> parseToneText(const std::string& text, int version = kPlanVersion, std::string* problem = nullptr);
bool isValidTone(const Tone& tone);
// "88.5 Hz" for a CTCSS tone, "none" for CTCSS 0, "DCS 023N" for a DCS code.
std::string toneDescription(const Tone& tone);

// CTCSS tones in tenths of a hertz: the position (1..38) of an exact one;
// "97.4" for a position. The nearest to a value in hundredths of a hertz:
// the one tone within 0.05 Hz of it ("97.4 Hz" for 97.35), else its
// neighbours ("94.8 or 97.4 Hz" for 97).
std::optional<int> ctcssPositionOf(long long tenths);
std::string ctcssHertzText(int position);
std::string nearestCtcssText(long long hundredths);
// DCS codes (three octal digits as written, "023"): the neighbours among the
// module's codes, with the polarity letter ("023N or 025N").
std::string nearestDcsText(long long code, char polarity);

// "12.5k" / "25k" for positions 0 / 1.
std::string bandwidthText(int position);
std::optional<int> parseBandwidthText(const std::string& text);

} // namespace modcfg::plan
