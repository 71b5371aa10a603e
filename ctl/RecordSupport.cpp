#include "RecordSupport.h"

#include "Edition.h"
#include "PlanFile.h"
#include "PortNames.h"

#include <QSysInfo>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <pwd.h>
#include <unistd.h>

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;

namespace {

std::string loginName()
{
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return entry->pw_name;
    return std::to_string(::geteuid());
}

} // namespace

void addRecordOptions(CLI::App& app, Globals& g)
{
    app.add_option("--records", g.records,
                   "where production records go: sqlite:PATH (default sqlite:$XDG_STATE_HOME/modcfg/records.sqlite), "
                   "postgresql://USER@HOST[:PORT]/DB (password from ~/.pgpass or PGPASSWORD) or none")
        ->envname("MODCFG_RECORDS")
        ->type_name("URL");
    app.add_option("--station", g.station, "the station named in records (default: the host name)")->type_name("NAME");
    app.add_option("--operator", g.operatorName, "the operator named in records (default: the login name)")
        ->envname("MODCFG_OPERATOR")
        ->type_name("NAME");
    app.add_option("--label", g.label, "the unit's serial number, as scanned, for its record (batch: --labels)")
        ->type_name("TEXT");
}

records::StoreUrl recordStoreUrl(const Globals& g)
{
    try {
        return records::StoreUrl::parse(g.records.empty() ? records::defaultStoreUrl() : g.records);
    } catch (const records::StoreError& e) {
        throw FailureError(ExitCode::Usage, std::string(e.what()) + " Nothing was sent.",
                           "Give --records or MODCFG_RECORDS as sqlite:PATH, postgresql://USER@HOST/DB or none.");
    }
}

CommandRecords::CommandRecords(const Context& c)
    : m_context(c), m_station(c.globals.station), m_operator(c.globals.operatorName)
{
    const records::StoreUrl url = recordStoreUrl(c.globals);
    if (m_station.empty())
        m_station = QSysInfo::machineHostName().toStdString();
    if (m_operator.empty())
        m_operator = loginName();
    if (url.engine != records::StoreUrl::Engine::None)
        m_writer = std::make_unique<records::RecordWriter>(url, records::defaultSpoolPath());
}

RecordDraft CommandRecords::start(const std::string& command, const std::string& port) const
{
    RecordDraft draft;
    records::ProductionRecord& r = draft.record;
    r.id = records::newRecordId();
    r.station = m_station;
    r.operatorName = m_operator;
    r.program = "modcfgctl";
    r.programVersion = MODCFG_VERSION;
    r.command = command;
    r.port = port;
    r.label = m_context.globals.label;
    return draft;
}

std::string CommandRecords::keep(RecordDraft& draft, const std::function<void(const std::string&)>& warn) const
{
    records::ProductionRecord& r = draft.record;
    r.time = records::currentTime();
    r.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                         - draft.started)
                       .count();
    if (!m_writer)
        return "none";
    const records::DeliveryReport report = m_writer->keep(r);
    if (!report.warning.empty() && warn)
        warn(report.warning);
    return records::deliveryName(report.delivery);
}

std::string CommandRecords::keep(RecordDraft& draft) const
{
    std::string warning;
    const std::string delivery = keep(draft, [&warning](const std::string& text) { warning = text; });
    // A spooled record waits for delivery; a lost one is an error.
    if (delivery == "lost")
        m_context.reporter.error({ExitCode::FileError, "The record of this operation is lost: " + warning, {}});
    else if (!warning.empty())
        m_context.reporter.message("modcfgctl: warning: " + warning);
    return delivery;
}

void RecordedOperation::keepFailure(const exchange::Failure& failure) const
{
    if (!m_records)
        return;
    describeFailure(m_draft.record, failure);
    m_records->keep(m_draft);
}

void describePlan(records::ProductionRecord& record, const plan::ChannelPlan& plan, const std::string& path)
{
    record.planName = path == "-" ? "-" : std::filesystem::path(path).filename().string();
    plan::Diagnostics warnings;
    record.planSha256 = records::sha256Hex(plan::writePlan(plan, plan::Format::Json, warnings));
}

void describePort(records::ProductionRecord& record, const std::string& device)
{
    record.device = device;
    if (device.empty())
        return;
    if (device.rfind(portnames::kByIdDirectory, 0) == 0) {
        record.adapter = device;
        return;
    }
    const std::string behind = portnames::deviceBehind(device).value_or(device);
    const auto links = portnames::byIdLinks(portnames::kByIdDirectory);
    if (const auto it = links.find(behind); it != links.end() && !it->second.empty())
        record.adapter = it->second.front();
}

std::string changedFields(const plan::Differences& changes)
{
    std::string text;
    for (const plan::Difference& d : changes)
        text += (text.empty() ? "" : ",") + d.field;
    return text;
}

void describeFailure(records::ProductionRecord& record, const exchange::Failure& failure, const char* result)
{
    record.result = failure.ok() ? record.result : result;
    record.exit = static_cast<int>(failure.exit);
    record.code = exchange::codeName(failure.exit);
    record.error = failure.message;
}

void describeOutcome(records::ProductionRecord& record, const exchange::WriteOutcome& out, bool verify)
{
    if (out.identity) {
        record.model = out.identity->model;
        record.moduleVersion = out.identity->version;
    }
    if (out.edition)
        record.edition = editionName(*out.edition);
    if (out.requestSent)
        record.changed = changedFields(out.changes);
    record.backup = out.backupPath;
    record.backupSha256 = records::fileSha256(out.backupPath);
    record.result = out.unchanged ? records::kHeld : verify ? records::kVerified : records::kSent;
    describeFailure(record, out.failure);
}

std::map<std::string, std::string> readLabels(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw FailureError(ExitCode::FileError, "Cannot read the labels file " + path + "; nothing was sent.");
    std::map<std::string, std::string> labels;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        const std::size_t gap = line.find_first_of(" \t", start);
        const std::size_t label = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
        if (label == std::string::npos)
            throw FailureError(ExitCode::Usage,
                               path + ":" + std::to_string(number)
                                   + ": a line gives a port without a label; nothing was sent.",
                               "Write one 'PORT LABEL' line per port.");
        labels[line.substr(start, gap - start)] = line.substr(label);
    }
    return labels;
}

std::string labelFor(const std::map<std::string, std::string>& labels, const std::string& port)
{
    const std::string name = portnames::portName(port);
    for (const auto& [named, label] : labels) {
        if (portnames::portName(named) == name)
            return label;
    }
    return {};
}

} // namespace modcfg::ctl
