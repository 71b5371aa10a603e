// CHIRP's generic CSV. The module holds one transmit and one receive tone for
// all channels and stores CTCSS tones as list positions: position n (1..38)
// is the n-th tone of the standard 38-tone table, 0 is no tone.
#include "CsvReader.h"
#include "Decimal.h"
#include "PlanFormats.h"
#include "TextUtil.h"
#include "ToneCode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>

using modcfg::text::lower;

namespace modcfg::plan {

namespace {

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
const std::array<const char*, ColumnCount> kColumnNames = {
    "Location",  "Name",     "Frequency",    "Duplex",     "Offset",    "Tone",     "rToneFreq",
    "cToneFreq", "DtcsCode", "DtcsPolarity", "RxDtcsCode", "CrossMode", "Mode",     "TStep",
    "Skip",      "Power",    "Comment",      "URCALL",     "RPT1CALL",  "RPT2CALL", "DVCODE",
};
// Columns whose non-empty cells the module cannot hold.
constexpr std::array<Col, 8> kNotHeld = {Name, Skip, Power, Comment, Urcall, Rpt1call, Rpt2call, Dvcode};

std::optional<Col> columnNamed(const std::string& name)
{
    for (int c = 0; c < ColumnCount; ++c) {
        if (lower(name) == lower(kColumnNames[c]))
            return static_cast<Col>(c);
    }
    return std::nullopt;
}

std::string hzText(long long hz)
{
    return formatScaledDecimal(hz, kHzDecimals);
}
std::string describe(const Tone& t)
{
    return toneText(t);
}

struct Tones {
    Tone tx, rx;
    bool operator==(const Tones& o) const { return tx == o.tx && rx == o.rx; }
    bool operator!=(const Tones& o) const { return !(*this == o); }
};
std::string describe(const Tones& t)
{
    return "tx " + describe(t.tx) + ", rx " + describe(t.rx);
}

struct Place {
    int line = 0;
    int column = 0;
};

// A problem with one cell, reported where it is.
struct CellError {
    Place place;
    std::string message;
};

Place placeOf(const CsvCell* c, const CsvRecord& r)
{
    return c ? Place{c->line, c->column} : Place{r.line, 1};
}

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

// Warnings of one kind about rows: the first few are listed, the rest counted.
class RowWarnings {
public:
    static constexpr std::size_t kListed = 3;

    explicit RowWarnings(std::string more) : m_more(std::move(more)) {}

    void add(Place place, std::string message)
    {
        if (m_listed.size() < kListed)
            m_listed.push_back({place, std::move(message)});
        else if (m_unlisted++ == 0)
            m_firstUnlisted = {place, std::move(message)};
    }

    void flush(Report& report)
    {
        for (const CellError& w : m_listed)
            report.warning(w.place.line, w.place.column, w.message);
        const Place at = m_firstUnlisted.place;
        if (m_unlisted == 1) // one more is said as it is
            report.warning(at.line, at.column, m_firstUnlisted.message);
        else if (m_unlisted > 1)
            report.warning(at.line, at.column, "and " + std::to_string(m_unlisted) + " more " + m_more);
    }

private:
    std::string m_more;
    std::vector<CellError> m_listed;
    std::size_t m_unlisted = 0;
    CellError m_firstUnlisted;
};

class ChirpReader {
public:
    ChirpReader(Report& report, const ReadOptions& options) : m_report(report), m_options(options) {}

    // Takes one record; the first is the header.
    bool record(const CsvRecord& record)
    {
        if (!m_headerSeen) {
            m_headerSeen = true;
            m_headerOk = readHeader(record);
            return m_headerOk;
        }
        readRow(record);
        return true;
    }

