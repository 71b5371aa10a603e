// CHIRP's generic CSV, row by row. The module holds one transmit and one
// receive tone for all channels and stores CTCSS tones as list positions:
// position n (1..38) is the n-th tone of the standard 38-tone table, 0 is no
// tone.
#include "ChirpRows.h"

#include "Decimal.h"
#include "TextUtil.h"
#include "ToneText.h"

#include <algorithm>
#include <cstdlib>

using modcfg::text::lower;

namespace modcfg::plan::chirp {

std::string describe(const Tone& t)
{
    return toneText(t);
}

std::string describe(const Tones& t)
{
    return "tx " + describe(t.tx) + ", rx " + describe(t.rx);
}

// A missing cell has no position of its own, so its message points at column 1 of the row's line.
Place placeOf(const CsvCell* c, const CsvRecord& r)
{
    return c ? Place{c->line, c->column} : Place{r.line, 1};
}

namespace {

// Warnings of one kind about rows: the first few are listed, the rest counted.
class RowWarnings {
public:
    static constexpr std::size_t kListed = 3;

    explicit RowWarnings(std::string more) : m_more(std::move(more)) {}

    // Past the first three, only the fourth message is kept and the others are just counted: seven
    // warnings leave three in m_listed, the fourth in m_firstUnlisted and m_unlisted at 4.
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
        // Four warnings are therefore all shown in full, while seven end with "and 4 more", placed
        // at the fourth one's cell.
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

// Takes the records in file order through record(); finish() must follow the last one, because the
// row warnings, the plan and the error for a file without usable rows are made there. Rows wait in
// m_rows until then, so that a later row for the same Location can replace an earlier one.
class ChirpReader {
public:
    ChirpReader(Report& report, const ReadOptions& options) : m_report(report), m_options(options) {}

    // Takes one record; the first is the header.
    bool record(const CsvRecord& record)
    {
        if (!m_headerSeen) {
            m_headerSeen = true;
            m_headerOk = readHeader(record);
            // False asks readCsv for no more records: without the needed columns no row could be
            // read.
            return m_headerOk;
        }
        readRow(record);
        return true;
    }

    RowsRead finish(bool problem)
    {
        if (!m_headerSeen) {
            // A problem from readCsv reaches the caller through RowsRead, so the missing header is
            // not reported on top of it.
            if (!problem)
                m_report.error(1, 1, "no header line (Location,Name,Frequency,...)");
            return {};
        }
        if (!m_headerOk)
            return {};
        // The warnings come out grouped by kind, not in line order. They are flushed before the
        // check for usable rows, so that its error follows the reasons why rows were skipped.
        for (RowWarnings* w :
             {&m_again, &m_outside, &m_unheldMode, &m_noFrequency, &m_badLocation, &m_short, &m_duplexOff, &m_rounded})
            w->flush(m_report);
        for (const auto& [location, row] : m_rows) {
            // Only readChannel sets usable, and readRow calls it only for Locations 1 to
            // kChannelCount, so the index stays within tx and rx: Location 1 goes to element 0.
            // Channels without a usable row keep the plan's defaults.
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
            // The rows go back even without a usable one, since their tones may have been read
            // although no channel was.
            return {m_plan, m_rows, false, std::nullopt};
        }
        warnNotHeld();
        return {m_plan, m_rows, true, std::nullopt};
    }

private:
    bool readHeader(const CsvRecord& header)
    {
        // A needed column could be among the dropped cells, so the header is refused as a whole.
        if (header.droppedCells > 0) {
            m_report.error(header.line, 1, "the header has more than " + std::to_string(kMaxCsvCells) + " columns");
            return false;
        }
        for (std::size_t i = 0; i < header.cells.size(); ++i) {
            const CsvCell& cell = header.cells[i];
            if (cell.text.empty())
                continue; // a trailing comma, as some spreadsheets save it
            // Blank names at the end do not widen the table: "Location,Frequency,," gives a width
            // of 2, and a row of two cells is long enough.
            m_width = i + 1;
            const auto column = columnNamed(cell.text);
            if (!column)
                m_report.warning(cell.line, cell.column, "column '" + cell.text + "' is not one of CHIRP's; ignored");
            else if (!m_columns.count(*column))
                m_columns[*column] = i;
            else
                m_report.error(cell.line, cell.column, "second " + std::string(kColumnNames[*column]) + " column");
        }
        // Only a missing Location or Frequency stops the reading. A second column of the same name
        // is reported as an error above, but the first one stays in use and the rows are still
        // read.
        bool ok = true;
        for (const Col needed : {Location, Frequency}) {
            if (!m_columns.count(needed)) {
                m_report.error(header.line, 1, std::string("the header has no ") + kColumnNames[needed] + " column");
                ok = false;
            }
        }
        return ok;
    }

