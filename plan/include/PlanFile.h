#pragma once

#include "PlanModel.h"

#include <optional>
#include <string>
#include <vector>

namespace modcfg::plan {

enum class Format { Json, Csv, ChirpCsv };

// "json" | "csv" | "chirp-csv"
std::optional<Format> formatFromName(const std::string& name);
std::string formatName(Format format);
const std::vector<Format>& allFormats();
std::vector<std::string> formatNames(); // in the order of allFormats()

// The format of a plan to read: the forced one if any; else by extension
// (.json; .csv is CHIRP's when the content's header is CHIRP's, ours
// otherwise); else by content; JSON when nothing tells.
Format formatForPath(const std::string& path, std::optional<Format> forced, const std::string& contentIfKnown = {});

// The format of a plan to write: the forced one if any; else .csv is CHIRP's
// CSV (the one other tools read) and anything else JSON. Our own channel
// table is written only when named ("csv").
Format formatForOutput(const std::string& path, std::optional<Format> forced);

struct ReadOptions {
    std::optional<int> tonesFromRow; // CHIRP files: the Location whose tones (and Mode) are taken
    // The module's edition when known. CHIRP files: Mode becomes the bandwidth
    // unless the edition is standard (then Mode is not used).
    std::optional<Edition> edition;
    // CHIRP files: a frequency off the module's 100 Hz steps is an error
    // instead of being rounded with a warning.
    bool strict = false;
};

// Parses a plan file. Errors mean the plan must not be sent; warnings list
// what the module cannot hold.
ChannelPlan readPlan(const std::string& bytes, Format format, const std::string& fileName, Diagnostics& diagnostics,
                     const ReadOptions& options = {});

// Writes a plan; `warnings` lists what the format cannot carry.
std::string writePlan(const ChannelPlan& plan, Format format, Diagnostics& warnings);

} // namespace modcfg::plan
