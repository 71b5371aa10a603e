#include "Batch.h"

#include "Backup.h"
#include "BatchRun.h"
#include "OpenPort.h"
#include "PortInventory.h"
#include "PortNames.h"
#include "PortWatcher.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <filesystem>
#include <iostream>
#include <map>

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;

namespace {

std::string Canonical(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    return ec ? path : resolved.string();
}

// The device a port argument stands for now, "" when none.
std::string DeviceOf(const std::string& port)
{
    try {
        return Canonical(exchange::devicePathFor(port));
    } catch (const FailureError&) {
        return {};
    }
}

// The ports present now, each device once: the port directory's COMn
// entries by name, the other serial ports by device path.
std::vector<std::string> PresentPorts()
{
    const std::string dir = portnames::PortDirectory();
    std::vector<std::string> ports;
    std::vector<std::string> devices;
    for (const PortInfo& p : listPorts()) {
        const std::string device = Canonical(p.devicePath);
        if (std::find(devices.begin(), devices.end(), device) != devices.end())
            continue;
        devices.push_back(device);
        std::error_code ec;
        const bool entry = !p.name.empty() && std::filesystem::is_symlink(dir + "/" + p.name, ec);
        ports.push_back(entry ? p.name : p.devicePath);
    }
    return ports;
}

UnitSettings SettingsFor(const Context& c, const BatchArgs& a)
{
    UnitSettings s;
    s.job.plan = LoadPlan(c, a.plan, a.format);
    s.job.edition = EditionOption(c.globals);
    s.job.backupDirectory = exchange::defaultBackupDirectory();
    s.link.retries = c.globals.retries;
    if (c.globals.timeoutMs)
        s.link.timeout = std::chrono::milliseconds(*c.globals.timeoutMs);
    s.probe = a.ports.empty();
    return s;
}

// Which ports `--watch` programs as they come: the named ones, or any.
// A port is programmed once while it stays; once it went, its return is new.
class WatchedPorts {
public:
    explicit WatchedPorts(const std::vector<std::string>& named) : FNamed(named) {}

    // The port to program for an arrival, or "" when it is not wanted or already had.
    std::string arrived(const std::string& port)
    {
        const std::string label = labelFor(port);
        if (label.empty() || FSeen.count(label))
            return {};
        const std::string device = DeviceOf(label);
        for (const auto& [seen, seenDevice] : FSeen) {
            if (!device.empty() && seenDevice == device)
                return {}; // the same device under another name
        }
        FSeen[label] = device;
        return label;
    }

    void left(const std::string& port)
    {
        for (auto it = FSeen.begin(); it != FSeen.end();) {
            const bool gone = it->first == port || it->second == port || NormalName(it->first) == port;
            it = gone ? FSeen.erase(it) : std::next(it);
        }
    }

private:
    static std::string NormalName(const std::string& port)
    {
        const std::optional<unsigned> number = portnames::PortNumberOf(port);
        return number ? portnames::PortEntryName(*number) : port;
    }

    std::string labelFor(const std::string& port) const
    {
        if (FNamed.empty())
            return port;
        for (const std::string& named : FNamed) {
            if (NormalName(named) == NormalName(port) || (!named.empty() && DeviceOf(named) == Canonical(port)))
                return named;
        }
        return {};
    }