    // Null when the header lacks the column or the row ends before it. The length test matters
    // because readRow asks for the Location cell before it has compared the row's width with the
    // header's.
    const CsvCell* cell(const CsvRecord& record, Col column) const
    {
        const auto found = m_columns.find(column);
        if (found == m_columns.end() || found->second >= record.cells.size())
            return nullptr;
        return &record.cells[found->second];
    }

    // The absent text stands in only for a cell that does not exist. A cell that is there but
    // empty gives an empty string, not the default.
    std::string text(const CsvRecord& record, Col column, const std::string& absent = {}) const
    {
        const CsvCell* c = cell(record, column);
        return c ? c->text : absent;
    }

    // m_skipped counts over all kinds of warning, for the total in finish's error, while each
    // RowWarnings counts only its own.
    void skip(RowWarnings& kind, Place place, const std::string& message)
    {
        ++m_skipped;
        kind.add(place, message + "; row skipped");
    }

    void readRow(const CsvRecord& record)
    {
        // Tested before the width, or a blank line would be reported as a row with too few cells.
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
        // The upper limit keeps the cast to int below in range. The point is looked for
        // separately, so that "3.0" is refused and not taken for Location 3.
        if (!location || locationText.find('.') != std::string::npos || *location > 1000000)
            return skip(m_badLocation, at, "'" + locationText + "' is not a Location number");
        const int n = static_cast<int>(*location);
        const std::string name = "Location " + std::to_string(n);
        // m_lines is filled before the range check below, so a repeated Location beyond the
        // module's channels gets this warning too.
        if (const auto seen = m_lines.find(n); seen != m_lines.end()) {
            m_again.add(at,
                        name + " given again (first on line " + std::to_string(seen->second)
                            + "); the later row is used, as CHIRP does");
            m_rows.erase(n);
        }
        m_lines[n] = record.line;
        const bool channel = n >= 1 && n <= kChannelCount;
        // A row outside the channels is still kept when tonesFromRow names it: with tonesFromRow
        // 20, Location 20 is read for its tones and Mode but gets no frequencies and never becomes
        // usable.
        if (!channel && m_options.tonesFromRow != n)
            return skip(m_outside, at, name + ": the module has channels 1 to 16");
        Row row;
        row.location = n;
        row.line = record.line;
        // The tones are read before Mode and frequencies are judged, and the row is stored below
        // in either case. A channel skipped for its Mode or frequency thus still has its tones or
        // tone error in m_rows.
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

    // Fills in both frequencies or neither: usable turns true only after receive and transmit have
    // both passed held(). Cells the module cannot hold are noted only after that, so a skipped row
    // does not show up in warnNotHeld's lists.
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
        // With equal frequencies the receive result is reused; a second call to held() would give
        // the same rounding warning twice.
        const auto txHeld = *tx == *rx
            ? rxHeld
            : held(*tx, placeOf(offsetCell ? offsetCell : frequencyCell, record), name + ": transmit frequency");
        if (!rxHeld || !txHeld)
            return;
        // held() returns a multiple of 100, so the division loses nothing: 145500000 Hz becomes
        // 1455000, which with four decimals is 145.5000 MHz.
        row.rx = formatScaledDecimal(*rxHeld / 100, 4, 3);
        row.tx = formatScaledDecimal(*txHeld / 100, 4, 3);
        row.usable = true;
        for (const Col c : kNotHeld) {
            if (!text(record, c).empty())
                row.notHeld[c] = placeOf(cell(record, c), record);
        }
    }

    // Reads the MHz cell as whole hertz, six decimals deep: 145.5 gives 145500000. On a null
    // result the row has already been skipped with its warning, so readChannel just returns.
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
        // Rounds to the nearest 100 Hz, halves upward: 145500049 becomes 145500000 and 145500050
        // becomes 145500100.
        const long long rounded = (hz + 50) / 100 * 100;
        // The sign is tested on hz itself because a small negative value rounds to 0: -30 + 50 is
        // 20, and 20 / 100 * 100 is 0. The upper limit is tested after rounding, so 999999949
        // still fits and 999999950 does not.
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
        // Under strict this is an error, not a skipped row: the channel stays unusable, but
        // m_skipped does not count it.
        if (m_options.strict) {
            m_report.error(place.line, place.column, message + "; refused under --strict");
            return std::nullopt;
        }
        m_rounded.add(place, message);
        return rounded;
    }

