#pragma once

// Reading the rows of a CHIRP file: what each row says, as the module could
// hold it, with the problems of each row kept for the shared settings.
#include "ChirpColumns.h"
#include "CsvReader.h"
#include "PlanFormats.h"

#include <map>
#include <optional>
#include <string>

namespace modcfg::plan::chirp {

struct Tones {
    Tone tx, rx;
    bool operator==(const Tones& o) const { return tx == o.tx && rx == o.rx; }
    bool operator!=(const Tones& o) const { return !(*this == o); }
};
// "CTCSS 88.5", "tx CTCSS 88.5, rx none": a row's tones as messages name them.
std::string describe(const Tone& t);
std::string describe(const Tones& t);

struct Place {
    int line = 0;
    int column = 0;
};

// A problem with one cell, reported where it is.
struct CellError {
    Place place;
    std::string message;
};

Place placeOf(const CsvCell* c, const CsvRecord& r);

// A row of the file, kept for channels 1..16 and for the row whose tones are taken.
struct Row {
    int location = 0;
    int line = 0;
    std::optional<Tones> tones;
    std::optional<CellError> toneError;
    Place toneModePlace;
    std::string modeText;
    std::optional<int> bandwidth; // from Mode
    Place modePlace;
    bool usable = false;          // a channel the module takes
    std::string tx, rx;           // "ddd.dddd" when usable
    std::map<Col, Place> notHeld; // non-empty cells the module cannot hold
};

using Rows = std::map<int, Row>; // by Location

struct RowsRead {
    ChannelPlan plan; // the channels of the usable rows
    Rows rows;
    bool settle = false;               // some row is usable: the shared settings are to be taken
    std::optional<CsvProblem> problem; // what ended the reading early, reported after everything else
};

// Reads the header and rows of `bytes`, reporting skipped rows and the
// columns the module cannot hold.
RowsRead readRows(const std::string& bytes, Report& report, const ReadOptions& options);

} // namespace modcfg::plan::chirp
