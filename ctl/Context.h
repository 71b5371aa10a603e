#pragma once

#include "Interrupt.h"
#include "Reporter.h"

#include "Trace.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace modcfg::ctl {

// The global options.
struct Globals {
    std::string port;             // -p; MODCFG_PORT by default
    std::string edition = "auto"; // auto | standard | bw
    std::string traceFile;
    std::optional<int> timeoutMs;
    int retries = 1;
    std::optional<int> tonesFrom; // CHIRP files: the Location whose tones all channels take
    bool strict = false;          // CHIRP files: no rounding to 100 Hz
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    // Production records (RecordSupport.h).
    std::string records;      // --records URL; MODCFG_RECORDS
    std::string station;      // default: the host name
    std::string operatorName; // default: MODCFG_OPERATOR, the login name
    std::string label;        // the unit's scanned serial number
};

// The --trace file ("-": stderr): opened by the first port session, kept
// to the end of the command and checked when closed.
class TraceOutput {
public:
    explicit TraceOutput(std::string path) : m_path(std::move(path)) {}

    // The trace for a session on `device`; nullptr without --trace. Throws
    // exchange::OutputError when the file cannot be written.
    exchange::TraceSink* open(const std::string& device);
    // Closes the file; the first failure to write it, if any. Only the
    // first call reports it.
    std::optional<exchange::Failure> close();

private:
    std::string m_path;
    std::unique_ptr<exchange::TextTrace> m_trace;
    bool m_closed = false;
};

// What a command runs with. The options are bound before parsing; the
// reporter and the trace follow them once the command runs (runCommand).
struct Context {
    Globals globals;
    Reporter reporter{false, false, false};
    InterruptWatch* interrupts = nullptr;
    TraceOutput* trace = nullptr;
    // The process's exit status: the command's once it ran.
    int status = static_cast<int>(exchange::ExitCode::Usage);
};

// A command's body; returns the process's exit status.
using Command = std::function<int(const Context&)>;

// Runs a command under the parsed global options (--json, -q, -v, --trace),
// closes its outputs and keeps its status in c.status.
void runCommand(Context& c, const Command& command);

// The command's status once its outputs are closed: stdout and the trace
// are checked, and one that could not be written turns a success into
// FileError.
int finishOutputs(const Context& c, int status);

} // namespace modcfg::ctl