    // Works out the transmit frequency from Duplex and Offset, in hertz. The result may be
    // negative or too high; held() checks that afterwards. Null means that the row has already
    // been skipped.
    std::optional<long long> transmitHz(const CsvRecord& record, const std::string& name, long long rx)
    {
        const std::string duplex = lower(text(record, Duplex));
        const CsvCell* duplexCell = cell(record, Duplex);
        if (duplex.empty())
            return rx;
        // The row stays usable here: it gets a warning and the receive frequency for both
        // directions.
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
        // For split the Offset cell is the transmit frequency itself, otherwise a distance from
        // rx: 145.600000 with "-" and 0.600000 gives 145.000000 MHz.
        return duplex == "split" ? *offset : duplex == "+" ? rx + *offset : rx - *offset;
    }

    // A CTCSS cell; CHIRP takes the one tone column a file has for both.
    std::optional<Tone> ctcss(const CsvRecord& record, Col column, const std::string& name, Row& row)
    {
        const Col other = column == RToneFreq ? CToneFreq : RToneFreq;
        // A TSQL row asks for cToneFreq; in a file that has only rToneFreq it gets that column.
        // With neither column the source stays as asked, and the text falls back to 88.5.
        const Col source = m_columns.count(column) || !m_columns.count(other) ? column : other;
        const std::string t = text(record, source, "88.5");
        // Tones are compared in hundredths of a hertz, so 88.5 is looked up as 8850.
        const auto hundredths = parseScaledDecimal(t, 2);
        const auto tone = hundredths ? ctcssToneOf(*hundredths) : std::nullopt;
        if (tone)
            return tone;
        // The error is stored in the row, not reported, because only the caller of readRows knows
        // whether this row's tones are wanted.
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
        // DCS codes are octal digits, so a cell with 8, 9, a point or more than three significant
        // digits cannot be one. The digits are made again from the number, so leading zeros in the
        // cell make no difference.
        const bool octal = code && t.find('.') == std::string::npos && t.find_first_of("89") == std::string::npos
            && *code < 1000;
        const std::string digits = octal ? formatScaledDecimal(*code, 0, 3) : std::string();
        const auto tone = octal ? dcsToneOf(digits, polarity == 'R' ? 'I' : 'N') : std::nullopt;
        if (tone)
            return tone;
        // The nearest code is sought by octal value, so the digits are converted in base 8: 023 is
        // 19. Without octal digits there is nothing to convert, and no suggestion is given.
        row.toneError = CellError{
            placeOf(cell(record, column), record),
            name + ": " + kColumnNames[column] + " " + t + " is not one of the module's DCS codes"
                + (octal ? "; nearest: " + nearestDcsText(std::stoll(digits, nullptr, 8), polarity == 'R' ? 'I' : 'N')
                         : "")};
        return std::nullopt;
    }

    // One side of a CrossMode: "Tone", "DTCS" or "" (none).
    std::optional<Tone> crossSide(const CsvRecord& record, const std::string& kind, bool transmit,
                                  const std::string& polarity, const std::string& name, Row& row)
    {
        // An empty side is a valid answer, no tone, and must differ from the null below, which
        // means that the side cannot be held.
        if (kind.empty())
            return Tone{};
        if (kind == "tone")
            return ctcss(record, transmit ? RToneFreq : CToneFreq, name, row);
        if (kind == "dtcs") {
            // The receive side has its own code column only in files that name RxDtcsCode; in
            // others both sides share DtcsCode.
            const Col code = transmit || !m_columns.count(RxDtcsCode) ? DtcsCode : RxDtcsCode;
            return dcs(record, code, polarity[transmit ? 0 : 1], name, row);
        }
        return std::nullopt;
    }

