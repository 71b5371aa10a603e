// records: the production records, read back, exported, counted and delivered.

#include "CommandSupport.h"
#include "RecordSupport.h"
#include "Subcommands.h"

#include "OutputFile.h"
#include "Printable.h"
#include "RecordStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <iomanip>
#include <sstream>

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;
using records::ProductionRecord;
using records::RecordStore;

namespace {

// One struct serves the subcommands that take options. The initial values are the defaults the
// help texts promise for --format, --output and --by.
struct RecordsArgs {
    records::RecordFilter filter;
    std::string id;
    std::string format = "jsonl";
    std::string output = "-";
    std::string by = "day";
};

// The store for reading; a store that cannot be read ends the command.
std::unique_ptr<RecordStore> openForReading(const Context& c)
{
    const records::StoreUrl url = recordStoreUrl(c.globals);
    // Reading needs a store, so "none" is a usage error here, although the commands that write
    // records accept it.
    if (url.engine == records::StoreUrl::Engine::None)
        throw FailureError(ExitCode::Usage, "No records are kept here (--records none).",
                           "Name the store with --records URL or MODCFG_RECORDS.");
    try {
        // Opened with read access only; an error while opening becomes a file error, as query()
        // does for errors while reading.
        return std::make_unique<RecordStore>(url, RecordStore::Access::Read);
    } catch (const records::StoreError& e) {
        throw FailureError(ExitCode::FileError, e.what());
    }
}

// Runs a query; a store that fails is a file error.
template <class Query> auto query(Query run)
{
    // Returns whatever the callable returns. Only StoreError is translated, so the callable must
    // do its store work before it returns, not hand back something that reads later.
    try {
        return run();
    } catch (const records::StoreError& e) {
        throw FailureError(ExitCode::FileError, e.what());
    }
}

// A field as a table shows it: control bytes escaped, "-" for nothing.
std::string cell(const std::string& text)
{
    return text.empty() ? "-" : escapeControls(text);
}

// Lays the rows out in two passes, since a column's width is known only after its longest cell has
// been seen. The header is an ordinary first row and counts towards the widths.
std::string table(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length: the list grows to the longest so far, and new columns start
        // at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Pads to the column's width plus two blanks. Under "STATION" (7) a cell "A1" gets 7 -
            // 2 + 2 = 7 blanks, so the next column starts at offset 9. The last cell gets none,
            // which avoids trailing blanks.
            if (i + 1 < row.size())
                line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

int runList(const Context& c, const RecordsArgs& a)
{
    return guarded(c, [&] {
        const auto store = openForReading(c);
        const std::vector<ProductionRecord> found = query([&] { return store->list(a.filter); });
        QJsonArray array;
        std::vector<std::vector<std::string>> rows{
            {"TIME", "STATION", "OPERATOR", "LABEL", "PORT", "MODEL", "PLAN", "RESULT", "ID"}};
        for (const ProductionRecord& r : found) {
            array.append(records::recordJson(r));
            // Eight characters keep the table narrow, and `show` accepts the start of an id. The
            // JSON holds the whole record.
            rows.push_back({cell(r.time), cell(r.station), cell(r.operatorName), cell(r.label), cell(r.port),
                            cell(r.model), cell(r.planName), cell(r.result), r.id.substr(0, 8)});
        }
        return c.reporter.succeed({{QStringLiteral("records"), array}}, found.empty() ? "No records.\n" : table(rows));
    });
}

int runShow(const Context& c, const RecordsArgs& a)
{
    return guarded(c, [&] {
        const auto store = openForReading(c);
        const std::optional<ProductionRecord> found = query([&] { return store->find(a.id); });
        // An empty result covers both an unknown id and a start shared by several records, so the
        // message has to name both.
        if (!found)
            throw FailureError(ExitCode::Usage,
                               "No record has the id " + escapeControls(a.id) + " (or it is the "
                                   + "start of several).",
                               "'modcfgctl records list' shows the ids.");
        std::string text;
        // A field points at either a numeric or a text member of the record; a null `number`
        // selects the text. A field added to fields() therefore shows up here and in the CSV
        // without a change to either.
        for (const records::Field& f : records::fields())
            text += std::string(f.name) + ": "
                + (f.number ? std::to_string((*found).*f.number) : cell((*found).*f.text)) + "\n";
        return c.reporter.succeed({{QStringLiteral("record"), records::recordJson(*found)}}, text);
    });
}

// Quotes a field only if it holds a comma, a quote or a line break, which would otherwise split
// the row. Inner quotes are doubled: 5" pipe, long becomes "5"" pipe, long".
std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char ch : text)
        quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quoted + "\"";
}

