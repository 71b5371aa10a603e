/*
 * Holds a channel plan as an editable table and turns typed, pasted and filled text into new
 * plans. A change starts as a copy of m_plan; putCell or the CHIRP reader supplies the new values,
 * then commit checks the copy as a whole and pushes a Change, whose redo makes it the current
 * plan. A failure on the way drops the copy and ends in refuse, so the table keeps its former
 * values. load replaces the plan outside the undo history.
 */
#include "ChannelTableModel.h"

#include "PlanBlock.h"
#include "PlanFile.h"
#include "ShownTone.h"

#include <QRegularExpression>
#include <QUndoCommand>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace modcfg::ui {

namespace plan = modcfg::plan;

namespace {

// A frequency as plan::normaliseFrequency gives it ("ddd.dddd") in units of 100 Hz.
long long unitsOf(const std::string& normalised)
{
    // Dropping the point works as scaling because the text has four decimals: "145.6000" becomes
    // 1456000. Text with fewer decimals would come out too small, so it has to pass
    // normaliseFrequency first.
    std::string digits = normalised;
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    return std::stoll(digits);
}

// Units of 100 Hz as a decimal text with four decimals, without a sign.
std::string unitsText(long long units)
{
    // The remainder loses its leading zeros, so they are put back: 50 units give "50", padded to
    // "0.0050". Callers pass a magnitude or test for below zero first.
    const std::string fraction = std::to_string(units % 10000);
    return std::to_string(units / 10000) + "." + std::string(4 - fraction.size(), '0') + fraction;
}

QString toneLabel(const plan::Tone& tone)
{
    if (!tone.dcs && tone.position != 0 && tone.valid())
        return QString::fromStdString(plan::ctcssHertzText(tone.position)) + QStringLiteral(" Hz");
    return QString::fromStdString(plan::toneText(tone));
}

QString listText(const std::vector<std::string>& items)
{
    return QString::fromStdString(items.front()) + QStringLiteral(" to ") + QString::fromStdString(items.back());
}

// CHIRP's column names as our CHIRP export writes them (its later releases'
// set); the release in Debian 12 lacks three of them.
QStringList chirpHeader(int width)
{
    // Writing an empty plan and taking its first line keeps these names in step with the export.
    // trimmed() removes a carriage return that would otherwise stick to the last name.
    plan::Diagnostics ignored;
    const std::string csv = plan::writePlan(plan::ChannelPlan{}, plan::Format::ChirpCsv, ignored);
    QStringList names = QString::fromStdString(csv.substr(0, csv.find('\n'))).trimmed().split(QLatin1Char(','));
    if (width == names.size())
        return names;
    // Without these three names the full set of 21 comes down to 18. Another width gives an empty
    // list, which paste() refuses.
    for (const char* later : {"RxDtcsCode", "CrossMode", "Power"})
        names.removeAll(QLatin1String(later));
    return width == names.size() ? names : QStringList();
}

QString csvLine(const QStringList& cells)
{
    QStringList quoted;
    for (QString cell : cells)
        quoted << QLatin1Char('"') + cell.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    return quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
}

// A message of the CHIRP reader about a row read as Location 1, for the row pasted.
QString chirpProblem(const std::string& message)
{
    // pasteChirpRows puts 1 into the Location cell, so the reader's prefix would name the wrong
    // row; the caller puts the real Location and channel in front instead.
    QString text = QString::fromStdString(message);
    text.remove(QRegularExpression(QStringLiteral("^Location 1: ")));
    text.remove(QStringLiteral("; refused under --strict"));
    text.remove(QStringLiteral("; row skipped"));
    return text;
}

QList<QStringList> tabRows(const QString& text)
{
    // Lines may end in LF or CRLF. Blank lines at the end are dropped, and a line of nothing but
    // tabs counts as blank. A blank line between rows stays, as a row with one empty cell.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    QList<QStringList> rows;
    for (const QString& line : lines)
        rows << line.split(QLatin1Char('\t'));
    return rows;
}

QString rowsText(int count)
{
    return count == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(count);
}

} // namespace