    ChannelPlan finish(bool problem)
    {
        if (!m_headerSeen) {
            if (!problem)
                m_report.error(1, 1, "no header line (Location,Name,Frequency,...)");
            return {};
        }
        if (!m_headerOk)
            return {};
        for (RowWarnings* w :
             {&m_again, &m_outside, &m_unheldMode, &m_noFrequency, &m_badLocation, &m_short, &m_duplexOff, &m_rounded})
            w->flush(m_report);
        for (const auto& [location, row] : m_rows) {
            if (row.usable) {
                m_plan.tx[location - 1] = row.tx;
                m_plan.rx[location - 1] = row.rx;
            }
        }
        if (std::none_of(m_rows.begin(), m_rows.end(), [](const auto& r) { return r.second.usable; })) {
            m_report.error(0, 0,
                           "no row can be written to the module: it takes rows for Locations 1 to 16 with a "
                           "frequency and Mode FM or NFM ("
                               + std::to_string(m_skipped) + " row(s) skipped)");
            return m_plan;
        }
        warnNotHeld();
        const Row* chosen = chosenRow();
        if (!m_options.tonesFromRow || chosen) {
            settleTones(chosen);
            settleBandwidth(chosen);
        }
        return m_plan;
    }

private:
    bool readHeader(const CsvRecord& header)
    {
        if (header.droppedCells > 0) {
            m_report.error(header.line, 1, "the header has more than " + std::to_string(kMaxCsvCells) + " columns");
            return false;
        }
        for (std::size_t i = 0; i < header.cells.size(); ++i) {
            const CsvCell& cell = header.cells[i];
            if (cell.text.empty())
                continue; // a trailing comma, as some spreadsheets save it
            m_width = i + 1;
            const auto column = columnNamed(cell.text);
            if (!column)
                m_report.warning(cell.line, cell.column, "column '" + cell.text + "' is not one of CHIRP's; ignored");
            else if (!m_columns.count(*column))
                m_columns[*column] = i;
            else
                m_report.error(cell.line, cell.column, "second " + std::string(kColumnNames[*column]) + " column");
        }
        bool ok = true;
        for (const Col needed : {Location, Frequency}) {
            if (!m_columns.count(needed)) {
                m_report.error(header.line, 1, std::string("the header has no ") + kColumnNames[needed] + " column");
                ok = false;
            }
        }
        return ok;
    }

    const CsvCell* cell(const CsvRecord& record, Col column) const
    {
        const auto found = m_columns.find(column);
        if (found == m_columns.end() || found->second >= record.cells.size())
            return nullptr;
        return &record.cells[found->second];
    }

    std::string text(const CsvRecord& record, Col column, const std::string& absent = {}) const
    {
        const CsvCell* c = cell(record, column);
        return c ? c->text : absent;
    }

    void skip(RowWarnings& kind, Place place, const std::string& message)
    {
        ++m_skipped;
        kind.add(place, message + "; row skipped");
    }

    void readRow(const CsvRecord& record)
    {
        if (std::all_of(record.cells.begin(), record.cells.end(), [](const CsvCell& c) { return c.text.empty(); }))
            return; // CHIRP skips a blank row too
        const CsvCell* locationCell = cell(record, Location);
        const Place at = placeOf(locationCell, record);
        if (record.cells.size() < m_width)
            return skip(m_short, at,
                        "the row has " + std::to_string(record.cells.size()) + " cells, the header "
                            + std::to_string(m_width) + " (CHIRP skips it too)");
        const std::string locationText = text(record, Location);
        const auto location = parseScaledDecimal(locationText, 0);
        if (!location || locationText.find('.') != std::string::npos || *location > 1000000)
            return skip(m_badLocation, at, "'" + locationText + "' is not a Location number");
        const int n = static_cast<int>(*location);
        const std::string name = "Location " + std::to_string(n);
        if (const auto seen = m_lines.find(n); seen != m_lines.end()) {
            m_again.add(at,
                        name + " given again (first on line " + std::to_string(seen->second)
                            + "); the later row is used, as CHIRP does");
            m_rows.erase(n);
        }
        m_lines[n] = record.line;
        const bool channel = n >= 1 && n <= kChannelCount;
        if (!channel && m_options.tonesFromRow != n)
            return skip(m_outside, at, name + ": the module has channels 1 to 16");
        Row row;
        row.location = n;
        row.line = record.line;
        readTones(record, name, row);
        const bool modeHeld = readMode(record, row);
        if (channel) {
            if (!modeHeld)
                skip(m_unheldMode, row.modePlace,
                     name + ": Mode " + row.modeText + " cannot be held by the module (FM or NFM)");
            else
                readChannel(record, name, row);
        }
        m_rows[n] = std::move(row);
    }

