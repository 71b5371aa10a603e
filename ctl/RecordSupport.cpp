/*
 * Turns the global record options into a store and takes an operation's record from draft to
 * delivery. CommandRecords parses the store URL in its constructor, so a bad one throws before any
 * draft exists. start() gives the draft, the caller fills it in, and keep() hands it over and
 * names what became of it; keepFailure() sends a failed operation down the same path. Labels come
 * in separately, read by readLabels() and looked up by labelFor().
 */
#include "RecordSupport.h"

#include "PortNames.h"

#include <fstream>
#include <iostream>

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;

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
        // MODCFG_RECORDS arrives in g.records through the option's envname, so an empty string
        // here means that neither was given.
        return records::StoreUrl::parse(g.records.empty() ? records::defaultStoreUrl() : g.records);
    } catch (const records::StoreError& e) {
        throw FailureError(ExitCode::Usage, std::string(e.what()) + " Nothing was sent.",
                           "Give --records or MODCFG_RECORDS as sqlite:PATH, postgresql://USER@HOST/DB or none.");
    }
}

namespace {

records::RecordKeeping keepingOf(const Globals& g)
{
    return {recordStoreUrl(g), g.station, g.operatorName, "modcfgctl"};
}

} // namespace

// The context is held by reference and must outlive this object.
CommandRecords::CommandRecords(const Context& c) : m_context(c), m_records(keepingOf(c.globals)) {}

RecordDraft CommandRecords::start(const std::string& command, const std::string& port) const
{
    return m_records.start(command, port, m_context.globals.label);
}

std::string CommandRecords::keep(RecordDraft& draft, const std::function<void(const std::string&)>& warn) const
{
    // With no store the draft still goes through keep(), but its report is not looked at and no
    // warning can follow.
    if (!m_records.enabled()) {
        m_records.keep(draft);
        return "none";
    }
    const records::DeliveryReport report = m_records.keep(draft);
    // An empty `warn` is allowed and silences both cases; a stored record calls it in neither.
    if (warn && report.delivery == records::Delivery::Spooled)
        warn(report.problem + " The record " + draft.record.id + " waits in the spool " + report.spoolPath
             + "; 'modcfgctl records sync', or the next command that reaches the store, delivers it.");
    else if (warn && report.delivery == records::Delivery::Lost)
        warn(report.problem + " The record " + draft.record.id
             + " could not be spooled either: " + report.spoolProblem);
    return records::deliveryName(report.delivery);
}

std::string CommandRecords::keep(RecordDraft& draft) const
{
    std::string warning;
    // The callback runs before keep() returns, so capturing the local by reference is sound. The
    // text stays empty when the record was stored or none are kept.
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
    // Delivery trouble is reported by this keep(); run() then rethrows the operation's own
    // failure, which still decides how the command ends.
    m_records->keep(m_draft);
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
        // getline() cuts at the line feed only, so a file with CRLF line ends would otherwise
        // leave a carriage return on the label.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        // For "COM3  SN 42" start is 0, gap 4 and label 6, which gives "COM3" and "SN 42": blanks
        // inside a label survive. "COM3" alone has no gap, and "COM3 " has nothing after it; both
        // end as npos and are refused.
        const std::size_t gap = line.find_first_of(" \t", start);
        const std::size_t label = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
        if (label == std::string::npos)
            throw FailureError(ExitCode::Usage,
                               path + ":" + std::to_string(number)
                                   + ": a line gives a port without a label; nothing was sent.",
                               "Write one 'PORT LABEL' line per port.");
        // A port written the same way twice keeps the label of its last line.
        labels[line.substr(start, gap - start)] = line.substr(label);
    }
    return labels;
}

std::string labelFor(const std::map<std::string, std::string>& labels, const std::string& port)
{
    // The keys are stored as the file spells them, so both sides go through portName() before they
    // are compared. If two spellings name one port, the first in key order wins.
    const std::string name = portnames::portName(port);
    for (const auto& [named, label] : labels) {
        if (portnames::portName(named) == name)
            return label;
    }
    return {};
}

} // namespace modcfg::ctl
