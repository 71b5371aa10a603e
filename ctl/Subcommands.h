#pragma once

// modcfgctl's commands: each adds itself, with its options, to the tool's
// command line and runs when chosen.

#include "Context.h"

#include <CLI/CLI.hpp>

namespace modcfg::ctl {

void addPortsCommand(CLI::App& app, Context& c);
void addIdentifyCommand(CLI::App& app, Context& c);
void addReadCommand(CLI::App& app, Context& c);
void addWriteCommand(CLI::App& app, Context& c);
void addVerifyCommand(CLI::App& app, Context& c);
void addResetCommand(CLI::App& app, Context& c);
void addVolumeCommand(CLI::App& app, Context& c);
void addDoctorCommand(CLI::App& app, Context& c);
void addLintCommand(CLI::App& app, Context& c);
void addConvertCommand(CLI::App& app, Context& c);
void addDiffCommand(CLI::App& app, Context& c);
void addUdevCommand(CLI::App& app, Context& c);
void addBatchCommand(CLI::App& app, Context& c);
void addRecordsCommand(CLI::App& app, Context& c);
// The scripts complete every command the tool has when it runs.
void addCompletionCommand(CLI::App& app, Context& c);

} // namespace modcfg::ctl
