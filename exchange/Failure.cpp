/*
 * Gives each listed exit code its short name and meaning, and builds command lines that can be
 * pasted into a shell. Callers pass raw words: commandLine quotes each one through shellWord, so a
 * word quoted beforehand would be quoted twice. The words from portArguments are meant to be
 * joined into such a list.
 */
#include "Failure.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace modcfg::exchange {

const std::vector<ExitStatus>& exitStatuses()
{
    // Built on the first call and kept until the program ends, so the returned reference and the
    // names codeName takes from it stay valid.
    static const std::vector<ExitStatus> table{
        {ExitCode::Ok, "ok",
         "success (a write: read back and equal to what was written, or the module held the plan already)"},
        {ExitCode::Differences, "differences", "differences found (verify, diff); a module of a batch failed"},
        {ExitCode::Usage, "usage", "usage error (also reset without --yes, volume out of range)"},
        {ExitCode::InvalidPlan, "invalid_plan", "invalid plan file; nothing was sent"},
        {ExitCode::PortNotFound, "port_not_found", "port not found, or it went away"},
        {ExitCode::PermissionDenied, "permission_denied",
         "permission denied on the port (udev: changing the rules file needs root)"},
        {ExitCode::PortBusy, "port_busy", "port held by another process (its pid is named)"},
        {ExitCode::NoReply, "no_reply", "no reply from the module"},
        {ExitCode::UnexpectedReply, "unexpected_reply",
         "unexpected reply: another model, \"ERR\", a reply or block that does not decode"},
        {ExitCode::NotVerified, "not_verified",
         "write not verified: the module may hold a partial write; the backup's path is printed"},
        {ExitCode::BackupFailed, "backup_failed", "the backup could not be saved in full; nothing was sent"},
        {ExitCode::FileError, "file_error",
         "a plan, output, report or trace file cannot be read or written (the system's reason is printed)"},
        {ExitCode::Interrupted, "interrupted",
         "interrupted (Ctrl-C, SIGTERM) before anything was written to the module"},
    };
    return table;
}

const char* codeName(ExitCode exit)
{
    for (const ExitStatus& status : exitStatuses()) {
        if (status.code == exit)
            return status.name;
    }
    // Reached by a code with no row in the table, so a new exit code needs its row there to be
    // named.
    return "unknown";
}

std::string shellWord(const std::string& word)
{
    static const char* const plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
    // An empty word must be quoted, or it would vanish from the command line. The test for a zero
    // byte is needed because strchr also finds the end of the string it searches.
    const bool asIs = !word.empty()
        && std::all_of(word.begin(), word.end(), [](char c) { return c != '\0' && std::strchr(plain, c) != nullptr; });
    if (asIs)
        return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string commandLine(const std::vector<std::string>& arguments)
{
    // The words "read" and "my plan.json" give: modcfgctl read 'my plan.json'.
    std::string line = "modcfgctl";
    for (const std::string& argument : arguments)
        line += " " + shellWord(argument);
    return line;
}

std::vector<std::string> portArguments(const std::string& port)
{
    // No port gives no words at all, rather than a "-p" with an empty name after it.
    if (port.empty())
        return {};
    return {"-p", port};
}

} // namespace modcfg::exchange
