#pragma once

// The columns of CHIRP's generic CSV as its later releases write them, and
// the frequency text its cells hold.
#include <array>
#include <optional>
#include <string>

namespace modcfg::plan::chirp {

// Past this difference CHIRP itself shows a transmit frequency as "split".
constexpr long long kSplitAboveHz = 70000000;
constexpr long long kHighestHz = 999999900;
constexpr int kHzDecimals = 6;

enum Col {
    Location,
    Name,
    Frequency,
    Duplex,
    Offset,
    ToneMode,
    RToneFreq,
    CToneFreq,
    DtcsCode,
    DtcsPolarity,
    RxDtcsCode,
    CrossMode,
    Mode,
    TStep,
    Skip,
    Power,
    Comment,
    Urcall,
    Rpt1call,
    Rpt2call,
    Dvcode,
    ColumnCount
};
inline constexpr std::array<const char*, ColumnCount> kColumnNames = {
    "Location",  "Name",     "Frequency",    "Duplex",     "Offset",    "Tone",     "rToneFreq",
    "cToneFreq", "DtcsCode", "DtcsPolarity", "RxDtcsCode", "CrossMode", "Mode",     "TStep",
    "Skip",      "Power",    "Comment",      "URCALL",     "RPT1CALL",  "RPT2CALL", "DVCODE",
};
// Columns whose non-empty cells the module cannot hold.
inline constexpr std::array<Col, 8> kNotHeld = {Name, Skip, Power, Comment, Urcall, Rpt1call, Rpt2call, Dvcode};

std::optional<Col> columnNamed(const std::string& name);

// Hertz as CHIRP writes MHz: "145.500000".
std::string hzText(long long hz);

} // namespace modcfg::plan::chirp
