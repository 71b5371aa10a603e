// CHIRP's generic CSV. The module holds one transmit and one receive tone for
// all channels and stores CTCSS tones as list positions: position n (1..38)
// is the n-th tone of the standard 38-tone table, 0 is no tone.
#include "CsvReader.h"
#include "Decimal.h"
#include "PlanFormats.h"
#include "ToneCode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>

namespace modcfg::plan {

namespace {

// In tenths of a hertz.
constexpr std::array<int, kCtcssCount - 1> kStandardTones = {
    670,  719,  744,  770,  797,  825,  854,  885,  915,  948,  974,  1000, 1035,
    1072, 1109, 1148, 1188, 1230, 1273, 1318, 1365, 1413, 1462, 1514, 1567, 1622,
    1679, 1738, 1799, 1862, 1928, 2035, 2107, 2181, 2257, 2336, 2418, 2503,
};

// Past this difference CHIRP itself shows a transmit frequency as "split".
constexpr long long kSplitAboveHz = 70000000;
constexpr long long kHighestHz = 999999900;
constexpr int kHzDecimals = 6;

enum Col {
    Location, Name, Frequency, Duplex, Offset, ToneMode, RToneFreq, CToneFreq, DtcsCode, DtcsPolarity,
    RxDtcsCode, CrossMode, Mode, TStep, Skip, Power, Comment, Urcall, Rpt1call, Rpt2call, Dvcode, ColumnCount
};
const std::array<const char*, ColumnCount> kColumnNames = {
    "Location", "Name",       "Frequency", "Duplex", "Offset", "Tone",  "rToneFreq",
    "cToneFreq", "DtcsCode",  "DtcsPolarity", "RxDtcsCode", "CrossMode", "Mode", "TStep",
    "Skip",     "Power",      "Comment",   "URCALL", "RPT1CALL", "RPT2CALL", "DVCODE",
};
// Columns whose non-empty cells the module cannot hold.
constexpr std::array<Col, 8> kNotHeld = {Name, Skip, Power, Comment, Urcall, Rpt1call, Rpt2call, Dvcode};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<Col> columnNamed(const std::string& name)
{
    for (int c = 0; c < ColumnCount; ++c) {
        if (lower(name) == lower(kColumnNames[c]))
            return static_cast<Col>(c);
    }
    return std::nullopt;
}

std::string hzText(long long hz) { return formatScaledDecimal(hz, kHzDecimals); }
std::string toneHzText(int tenths) { return formatScaledDecimal(tenths, 1); }

// "88.5 Hz", "DCS 023N", "none"
std::string describe(const Tone& t)
{
    if (t.dcs)
        return toneText(t);
    return t.position == 0 ? "none" : toneHzText(kStandardTones[t.position - 1]) + " Hz";
}

struct Tones {
    Tone tx, rx;
    bool operator==(const Tones& o) const { return tx == o.tx && rx == o.rx; }
    bool operator!=(const Tones& o) const { return !(*this == o); }
};
std::string describe(const Tones& t) { return "tx " + describe(t.tx) + ", rx " + describe(t.rx); }

// A problem with one cell, reported where it is.
struct CellError {
    const CsvCell* cell;
    std::string message;
};

struct Row {
    const CsvRecord* record = nullptr;
    int location = 0;
    std::optional<Tones> tones;
    std::optional<CellError> toneError;
    std::optional<int> bandwidth; // from Mode
    std::optional<CellError> modeError;
};

class ChirpReader {
public:
    ChirpReader(Report& report, const ReadOptions& options) : m_report(report), m_options(options) {}

