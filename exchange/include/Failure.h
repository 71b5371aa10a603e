#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace modcfg::exchange {

// The outcome of a command as a process exit status. One value per cause, so
// that scripts can act on it.
enum class ExitCode {
    Ok = 0,               // success (a write: read back and equal)
    Differences = 1,      // the module differs from the plan
    Usage = 2,            // the command line is wrong
    InvalidPlan = 3,      // the plan is invalid; nothing was sent
    PortNotFound = 4,     // no such port, or it went away
    PermissionDenied = 5, // this user may not open the port
    PortBusy = 6,         // another process holds the port
    NoReply = 7,          // the module did not answer
    UnexpectedReply = 8,  // wrong model, "ERR", a reply or block that does not decode
    NotVerified = 9,      // the write was sent but the read-back does not show it
    BackupFailed = 10,    // the backup could not be saved; nothing was sent
    FileError = 11,       // a plan, output, report or trace file cannot be read or written
    Interrupted = 130     // stopped by a signal before anything was written
};

// An exit status: its code, its stable name for machine-readable output
// and what it tells.
struct ExitStatus {
    ExitCode code;
    const char* name;    // "port_busy"
    const char* meaning; // one line of plain text
};

// Every exit status in order: the one table that modcfgctl --help (and so
// the man page), the JSON error names and the documentation's tables follow.
const std::vector<ExitStatus>& exitStatuses();

// The stable name of an exit code for machine-readable output ("port_busy").
const char* codeName(ExitCode exit);

// What the user can do about a failure, for each front end to offer in its
// own words (the command line's are in Failure::hint).
enum class Remedy {
    None,
    RestoreBackup,    // the module may hold a partial write: write Failure::backupPath back
    FreeBackupFolder, // the backup could not be saved: free space or make the folder writable
    UsePlanOfModel,   // the plan names another model: use one read from this model
    ChooseEdition,    // the module is of the other edition
    ListPorts         // no such port: pick one that is present
};

// Why something failed: the exit code, a message that names the port, the
// device and the cause, and what to do about it: `hint` in the command
// line's words (may be empty), `remedy` for any front end, and the backup
// that holds what the module held before, once one was saved.
struct Failure {
    Failure() = default;
    Failure(ExitCode exit, std::string message, std::string hint = {}, Remedy remedy = Remedy::None,
            std::string backupPath = {})
        : exit(exit), message(std::move(message)), hint(std::move(hint)), remedy(remedy),
          backupPath(std::move(backupPath))
    {
    }

    ExitCode exit = ExitCode::Ok;
    std::string message;
    std::string hint;
    Remedy remedy = Remedy::None;
    std::string backupPath;

    bool ok() const { return exit == ExitCode::Ok; }
};

class FailureError : public std::runtime_error {
public:
    explicit FailureError(Failure failure) : std::runtime_error(failure.message), m_failure(std::move(failure)) {}
    FailureError(ExitCode exit, const std::string& message, const std::string& hint = {}, Remedy remedy = Remedy::None)
        : FailureError(Failure{exit, message, hint, remedy, {}})
    {
    }
    const Failure& failure() const { return m_failure; }

private:
    Failure m_failure;
};

// A word as a POSIX shell takes it: as it is when it holds only characters
// that need no quoting, else in single quotes ('' for nothing).
std::string shellWord(const std::string& word);

// "modcfgctl" and its arguments, each quoted as needed: a command line for a
// hint that runs as printed. Hints put it last, with nothing after it.
std::string commandLine(const std::vector<std::string>& arguments);

// "-p PORT" as the user gave it, for the command lines of hints; nothing
// when no port is known.
std::vector<std::string> portArguments(const std::string& port);

} // namespace modcfg::exchange
