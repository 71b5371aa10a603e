// write: a plan onto the module, checked, backed up, read back and compared.

#include "CommandSupport.h"
#include "Subcommands.h"

#include "Backup.h"
#include "RecordSupport.h"
#include "SafeWrite.h"

namespace modcfg::ctl {

namespace {

// The switches are worded as exceptions, so that all of them false is the full procedure: with a
// backup, with a read-back, and no write when nothing differs. runWrite turns noBackup and
// noVerify round into the job's backup and verify.
struct WriteArgs {
    std::string file;
    std::string format;
    bool dryRun = false;
    bool noBackup = false;
    bool noVerify = false;
    bool force = false;
    bool always = false;
};

int runWrite(const Context& c, const WriteArgs& a)
{
    return guarded(c, [&] {
        const CommandRecords records(c);
        exchange::WriteJob job;
        // Loaded ahead of the record and the session, so a plan that cannot be loaded costs
        // neither.
        job.plan = loadPlan(c, a.file, a.format);
        job.edition = editionOption(c.globals);
        job.force = a.force;
        job.backup = !a.noBackup;
        job.verify = !a.noVerify;
        job.dryRun = a.dryRun;
        job.always = a.always;
        // Empty when no state folder can be found; saveBackup refuses an empty folder with its own
        // explanation.
        job.backupDirectory = exchange::defaultBackupDirectory();
        job.port = c.globals.port;
        std::string device;
        exchange::WriteOutcome out;
        RecordDraft draft = records.start("write", c.globals.port);
        describePlan(draft.record, job.plan, a.file);
        // A dry run passes no records, and keep() is not called for it further down, so it leaves
        // no record behind.
        const RecordedOperation recorded(a.dryRun ? nullptr : &records, draft);
        recorded.run([&] {
            Session session(c);
            device = session.device();
            // The outcome is assigned to a variable outside the operation, so it outlives the
            // session. Failures of the write itself are read from out.failure below, while one
            // thrown on opening the session never gets that far.
            out = exchange::safeWrite(session.module(), job,
                                      [&](exchange::WriteState state, const std::string& detail) {
                                          c.reporter.detail(exchange::stepText(state, detail));
                                          // Writing is the step at which the module starts to
                                          // change. Earlier steps only add detail lines, and an
                                          // interrupt during them can still leave the module as it
                                          // was.
                                          if (state != exchange::WriteState::Writing)
                                              return;
                                          if (c.interrupts)
                                              c.interrupts->changingModule();
                                          // At this step the detail is the backup's path, or empty
                                          // when none was saved. It is told now rather than at the
                                          // end, so that the user has it even if the write then
                                          // goes wrong.
                                          if (!detail.empty())
                                              c.reporter.message("Backup saved: " + detail);
                                      });
        }); // the port is closed before the outcome is told
        for (const std::string& note : out.notes)
            c.reporter.message(note);
        QJsonObject result{{QStringLiteral("device"), qs(device)},
                           {QStringLiteral("changes"), differencesJson(out.changes, "to", "from")}};
        // The port and the outcome are put in the draft before keep(), which has to come after
        // everything the record should hold.
        if (!a.dryRun) {
            describePort(draft.record, device);
            describeOutcome(draft.record, out, job.verify);
            result.insert(QStringLiteral("id"), qs(draft.record.id));
            result.insert(QStringLiteral("record"), qs(recorded.keep()));
        }
        // Absent when the run ended before the module was identified, so a failure result may lack
        // both fields.
        if (out.identity) {
            result.insert(QStringLiteral("model"), qs(out.identity->model));
            result.insert(QStringLiteral("version"), qs(out.identity->version));
        }
        if (!out.backupPath.empty())
            result.insert(QStringLiteral("backup"), qs(out.backupPath));
        // Failures come before the dry-run branch, so a dry run that failed is reported as a
        // failure and not as a preview. The request_sent field tells a script whether the module
        // may have been touched.
        if (!out.failure.ok()) {
            if (!out.mismatches.empty())
                result.insert(QStringLiteral("mismatches"), differencesJson(out.mismatches, "written", "read_back"));
            result.insert(QStringLiteral("request_sent"), out.requestSent);
            return c.reporter.fail(out.failure, result);
        }
        std::string text;
        // Ahead of the unchanged case: a dry run of a plan the module already holds still shows
        // the request, followed by "Nothing would change."
        if (a.dryRun) {
            result.insert(QStringLiteral("request"), qs(out.request));
            result.insert(QStringLiteral("dry_run"), true);
            text = "Would send to " + device + ":\n" + out.request + "\n";
            text += out.changes.empty() ? "Nothing would change.\n"
                                        : "Would change (new | now):\n" + plan::differencesText(out.changes) + "\n";
            return c.reporter.succeed(result, text);
        }
        // This text and the next use out.identity without a test, so an outcome without a failure
        // must carry the identity.
        if (out.unchanged) {
            result.insert(QStringLiteral("unchanged"), true);
            return c.reporter.succeed(result,
                                      "The " + out.identity->model + " on " + device
                                          + " holds the plan already; nothing was sent and no backup saved "
                                            "(--always writes it anyway).\n");
        }
        // With verify on and three changes the text starts "Written and verified: 3 field(s)
        // changed"; with --no-verify it says "Written (not verified)" and the result holds
        // verified as false.
        result.insert(QStringLiteral("verified"), job.verify);
        text = std::string(job.verify ? "Written and verified" : "Written (not verified)") + ": "
            + std::to_string(out.changes.size()) + " field(s) changed on the " + out.identity->model + " on " + device
            + ".\n";
        return c.reporter.succeed(result, text); // the backup was named when it was saved
    });
}

} // namespace

void addWriteCommand(CLI::App& app, Context& c)
{
    // Owned jointly by the option bindings' scope and the callback, which still needs the values
    // when the command runs.
    const auto args = std::make_shared<WriteArgs>();
    auto* write = app.add_subcommand("write", "write a channel plan: check, back up, write, read back and compare");
    write->add_option("FILE", args->file, "the plan ('-': standard input)")->required();
    addPlanFormatOption(*write, args->format);
    write->add_flag("--dry-run", args->dryRun, "print the request and what would change; send no write");
    write->add_flag("--no-backup", args->noBackup, "do not save a backup first");
    write->add_flag("--no-verify", args->noVerify, "do not read back and compare");
    write->add_flag("--force", args->force, "write a plan that names another model");
    write->add_flag("--always", args->always, "write (and back up) even when the module holds the plan already");
    bindCommand(*write, c, [args](const Context& c) { return runWrite(c, *args); });
}

} // namespace modcfg::ctl