// One change of the table's values, undone and redone whole.
class ChannelTableModel::Change : public QUndoCommand {
public:
    // Keeps the complete plan for both directions, so undo need not know which cells changed.
    // QUndoStack::push calls redo() at once, and that call puts the new values into the table.
    Change(ChannelTableModel& model, plan::ChannelPlan before, plan::ChannelPlan after, const QString& text)
        : QUndoCommand(text), m_model(model), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void redo() override { m_model.show(m_after); }
    void undo() override { m_model.show(m_before); }

private:
    ChannelTableModel& m_model;
    plan::ChannelPlan m_before, m_after;
};

ChannelTableModel::ChannelTableModel(Edition edition, QObject* parent) : QAbstractTableModel(parent), m_edition(edition)
{
    m_plan.edition = edition;
}

int ChannelTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kChannelCount;
}

int ChannelTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Bandwidth is the last Column value, so as a number it equals the count of the columns before
    // it: 6 without it, 7 with it. A column added after it would break this.
    return hasBandwidth(m_edition) ? Bandwidth + 1 : Bandwidth;
}

QString ChannelTableModel::columnTitle(int column)
{
    switch (column) {
    case Receive: return tr("RX frequency (MHz)");
    case Transmit: return tr("TX frequency (MHz)");
    case Offset: return tr("Offset (MHz)");
    case TransmitTone: return tr("TX tone");
    case ReceiveTone: return tr("RX tone");
    case Squelch: return tr("Squelch");
    case Bandwidth: return tr("Bandwidth");
    default: return {};
    }
}

QVariant ChannelTableModel::data(const QModelIndex& index, int role) const
{
    // cellText uses the row as an array index without a check, so an index out of range has to
    // stop here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return cellText(m_plan, index.row(), index.column());
    case Qt::ToolTipRole:
        if (index.column() == Offset)
            return tr("TX frequency minus RX frequency; type +5, -0.6 or simplex to set the TX frequency");
        if (isSetting(index.column()))
            return tr("One setting for all channels");
        return {};
    default: return {};
    }
}

QVariant ChannelTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return columnTitle(section);
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return QString::number(section + 1);
    if (orientation == Qt::Vertical && role == Qt::AccessibleTextRole)
        return tr("Channel %1").arg(section + 1);
    return {};
}

Qt::ItemFlags ChannelTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QString ChannelTableModel::cellText(const plan::ChannelPlan& values, int row, int column) const
{
    const auto& rx = values.rx[row];
    const auto& tx = values.tx[row];
    switch (column) {
    case Receive: return QString::fromStdString(rx.value_or(std::string()));
    case Transmit: return QString::fromStdString(tx.value_or(std::string()));
    case Offset: {
        if (!rx || !tx)
            return {};
        // In whole units, RX 145.6000 and TX 145.0000 give 1450000 - 1456000 = -6000, shown as
        // "-0.6000". The sign is written apart because unitsText takes a magnitude.
        const long long difference = unitsOf(*tx) - unitsOf(*rx);
        if (difference == 0)
            return QStringLiteral("simplex");
        return QLatin1Char(difference > 0 ? '+' : '-') + QString::fromStdString(unitsText(std::llabs(difference)));
    }
    case TransmitTone: return values.txTone ? toneLabel(*values.txTone) : QString();
    case ReceiveTone: return values.rxTone ? toneLabel(*values.rxTone) : QString();
    case Squelch: {
        const auto& items = squelchItems();
        if (!values.squelch || *values.squelch < 0 || *values.squelch >= static_cast<int>(items.size()))
            return {};
        return QString::fromStdString(items[*values.squelch]);
    }
    case Bandwidth:
        return values.bandwidth ? QString::fromStdString(plan::bandwidthText(*values.bandwidth)) : QString();
    default: return {};
    }
}

