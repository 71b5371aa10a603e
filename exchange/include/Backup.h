#pragma once

#include "ChannelPlan.h"

#include <chrono>
#include <string>

namespace modcfg::exchange {

// $XDG_STATE_HOME/modcfg/backups, or $HOME/.local/state/modcfg/backups when
// the variable is unset or not an absolute path; "" when HOME is not an
// absolute path either (saveBackup refuses that).
std::string defaultBackupDirectory();

// Saves `plan` (a full plan with model and version) as a JSON plan file in
// `directory`, made when missing, named by model, version and time:
// "MR450-1.07-20240601-142233.123.json", or "...-2.json" and on when the
// name is taken: nothing there is replaced, a symbolic link is not followed.
// When this returns the path, every byte is written and synced and the
// folder holds the name on disk. Throws FailureError(BackupFailed) otherwise,
// and for a `directory` of "".
std::string saveBackup(const plan::ChannelPlan& plan, const std::string& directory,
                       std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

} // namespace modcfg::exchange