    void readChannel(const CsvRecord& record, const std::string& name, Row& row)
    {
        const auto rx = receiveHz(record, name);
        if (!rx)
            return;
        const auto tx = transmitHz(record, name, *rx);
        if (!tx)
            return;
        const CsvCell* frequencyCell = cell(record, Frequency);
        const auto rxHeld = held(*rx, placeOf(frequencyCell, record), name + ": Frequency");
        const CsvCell* offsetCell = cell(record, Offset);
        const auto txHeld = *tx == *rx
            ? rxHeld
            : held(*tx, placeOf(offsetCell ? offsetCell : frequencyCell, record), name + ": transmit frequency");
        if (!rxHeld || !txHeld)
            return;
        row.rx = formatScaledDecimal(*rxHeld / 100, 4, 3);
        row.tx = formatScaledDecimal(*txHeld / 100, 4, 3);
        row.usable = true;
        for (const Col c : kNotHeld) {
            if (!text(record, c).empty())
                row.notHeld[c] = placeOf(cell(record, c), record);
        }
    }

    std::optional<long long> receiveHz(const CsvRecord& record, const std::string& name)
    {
        const CsvCell* c = cell(record, Frequency);
        const auto hz = parseScaledDecimal(text(record, Frequency), kHzDecimals);
        if (!hz) {
            skip(m_noFrequency, placeOf(c, record),
                 name + ": '" + text(record, Frequency) + "' is not a frequency in MHz");
            return std::nullopt;
        }
        if (*hz == 0) {
            skip(m_noFrequency, placeOf(c, record), name + ": frequency 0 (an empty memory)");
            return std::nullopt;
        }
        return hz;
    }

    // A frequency in hertz as the module holds it: in 100 Hz steps, rounded
    // with a warning (refused under strict), up to 999.9999 MHz.
    std::optional<long long> held(long long hz, Place place, const std::string& what)
    {
        const long long rounded = (hz + 50) / 100 * 100;
        if (hz < 0 || rounded > kHighestHz) {
            skip(m_noFrequency, place,
                 what + " " + (hz < 0 ? "-" + hzText(-hz) : hzText(hz))
                     + " MHz is beyond what the module holds (0 to 999.9999 MHz)");
            return std::nullopt;
        }
        if (rounded == hz)
            return hz;
        const std::string difference = (rounded > hz ? "+" : "-") + std::to_string(std::llabs(rounded - hz)) + " Hz";
        const std::string message = what + " " + hzText(hz) + " MHz rounded to "
            + formatScaledDecimal(rounded / 100, 4, 3) + " MHz (" + difference + "): the module holds 100 Hz steps";
        if (m_options.strict) {
            m_report.error(place.line, place.column, message + "; refused under --strict");
            return std::nullopt;
        }
        m_rounded.add(place, message);
        return rounded;
    }

    std::optional<long long> transmitHz(const CsvRecord& record, const std::string& name, long long rx)
    {
        const std::string duplex = lower(text(record, Duplex));
        const CsvCell* duplexCell = cell(record, Duplex);
        if (duplex.empty())
            return rx;
        if (duplex == "off") {
            m_duplexOff.add(placeOf(duplexCell, record),
                            name
                                + ": Duplex off (receive only): the module has no receive-only channel; it will "
                                  "transmit on the receive frequency");
            return rx;
        }
        if (duplex != "+" && duplex != "-" && duplex != "split") {
            skip(m_noFrequency, placeOf(duplexCell, record), name + ": unknown Duplex '" + text(record, Duplex) + "'");
            return std::nullopt;
        }
        const CsvCell* offsetCell = cell(record, Offset);
        const auto offset = parseScaledDecimal(text(record, Offset, "0"), kHzDecimals);
        if (!offset) {
            skip(m_noFrequency, placeOf(offsetCell, record),
                 name + ": '" + text(record, Offset) + "' is not an Offset in MHz");
            return std::nullopt;
        }
        return duplex == "split" ? *offset : duplex == "+" ? rx + *offset : rx - *offset;
    }

    // A CTCSS cell; CHIRP takes the one tone column a file has for both.
    std::optional<Tone> ctcss(const CsvRecord& record, Col column, const std::string& name, Row& row)
    {
        const Col other = column == RToneFreq ? CToneFreq : RToneFreq;
        const Col source = m_columns.count(column) || !m_columns.count(other) ? column : other;
        const std::string t = text(record, source, "88.5");
        const auto hundredths = parseScaledDecimal(t, 2);
        const auto position = hundredths && *hundredths % 10 == 0 ? ctcssPositionOf(*hundredths / 10) : std::nullopt;
        if (position)
            return Tone{false, *position};
        row.toneError = CellError{placeOf(cell(record, source), record),
                                  name + ": " + kColumnNames[source] + " " + t
                                      + " is not one of the module's 38 CTCSS tones"
                                      + (hundredths ? "; nearest: " + nearestCtcssText(*hundredths) : "")};
        return std::nullopt;
    }