// Writes the header when `r` is null and a record otherwise. Sharing one loop over fields() keeps
// the column names and the values in the same order.
std::string csvLine(const ProductionRecord* r)
{
    std::string line;
    for (const records::Field& f : records::fields()) {
        if (!line.empty())
            line += ",";
        if (!r)
            line += f.name;
        else
            line += f.number ? std::to_string(r->*f.number) : csvField(r->*f.text);
    }
    return line + "\n";
}

int runExport(const Context& c, const RecordsArgs& a)
{
    return guarded(c, [&] {
        // The store is opened before the output, so one that cannot be read ends the command
        // before the target file is touched.
        const auto store = openForReading(c);
        exchange::OutputFile file = a.output == "-"
            ? exchange::OutputFile::standardOutput()
            : exchange::OutputFile(a.output, exchange::OutputFile::Mode::Replace);
        const bool csv = a.format == "csv";
        if (csv)
            file.write(csvLine(nullptr));
        std::size_t count = 0;
        query([&] {
            // Records are written as the store hands them over, not gathered in a list first, so
            // memory use here does not grow with the size of the export.
            store->each([&](const ProductionRecord& r) {
                ++count;
                // Compact JSON holds no line breaks, so the one added here makes it one record per
                // line.
                file.write(csv ? csvLine(&r)
                               : QJsonDocument(records::recordJson(r)).toJson(QJsonDocument::Compact).toStdString()
                                   + "\n");
            });
            return 0;
        });
        // A store that fails partway throws out of query() and skips this commit.
        file.commit();
        // With the records on standard output there is no file to name, so the count is not
        // reported. The exit code is returned directly, without the succeed() call the other
        // subcommands end with.
        if (a.output != "-")
            c.reporter.message(std::to_string(count) + " record(s) written to " + a.output + ".");
        return 0;
    });
}

int runStats(const Context& c, const RecordsArgs& a)
{
    return guarded(c, [&] {
        const auto store = openForReading(c);
        // Anything but "station" or "plan" means by day; the option's check lets only the three
        // words through.
        const RecordStore::StatsBy by = a.by == "station" ? RecordStore::StatsBy::Station
            : a.by == "plan"                              ? RecordStore::StatsBy::Plan
                                                          : RecordStore::StatsBy::Day;
        const std::vector<records::StatsRow> stats = query([&] { return store->stats(by); });
        QJsonArray array;
        std::vector<std::vector<std::string>> rows{{a.by == "day"        ? "DAY"
                                                        : a.by == "plan" ? "PLAN"
                                                                         : "STATION",
                                                    "UNITS", "VERIFIED", "HELD", "FAILED", "FIRST-PASS YIELD"}};
        for (const records::StatsRow& s : stats) {
            // The share of units that passed first time: 7 of 8 gives 87.5, shown as "87.5 %" and
            // put into the JSON as 0.875. A group without units gives 0 instead of a division by
            // zero.
            const double yield = s.units ? 100.0 * static_cast<double>(s.firstPass) / static_cast<double>(s.units) : 0;
            std::ostringstream percent;
            percent << std::fixed << std::setprecision(1) << yield << " %";
            rows.push_back({cell(s.key), std::to_string(s.units), std::to_string(s.verified), std::to_string(s.held),
                            std::to_string(s.failed), percent.str()});
            // The key of the group is the --by word itself, so the objects carry "day", "station"
            // or "plan" to match the table's first column.
            array.append(QJsonObject{{QString::fromStdString(a.by), records::shownText(s.key)},
                                     {QStringLiteral("units"), static_cast<qint64>(s.units)},
                                     {QStringLiteral("verified"), static_cast<qint64>(s.verified)},
                                     {QStringLiteral("held"), static_cast<qint64>(s.held)},
                                     {QStringLiteral("failed"), static_cast<qint64>(s.failed)},
                                     {QStringLiteral("first_pass"), static_cast<qint64>(s.firstPass)},
                                     {QStringLiteral("first_pass_yield"), yield / 100.0}});
        }
        return c.reporter.succeed({{QStringLiteral("stats"), array}}, stats.empty() ? "No records.\n" : table(rows));
    });
}

