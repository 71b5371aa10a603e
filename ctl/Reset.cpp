// reset: the factory parameters, after a backup.

#include "CommandSupport.h"
#include "Subcommands.h"

#include "Backup.h"
#include "RecordSupport.h"
#include "SafeWrite.h"

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::FailureError;

namespace {

// Runs the reset as one recorded operation: check the arguments, open the records, talk to the
// module, complete the record, then print the result.
int runReset(const Context& c, bool yes)
{
    return guarded(c, [&] {
        requirePort(c);
        // Checked before a Session exists, so a refusal leaves the module untouched. The hint
        // repeats the caller's port arguments, ready to run.
        if (!yes) {
            std::vector<std::string> really = exchange::portArguments(c.globals.port);
            really.insert(really.end(), {"reset", "--yes"});
            throw FailureError(ExitCode::Usage,
                               "reset restores the factory parameters and needs --yes; nothing was sent.",
                               "A backup is saved first. To reset, run: " + exchange::commandLine(really));
        }
        const CommandRecords records(c);
        RecordDraft draft = records.start("reset", c.globals.port);
        draft.record.planName = "factory defaults";
        // Holds a pointer to the records, so they are declared first and destroyed last.
        const RecordedOperation recorded(&records, draft);
        // Declared outside the lambda because the record and the result need it after the session
        // has ended.
        exchange::ResetOutcome out;
        recorded.run([&] {
            Session session(c);
            // Filled in before the reset starts, so the draft names the device even if the reset
            // throws.
            describePort(draft.record, session.device());
            out = exchange::resetWithBackup(
                session.module(), editionOption(c.globals), exchange::defaultBackupDirectory(),
                [&c](const std::string& backup) {
                    c.reporter.message("Backup saved: " + backup);
                    if (c.interrupts)
                        c.interrupts->changingModule();
                },
                c.globals.port);
        });
        // Must precede keep(), so that the outcome is in the draft by then.
        describeReset(draft.record, out);
        const std::string& backup = out.backupPath;
        const plan::ChannelPlan& after = out.after;
        plan::Diagnostics warnings;
        // Kept before the result is printed, because the result reports what keep() returned.
        const std::string delivery = recorded.keep();
        return c.reporter.succeed({{QStringLiteral("backup"), qs(backup)},
                                   {QStringLiteral("plan"), planJson(after)},
                                   {QStringLiteral("id"), qs(draft.record.id)},
                                   {QStringLiteral("record"), qs(delivery)}},
                                  plan::writePlan(after, plan::Format::Json, warnings));
    });
}

} // namespace

void addResetCommand(CLI::App& app, Context& c)
{
    // Shared with the callback: CLI11 writes the flag while parsing, after this function has
    // returned.
    const auto yes = std::make_shared<bool>(false);
    auto* reset = app.add_subcommand("reset", "back up, restore the factory parameters, read back and print them");
    reset->add_flag("--yes", *yes, "really restore (without it nothing is sent, exit 2)");
    bindCommand(*reset, c, [yes](const Context& c) { return runReset(c, *yes); });
}

} // namespace modcfg::ctl
