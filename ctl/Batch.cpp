// batch: one plan onto many modules at once.

#include "CommandSupport.h"
#include "Subcommands.h"

#include "Backup.h"
#include "BatchRun.h"
#include "OpenPort.h"
#include "PortInventory.h"
#include "PortNames.h"
#include "PortWatcher.h"
#include "Printable.h"
#include "RecordSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <filesystem>
#include <iostream>
#include <map>

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;

namespace {

struct BatchArgs {
    std::string plan;
    std::string format;
    std::vector<std::string> portLists; // --ports as given: each comma-separated, every entry a port as -p takes it
    std::vector<std::string> ports;     // their entries, split by runBatch
    bool all = false;                   // every port present whose module answers
    bool watch = false;                 // ports as they appear, until Ctrl-C or `count`
    std::optional<int> count;
    bool countHeld = false;                // --count counts modules that held the plan already
    std::vector<std::string> excludeLists; // --exclude as given
    std::vector<std::string> excluded;     // their entries: ports found that are not taken
    std::string report;                    // JSON lines appended here
    std::string labels;                    // "PORT LABEL" lines
    bool stopOnFail = false;
};

// The device a port argument stands for now, "" when none.
std::string deviceOf(const std::string& port)
{
    try {
        const std::string path = exchange::devicePathFor(port);
        return modcfg::portnames::deviceBehind(path).value_or(path);
    } catch (const FailureError&) {
        return {};
    }
}

// The ports present now, each device once: the port directory's COMn
// entries by name, the other serial ports by device path.
std::vector<std::string> presentPorts()
{
    std::vector<std::string> ports;
    std::vector<std::string> devices;
    for (const PortInfo& p : listPorts()) {
        const std::string device = modcfg::portnames::deviceBehind(p.devicePath).value_or(p.devicePath);
        if (std::find(devices.begin(), devices.end(), device) != devices.end())
            continue;
        devices.push_back(device);
        ports.push_back(p.viaPortDirectory ? p.name : p.devicePath);
    }
    return ports;
}

UnitSettings settingsFor(const Context& c, const BatchArgs& a, const CommandRecords& records)
{
    UnitSettings s;
    s.job.plan = loadPlan(c, a.plan, a.format);
    s.records = &records;
    s.batchId = records::newRecordId();
    if (!a.labels.empty())
        s.labels = readLabels(a.labels);
    records::ProductionRecord described;
    describePlan(described, s.job.plan, a.plan);
    s.planName = described.planName;
    s.planSha256 = described.planSha256;
    s.job.edition = editionOption(c.globals);
    s.job.backupDirectory = exchange::defaultBackupDirectory();
    s.link = linkOptions(c.globals);
    s.probe = a.ports.empty();
    return s;
}

// Whether `port` is one of `list`, by name or by the device it stands for.
bool among(const std::string& port, const std::vector<std::string>& list)
{
    const std::string device = deviceOf(port);
    return std::any_of(list.begin(), list.end(), [&](const std::string& other) {
        return modcfg::portnames::portName(other) == modcfg::portnames::portName(port)
            || (!device.empty() && deviceOf(other) == device);
    });
}

// The ports found now that a batch without --ports takes: --exclude left out.
std::vector<std::string> foundPorts(const BatchArgs& a)
{
    std::vector<std::string> ports;
    for (const std::string& port : presentPorts()) {
        if (!among(port, a.excluded))
            ports.push_back(port);
    }
    return ports;
}

// "COM1, COM2 and /dev/ttyUSB0".
std::string listText(const std::vector<std::string>& ports)
{
    std::string text;
    for (std::size_t i = 0; i < ports.size(); ++i)
        text += (i == 0 ? "" : i + 1 == ports.size() ? " and " : ", ") + ports[i];
    return text;
}

// Which ports `--watch` programs as they come: the named ones, or any.
// A port is programmed once while it stays; once it went, its return is new.
class WatchedPorts {
public:
    WatchedPorts(const std::vector<std::string>& named, const std::vector<std::string>& excluded)
        : m_named(named), m_excluded(excluded)
    {
    }