    std::optional<Tone> dcs(const CsvRecord& record, Col column, char polarity, const std::string& name, Row& row)
    {
        const std::string t = text(record, column, "023");
        const auto code = parseScaledDecimal(t, 0);
        const bool octal = code && t.find('.') == std::string::npos && t.find_first_of("89") == std::string::npos
            && *code < 1000;
        const std::string item = octal ? formatScaledDecimal(*code, 0, 3) + (polarity == 'R' ? "I" : "N")
                                       : std::string();
        const auto& items = dcsItems();
        const auto found = std::find(items.begin(), items.end(), item);
        if (found != items.end())
            return Tone{true, static_cast<int>(found - items.begin())};
        row.toneError = CellError{
            placeOf(cell(record, column), record),
            name + ": " + kColumnNames[column] + " " + t + " is not one of the module's DCS codes"
                + (octal ? "; nearest: " + nearestDcsText(std::stoll(item.substr(0, 3), nullptr, 8), item.back())
                         : "")};
        return std::nullopt;
    }

    // One side of a CrossMode: "Tone", "DTCS" or "" (none).
    std::optional<Tone> crossSide(const CsvRecord& record, const std::string& kind, bool transmit,
                                  const std::string& polarity, const std::string& name, Row& row)
    {
        if (kind.empty())
            return Tone{};
        if (kind == "tone")
            return ctcss(record, transmit ? RToneFreq : CToneFreq, name, row);
        if (kind == "dtcs") {
            const Col code = transmit || !m_columns.count(RxDtcsCode) ? DtcsCode : RxDtcsCode;
            return dcs(record, code, polarity[transmit ? 0 : 1], name, row);
        }
        return std::nullopt;
    }

    void readTones(const CsvRecord& record, const std::string& name, Row& row)
    {
        const std::string mode = lower(text(record, ToneMode));
        row.toneModePlace = placeOf(cell(record, ToneMode), record);
        std::string polarity = text(record, DtcsPolarity);
        if (polarity.empty())
            polarity = "NN"; // what CHIRP assumes; only a row with DCS uses it
        if (polarity.size() != 2 || polarity.find_first_not_of("NR") != std::string::npos) {
            row.toneError = CellError{placeOf(cell(record, DtcsPolarity), record),
                                      name + ": DtcsPolarity '" + polarity + "' is not two letters N or R"};
            return;
        }
        std::optional<Tone> tx, rx;
        if (mode.empty()) {
            tx = rx = Tone{};
        } else if (mode == "tone") {
            tx = ctcss(record, RToneFreq, name, row);
            rx = Tone{};
        } else if (mode == "tsql") {
            tx = rx = ctcss(record, CToneFreq, name, row);
        } else if (mode == "dtcs") {
            tx = dcs(record, DtcsCode, polarity[0], name, row);
            rx = dcs(record, DtcsCode, polarity[1], name, row);
        } else if (mode == "cross") {
            const std::string cross = lower(text(record, CrossMode, "Tone->Tone"));
            const auto arrow = cross.find("->");
            if (arrow != std::string::npos) {
                tx = crossSide(record, cross.substr(0, arrow), true, polarity, name, row);
                rx = crossSide(record, cross.substr(arrow + 2), false, polarity, name, row);
            }
            if (!row.toneError && (!tx || !rx))
                row.toneError = CellError{placeOf(cell(record, CrossMode), record),
                                          name + ": CrossMode '" + text(record, CrossMode)
                                              + "' cannot be held by the module"};
        } else {
            row.toneError = CellError{row.toneModePlace,
                                      name + ": tone mode '" + text(record, ToneMode)
                                          + "' cannot be held by the module (it holds Tone, TSQL, DTCS and Cross)"};
        }
        if (!row.toneError && tx && rx)
            row.tones = Tones{*tx, *rx};
    }