QStringList ChannelTableModel::choices(int column) const
{
    QStringList out;
    const auto add = [&out](const std::vector<std::string>& items) {
        for (const std::string& item : items)
            out << QString::fromStdString(item);
    };
    switch (column) {
    case TransmitTone:
    case ReceiveTone:
        for (int position = 0; position < kCtcssCount; ++position)
            out << toneLabel(plan::Tone{false, position});
        for (int position = 0; position < kDcsCount; ++position)
            out << toneLabel(plan::Tone{true, position});
        break;
    case Squelch: add(squelchItems()); break;
    case Bandwidth: add(bandwidthItems()); break;
    default: break;
    }
    return out;
}

QString ChannelTableModel::putCell(plan::ChannelPlan& values, int row, int column, const QString& text,
                                   bool transmitGiven) const
{
    // Returns an empty text on success, otherwise the reason, with values left as they were, since
    // the branches assign after their checks. The setting columns ignore the row. Rules for the
    // plan as a whole are left to checked().
    const QString trimmed = text.trimmed();
    const std::string typed = trimmed.toStdString();
    switch (column) {
    case Receive:
    case Transmit: {
        // A new RX frequency leaves the TX frequency alone, so the offset shown changes; an edited
        // offset moves the TX frequency instead.
        const auto frequency = plan::normaliseFrequency(typed);
        if (!frequency)
            return tr("\"%1\" is not a frequency the module holds: MHz from 0 to 999.9999, at most four decimals")
                .arg(trimmed);
        (column == Receive ? values.rx : values.tx)[row] = *frequency;
        return {};
    }
    case Offset: {
        // copyText leaves the offset empty when a frequency is missing. Pasted along with a TX
        // cell, an empty offset has nothing to check.
        if (transmitGiven && trimmed.isEmpty())
            return {};
        // A pasted row is put in from left to right, so an RX frequency that came with the offset
        // is already here.
        if (!values.rx[row])
            return tr("the channel has no RX frequency to offset from");
        long long offset = 0;
        if (trimmed.compare(QLatin1String("simplex"), Qt::CaseInsensitive) != 0) {
            // rfind with position 0 tests the first character alone. "-0.6" gives the magnitude
            // "0.6", 6000 units, and so the offset -6000; "5" without a sign counts as +5.
            const bool negative = typed.rfind('-', 0) == 0;
            const std::string magnitude = negative || typed.rfind('+', 0) == 0 ? typed.substr(1) : typed;
            const auto normalised = plan::normaliseFrequency(magnitude);
            // The empty test refuses a bare "+" or "-" and an empty cell, whatever
            // normaliseFrequency makes of them.
            if (!normalised || magnitude.empty())
                return tr("\"%1\" is not an offset: MHz with at most four decimals and + or - (\"+5\", \"-0.6\"), "
                          "or \"simplex\"")
                    .arg(trimmed);
            offset = negative ? -unitsOf(*normalised) : unitsOf(*normalised);
        }
        const long long transmit = unitsOf(*values.rx[row]) + offset;
        // With both given, the offset is a cross-check and sets nothing: RX 145.6000 and "+0.6"
        // make 1462000, which does not match a TX of 145.0000 (1450000), so it is refused.
        if (transmitGiven) {
            if (!values.tx[row] || unitsOf(*values.tx[row]) != transmit)
                return tr("offset %1 does not match the TX frequency given with it").arg(trimmed);
            return {};
        }
        // Below zero is caught first because unitsText writes no sign: RX 0.5000 with "-0.6" gives
        // -1000, reported as -0.1000 MHz. normaliseFrequency decides the upper end.
        const auto held = transmit < 0 ? std::nullopt : plan::normaliseFrequency(unitsText(transmit));
        if (!held)
            return tr("the TX frequency would be %1%2 MHz, which the module does not hold (0 to 999.9999 MHz)")
                .arg(transmit < 0 ? QStringLiteral("-") : QString())
                .arg(QString::fromStdString(unitsText(std::llabs(transmit))));
        values.tx[row] = *held;
        return {};
    }
    case TransmitTone:
    case ReceiveTone: {
        std::string problem;
        const auto tone = plan::parseShownToneText(trimmed.toStdString(), &problem);
        if (!tone)
            return trimmed.isEmpty() ? tr("choose a tone: none, a CTCSS tone in hertz (\"97.4 Hz\") or a DCS code "
                                          "(\"DCS 023N\")")
                                     : QString::fromStdString(problem);
        (column == TransmitTone ? values.txTone : values.rxTone) = *tone;
        return {};
    }
    case Squelch: {
        const auto& items = squelchItems();
        // The text must match a list entry exactly, case included; its position is what the plan
        // stores. Bandwidth texts are put in lower case first.
        const auto found = std::find(items.begin(), items.end(), typed);
        if (found == items.end())
            return tr("\"%1\" is no squelch level: the module holds %2").arg(trimmed, listText(items));
        values.squelch = static_cast<int>(found - items.begin());
        return {};
    }
    case Bandwidth: {
        const auto position = plan::parseBandwidthText(trimmed.toLower().toStdString());
        if (!position)
            return tr("\"%1\" is no bandwidth: the module holds %2").arg(trimmed, listText(bandwidthItems()));
        values.bandwidth = *position;
        return {};
    }
    default: return tr("there is no such column");
    }
}