    // The port to program for an arrival, or "" when it is not wanted or already had.
    std::string arrived(const std::string& port)
    {
        const std::string label = labelFor(port);
        if (label.empty() || m_seen.count(label))
            return {};
        const std::string device = deviceOf(label);
        for (const auto& [seen, arrival] : m_seen) {
            if (!device.empty() && arrival.device == device)
                return {}; // the same device under another name
        }
        m_seen[label] = {port, device};
        return label;
    }

    void left(const std::string& port)
    {
        for (auto it = m_seen.begin(); it != m_seen.end();) {
            const Arrival& arrival = it->second;
            const bool gone = it->first == port || arrival.name == port || arrival.device == port
                || modcfg::portnames::portName(it->first) == port;
            it = gone ? m_seen.erase(it) : std::next(it);
        }
    }

    static bool sameName(const std::string& a, const std::string& b)
    {
        return modcfg::portnames::portName(a) == modcfg::portnames::portName(b);
    }

private:
    std::string labelFor(const std::string& port) const
    {
        if (m_named.empty())
            return among(port, m_excluded) ? std::string() : port;
        const std::string device = deviceOf(port);
        for (const std::string& named : m_named) {
            if (sameName(named, port) || (!device.empty() && deviceOf(named) == device))
                return named;
        }
        return {};
    }

    struct Arrival {
        std::string name;   // as the watcher announced it
        std::string device; // when it came
    };
    const std::vector<std::string> m_named;
    const std::vector<std::string> m_excluded;
    std::map<std::string, Arrival> m_seen; // by the port's label
};

// Whether a port argument stands for a device that is there now.
bool isPresent(const std::string& port)
{
    const std::string device = deviceOf(port);
    std::error_code ec;
    return !device.empty() && std::filesystem::exists(device, ec);
}

// What a batch that finds its ports takes at the start.
void notePresent(const std::vector<std::string>& ports, BatchProgress& progress)
{
    progress.note(ports.empty() ? std::string("No port is present now.")
                                : "Present now, taken first: " + listText(ports) + ".");
}

void watch(const BatchArgs& a, PortWatcher& watcher, BatchRun& run, BatchProgress& progress)
{
    for (const std::string& limit : watcher.limits())
        progress.note(limit);
    WatchedPorts ports(a.ports, a.excluded);
    // Ports that came while --count let no more start: a unit still running
    // may end without counting (its module held the plan), and then they go.
    std::vector<std::string> waiting;
    const auto take = [&](const std::string& label) {
        if (!label.empty() && !run.start(label) && !run.over())
            waiting.push_back(label);
    };
    // Ports present at the start count as arrivals; named ones not there yet are waited for.
    const std::vector<std::string> present = a.ports.empty() ? foundPorts(a) : a.ports;
    if (a.ports.empty())
        notePresent(present, progress);
    for (const std::string& port : present) {
        if (!isPresent(port)) {
            progress.note(port + " is not present yet; it is programmed when it appears.");
            continue;
        }
        take(ports.arrived(port));
    }
    progress.note("Waiting for modules; Ctrl-C ends.");
    while (!run.over()) {
        std::vector<std::string> again;
        again.swap(waiting);
        for (const std::string& label : again)
            take(label);
        for (const PortEvent& e : watcher.wait()) {
            if (e.kind == PortEvent::Kind::Removed) {
                ports.left(e.port);
                waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                             [&](const std::string& label) {
                                                 return WatchedPorts::sameName(label, e.port) || !isPresent(label);
                                             }),
                              waiting.end());
                continue;
            }
            take(ports.arrived(e.port));
        }
    }
}

// One unit as a line of tab-separated fields, each without control bytes.
std::string recordText(const UnitRecord& r)
{
    const auto field = [](const std::string& text) { return escapeControls(text); };
    std::string line = field(r.port) + "\t" + (r.device.empty() ? "-" : field(r.device)) + "\t" + resultName(r.result);
    if (r.identity)
        line += "\t" + field(r.identity->model + " " + r.identity->version);
    if (!r.backupPath.empty())
        line += "\tbackup " + field(r.backupPath);
    if (!r.failure.ok())
        line += std::string("\t") + exchange::codeName(r.failure.exit);
    return line + "\n";
}

