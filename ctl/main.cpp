// modcfgctl: scripted, verified programming of the module from the command line.

#include "CommandLine.h"
#include "Subcommands.h"

#include <csignal>

int main(int argc, char** argv)
{
    using namespace modcfg::ctl;
    // A closed stdout is a write error to report, not a signal that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
    InterruptWatch interrupts;
    Context c;
    c.interrupts = &interrupts;
    CLI::App app;
    setUpCommandLine(app, c.globals);
    addPortsCommand(app, c);
    addIdentifyCommand(app, c);
    addReadCommand(app, c);
    addWriteCommand(app, c);
    addVerifyCommand(app, c);
    addResetCommand(app, c);
    addVolumeCommand(app, c);
    addDoctorCommand(app, c);
    addLintCommand(app, c);
    addConvertCommand(app, c);
    addDiffCommand(app, c);
    addUdevCommand(app, c);
    addBatchCommand(app, c);
    addRecordsCommand(app, c);
    addCompletionCommand(app, c);
    return parseAndRun(app, c, argc, argv);
}
