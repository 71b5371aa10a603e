#pragma once

#include "Context.h"

#include <CLI/CLI.hpp>

namespace modcfg::ctl {

// The tool's command line before its commands are added: name, description,
// --version, --help-all, the help's footer and the global options.
void setUpCommandLine(CLI::App& app, Globals& g);

// Parses the arguments, which runs the chosen command; the process's exit
// status. A usage error is reported as the command's errors are (--json too).
int parseAndRun(CLI::App& app, Context& c, int argc, char** argv);

} // namespace modcfg::ctl
