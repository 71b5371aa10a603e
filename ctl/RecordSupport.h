#pragma once

// Production records of the commands that change a module: the global
// options, the record each operation leaves, and its delivery.

#include "Context.h"

#include "Failure.h"
#include "OperationRecords.h"

#include <CLI/CLI.hpp>

#include <map>
#include <string>

namespace modcfg::ctl {

// --records URL, --station NAME, --operator NAME, --label TEXT.
void addRecordOptions(CLI::App& app, Globals& g);

// The store the options name (--records, MODCFG_RECORDS, the default);
// throws FailureError(Usage) when the URL is invalid.
records::StoreUrl recordStoreUrl(const Globals& g);

using records::changedFields;
using records::describeFailure;
using records::describeOutcome;
using records::describePlan;
using records::describePort;
using records::describeReset;
using records::RecordDraft;

// The records of one command: the store is checked when the command starts
// (an invalid URL is a usage error before the module is touched), and each
// record is kept once its operation's outcome is known. Any thread may keep.
class CommandRecords {
public:
    explicit CommandRecords(const Context& c);

    bool enabled() const { return m_records.enabled(); }
    records::RecordWriter* writer() const { return m_records.writer(); }

    // A record with its id, station, operator, program, command and label.
    RecordDraft start(const std::string& command, const std::string& port) const;
    // Stamps the time and duration and keeps it: "stored", "spooled", "lost"
    // or "none" (no records kept). A warning tells what was not stored.
    std::string keep(RecordDraft& draft, const std::function<void(const std::string&)>& warn) const;
    // keep() with the warning on stderr (an error when the record is lost).
    std::string keep(RecordDraft& draft) const;

private:
    const Context& m_context;
    records::OperationRecords m_records;
};

// One operation's record: kept by keep() once the outcome is known, or by
// run() when the operation throws a failure or an interrupt before that.
// Without `records` (a dry run) nothing is kept.
class RecordedOperation {
public:
    RecordedOperation(const CommandRecords* records, RecordDraft& draft) : m_records(records), m_draft(draft) {}

    template <class Body> void run(Body body) const
    {
        try {
            body();
        } catch (const exchange::FailureError& e) {
            keepFailure(e.failure());
            throw;
        } catch (const exchange::CancelledError&) {
            keepFailure({exchange::ExitCode::Interrupted, "Interrupted.", {}});
            throw;
        }
    }
    // "stored", "spooled", "lost" or "none".
    std::string keep() const { return m_records ? m_records->keep(m_draft) : "none"; }

private:
    void keepFailure(const exchange::Failure& failure) const;

    const CommandRecords* m_records;
    RecordDraft& m_draft;
};

// A --labels file: "PORT LABEL" lines (the label is the rest of the line;
// '#' starts a comment line). Throws FailureError(FileError or Usage).
std::map<std::string, std::string> readLabels(const std::string& path);
// The label of `port` among them, matched as batch matches ports: "" when none.
std::string labelFor(const std::map<std::string, std::string>& labels, const std::string& port);

} // namespace modcfg::ctl
