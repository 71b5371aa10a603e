/*
 * Reads and writes a plan as a small table with one row for each channel. Reading picks the
 * delimiter from the first line, then passes the records one at a time to a reader object that
 * learns the column positions from the header and uses them for the rows below. Bad cells are
 * reported with their place and left empty in the plan, so one mistake does not stop the rest from
 * being read. Writing goes the other way and then warns about plan fields that have no column
 * here. That warning helper also takes switches for formats that do carry tones or bandwidth.
 */
#include "CsvReader.h"
#include "PlanFormats.h"
#include "TextUtil.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace modcfg::plan {

namespace {

// Serves as the key of the reader's column map, so two header names that mean the same column
// collide there.
enum class Column { Channel, Tx, Rx };

// "TX MHz", "tx_mhz" and "TXMHz" name the same column.
std::string folded(const std::string& text)
{
    return text::lower(text::without(text, " \t_"));
}

// The keys must be in folded form, lower case without blanks or underscores, or they can never
// match. An unknown name gives nullopt, which the header reader treats as a column to ignore.
std::optional<Column> columnNamed(const std::string& name)
{
    static const std::map<std::string, Column> names = {
        {"channel", Column::Channel}, {"txmhz", Column::Tx}, {"tx", Column::Tx},
        {"rxmhz", Column::Rx},        {"rx", Column::Rx},
    };
    const auto found = names.find(folded(name));
    return found == names.end() ? std::nullopt : std::optional<Column>(found->second);
}

const char* columnTitle(Column c)
{
    switch (c) {
    case Column::Channel: return "Channel";
    case Column::Tx: return "TX MHz";
    case Column::Rx: return "RX MHz";
    }
    // Reached only by a value outside the enum.
    return "";
}

// A spreadsheet saved with ';' between cells uses the decimal comma.
char delimiterOf(const std::string& bytes)
{
    // Without a line end find_first_of gives npos, and substr then takes the whole text as the
    // first line.
    const std::string firstLine = bytes.substr(0, bytes.find_first_of("\r\n"));
    // "Channel;TX MHz;RX MHz" has two semicolons and no comma, so ';' wins. A tie goes to the
    // comma, which also covers a one-column header holding neither.
    return std::count(firstLine.begin(), firstLine.end(), ';') > std::count(firstLine.begin(), firstLine.end(), ',')
        ? ';'
        : ',';
}

// Keeps what must last from one record to the next: the column positions, the channels already
// given and the plan so far. Records have to arrive in file order, with finish() after the last.
class CsvPlanReader {
public:
    CsvPlanReader(Report& report, char delimiter) : m_report(report), m_delimiter(delimiter) {}

    // Takes one record; the first is the header.
    bool record(const CsvRecord& record)
    {
        // After a bad header m_headerOk stays false, so later records are skipped and the answer
        // stays false; their cells could not be matched to columns.
        if (!m_headerSeen) {
            m_headerSeen = true;
            m_headerOk = readHeader(record);
        } else if (m_headerOk) {
            readRow(record);
        }
        return m_headerOk;
    }

    ChannelPlan finish(bool problem)
    {
        // An empty text gets this message, but not when the CSV reader itself failed: readCsvPlan
        // reports that problem, and one cause should not give two errors.
        if (!m_headerSeen && !problem)
            m_report.error(1, 1, "no header line (Channel,TX MHz,RX MHz)");
        return m_plan;
    }

private:
    bool readHeader(const CsvRecord& header)
    {
        bool ok = true;
        if (header.droppedCells > 0) {
            m_report.error(header.line, 1, "the header has more than " + std::to_string(kMaxCsvCells) + " columns");
            return false;
        }
        // The loop runs on after an error, so one reading reports the faults of the whole header.
        for (std::size_t i = 0; i < header.cells.size(); ++i) {
            const CsvCell& cell = header.cells[i];
            const auto column = columnNamed(cell.text);
            if (!column) {
                // Only a warning, and ok stays true: a table may have further columns, such as
                // notes.
                m_report.warning(cell.line, cell.column,
                                 "column '" + cell.text + "' is not part of a channel table; ignored");
            } else if (m_columns.count(*column)) {
                // "TX" and "TX MHz" both mean the TX column, so having both is an error. The first
                // position stays in the map.
                m_report.error(cell.line, cell.column, std::string("second ") + columnTitle(*column) + " column");
                ok = false;
            } else {
                m_columns[*column] = i;
            }
        }
        if (!m_columns.count(Column::Channel)) {
            m_report.error(header.line, 1, "the header has no Channel column (Channel,TX MHz,RX MHz)");
            ok = false;
        }
        // One of the two is enough. The missing one leaves its side of each channel empty.
        if (!m_columns.count(Column::Tx) && !m_columns.count(Column::Rx)) {
            m_report.error(header.line, 1, "the header has neither a TX MHz nor an RX MHz column");
            ok = false;
        }
        // Ignored columns count too, so their cells in the rows are not taken for cells past the
        // header.
        m_width = header.cells.size();
        return ok;
    }

