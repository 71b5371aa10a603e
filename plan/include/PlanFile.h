#pragma once

#include "PlanModel.h"

#include <optional>
#include <string>
#include <vector>

namespace modcfg::plan {

struct FormatRow; // one row of the format table (PlanFormats.h)

namespace formatRows {
extern const FormatRow json, csv, chirpCsv;
} // namespace formatRows

// A plan file format: a row of the format table. The rows' order is the
// order help texts and file dialogs list them in; the first is the default.
class Format {
public:
    static const Format Json, Csv, ChirpCsv;

    constexpr Format() : m_row(&formatRows::json) {}
    static constexpr Format of(const FormatRow& row) { return Format(&row); }

    const FormatRow& row() const { return *m_row; }
    std::string name() const;                    // modcfgctl's --format value: "json"
    std::string title() const;                   // how help texts name it: "CHIRP's CSV"
    std::string note() const;                    // said after the name in lists ("our channel table"), or empty
    std::vector<std::string> extensions() const; // lower case, without the dot
    bool writtenByExtension() const;             // a file named with one of its extensions is written in it
    std::string dialogFilter() const;            // the window's Open/Save Plan filter, empty when not offered there

    bool operator==(const Format& other) const { return m_row == other.m_row; }
    bool operator!=(const Format& other) const { return m_row != other.m_row; }

private:
    explicit constexpr Format(const FormatRow* row) : m_row(row) {}
    const FormatRow* m_row;
};

inline constexpr Format Format::Json{&formatRows::json};
inline constexpr Format Format::Csv{&formatRows::csv};
inline constexpr Format Format::ChirpCsv{&formatRows::chirpCsv};

// "json" | "csv" | "chirp-csv" | ... as the table names them
std::optional<Format> formatFromName(const std::string& name);
std::string formatName(Format format);
const std::vector<Format>& allFormats(); // the table, in its order
std::vector<std::string> formatNames();  // in the order of allFormats()
// The formats written by a file's extension first, then those written only when named.
std::vector<Format> writtenFormats();

// The format of a plan to read: the forced one if any; else among the
// formats that list the file's extension (all when none does) the one its
// content fits best, the earlier row on a tie. So .json is JSON; .csv is
// CHIRP's when the header is CHIRP's, ours otherwise; with another extension
// the content decides; JSON when nothing tells.
Format formatForPath(const std::string& path, std::optional<Format> forced, const std::string& contentIfKnown = {});

// The format of a plan to write: the forced one if any; else the first one
// written by the file's extension (.csv is CHIRP's CSV, the one other tools
// read), else the first row (JSON). Our own channel table is written only
// when named ("csv").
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