QString ChannelTableModel::problemWith(const QModelIndex& index, const QString& text) const
{
    // Runs the same two checks as setData, on a copy, but neither emits refused() nor changes
    // lastRefusal(), so asking has no side effects.
    plan::ChannelPlan values = m_plan;
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return tr("there is no such cell");
    const QString problem = putCell(values, index.row(), index.column(), text);
    return problem.isEmpty() ? checked(values) : problem;
}

bool ChannelTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    plan::ChannelPlan values = m_plan;
    const QString where = tr("Channel %1, %2").arg(index.row() + 1).arg(columnTitle(index.column()));
    const QString problem = putCell(values, index.row(), index.column(), value.toString());
    if (!problem.isEmpty())
        return refuse(where + QStringLiteral(": ") + problem + QLatin1Char('.'));
    return commit(values, tr("Edit %1").arg(where.toLower()));
}

QString ChannelTableModel::checked(const plan::ChannelPlan& values) const
{
    // The first error is reported and ends the search; lesser findings do not stop a change.
    for (const plan::Diagnostic& d : plan::checkPlan(values, m_edition)) {
        if (d.severity == plan::Diagnostic::Severity::Error)
            return QString::fromStdString(d.path.empty() ? d.message : d.path + ": " + d.message);
    }
    return {};
}

bool ChannelTableModel::commit(const plan::ChannelPlan& values, const QString& what)
{
    // Edits, pastes and fills all end here. Values equal to the present ones return true without
    // an undo step, so retyping the same value leaves the modified mark and the redo steps alone.
    const QString problem = checked(values);
    if (!problem.isEmpty())
        return refuse(problem);
    m_lastRefusal.clear();
    if (values == m_plan)
        return true;
    m_undo.push(new Change(*this, m_plan, values, what));
    return true;
}

bool ChannelTableModel::refuse(const QString& reason)
{
    // Stored before the signal, so a slot that calls lastRefusal() sees this reason.
    m_lastRefusal = reason;
    emit refused(reason);
    return false;
}

void ChannelTableModel::show(const plan::ChannelPlan& values)
{
    m_plan = values;
    // The whole table is announced, since a setting shows on every row and a frequency also
    // changes the offset beside it. The row and column counts stay fixed, so no reset is needed.
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
}

void ChannelTableModel::load(const plan::ChannelPlan& values)
{
    beginResetModel();
    m_plan = values;
    m_plan.edition = m_edition;
    endResetModel();
    // The old commands hold complete plans from before the load, and undoing one would bring those
    // back. Clearing also makes the stack clean, so isModified() is false.
    m_undo.clear();
    m_lastRefusal.clear();
}