    void readRow(const CsvRecord& row)
    {
        // Finds the leftmost filled cell beyond the header. The loop walks from the right, so the
        // last assignment wins: with a header of 3 and a row of 6 cells whose fourth is empty, it
        // visits indexes 5, 4 and 3 and ends on index 4. Empty trailing cells are accepted.
        const CsvCell* extra = row.firstDropped ? &*row.firstDropped : nullptr;
        for (std::size_t i = row.cells.size(); i-- > m_width;)
            extra = row.cells[i].text.empty() ? extra : &row.cells[i];
        // The row is still read after this error.
        if (extra)
            m_report.error(extra->line, extra->column, "a cell past the last column of the header");
        const CsvCell* channelCell = cell(row, Column::Channel);
        // The cell is null when the row ends before the Channel column; there is no place to point
        // at then, so column 1 is used.
        if (!channelCell || channelCell->text.empty()) {
            m_report.error(row.line, channelCell ? channelCell->column : 1, "row without a channel number");
            return;
        }
        const auto channel = channelNumber(channelCell->text);
        if (!channel) {
            m_report.error(channelCell->line, channelCell->column,
                           "'" + channelCell->text + "' is not a channel (1..16)");
            return;
        }
        // The first row of a channel stands; a later one is reported and its frequencies are not
        // stored.
        if (const auto seen = m_seen.find(*channel); seen != m_seen.end()) {
            m_report.error(channelCell->line, channelCell->column,
                           "channel " + std::to_string(*channel) + " appears again (first on line "
                               + std::to_string(seen->second) + ")");
            return;
        }
        m_seen[*channel] = channelCell->line;
        // Channel 1 is stored at index 0. A refused frequency leaves its entry empty, but the
        // channel still counts as given.
        m_plan.tx[*channel - 1] = frequency(cell(row, Column::Tx));
        m_plan.rx[*channel - 1] = frequency(cell(row, Column::Rx));
    }

    // Gives nullptr both for a column the header lacks and for a row too short to reach it, so
    // callers can treat either like an empty cell.
    const CsvCell* cell(const CsvRecord& row, Column column) const
    {
        const auto found = m_columns.find(column);
        if (found == m_columns.end() || found->second >= row.cells.size())
            return nullptr;
        return &row.cells[found->second];
    }

    static std::optional<int> channelNumber(const std::string& text)
    {
        // Two digits at most, so stoi can neither overflow nor find nothing to convert. "07"
        // passes as 7, "007" is refused.
        if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), ::isdigit))
            return std::nullopt;
        const int n = std::stoi(text);
        // "0" and "17" get through the digit test and are refused here.
        return n >= 1 && n <= kChannelCount ? std::optional<int>(n) : std::nullopt;
    }

    std::optional<std::string> frequency(const CsvCell* cell)
    {
        if (!cell || cell->text.empty())
            return std::nullopt; // keeps the module's value
        std::string text = cell->text;
        // In a ';' table "145,5" becomes "145.5". With ',' as the delimiter a comma inside a
        // quoted cell is left alone. The error below quotes the cell as the user wrote it.
        if (m_delimiter == ';')
            std::replace(text.begin(), text.end(), ',', '.');
        const auto normal = normaliseFrequency(text);
        if (!normal)
            m_report.error(cell->line, cell->column,
                           "'" + cell->text
                               + "' is not a frequency the module holds (0 to 999.9999 MHz, "
                                 "at most four decimals)");
        return normal;
    }

    Report& m_report;
    char m_delimiter;
    // Column to index in a record's cells, filled by the header.
    std::map<Column, std::size_t> m_columns;
    std::size_t m_width = 0;
    std::map<int, int> m_seen; // channel -> line
    bool m_headerSeen = false, m_headerOk = false;
    ChannelPlan m_plan;
};

} // namespace