    ChannelPlan read(const CsvTable& table)
    {
        if (table.records.empty()) {
            if (!table.problem)
                m_report.error(1, 1, "no header line (Location,Name,Frequency,...)");
            return {};
        }
        if (!readHeader(table.records.front()))
            return {};
        for (std::size_t i = 1; i < table.records.size(); ++i)
            readRow(table.records[i]);
        warnNotHeld();
        settleTones();
        settleBandwidth();
        return m_plan;
    }

private:
    bool readHeader(const CsvRecord& header)
    {
        for (std::size_t i = 0; i < header.cells.size(); ++i) {
            const CsvCell& cell = header.cells[i];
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

    void error(const CsvCell* c, const CsvRecord& r, const std::string& message)
    {
        m_report.error(c ? c->line : r.line, c ? c->column : 1, message);
    }
    void warning(const CsvCell* c, const CsvRecord& r, const std::string& message)
    {
        m_report.warning(c ? c->line : r.line, c ? c->column : 1, message);
    }

    void readRow(const CsvRecord& record)
    {
        if (std::all_of(record.cells.begin(), record.cells.end(), [](const CsvCell& c) { return c.text.empty(); }))
            return;
        const CsvCell* locationCell = cell(record, Location);
        const auto location = parseScaledDecimal(text(record, Location), 0);
        if (!location || text(record, Location).find('.') != std::string::npos) {
            error(locationCell, record, "'" + text(record, Location) + "' is not a Location number");
            return;
        }
        const std::string name = "Location " + std::to_string(*location);
        if (*location < 1 || *location > kChannelCount) {
            warning(locationCell, record, name + ": the module has channels 1 to 16; row skipped");
            return;
        }
        if (const auto seen = m_seen.find(static_cast<int>(*location)); seen != m_seen.end()) {
            error(locationCell, record, name + " appears again (first on line " + std::to_string(seen->second) + ")");
            return;
        }
        m_seen[static_cast<int>(*location)] = record.line;
        const int n = static_cast<int>(*location);
        const auto rx = receiveHz(record, name);
        if (!rx)
            return;
        const auto tx = transmitHz(record, name, *rx);
        if (!tx)
            return;
        m_plan.rx[n - 1] = formatScaledDecimal(*rx / 100, 4, 3);
        m_plan.tx[n - 1] = formatScaledDecimal(*tx / 100, 4, 3);
        Row row;
        row.record = &record;
        row.location = n;
        readTones(record, name, row);
        readMode(record, name, row);
        m_rows.push_back(row);
        for (const Col c : kNotHeld) {
            if (!text(record, c).empty())
                m_notHeld[c].push_back(n);
        }
    }

    std::optional<long long> receiveHz(const CsvRecord& record, const std::string& name)
    {
        const CsvCell* c = cell(record, Frequency);
        const auto hz = parseScaledDecimal(text(record, Frequency), kHzDecimals);
        if (!hz) {
            error(c, record, name + ": '" + text(record, Frequency) + "' is not a frequency in MHz");
            return std::nullopt;
        }
        if (*hz == 0) {
            warning(c, record, name + ": frequency 0 (an empty memory); row skipped");
            return std::nullopt;
        }
        return holdable(*hz, c, record, name, "Frequency") ? hz : std::nullopt;
    }

    bool holdable(long long hz, const CsvCell* c, const CsvRecord& record, const std::string& name, const char* what)
    {
        if (hz >= 0 && hz <= kHighestHz && hz % 100 == 0)
            return true;
        warning(c, record, name + ": " + what + " " + (hz < 0 ? "-" + hzText(-hz) : hzText(hz))
                               + " MHz cannot be held by the module (0 to 999.9999 MHz, at most four decimals); row skipped");
        return false;
    }

    std::optional<long long> transmitHz(const CsvRecord& record, const std::string& name, long long rx)
    {
        const std::string duplex = lower(text(record, Duplex));
        const CsvCell* duplexCell = cell(record, Duplex);
        if (duplex.empty())
            return rx;
        if (duplex == "off") {
            error(duplexCell, record, name + ": Duplex off (receive only) cannot be held: the module transmits on every channel");
            return std::nullopt;
        }
        if (duplex != "+" && duplex != "-" && duplex != "split") {
            error(duplexCell, record, name + ": unknown Duplex '" + text(record, Duplex) + "'");
            return std::nullopt;
        }
        const CsvCell* offsetCell = cell(record, Offset);
        const auto offset = parseScaledDecimal(text(record, Offset, "0"), kHzDecimals);
        if (!offset) {
            error(offsetCell, record, name + ": '" + text(record, Offset) + "' is not an Offset in MHz");
            return std::nullopt;
        }
        const long long tx = duplex == "split" ? *offset : duplex == "+" ? rx + *offset : rx - *offset;
        return holdable(tx, offsetCell ? offsetCell : duplexCell, record, name, "transmit frequency") ? std::optional(tx)
                                                                                                      : std::nullopt;
    }

    std::optional<Tone> ctcss(const CsvRecord& record, Col column, const std::string& name, Row& row)
    {
        const std::string t = text(record, column, "88.5");
        const auto hundredths = parseScaledDecimal(t, 2);
        if (hundredths && *hundredths % 10 == 0) {
            const auto found = std::find(kStandardTones.begin(), kStandardTones.end(), *hundredths / 10);
            if (found != kStandardTones.end())
                return Tone{false, static_cast<int>(found - kStandardTones.begin()) + 1};
        }
        row.toneError = CellError{cell(record, column), name + ": " + kColumnNames[column] + " " + t
                                                            + " is not one of the 38 standard tones the module holds"};
        return std::nullopt;
    }

    std::optional<Tone> dcs(const CsvRecord& record, Col column, char polarity, const std::string& name, Row& row)
    {
        const std::string t = text(record, column, "023");
        const auto code = parseScaledDecimal(t, 0);
        const std::string item = code && *code < 1000 ? formatScaledDecimal(*code, 0, 3) + (polarity == 'R' ? "I" : "N")
                                                      : std::string();
        const auto& items = dcsItems();
        const auto found = std::find(items.begin(), items.end(), item);
        if (t.find('.') == std::string::npos && found != items.end())
            return Tone{true, static_cast<int>(found - items.begin())};
        row.toneError = CellError{cell(record, column), name + ": " + kColumnNames[column] + " " + t
                                                            + " is not a DCS code the module holds"};
        return std::nullopt;
    }

    // One side of a CrossMode: "Tone", "DTCS" or "" (none).
    std::optional<Tone> crossSide(const CsvRecord& record, const std::string& kind, bool transmit, const std::string& polarity,
                                  const std::string& name, Row& row)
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
        const CsvCell* modeCell = cell(record, ToneMode);
        const std::string polarity = text(record, DtcsPolarity, "NN");
        if (polarity.size() != 2 || polarity.find_first_not_of("NR") != std::string::npos) {
            row.toneError = CellError{cell(record, DtcsPolarity), name + ": DtcsPolarity '" + polarity
                                                                      + "' is not two letters N or R"};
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
                row.toneError = CellError{cell(record, CrossMode), name + ": CrossMode '" + text(record, CrossMode)
                                                                       + "' cannot be held by the module"};
        } else {
            row.toneError = CellError{modeCell, name + ": tone mode '" + text(record, ToneMode)
                                                    + "' cannot be held by the module (it holds Tone, TSQL, DTCS and Cross)"};
        }
        if (!row.toneError && tx && rx)
            row.tones = Tones{*tx, *rx};
    }

    void readMode(const CsvRecord& record, const std::string& name, Row& row)
    {
        const std::string mode = text(record, Mode);
        if (mode.empty())
            return;
        if (lower(mode) == "nfm")
            row.bandwidth = 0;
        else if (lower(mode) == "fm")
            row.bandwidth = 1;
        else
            row.modeError = CellError{cell(record, Mode), name + ": Mode " + mode
                                                              + " cannot be held by the module (NFM or FM)"};
    }

    void warnNotHeld()
    {
        for (const auto& [column, locations] : m_notHeld) {
            std::string list;
            for (const int n : locations)
                list += (list.empty() ? "" : ", ") + std::to_string(n);
            const int firstLocation = locations.front();
            const CsvRecord& first = *std::find_if(m_rows.begin(), m_rows.end(), [firstLocation](const Row& r) {
                                          return r.location == firstLocation;
                                      })->record;
            warning(cell(first, column), first, std::string(kColumnNames[column])
                                                    + " is not held by the module; not used (Location " + list + ")");
        }
    }

    const Row* chosenRow()
    {
        if (!m_options.tonesFromRow)
            return nullptr;
        const auto found = std::find_if(m_rows.begin(), m_rows.end(),
                                        [&](const Row& r) { return r.location == *m_options.tonesFromRow; });
        if (found == m_rows.end()) {
            m_report.error(0, 0, "tones from row " + std::to_string(*m_options.tonesFromRow)
                                    + ": the file has no channel row with that Location");
            return nullptr;
        }
        return &*found;
    }

    void settleTones()
    {
        const Row* chosen = chosenRow();
        if (m_rows.empty())
            return;
        if (m_options.tonesFromRow && !chosen)
            return;
        if (chosen) {
            if (chosen->toneError)
                error(chosen->toneError->cell, *chosen->record, chosen->toneError->message);
            m_plan.txTone = chosen->tones ? std::optional(chosen->tones->tx) : std::nullopt;
            m_plan.rxTone = chosen->tones ? std::optional(chosen->tones->rx) : std::nullopt;
        }
        const std::string from = chosen ? "; the tones of Location " + std::to_string(chosen->location) + " are used" : "";
        const Row* reference = chosen;
        for (const Row& row : m_rows) {
            if (&row == chosen)
                continue;
            if (row.toneError) {
                if (chosen)
                    warning(row.toneError->cell, *row.record, row.toneError->message + from);
                else
                    error(row.toneError->cell, *row.record, row.toneError->message);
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
                + ") differ from Location " + std::to_string(reference->location) + "'s ("
                + describe(*reference->tones) + ")";
            if (chosen) {
                warning(cell(*row.record, ToneMode), *row.record, message + from);
            } else {
                error(cell(*row.record, ToneMode), *row.record, message
                          + "; the module holds one tone setting for all channels: name the row to take them from "
                            "(--tones-from N)");
                m_plan.txTone.reset();
                m_plan.rxTone.reset();
                return; // the first differing row is enough
            }
        }
    }

    void settleBandwidth()
    {
        const bool used = m_options.edition != Edition::Standard;
        const Row* reference = nullptr;
        bool warnedUnused = false;
        const Row* chosen = nullptr;
        if (m_options.tonesFromRow) {
            for (const Row& r : m_rows)
                chosen = r.location == *m_options.tonesFromRow ? &r : chosen;
            if (!chosen)
                return; // reported with the tones
        }
        if (chosen && used) {
            reference = chosen;
            m_plan.bandwidth = chosen->bandwidth;
        }
        for (const Row& row : m_rows) {
            if (row.modeError) {
                error(row.modeError->cell, *row.record, row.modeError->message);
                continue;
            }
            if (!row.bandwidth || (&row == chosen && used))
                continue;
            if (!used) {
                // FM is what a row says when it says nothing about bandwidth.
                if (!warnedUnused && *row.bandwidth == 0)
                    warning(cell(*row.record, Mode), *row.record, "Location " + std::to_string(row.location)
                                + ": Mode NFM is not used: a standard module has no bandwidth setting");
                warnedUnused = warnedUnused || *row.bandwidth == 0;
                continue;
            }
            if (!reference) {
                reference = &row;
                m_plan.bandwidth = row.bandwidth;
                continue;
            }
            if (!reference->bandwidth || *row.bandwidth == *reference->bandwidth)
                continue;
            const std::string message = "Location " + std::to_string(row.location) + ": Mode "
                + text(*row.record, Mode) + " differs from Location " + std::to_string(reference->location) + "'s "
                + text(*reference->record, Mode);
            if (chosen) {
                warning(cell(*row.record, Mode), *row.record,
                        message + "; the Mode of Location " + std::to_string(chosen->location) + " is used");
            } else {
                error(cell(*row.record, Mode), *row.record,
                      message + "; the module holds one bandwidth for all channels: name the row to take it from "
                                "(--tones-from N)");
                m_plan.bandwidth.reset();
                return;
            }
        }
    }

    Report& m_report;
    ReadOptions m_options;
    std::map<Col, std::size_t> m_columns;
    std::map<int, int> m_seen; // Location -> line
    std::vector<Row> m_rows;
    std::map<Col, std::vector<int>> m_notHeld;
    ChannelPlan m_plan;
};

// --- writing ---------------------------------------------------------------

struct ToneColumns {
    std::string mode, rTone = "88.5", cTone = "88.5", dtcs = "023", polarity = "NN", rxDtcs = "023",
                     cross = "Tone->Tone";
};

std::string dcsCode(const Tone& t) { return dcsItems()[t.position].substr(0, 3); }
char dcsPolarity(const Tone& t) { return dcsItems()[t.position][3] == 'I' ? 'R' : 'N'; }
bool isNone(const Tone& t) { return !t.dcs && t.position == 0; }
std::string ctcssHz(const Tone& t) { return toneHzText(kStandardTones[t.position - 1]); }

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
    const CsvTable table = readCsv(bytes);
    ChannelPlan plan = ChirpReader(report, options).read(table);
    if (table.problem)
        report.error(table.problem->line, table.problem->column, table.problem->message);
    return plan;
}

std::string writeChirpPlan(const ChannelPlan& plan, Report& report)
{
    std::string out = csvRecord(std::vector<std::string>(kColumnNames.begin(), kColumnNames.end()));
    const bool tonesValid = plan.txTone && plan.rxTone && isValidTone(*plan.txTone) && isValidTone(*plan.rxTone);
    if (!tonesValid)
        report.warningAt("tx_tone", "the plan has no valid tx_tone and rx_tone; the CHIRP rows say no tone");
    const ToneColumns tones = tonesValid ? toneColumns(*plan.txTone, *plan.rxTone) : ToneColumns{};
    const std::string mode = plan.bandwidth == 0 ? "NFM" : "FM";
    for (int n = 1; n <= kChannelCount; ++n) {
        const auto rx = plan.rx[n - 1] ? parseScaledDecimal(*plan.rx[n - 1], kHzDecimals) : std::nullopt;
        const auto tx = plan.tx[n - 1] ? parseScaledDecimal(*plan.tx[n - 1], kHzDecimals) : std::nullopt;
        const std::string path = "channels[" + std::to_string(n - 1) + "]";
        if (!rx || !tx) {
            report.warningAt(path, "channel " + std::to_string(n)
                                       + " not written: a CHIRP row needs both a transmit and a receive frequency");
            continue;
        }
        const long long rxHz = rx.value_or(0), txHz = tx.value_or(0);
        if (rxHz == 0)
            report.warningAt(path, "channel " + std::to_string(n) + ": receive frequency 0 is an empty memory to CHIRP");
        std::string duplex, offset;
        duplexColumns(rxHz, txHz, duplex, offset);
        out += csvRecord({std::to_string(n), "", hzText(rxHz), duplex, offset, tones.mode, tones.rTone, tones.cTone,
                          tones.dtcs, tones.polarity, tones.rxDtcs, tones.cross, mode, "5.00", "", "", "", "", "", "",
                          ""});
    }
    warnNotCarried(plan, "chirp-csv", true, true, report);
    return out;
}

bool hasChirpHeader(const std::string& bytes)
{
    const CsvTable table = readCsv(bytes);
    if (table.records.empty())
        return false;
    bool location = false, frequency = false;
    for (const CsvCell& c : table.records.front().cells) {
        location = location || columnNamed(c.text) == Location;
        frequency = frequency || columnNamed(c.text) == Frequency;
    }
    return location && frequency;
}

} // namespace modcfg::plan
