/*
 * Runs a command body and settles what it wrote. runCommand rebuilds the reporter from the parsed
 * options, publishes a trace in the context while the body runs, then passes the body's status
 * through finishOutputs, which closes the trace and commits standard output. The trace can be
 * closed by the reporter's callback or by finishOutputs; the closed flag makes the later call
 * report nothing.
 */
#include "Context.h"

#include "Line.h"
#include "OutputFile.h"

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::Failure;
using exchange::FailureError;

exchange::TraceSink* TraceOutput::open(const std::string& device)
{
    if (m_path.empty())
        return nullptr;
    if (!m_trace) {
        exchange::OutputFile file = m_path == "-" ? exchange::OutputFile::standardError()
                                                  : exchange::OutputFile(m_path, exchange::OutputFile::Mode::Truncate);
        m_trace = std::make_unique<exchange::TextTrace>(std::move(file),
                                                        "modcfgctl trace of " + device + " at " + lineSettingsText());
    }
    // A file that takes not even the heading stops the command before the port opens.
    if (const std::optional<Failure> failure = m_trace->failure())
        throw FailureError(*failure);
    return m_trace.get();
}

std::optional<Failure> TraceOutput::close()
{
    if (!m_trace || m_closed)
        return std::nullopt;
    // Set before closing, so that a close that throws still counts as done and its failure is
    // returned once.
    m_closed = true;
    try {
        m_trace->close();
    } catch (const FailureError& e) {
        return e.failure();
    }
    return std::nullopt;
}

namespace {

// The command's trace, reachable from the context only while it lives.
class CommandTrace {
public:
    explicit CommandTrace(Context& c) : m_context(c), m_trace(c.globals.traceFile)
    {
        m_context.trace = &m_trace;
        m_context.reporter.settleBeforeResult([this] { return m_trace.close(); });
    }
    ~CommandTrace()
    {
        // The callback captures this object, so it is taken out before the trace goes.
        m_context.reporter.settleBeforeResult({});
        m_context.trace = nullptr;
    }
    CommandTrace(const CommandTrace&) = delete;
    CommandTrace& operator=(const CommandTrace&) = delete;

private:
    Context& m_context;
    TraceOutput m_trace;
};

} // namespace

void runCommand(Context& c, const Command& command)
{
    // Must come before CommandTrace, which installs its callback in this reporter.
    c.reporter = Reporter(c.globals.json, c.globals.quiet, c.globals.verbose);
    const CommandTrace trace(c);
    c.status = finishOutputs(c, command(c));
}

int finishOutputs(const Context& c, int status)
{
    std::optional<Failure> failure = c.trace ? c.trace->close() : std::nullopt;
    try {
        exchange::OutputFile::standardOutput().commit();
    } catch (const FailureError& e) {
        // A trace failure came first and is kept over a failed commit.
        if (!failure)
            failure = e.failure();
    }
    if (!failure)
        return status;
    c.reporter.error(*failure);
    // A command that already failed keeps its own status; only 0 becomes FileError.
    return status == 0 ? static_cast<int>(ExitCode::FileError) : status;
}

} // namespace modcfg::ctl