ChannelPlan readCsvPlan(const std::string& bytes, Report& report)
{
    const std::string text = stripByteOrderMark(bytes);
    const char delimiter = delimiterOf(text);
    CsvPlanReader reader(report, delimiter);
    const auto problem = readCsv(text, delimiter, [&reader](const CsvRecord& r) { return reader.record(r); });
    // The plan is taken even when the CSV reader stopped early, so it keeps the rows read before
    // the problem.
    const ChannelPlan plan = reader.finish(problem.has_value());
    if (problem)
        report.error(problem->line, problem->column, problem->message);
    return plan;
}

std::string writeCsvPlan(const ChannelPlan& plan, Report& report)
{
    std::string out = csvRecord({"Channel", "TX MHz", "RX MHz"});
    // Channels without frequencies get a row too; their empty cells read back as "keep the
    // module's value".
    for (int n = 1; n <= kChannelCount; ++n)
        out += csvRecord({std::to_string(n), plan.tx[n - 1].value_or(""), plan.rx[n - 1].value_or("")});
    warnNotCarried(plan, formatName(Format::Csv), false, false, report);
    return out;
}

void warnNotCarried(const ChannelPlan& plan, const std::string& formatLabel, bool carriesTones, bool carriesBandwidth,
                    Report& report)
{
    // The value arguments are worked out before the call whether or not the field is present, so
    // each caller guards its dereference of an empty optional with a conditional.
    const auto note = [&](bool present, const std::string& field, const std::string& value) {
        if (present)
            report.warningAt(field, "not carried by " + formatLabel + " (" + value + ")");
    };
    note(plan.edition.has_value(), "edition", plan.edition ? editionName(*plan.edition) : "");
    note(plan.model.has_value(), "module.model", plan.model.value_or(""));
    note(plan.version.has_value(), "module.version", plan.version.value_or(""));
    if (!carriesTones) {
        note(plan.txTone.has_value(), "tx_tone", plan.txTone ? toneText(*plan.txTone) : "");
        note(plan.rxTone.has_value(), "rx_tone", plan.rxTone ? toneText(*plan.rxTone) : "");
    }
    note(plan.squelch.has_value(), "squelch", plan.squelch ? std::to_string(*plan.squelch) : "");
    if (!carriesBandwidth)
        note(plan.bandwidth.has_value(), "bandwidth", plan.bandwidth ? bandwidthText(*plan.bandwidth) : "");
}

namespace {

// Any text but a JSON object may be a table; CHIRP's header makes it CHIRP's.
Detection detectCsv(const std::string& text)
{
    // Never Certain, so a file that CHIRP's detection is sure of goes to that format although both
    // use the csv extension. Blank text is no table.
    const char first = firstVisible(text);
    return first != '\0' && first != '{' ? Detection::Plausible : Detection::NotThis;
}

// Fits the reader to the signature of the format row; a channel table has no use for the options.
ChannelPlan readTable(const std::string& text, Report& report, const ReadOptions&)
{
    return readCsvPlan(text, report);
}

} // namespace

// With writtenByExtension false an output named .csv is not written in this format; it has to be
// asked for by name.
const FormatRow formatRows::csv{
    "csv",     "our channel table", "our channel table", {"csv", nullptr}, false,
    detectCsv, readTable,           writeCsvPlan,        nullptr,
};

} // namespace modcfg::plan