int summarise(const Context& c, const BatchReport& report, bool watching)
{
    const BatchReport::Counts counts = report.counts();
    const std::vector<UnitRecord> records = report.records();
    const bool nothing = counts.verified + counts.held + counts.failed == 0;
    int status = counts.failed > 0 ? 1 : (nothing && !watching ? static_cast<int>(ExitCode::PortNotFound) : 0);
    // A batch whose record was lost has not succeeded.
    const std::optional<exchange::Failure> lost = report.failure();
    if (lost) {
        c.reporter.error(*lost);
        status = status == 0 ? static_cast<int>(ExitCode::FileError) : status;
    }
    if (c.globals.json) {
        QJsonArray units;
        for (const UnitRecord& r : records)
            units.append(BatchReport::recordJson(r));
        const QJsonObject summary{{QStringLiteral("ok"), status == 0},
                                  {QStringLiteral("summary"), BatchReport::countsJson(counts)},
                                  {QStringLiteral("units"), units}};
        c.reporter.document(summary);
        return status;
    }
    std::string text;
    for (const UnitRecord& r : records)
        text += recordText(r);
    if (counts.held > 0)
        text += std::to_string(counts.held) + " held the plan already, ";
    text += std::to_string(counts.verified) + " verified, " + std::to_string(counts.failed) + " failed, "
        + std::to_string(counts.skipped) + " skipped.\n";
    c.reporter.data(text);
    for (const UnitRecord& r : records) {
        if (r.result == UnitResult::Failed)
            std::cerr << Reporter::shown("modcfgctl: " + r.port + ": " + r.failure.message + "\n"
                                         + (r.failure.hint.empty() ? "" : "  " + r.failure.hint + "\n"));
    }
    if (nothing && !watching)
        std::cerr << "modcfgctl: No module was programmed: no port has a module that answers.\n";
    std::cerr << std::flush;
    return status;
}

// The entries of every --ports, empty ones kept for checkPortList to refuse.
std::vector<std::string> splitPortLists(const std::vector<std::string>& lists)
{
    std::vector<std::string> ports;
    for (const std::string& list : lists) {
        for (std::size_t start = 0;;) {
            const std::size_t comma = list.find(',', start);
            ports.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    return ports;
}

// Each port of --ports named, and named once.
void checkPortList(const std::vector<std::string>& ports)
{
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].empty())
            throw FailureError(ExitCode::Usage, "--ports has an empty entry; nothing was sent.",
                               "Name each port, comma-separated: --ports COM1,COM2 (or use --all or --watch).");
        for (std::size_t j = 0; j < i; ++j) {
            const std::string device = deviceOf(ports[i]);
            if (WatchedPorts::sameName(ports[i], ports[j]) || (!device.empty() && device == deviceOf(ports[j])))
                throw FailureError(ExitCode::Usage,
                                   "--ports names " + ports[j] + (ports[i] == ports[j] ? "" : " (as " + ports[i] + ")")
                                       + " twice; nothing was sent.");
        }
    }
}

// How to trace one of the modules instead: the command line when a port is named.
std::string traceHint(const Context& c, const BatchArgs& a)
{
    if (a.ports.empty())
        return "Trace one module at a time: write with -p and --trace.";
    std::vector<std::string> words = exchange::portArguments(a.ports.front());
    words.insert(words.end(), {"--trace", c.globals.traceFile, "write", a.plan});
    if (!a.format.empty())
        words.insert(words.end(), {"--format", a.format});
    return "To trace one module, run: " + exchange::commandLine(words);
}

void checkArguments(const Context& c, const BatchArgs& a)
{
    if (a.ports.empty() && !a.all && !a.watch)
        throw FailureError(ExitCode::Usage, "batch needs the ports: --ports LIST, --all or --watch; nothing was sent.");
    checkPortList(a.ports);
    if (!c.globals.label.empty())
        throw FailureError(ExitCode::Usage, "--label names one unit; it does not go with batch.",
                           "Give each port's label in a file of 'PORT LABEL' lines: --labels FILE.");
    if (!a.excludeLists.empty() && !a.ports.empty())
        throw FailureError(ExitCode::Usage,
                           "--exclude leaves ports out of those found (--all, --watch); with --ports "
                           "name only the ports to take. Nothing was sent.");
    if (std::find(a.excluded.begin(), a.excluded.end(), std::string()) != a.excluded.end())
        throw FailureError(ExitCode::Usage, "--exclude has an empty entry; nothing was sent.",
                           "Name each port, comma-separated: --exclude COM1,/dev/ttyS0.");
    if (!c.globals.traceFile.empty())
        throw FailureError(ExitCode::Usage, "--trace takes one port; it does not go with batch.", traceHint(c, a));
}