QString ChannelTableModel::copyText(int first, int last, int firstColumn, int lastColumn) const
{
    if (lastColumn < 0)
        lastColumn = columnCount() - 1;
    QString out;
    // Rows and columns outside the table are skipped. Empty cells keep their tabs, so the others
    // stay in their columns when pasted back.
    for (int row = std::max(first, 0); row <= std::min(last, rowCount() - 1); ++row) {
        QStringList cells;
        for (int column = std::max(firstColumn, 0); column <= std::min(lastColumn, columnCount() - 1); ++column)
            cells << cellText(m_plan, row, column);
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

QString ChannelTableModel::copyChirpText(int first, int last) const
{
    // The plan handed to the export holds just the chosen rows' frequencies, at their own channel
    // positions, with the shared tones. Squelch is not passed on, and the export's diagnostics are
    // dropped.
    plan::ChannelPlan rows;
    for (int row = std::max(first, 0); row <= std::min(last, rowCount() - 1); ++row) {
        rows.rx[row] = m_plan.rx[row];
        rows.tx[row] = m_plan.tx[row];
    }
    rows.txTone = m_plan.txTone;
    rows.rxTone = m_plan.rxTone;
    if (hasBandwidth(m_edition))
        rows.bandwidth = m_plan.bandwidth;
    plan::Diagnostics notCarried;
    const QString csv = QString::fromStdString(plan::writePlan(rows, plan::Format::ChirpCsv, notCarried));
    QStringList lines = csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst(); // CHIRP's table takes rows without the header
    QString out;
    for (const QString& line : lines) // the export's cells hold no commas or quotes
        out += QString(line).replace(QLatin1Char(','), QLatin1Char('\t')) + QLatin1Char('\n');
    return out;
}

bool ChannelTableModel::paste(const QString& text, const QModelIndex& at)
{
    QList<QStringList> rows = tabRows(text);
    if (rows.isEmpty())
        return refuse(tr("Nothing to paste: the clipboard holds no rows of text."));
    plan::ChannelPlan values = m_plan;
    QString problem;
    int pasted = static_cast<int>(rows.size());
    const QStringList top = rows.constFirst();
    const int width = static_cast<int>(std::max_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
                                           return a.size() < b.size();
                                       })->size());
    const QModelIndex start = at.isValid() ? at : index(0, 0);
    // The order of the tests matters: CHIRP's header is looked for first, then a width beyond this
    // table's means CHIRP rows without one, and the rest is read as this table's columns.
    // pasteChirpRows needs a header, so the second case supplies it.
    if (top.constFirst().trimmed().compare(QLatin1String("Location"), Qt::CaseInsensitive) == 0) {
        --pasted; // CHIRP's header row
        problem = pasteChirpRows(rows, start.row(), values);
    } else if (width > columnCount()) {
        const QStringList header = chirpHeader(width);
        if (header.isEmpty())
            return refuse(tr("These %1 columns are neither this table's %2 nor CHIRP's 18 or 21: copy CHIRP's "
                             "rows with its header row, or this table's columns.")
                              .arg(width)
                              .arg(columnCount()));
        rows.prepend(header);
        problem = pasteChirpRows(rows, start.row(), values);
    } else {
        if (top.constFirst().trimmed() == columnTitle(0)) {
            rows.removeFirst(); // this table's header row
            --pasted;
        }
        // A full-width block starts at the first column wherever the cursor stands; 7 cells pasted
        // from the Squelch column of a 7-column table would otherwise not fit. A narrower block
        // starts at the cursor's column.
        problem = pasteOwnRows(rows, width == columnCount() ? index(start.row(), 0) : start, values);
    }
    if (!problem.isEmpty())
        return refuse(tr("Nothing was pasted. %1").arg(problem));
    return commit(values, tr("Paste %1").arg(rowsText(pasted)));
}

