#pragma once

#include "ChannelPlan.h"
#include "Commands.h"
#include "Failure.h"
#include "Module.h"

#include <functional>
#include <optional>
#include <string>

namespace modcfg::exchange {

// The stages of a safe write, in order; it ends in Done or Failed.
enum class WriteState { Checking, Identifying, BackingUp, Writing, Verifying, Done, Failed };
const char* stateName(WriteState state); // "checking", "identifying", ...
// A step as a sentence says it, with the detail the progress gives it:
// "saving backup to /folder", "reading back to verify".
std::string stepText(WriteState state, const std::string& detail);

struct WriteJob {
    plan::ChannelPlan plan;
    std::optional<Edition> edition; // the edition the user expects; nothing: from the block
    bool force = false;             // write a plan that names another model
    bool backup = true;
    bool verify = true;
    bool dryRun = false;         // stop before the write: report the request and the changes
    bool always = false;         // write (and back up) even when the module holds the plan already
    std::string backupDirectory; // where backups go (defaultBackupDirectory())
    std::string port;            // the port as the user named it, for the hints' command lines
};

struct WriteOutcome {
    Failure failure; // exit Ok once verified (or written, without verify)
    std::optional<Identity> identity;
    std::optional<Edition> edition;
    std::string backupPath;         // "" when no backup was saved
    plan::ChannelPlan before;       // what the module held
    plan::ChannelPlan written;      // the full plan sent (the plan merged over `before`)
    std::string request;            // the write request
    bool requestSent = false;       // the write request went out on the line
    bool unchanged = false;         // the module held the plan: nothing saved, nothing sent
    bool cancelled = false;         // the link was cancelled (a signal, the port closed) before the end
    plan::Differences changes;      // `before` -> `written`
    plan::Differences mismatches;   // `written` against the read-back
    std::vector<std::string> notes; // warnings on the way (model forced, reply lost, ...)
};

using WriteProgress = std::function<void(WriteState state, const std::string& detail)>;

// check -> identify -> refuse another model unless forced -> read -> merge ->
// stop when nothing would change (unless `always`) -> save the backup
// (before anything is sent) -> write -> read back -> compare field by field. Never throws for the module's or the file
// system's faults: they end in `failure`. Cancelling the link stops at the next exchange; a write request already on
// its way is completed first.
WriteOutcome safeWrite(Module& module, const WriteJob& job, const WriteProgress& progress = {});

struct ResetOutcome {
    std::string backupPath;   // what the module held, saved before anything was sent
    plan::ChannelPlan before; // what the module held
    plan::ChannelPlan after;  // the factory parameters read back
};
using BackupSaved = std::function<void(const std::string& backupPath)>;

// identify -> read -> save the backup -> restore the factory parameters ->
// read back. Throws FailureError (nothing is sent when the backup fails;
// NotVerified when stopped after the restore request went out, with a hint
// that names `port` as the user gave it, or the transport's name), or
// CancelledError when stopped before. `saved` is called once the backup is
// on disk, before anything is sent.
ResetOutcome resetWithBackup(Module& module, std::optional<Edition> edition, const std::string& backupDirectory,
                             const BackupSaved& saved = {}, const std::string& port = {});

// The module's block as a full plan with its identity. Throws
// FailureError(UnexpectedReply) naming every field that does not decode.
plan::ChannelPlan planFromModuleBlock(const ParamBlock& block, const Identity& identity, const std::string& devicePath);

// Diagnostics as lines of text.
std::string diagnosticsText(const plan::Diagnostics& diagnostics);

} // namespace modcfg::exchange