// Programs many modules at once with one plan: the safe write of `write` on
// every port in parallel, one thread each. Exit 0 when every module was
// verified, 1 when any failed (each with its own cause in the report),
// another code when the batch could not start.
int runBatch(const Context& c, const BatchArgs& given)
{
    try {
        BatchArgs a = given;
        a.ports = splitPortLists(given.portLists);
        a.excluded = a.excludeLists.empty() ? std::vector<std::string>{} : splitPortLists(given.excludeLists);
        checkArguments(c, a);
        const CommandRecords records(c);
        UnitSettings settings = settingsFor(c, a, records);
        BatchReport report(a.report);
        BatchProgress progress(BatchProgress::stderrIsTerminal(), c.globals.quiet);
        settings.warn = [&progress](const std::string& warning) { progress.note("modcfgctl: warning: " + warning); };
        BatchRun::Limits limits;
        if (a.count)
            limits.count = static_cast<std::size_t>(*a.count);
        limits.countHeld = a.countHeld;
        limits.stopOnFail = a.stopOnFail;
        {
            // Set up before the first port is looked at, so that no arrival is missed.
            const std::unique_ptr<PortWatcher> watcher = a.watch
                ? std::make_unique<PortWatcher>(modcfg::portnames::portDirectory())
                : nullptr;
            BatchRun run(settings, limits, report, progress, [&watcher] {
                if (watcher)
                    watcher->wake();
            });
            const InterruptWatch::Guard guard(c.interrupts, [&run] { run.interrupt(); });
            // Any unit may write its module from now on.
            if (c.interrupts)
                c.interrupts->changingModule();
            if (watcher) {
                watch(a, *watcher, run, progress);
            } else {
                const std::vector<std::string> ports = a.all ? foundPorts(a) : a.ports;
                if (a.all)
                    notePresent(ports, progress);
                for (const std::string& port : ports)
                    run.start(port);
            }
            run.waitForAll();
        }
        report.addSummary();
        return summarise(c, report, a.watch);
    } catch (const FailureError& e) {
        return c.reporter.fail(e.failure());
    }
}

} // namespace

void addBatchCommand(CLI::App& app, Context& c)
{
    const auto args = std::make_shared<BatchArgs>();
    BatchArgs& a = *args;
    auto* batch = app.add_subcommand("batch",
                                     "write a plan to many modules at once: each backed up, written, read back and "
                                     "compared; exit 0 when all were verified, 1 when any failed");
    batch->add_option("PLAN", a.plan, "the plan")->required();
    addPlanFormatOption(*batch, a.format);
    auto* ports = batch->add_option("--ports", a.portLists, "the ports, comma-separated, each as -p takes it")
                      ->type_name("LIST");
    batch->add_flag("--all", a.all, "every port present whose module answers (the others are skipped and listed)")
        ->excludes(ports);
    auto* watch = batch->add_flag(
        "--watch", a.watch, "program ports as they appear (and again when they come back), until Ctrl-C or --count");
    auto* count = batch->add_option("--count", a.count, "with --watch: end after N modules programmed")
                      ->check(CLI::Range(1, 1000000))
                      ->type_name("N")
                      ->needs(watch);
    batch->add_flag("--count-held", a.countHeld, "--count counts modules that held the plan already too")->needs(count);
    batch
        ->add_option("--exclude", a.excludeLists,
                     "with --all or --watch: leave out these ports, comma-separated, each as -p takes it")
        ->type_name("LIST");
    batch->add_option("--report", a.report, "append one JSON line per module, and a summary, to FILE")
        ->type_name("FILE");
    batch->add_option("--labels", a.labels, "the units' scanned serial numbers for their records: 'PORT LABEL' lines")
        ->type_name("FILE");
    batch->add_flag("--stop-on-fail", a.stopOnFail, "start no more modules after the first failure");
    bindCommand(*batch, c, [args](const Context& c) { return runBatch(c, *args); });
}

} // namespace modcfg::ctl