QString ChannelTableModel::pasteOwnRows(const QList<QStringList>& rows, const QModelIndex& at,
                                        plan::ChannelPlan& values) const
{
    // Rows are not cut off: 3 rows from channel 15 on make 14 + 3 = 17, over the 16 channels, and
    // are refused.
    if (at.row() + rows.size() > rowCount())
        return tr("%1 do not fit from channel %2 on: the module has %3 channels.")
            .arg(rowsText(rows.size()))
            .arg(at.row() + 1)
            .arg(rowCount());
    std::map<int, std::pair<int, QString>> settings; // column -> first channel, its value
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList& cells = rows[r];
        const int row = at.row() + r;
        // Rows may differ in length, so the width is checked for each; cells missing at a row's
        // end leave their values alone.
        if (at.column() + cells.size() > columnCount())
            return tr("Row %1 has %2 cells; from the %3 column on there is room for %4.")
                .arg(r + 1)
                .arg(cells.size())
                .arg(columnTitle(at.column()))
                .arg(columnCount() - at.column());
        // The TX cell's place within the pasted row: 1 when pasting from the RX column, -1 from
        // the Offset column. In the latter case no TX frequency comes along, so the offset sets
        // it.
        const int transmitCell = Transmit - at.column();
        const bool transmitGiven = transmitCell >= 0 && transmitCell < cells.size();
        for (int c = 0; c < cells.size(); ++c) {
            const int column = at.column() + c;
            const QString where = tr("Row %1 (channel %2), %3").arg(r + 1).arg(row + 1).arg(columnTitle(column));
            const QString problem = putCell(values, row, column, cells[c], transmitGiven);
            if (!problem.isEmpty())
                return where + QStringLiteral(": ") + problem + QLatin1Char('.');
            if (!isSetting(column))
                continue;
            // emplace leaves an existing entry untouched, so later rows are compared with the
            // first one. The text is read back from values and not taken from the cell, so
            // bandwidths that differ just in case agree.
            const QString value = cellText(values, row, column);
            const auto seen = settings.emplace(column, std::pair{row, value}).first->second;
            if (seen.second != value)
                return tr("%1: %2 differs from %3 on channel %4; the module holds one %5 for all channels.")
                    .arg(where, value, seen.second)
                    .arg(seen.first + 1)
                    .arg(columnTitle(column).toLower());
        }
    }
    return {};
}

