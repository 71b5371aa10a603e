#pragma once

#include "Interrupt.h"
#include "Reporter.h"

#include "ChannelPlan.h"
#include "Trace.h"

#include <QJsonArray>

#include <memory>
#include <optional>
#include <string>

namespace modcfg::ctl {

// The global options.
struct Globals {
    std::string port;                  // -p; MODCFG_PORT by default
    std::string edition = "auto";      // auto | standard | bw
    std::string traceFile;
    std::optional<int> timeoutMs;
    int retries = 1;
    std::optional<int> tonesFrom;      // CHIRP files: the Location whose tones all channels take
    bool strict = false;               // CHIRP files: no rounding to 100 Hz
    bool quiet = false;
    bool verbose = false;
    bool json = false;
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

struct Context {
    Globals globals;
    Reporter reporter;
    InterruptWatch* interrupts = nullptr;
    TraceOutput* trace = nullptr;
};

// The command's status once its outputs are closed: stdout and the trace
// are checked, and one that could not be written turns a success into
// FileError.
int finishOutputs(const Context& c, int status);

struct ReadArgs { std::string output; std::string format; };
struct WriteArgs {
    std::string file;
    std::string format;
    bool dryRun = false;
    bool noBackup = false;
    bool noVerify = false;
    bool force = false;
    bool always = false;
};
struct PlanArgs { std::string file; std::string format; };
struct ConvertArgs { std::string input; std::string output; std::string from; std::string to; };
struct DiffArgs { std::string left; std::string right; std::string format; };

// The edition that --edition asks for; nothing for "auto".
std::optional<Edition> editionOption(const Globals& g);
// How plan files are read under these options (edition, --tones-from).
plan::ReadOptions planReadOptions(const Globals& g);
// Reads and checks a plan file; errors end the command with InvalidPlan.
plan::ChannelPlan loadPlan(const Context& c, const std::string& path, const std::string& format);
// Differences as [{"field": ..., left: ..., right: ...}].
QJsonArray differencesJson(const plan::Differences& differences, const char* left, const char* right);

// Each returns the process's exit status.
int runPorts(const Context& c);
int runIdentify(const Context& c);
int runRead(const Context& c, const ReadArgs& a);
int runWrite(const Context& c, const WriteArgs& a);
int runVerify(const Context& c, const PlanArgs& a);
int runReset(const Context& c, bool yes);
int runVolume(const Context& c, int level);
int runDoctor(const Context& c, bool allPorts);
int runLint(const Context& c, const PlanArgs& a);
int runConvert(const Context& c, const ConvertArgs& a);
int runDiff(const Context& c, const DiffArgs& a);

} // namespace modcfg::ctl