int runSync(const Context& c)
{
    return guarded(c, [&] {
        const CommandRecords records(c);
        if (!records.enabled())
            throw FailureError(ExitCode::Usage, "No records are kept here (--records none); nothing to deliver.");
        // writer() is dereferenced here and again for the store's name, so the enabled() check has
        // to come first.
        const records::SyncReport report = records.writer()->sync();
        const QJsonObject fields{{QStringLiteral("delivered"), static_cast<qint64>(report.delivered)},
                                 {QStringLiteral("pending"), static_cast<qint64>(report.pending)},
                                 {QStringLiteral("store"), qs(records.writer()->store().shown())}};
        // One record still waiting is enough to fail the command, even if others went through: 3
        // delivered and 2 pending is a file error. The fields go along in both outcomes, so a
        // script can read the counts either way.
        if (report.pending > 0)
            return c.reporter.fail({ExitCode::FileError,
                                    std::to_string(report.delivered) + " spooled record(s) delivered, "
                                        + std::to_string(report.pending) + " still waiting: " + report.problem,
                                    "Run 'modcfgctl records sync' again once the store can be reached."},
                                   fields);
        return c.reporter.succeed(fields,
                                  std::to_string(report.delivered) + " spooled record(s) delivered to "
                                      + records.writer()->store().shown() + ".\n");
    });
}

} // namespace

void addRecordsCommand(CLI::App& app, Context& c)
{
    // The options write into this struct while parsing, after this function has returned. The
    // callbacks capture the shared pointer, not the reference `a`, and so keep it alive.
    const auto args = std::make_shared<RecordsArgs>();
    RecordsArgs& a = *args;
    auto* group = app.add_subcommand("records", "production records: list, show, export, stats, sync");
    // A bare `records` is refused while parsing, before a store is opened.
    group->require_subcommand(1);

    auto* list = group->add_subcommand("list", "the newest records first, as a table (--json: every field)");
    // These filters reach the store through list() alone; export and stats do not use them.
    list->add_option("--since", a.filter.since, "records at or after DATE (2026-12-17, or a time in UTC)")
        ->type_name("DATE");
    list->add_option("--station", a.filter.station, "records of this station")->type_name("S");
    list->add_option("--label", a.filter.label, "records of this unit's label")->type_name("L");
    // A misspelt result is refused while parsing; unchecked, it would reach the store as a filter.
    list->add_option("--result", a.filter.result, "verified, held, sent, failed or skipped")
        ->check(
            CLI::IsMember({records::kVerified, records::kHeld, records::kSent, records::kFailed, records::kSkipped}))
        ->type_name("R");
    list->add_option("--limit", a.filter.limit, "at most N records (default 50, 0: all)")
        ->check(CLI::Range(0, 100000000))
        ->type_name("N");
    bindCommand(*list, c, [args](const Context& c) { return runList(c, *args); });

    auto* show = group->add_subcommand("show", "one record, every field");
    show->add_option("ID", a.id, "the record's id, or its start")->required();
    bindCommand(*show, c, [args](const Context& c) { return runShow(c, *args); });

    auto* exportCommand = group->add_subcommand("export", "every record, oldest first");
    exportCommand->add_option("--format", a.format, "jsonl (default) or csv")->check(CLI::IsMember({"jsonl", "csv"}));
    exportCommand->add_option("-o,--output", a.output, "the file ('-': standard output, the default)")
        ->type_name("FILE");
    bindCommand(*exportCommand, c, [args](const Context& c) { return runExport(c, *args); });

    auto* stats = group->add_subcommand(
        "stats",
        "units, verified, held, failed and first-pass yield (verified without an earlier failure of the "
        "same unit that day: its label, or its adapter when it has none)");
    stats->add_option("--by", a.by, "station, plan or day (default)")->check(CLI::IsMember({"station", "plan", "day"}));
    bindCommand(*stats, c, [args](const Context& c) { return runStats(c, *args); });

    auto* sync = group->add_subcommand("sync", "deliver the records waiting in the spool to the store, each once");
    // Sync takes no options of its own, so its callback captures nothing; the store comes from the
    // global options.
    bindCommand(*sync, c, [](const Context& c) { return runSync(c); });
}

} // namespace modcfg::ctl