    // False when the module cannot hold the row's Mode.
    bool readMode(const CsvRecord& record, Row& row)
    {
        row.modeText = text(record, Mode);
        row.modePlace = placeOf(cell(record, Mode), record);
        const std::string mode = lower(row.modeText);
        if (mode == "nfm")
            row.bandwidth = 0;
        else if (mode == "fm")
            row.bandwidth = 1;
        return mode.empty() || row.bandwidth;
    }

    void warnNotHeld()
    {
        std::map<Col, std::pair<Place, std::string>> columns; // first place, Locations
        for (const auto& [location, row] : m_rows) {
            for (const auto& [column, place] : row.notHeld) {
                auto& [first, list] = columns[column];
                if (list.empty())
                    first = place;
                list += (list.empty() ? "" : ", ") + std::to_string(location);
            }
        }
        for (const auto& [column, entry] : columns)
            m_report.warning(entry.first.line, entry.first.column,
                             std::string(kColumnNames[column]) + " is not held by the module; not used (Location "
                                 + entry.second + ")");
    }

    const Row* chosenRow()
    {
        if (!m_options.tonesFromRow)
            return nullptr;
        const auto found = m_rows.find(*m_options.tonesFromRow);
        if (found == m_rows.end()) {
            const std::string row = std::to_string(*m_options.tonesFromRow);
            m_report.toRemedy(Diagnostic::Severity::Error, 0, 0, "the file has no row with Location " + row,
                              "--tones-from " + row + ": the file has no row with that Location");
            return nullptr;
        }
        return &found->second;
    }

    void error(const CellError& e) { m_report.error(e.place.line, e.place.column, e.message); }
    void warning(const CellError& e) { m_report.warning(e.place.line, e.place.column, e.message); }

    void settleTones(const Row* chosen)
    {
        if (chosen) {
            if (chosen->toneError)
                error(*chosen->toneError);
            m_plan.txTone = chosen->tones ? std::optional(chosen->tones->tx) : std::nullopt;
            m_plan.rxTone = chosen->tones ? std::optional(chosen->tones->rx) : std::nullopt;
        }
        const std::string from = chosen ? "; the tones of Location " + std::to_string(chosen->location) + " are used"
                                        : "";
        const Row* reference = chosen;
        for (const auto& [location, row] : m_rows) {
            if (&row == chosen || !row.usable)
                continue;
            if (row.toneError) {
                if (chosen)
                    warning({row.toneError->place, row.toneError->message + from});
                else
                    error(*row.toneError);
                continue;
            }
            if (!reference) {
                reference = &row;
                m_plan.txTone = row.tones->tx;
                m_plan.rxTone = row.tones->rx;
                continue;
            }
            if (!reference->tones || *row.tones == *reference->tones)
                continue;
            const std::string message = "Location " + std::to_string(row.location) + ": tones (" + describe(*row.tones)
                + ") differ from Location " + std::to_string(reference->location) + "'s (" + describe(*reference->tones)
                + ")";
            if (chosen) {
                warning({row.toneModePlace, message + from});
            } else {
                const std::string named = message
                    + "; the module holds one tone setting for all channels: name the row to take them from";
                m_report.toRemedy(Diagnostic::Severity::Error, row.toneModePlace.line, row.toneModePlace.column, named,
                                  named + " (--tones-from N)");
                m_plan.txTone.reset();
                m_plan.rxTone.reset();
                return; // the first differing row is enough
            }
        }
    }