    const std::vector<std::string> FNamed;
    std::map<std::string, std::string> FSeen; // port -> its device when it came
};

void Watch(const BatchArgs& a, PortWatcher& watcher, BatchRun& run, BatchProgress& progress)
{
    for (const std::string& limit : watcher.limits())
        progress.note(limit);
    WatchedPorts ports(a.ports);
    // Ports present at the start count as arrivals.
    for (const std::string& port : a.ports.empty() ? PresentPorts() : a.ports) {
        const std::string label = ports.arrived(port);
        if (!label.empty())
            run.start(label);
    }
    progress.note("Waiting for modules; Ctrl-C ends.");
    while (!run.over()) {
        for (const PortEvent& e : watcher.wait()) {
            if (e.kind == PortEvent::Kind::Removed) {
                ports.left(e.port);
                continue;
            }
            const std::string label = ports.arrived(e.port);
            if (!label.empty())
                run.start(label);
        }
    }
}

std::string RecordText(const UnitRecord& r)
{
    std::string line = r.port + "\t" + (r.device.empty() ? "-" : r.device) + "\t" + resultName(r.result);
    if (r.identity)
        line += "\t" + r.identity->model + " " + r.identity->version;
    if (!r.backupPath.empty())
        line += "\tbackup " + r.backupPath;
    if (!r.failure.ok())
        line += std::string("\t") + exchange::codeName(r.failure.exit);
    return line + "\n";
}

int Summarise(const Context& c, const BatchReport& report, bool watching)
{
    const BatchReport::Counts counts = report.counts();
    const std::vector<UnitRecord> records = report.records();
    const bool nothing = counts.verified + counts.failed == 0;
    const int status = counts.failed > 0 ? 1 : (nothing && !watching ? static_cast<int>(ExitCode::PortNotFound) : 0);
    if (c.globals.json) {
        QJsonArray units;
        for (const UnitRecord& r : records)
            units.append(BatchReport::recordJson(r));
        const QJsonObject summary{{QStringLiteral("ok"), status == 0}, {QStringLiteral("summary"), BatchReport::countsJson(counts)},
                                  {QStringLiteral("units"), units}};
        std::cout << QJsonDocument(summary).toJson(QJsonDocument::Indented).toStdString() << std::flush;
        return status;
    }
    std::string text;
    for (const UnitRecord& r : records)
        text += RecordText(r);
    text += std::to_string(counts.verified) + " verified, " + std::to_string(counts.failed) + " failed, "
        + std::to_string(counts.skipped) + " skipped.\n";
    c.reporter.data(text);
    for (const UnitRecord& r : records) {
        if (r.result == UnitResult::Failed)
            std::cerr << "modcfgctl: " << r.port << ": " << r.failure.message << "\n"
                      << (r.failure.hint.empty() ? "" : "  " + r.failure.hint + "\n");
    }
    if (nothing && !watching)
        std::cerr << "modcfgctl: No module was programmed: no port has a module that answers.\n";
    std::cerr << std::flush;
    return status;
}

void CheckArguments(const Context& c, const BatchArgs& a)
{
    if (a.ports.empty() && !a.all && !a.watch)
        throw FailureError(ExitCode::Usage, "batch needs the ports: --ports LIST, --all or --watch; nothing was sent.");
    if (!c.globals.traceFile.empty())
        throw FailureError(ExitCode::Usage, "--trace takes one port; it does not go with batch.",
                           "Trace one module with 'modcfgctl -p PORT --trace FILE write PLAN'.");
}

} // namespace

int runBatch(const Context& c, const BatchArgs& a)
{
    try {
        CheckArguments(c, a);
        const UnitSettings settings = SettingsFor(c, a);
        BatchReport report(a.report);
        BatchProgress progress(BatchProgress::stderrIsTerminal(), c.globals.quiet);
        BatchRun::Limits limits;
        if (a.count)
            limits.count = static_cast<std::size_t>(*a.count);
        limits.stopOnFail = a.stopOnFail;
        {
            // Set up before the first port is looked at, so that no arrival is missed.
            const std::unique_ptr<PortWatcher> watcher =
                a.watch ? std::make_unique<PortWatcher>(portnames::PortDirectory()) : nullptr;
            BatchRun run(settings, limits, report, progress, [&watcher] {
                if (watcher)
                    watcher->wake();
            });
            const InterruptWatch::Guard guard(c.interrupts, [&run] { run.interrupt(); });
            if (watcher) {
                Watch(a, *watcher, run, progress);
            } else {
                for (const std::string& port : a.all ? PresentPorts() : a.ports)
                    run.start(port);
            }
            run.waitForAll();
        }
        report.addSummary();
        return Summarise(c, report, a.watch);
    } catch (const FailureError& e) {
        return c.reporter.fail(e.failure());
    }
}

} // namespace modcfg::ctl