    // Turns the tone columns into row.tones or row.toneError and reports nothing itself. The row
    // has room for one error, so when both sides fail, the receive side's message replaces the
    // transmit side's.
    void readTones(const CsvRecord& record, const std::string& name, Row& row)
    {
        const std::string mode = lower(text(record, ToneMode));
        row.toneModePlace = placeOf(cell(record, ToneMode), record);
        std::string polarity = text(record, DtcsPolarity);
        if (polarity.empty())
            polarity = "NN"; // what CHIRP assumes; only a row with DCS uses it
        // This check has to precede the modes, because the DTCS branch and crossSide read
        // polarity[0] and polarity[1]. Only capital letters pass.
        if (polarity.size() != 2 || polarity.find_first_not_of("NR") != std::string::npos) {
            row.toneError = CellError{placeOf(cell(record, DtcsPolarity), record),
                                      name + ": DtcsPolarity '" + polarity + "' is not two letters N or R"};
            return;
        }
        std::optional<Tone> tx, rx;
        if (mode.empty()) {
            tx = rx = Tone{};
        } else if (mode == "tone") {
            // Tone sends a tone but receives without one, so rx is set to no tone and not left
            // null.
            tx = ctcss(record, RToneFreq, name, row);
            rx = Tone{};
        } else if (mode == "tsql") {
            // TSQL uses the receive tone column for both directions; rToneFreq is read only when
            // the file has no cToneFreq.
            tx = rx = ctcss(record, CToneFreq, name, row);
        } else if (mode == "dtcs") {
            // Both sides share one code but have their own polarity: "NR" transmits it as N and
            // receives it as I.
            tx = dcs(record, DtcsCode, polarity[0], name, row);
            rx = dcs(record, DtcsCode, polarity[1], name, row);
        } else if (mode == "cross") {
            const std::string cross = lower(text(record, CrossMode, "Tone->Tone"));
            const auto arrow = cross.find("->");
            // The part before the arrow is the transmit side, the part after it the receive side:
            // "tone->dtcs" splits at 4 into "tone" and "dtcs", and "->dtcs" transmits no tone.
            if (arrow != std::string::npos) {
                tx = crossSide(record, cross.substr(0, arrow), true, polarity, name, row);
                rx = crossSide(record, cross.substr(arrow + 2), false, polarity, name, row);
            }
            // A bad tone or code has already left a more exact message in toneError, which is
            // kept; this one is for a missing arrow or an unknown kind of side.
            if (!row.toneError && (!tx || !rx))
                row.toneError = CellError{placeOf(cell(record, CrossMode), record),
                                          name + ": CrossMode '" + text(record, CrossMode)
                                              + "' cannot be held by the module"};
        } else {
            row.toneError = CellError{row.toneModePlace,
                                      name + ": tone mode '" + text(record, ToneMode)
                                          + "' cannot be held by the module (it holds Tone, TSQL, DTCS and Cross)"};
        }
        // Tones are set only as a pair, so a row never carries one side without the other.
        if (!row.toneError && tx && rx)
            row.tones = Tones{*tx, *rx};
    }

    // False when the module cannot hold the row's Mode.
    bool readMode(const CsvRecord& record, Row& row)
    {
        // The text is kept as written for readRow's message, while the comparison ignores letter
        // case. An empty Mode is accepted and leaves the bandwidth unset.
        row.modeText = text(record, Mode);
        row.modePlace = placeOf(cell(record, Mode), record);
        const std::string mode = lower(row.modeText);
        if (mode == "nfm")
            row.bandwidth = 0;
        else if (mode == "fm")
            row.bandwidth = 1;
        return mode.empty() || row.bandwidth;
    }

    // Gives one warning per column instead of one per cell: comments at Locations 1, 5 and 7
    // become a single line that lists "1, 5, 7". The map keeps the Locations in rising order
    // whatever their order in the file.
    void warnNotHeld()
    {
        std::map<Col, std::pair<Place, std::string>> columns; // first place, Locations
        for (const auto& [location, row] : m_rows) {
            for (const auto& [column, place] : row.notHeld) {
                auto& [first, list] = columns[column];
                // An empty list marks a column met for the first time, so the warning points at
                // the cell of the lowest Location.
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

    Report& m_report;
    ReadOptions m_options;
    bool m_headerSeen = false, m_headerOk = false;
    std::size_t m_width = 0; // up to the last named column
    // Maps each column to its cell index in a row; a column that the file lacks has no entry.
    std::map<Col, std::size_t> m_columns;
    std::map<int, int> m_lines; // Location -> line
    // Holds the last row read for each Location, including rows that are not usable.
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

} // namespace

// Runs one reader over the whole text. finish() is called even when readCsv met a problem, so the
// warnings gathered up to then are still reported, and the problem is handed back beside the rows
// for the caller to deal with.
RowsRead readRows(const std::string& bytes, Report& report, const ReadOptions& options)
{
    ChirpReader reader(report, options);
    const auto problem = readCsv(bytes, ',', [&reader](const CsvRecord& r) { return reader.record(r); });
    RowsRead read = reader.finish(problem.has_value());
    read.problem = problem;
    return read;
}

} // namespace modcfg::plan::chirp