    void settleBandwidth(const Row* chosen)
    {
        if (m_options.edition == Edition::Standard) {
            const auto narrow = std::find_if(m_rows.begin(), m_rows.end(),
                                             [](const auto& r) { return r.second.usable && r.second.bandwidth == 0; });
            // FM is what a row says when it says nothing about bandwidth.
            if (narrow != m_rows.end())
                m_report.warning(narrow->second.modePlace.line, narrow->second.modePlace.column,
                                 "Location " + std::to_string(narrow->first)
                                     + ": Mode NFM is not used: a standard module has no bandwidth setting");
            return;
        }
        const Row* reference = chosen;
        if (chosen)
            m_plan.bandwidth = chosen->bandwidth;
        for (const auto& [location, row] : m_rows) {
            if (!row.usable || !row.bandwidth || &row == chosen)
                continue;
            if (!reference) {
                reference = &row;
                m_plan.bandwidth = row.bandwidth;
                continue;
            }
            if (!reference->bandwidth || *row.bandwidth == *reference->bandwidth)
                continue;
            const std::string message = "Location " + std::to_string(row.location) + ": Mode " + row.modeText
                + " differs from Location " + std::to_string(reference->location) + "'s " + reference->modeText;
            if (chosen) {
                m_report.warning(row.modePlace.line, row.modePlace.column,
                                 message + "; the Mode of Location " + std::to_string(chosen->location) + " is used");
            } else if (m_options.edition == Edition::Bandwidth) {
                const std::string named = message
                    + "; the module holds one bandwidth for all channels: name the row to take it from";
                m_report.toRemedy(Diagnostic::Severity::Error, row.modePlace.line, row.modePlace.column, named,
                                  named + " (--tones-from N)");
                m_plan.bandwidth.reset();
                return;
            } else {
                const std::string left = message + "; the bandwidth is left as the module has it";
                m_report.toRemedy(Diagnostic::Severity::Warning, row.modePlace.line, row.modePlace.column, left,
                                  left + " (name the row to take it from with --tones-from N)");
                m_plan.bandwidth.reset();
                return;
            }
        }
        m_plan.bandwidthFromMode = m_plan.bandwidth.has_value();
    }