QString ChannelTableModel::pasteChirpRows(QList<QStringList> rows, int firstRow, plan::ChannelPlan& values) const
{
    const QStringList header = rows.takeFirst();
    const auto location = std::find_if(header.begin(), header.end(), [](const QString& name) {
        return name.trimmed().compare(QLatin1String("Location"), Qt::CaseInsensitive) == 0;
    });
    if (location == header.end())
        return tr("CHIRP's header row has no Location column.");
    // This test also ensures that tones is set after the loop, where it is dereferenced.
    if (rows.isEmpty())
        return tr("CHIRP's header row came without rows under it.");
    const auto locationColumn = static_cast<int>(location - header.begin());
    if (firstRow + rows.size() > rowCount())
        return tr("%1 do not fit from channel %2 on: the module has %3 channels.")
            .arg(rowsText(rows.size()))
            .arg(firstRow + 1)
            .arg(rowCount());
    plan::ReadOptions options;
    options.edition = m_edition;
    options.strict = true; // a frequency off the module's steps is refused, not rounded
    std::optional<std::pair<plan::Tone, plan::Tone>> tones;
    std::optional<int> bandwidth;
    // Each row goes through the reader by itself, as the header and one line at Location 1, so its
    // result is at index 0. That ties a message to its row, and Locations beyond the channel count
    // or used twice do not matter.
    for (int r = 0; r < rows.size(); ++r) {
        QStringList cells = rows[r];
        const int row = firstRow + r;
        const QString given = locationColumn < cells.size() ? cells[locationColumn].trimmed() : QString();
        const QString where = tr("Row %1 (CHIRP Location %2, channel %3): ").arg(r + 1).arg(given).arg(row + 1);
        if (locationColumn < cells.size())
            cells[locationColumn] = QStringLiteral("1"); // read as a channel, wherever it was in CHIRP
        plan::Diagnostics found;
        const plan::ChannelPlan read = plan::readPlan((csvLine(header) + csvLine(cells)).toStdString(),
                                                      plan::Format::ChirpCsv, std::string(), found, options);
        // "no row can be written" only sums up why the row was skipped, which a warning says.
        for (const plan::Diagnostic& d : found) {
            // Other errors stop the paste; a warning does so when the row gave no RX frequency and
            // the text says it was skipped. Both tests depend on the reader's wording, so changed
            // messages have to be followed here.
            const bool error = d.severity == plan::Diagnostic::Severity::Error
                && d.message.rfind("no row can be", 0) != 0;
            if (error || (!read.rx[0] && d.message.find("row skipped") != std::string::npos))
                return where + chirpProblem(d.message) + QLatin1Char('.');
        }
        // Catches a row left incomplete without a message matched above, and makes the
        // dereferences below valid.
        if (!read.rx[0] || !read.tx[0] || !read.txTone || !read.rxTone)
            return where + tr("the module cannot hold this row.");
        values.rx[row] = read.rx[0];
        values.tx[row] = read.tx[0];
        const std::pair rowTones{*read.txTone, *read.rxTone};
        if (!tones)
            tones = rowTones;
        else if (*tones != rowTones)
            return where
                + tr("its tones (TX %1, RX %2) differ from the first row's (TX %3, RX %4); the module holds one "
                     "tone setting for all channels.")
                      .arg(toneLabel(rowTones.first), toneLabel(rowTones.second), toneLabel(tones->first),
                           toneLabel(tones->second));
        // A row without a bandwidth is passed over. When no row gives one, or the edition has
        // none, the plan keeps its value.
        if (read.bandwidth && hasBandwidth(m_edition)) {
            if (bandwidth && *bandwidth != *read.bandwidth)
                return where
                    + tr("its Mode differs from the rows above; the module holds one bandwidth for all "
                         "channels.");
            bandwidth = read.bandwidth;
        }
    }
    // Assigned once all rows agree; channels outside the paste get these tones too. Squelch stays
    // as it was.
    values.txTone = tones->first;
    values.rxTone = tones->second;
    if (bandwidth)
        values.bandwidth = bandwidth;
    return {};
}

bool ChannelTableModel::fillDown(const QModelIndexList& selection)
{
    // Sorted by column and row, whatever the order of selection, so the first entry of a set is
    // the column's top cell. Rows between selected ones are left alone.
    std::map<int, std::set<int>> columns;
    for (const QModelIndex& index : selection) {
        if (checkIndex(index, CheckIndexOption::IndexIsValid))
            columns[index.column()].insert(index.row());
    }
    if (std::none_of(columns.begin(), columns.end(), [](const auto& c) { return c.second.size() > 1; }))
        return refuse(tr("Fill Down copies the top selected cell of each column into the selected cells below "
                         "it: select more than one row."));
    plan::ChannelPlan values = m_plan;
    for (const auto& [column, rows] : columns) {
        if (isSetting(column))
            continue; // one value on every row already
        // Columns are filled from left to right in values, so an offset applies to RX frequencies
        // just filled: with RX and Offset selected, a top row of 145.6000 and -0.6000 gives the
        // rows below TX 145.0000. With Offset alone, a row with RX 145.7000 gets TX 145.1000. An
        // empty top offset is refused.
        const QString text = cellText(values, *rows.begin(), column);
        for (const int row : rows) {
            const QString problem = putCell(values, row, column, text);
            if (!problem.isEmpty())
                return refuse(
                    tr("Nothing was filled. Channel %1, %2: %3.").arg(row + 1).arg(columnTitle(column)).arg(problem));
        }
    }
    return commit(values, tr("Fill down"));
}

} // namespace modcfg::ui