    Report& m_report;
    ReadOptions m_options;
    bool m_headerSeen = false, m_headerOk = false;
    std::size_t m_width = 0; // up to the last named column
    std::map<Col, std::size_t> m_columns;
    std::map<int, int> m_lines; // Location -> line
    std::map<int, Row> m_rows;
    std::size_t m_skipped = 0;
    RowWarnings m_again{"Locations given again"};
    RowWarnings m_outside{"rows beyond channel 16"};
    RowWarnings m_unheldMode{"rows whose Mode the module cannot hold"};
    RowWarnings m_noFrequency{"rows without a frequency the module holds"};
    RowWarnings m_badLocation{"rows without a Location number"};
    RowWarnings m_short{"rows with fewer cells than the header"};
    RowWarnings m_duplexOff{"rows with Duplex off"};
    RowWarnings m_rounded{"frequencies rounded to 100 Hz"};
    ChannelPlan m_plan;
};

// --- writing ---------------------------------------------------------------

struct ToneColumns {
    std::string mode, rTone = "88.5", cTone = "88.5", dtcs = "023", polarity = "NN", rxDtcs = "023",
                      cross = "Tone->Tone";
};

std::string dcsCode(const Tone& t)
{
    return dcsItems()[t.position].substr(0, 3);
}
char dcsPolarity(const Tone& t)
{
    return dcsItems()[t.position][3] == 'I' ? 'R' : 'N';
}
bool isNone(const Tone& t)
{
    return !t.dcs && t.position == 0;
}
std::string ctcssHz(const Tone& t)
{
    return ctcssHertzText(t.position);
}

ToneColumns toneColumns(const Tone& tx, const Tone& rx)
{
    ToneColumns c;
    if (isNone(tx) && isNone(rx))
        return c;
    if (!tx.dcs && !isNone(tx))
        c.rTone = ctcssHz(tx);
    if (!rx.dcs && !isNone(rx))
        c.cTone = ctcssHz(rx);
    if (tx.dcs)
        c.dtcs = dcsCode(tx);
    if (rx.dcs)
        c.rxDtcs = dcsCode(rx);
    c.polarity = std::string(1, tx.dcs ? dcsPolarity(tx) : 'N') + (rx.dcs ? dcsPolarity(rx) : 'N');

    if (!tx.dcs && !rx.dcs && isNone(rx)) {
        c.mode = "Tone";
    } else if (!tx.dcs && !rx.dcs && tx == rx) {
        c.mode = "TSQL";
    } else if (tx.dcs && rx.dcs && dcsCode(tx) == dcsCode(rx)) {
        c.mode = "DTCS";
    } else {
        const auto kind = [](const Tone& t) { return t.dcs ? "DTCS" : isNone(t) ? "" : "Tone"; };
        c.mode = "Cross";
        c.cross = std::string(kind(tx)) + "->" + kind(rx);
    }
    return c;
}

void duplexColumns(long long rxHz, long long txHz, std::string& duplex, std::string& offset)
{
    if (txHz == rxHz) {
        duplex = "";
        offset = hzText(0);
    } else if (std::llabs(txHz - rxHz) > kSplitAboveHz) {
        duplex = "split";
        offset = hzText(txHz);
    } else {
        duplex = txHz > rxHz ? "+" : "-";
        offset = hzText(std::llabs(txHz - rxHz));
    }
}

} // namespace

ChannelPlan readChirpPlan(const std::string& bytes, Report& report, const ReadOptions& options)
{
    ChirpReader reader(report, options);
    const auto problem = readCsv(bytes, ',', [&reader](const CsvRecord& r) { return reader.record(r); });
    ChannelPlan plan = reader.finish(problem.has_value());
    if (problem)
        report.error(problem->line, problem->column, problem->message);
    return plan;
}

// CHIRP 20221106 (Debian 12's) reads neither CrossMode nor RxDtcsCode: a
// Cross row loads as Tone->Tone there. Only Tone->Tone reads the same.
void warnCross(const ToneColumns& tones, Report& report)
{
    if (tones.mode != "Cross" || tones.cross == "Tone->Tone")
        return;
    report.warningAt("rx_tone",
                     "the tones need CHIRP's Cross mode " + tones.cross
                         + " (CrossMode and RxDtcsCode columns): CHIRP releases after 20221106 read them; "
                           "CHIRP 20221106 (Debian 12's) and older read the rows as Tone->Tone");
}

std::string writeChirpPlan(const ChannelPlan& plan, Report& report)
{
    std::string out = csvRecord(std::vector<std::string>(kColumnNames.begin(), kColumnNames.end()));
    const bool tonesValid = plan.txTone && plan.rxTone && isValidTone(*plan.txTone) && isValidTone(*plan.rxTone);
    if (!tonesValid)
        report.warningAt("tx_tone", "the plan has no valid tx_tone and rx_tone; the CHIRP rows say no tone");
    const ToneColumns tones = tonesValid ? toneColumns(*plan.txTone, *plan.rxTone) : ToneColumns{};
    const std::string mode = plan.bandwidth == 0 ? "NFM" : "FM";
    bool anyRow = false;
    for (int n = 1; n <= kChannelCount; ++n) {
        const auto rx = plan.rx[n - 1] ? parseScaledDecimal(*plan.rx[n - 1], kHzDecimals) : std::nullopt;
        const auto tx = plan.tx[n - 1] ? parseScaledDecimal(*plan.tx[n - 1], kHzDecimals) : std::nullopt;
        const std::string path = "channel " + std::to_string(n);
        if (!rx || !tx) {
            if (plan.rx[n - 1] || plan.tx[n - 1]) // a channel the plan does not have is no loss
                report.warningAt(path, "not written: a CHIRP row needs both a transmit and a receive frequency");
            continue;
        }
        const long long rxHz = rx.value_or(0), txHz = tx.value_or(0);
        if (rxHz == 0)
            report.warningAt(path, "receive frequency 0 is an empty memory to CHIRP");
        std::string duplex, offset;
        duplexColumns(rxHz, txHz, duplex, offset);
        out += csvRecord({std::to_string(n),
                          "",
                          hzText(rxHz),
                          duplex,
                          offset,
                          tones.mode,
                          tones.rTone,
                          tones.cTone,
                          tones.dtcs,
                          tones.polarity,
                          tones.rxDtcs,
                          tones.cross,
                          mode,
                          "5.00",
                          "",
                          "",
                          "",
                          "",
                          "",
                          "",
                          ""});
        anyRow = true;
    }
    if (anyRow)
        warnCross(tones, report);
    if (anyRow && !plan.bandwidth)
        report.warningAt("bandwidth",
                         "the plan gives no bandwidth; the CHIRP rows say Mode FM, which CHIRP reads as 25 kHz");
    warnNotCarried(plan, formatName(Format::ChirpCsv), true, true, report);
    return out;
}

bool hasChirpHeader(const std::string& bytes)
{
    bool location = false, frequency = false;
    readCsv(bytes, ',', [&](const CsvRecord& header) {
        for (const CsvCell& c : header.cells) {
            location = location || columnNamed(c.text) == Location;
            frequency = frequency || columnNamed(c.text) == Frequency;
        }
        return false;
    });
    return location && frequency;
}

std::string toneDescription(const Tone& tone)
{
    return describe(tone);
}

} // namespace modcfg::plan
