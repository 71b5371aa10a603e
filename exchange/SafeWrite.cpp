/*
 * Writes a channel plan to a module, or resets it to its defaults, keeping what it held before.
 * safeWrite() runs one Pipeline, which checks the plan, identifies the module, reads its block,
 * saves a backup unless told not to, writes the merged plan and reads it back. The steps hand
 * results on through m_plan and m_out, so their order is fixed: identify() fills the identity that
 * readAndBackUp() dereferences, and that fills the edition and merged plan that write() and
 * verify() need. A step stops the run by throwing, which run() turns into a failure in the
 * outcome; resetWithBackup() throws to its caller instead.
 */
#include "SafeWrite.h"

#include "Backup.h"

namespace modcfg::exchange {

namespace {

// What to run to put a module's previous settings back.
std::string restoreHint(const std::string& backupPath, const std::string& port)
{
    // For a port of /dev/ttyS0 the words are -p /dev/ttyS0 write PATH; with no port known they
    // start at write.
    std::vector<std::string> restore = portArguments(port);
    restore.insert(restore.end(), {"write", backupPath});
    return "Its previous settings are saved in " + backupPath + "; to put them back, run: " + commandLine(restore);
}

// One object serves one write: the outcome builds up in m_out and is not reset between runs. The
// module, job and callback are held by reference and must outlive it.
class Pipeline {
public:
    Pipeline(Module& module, const WriteJob& job, const WriteProgress& progress)
        : m_module(module), m_job(job), m_progress(progress), m_plan(job.plan)
    {
    }

    WriteOutcome run();

private:
    void report(WriteState state, const std::string& detail = {})
    {
        // The callback may be empty, and calling an empty std::function would throw.
        if (m_progress)
            m_progress(state, detail);
    }
    void check(std::optional<Edition> edition, const std::string& against);
    void identify();
    void readAndBackUp();
    void write();
    void verify();
    void failInterrupted();
    void noteForcedModel();

    Module& m_module;
    const WriteJob& m_job;
    const WriteProgress& m_progress;
    plan::ChannelPlan m_plan; // the job's plan as this module's edition takes it
    WriteOutcome m_out;
    std::string m_otherModel; // the plan names another model (forced)
    bool m_refused = false;   // the module answered the write with its refusal
};

// Runs twice: before the module is contacted, with the edition asked for (which may be none), and
// again after fitting, with the edition the module really has. Only errors stop the write; lesser
// diagnostics pass.
void Pipeline::check(std::optional<Edition> edition, const std::string& against)
{
    const plan::Diagnostics problems = plan::checkPlan(m_plan, edition);
    if (plan::hasErrors(problems))
        throw FailureError(ExitCode::InvalidPlan,
                           "The plan does not fit " + against + "; nothing was sent:\n" + diagnosticsText(problems));
}

void Pipeline::identify()
{
    report(WriteState::Identifying);
    m_out.identity = m_module.identify();
    const std::string& model = m_out.identity->model;
    // A plan that names no model fits any module as far as this step goes.
    if (!m_job.plan.model || *m_job.plan.model == model)
        return;
    // Stored before the throw below, so that noteForcedModel() adds its note even when the write
    // is refused here.
    m_otherModel = "The plan is for the model " + *m_job.plan.model + ", the module on " + m_module.link().name()
        + " is a " + model + " (version " + m_out.identity->version + ")";
    if (!m_job.force)
        throw FailureError(ExitCode::UnexpectedReply, m_otherModel + "; nothing was sent.",
                           "Use a plan read from this model, or --force to write it anyway.", Remedy::UsePlanOfModel);
}

// Said once the outcome is known: only a request that went out was written.
void Pipeline::noteForcedModel()
{
    if (m_otherModel.empty())
        return;
    // The order of the tests matters: a dry run and an unchanged module also have requestSent
    // false, and would otherwise get the last note, which speaks of a write that did not come
    // about.
    if (m_job.dryRun)
        m_out.notes.push_back(m_otherModel + "; --force would write it anyway (dry run: nothing was sent).");
    else if (m_out.unchanged)
        m_out.notes.push_back(m_otherModel + "; it holds the plan already (--force): nothing was sent.");
    else if (m_out.requestSent)
        m_out.notes.push_back(m_otherModel
                              + (m_out.failure.ok() ? "; written anyway (--force)." : "; sent anyway (--force)."));
    else
        m_out.notes.push_back(m_otherModel + "; --force would have written it anyway, but nothing was sent.");
}

void Pipeline::readAndBackUp()
{
    const ParamBlock block = m_module.readBlock(m_job.edition);
    m_out.edition = block.edition();
    m_out.before = planFromModuleBlock(block, *m_out.identity, m_module.link().name());
    plan::Diagnostics fitted;
    // Fitting starts from the job's own plan, not from m_plan, and what it reports goes to the
    // user as notes. The check that follows must come after it, since it judges the fitted plan.
    m_plan = plan::fitToEdition(m_job.plan, *m_out.edition, fitted);
    for (const plan::Diagnostic& d : fitted)
        m_out.notes.push_back(d.text());
    check(m_out.edition, "this module (" + editionName(*m_out.edition) + " edition)");
    // The fitted plan is laid over what the module held. This merged plan, not the job's, is what
    // gets compared, sent and verified.
    m_out.written = plan::mergeOver(m_out.before, m_plan);
    // The merged plan carries the identity of the module itself, so a forced plan does not bring
    // its other model name along.
    m_out.written.model = m_out.identity->model;
    m_out.written.version = m_out.identity->version;
    m_out.changes = plan::comparePlans(m_out.written, m_out.before);
    // Built before the early return below, so a dry run can also show the request it would have
    // sent.
    m_out.request = buildWriteRequest(*m_out.edition, plan::writeValuesFor(m_out.written, *m_out.edition));
    // A needless write wears the module's memory and a backup of it tells nothing.
    m_out.unchanged = m_out.changes.empty() && !m_job.always;
    // Leaving here keeps backupPath empty, and run() then offers no restore command.
    if (m_job.dryRun || !m_job.backup || m_out.unchanged)
        return;
    report(WriteState::BackingUp, m_job.backupDirectory);
    m_out.backupPath = saveBackup(m_out.before, m_job.backupDirectory);
}

void Pipeline::write()
{
    report(WriteState::Writing, m_out.backupPath);
    // Whether the request went out is what the link counts, not what was
    // tried: an interrupt during the backup stops the write unsent.
    const Transport& link = m_module.link();
    // The baseline is taken here so that requests of the earlier steps do not count. If it is 3
    // and the write fails with the counter still at 3, nothing went out; at 4 the module may have
    // been changed.
    const std::size_t sentBefore = link.requestsSent();
    try {
        m_module.write(plan::writeValuesFor(m_out.written, *m_out.edition), *m_out.edition);
    } catch (const RefusedError&) {
        m_out.requestSent = true; // and answered: not stored
        // Keeps run() from warning of a partial write: the module has said that it did not store
        // the block.
        m_refused = true;
        throw;
    } catch (const FailureError& e) {
        m_out.requestSent = link.requestsSent() != sentBefore;
        // Without a reply the module may still have stored the block: the
        // read-back tells. Any other failure ends here.
        if (e.failure().exit != ExitCode::NoReply || !m_job.verify)
            throw;
        m_out.notes.push_back(e.failure().message + " Reading back to see what the module holds.");
        // A normal return sends run() on to verify(), so a write whose reply got lost still
        // succeeds if the module holds the plan.
        return;
    } catch (...) {
        m_out.requestSent = link.requestsSent() != sentBefore;
        throw;
    }
    m_out.requestSent = true;
}

void Pipeline::verify()
{
    report(WriteState::Verifying);
    const ParamBlock block = m_module.readBlock(m_out.edition);
    const plan::ChannelPlan readBack = planFromModuleBlock(block, *m_out.identity, m_module.link().name());
    // Comparing with the merged plan also catches a change in fields that the job's plan did not
    // set but the module held before.
    m_out.mismatches = plan::comparePlans(m_out.written, readBack);
    if (!m_out.mismatches.empty())
        throw FailureError(ExitCode::NotVerified,
                           "The module on " + m_module.link().name() + " acknowledged the write but does not hold it: "
                               + std::to_string(m_out.mismatches.size()) + " field(s) differ:\n"
                               + plan::differencesText(m_out.mismatches));
}

WriteOutcome Pipeline::run()
{
    try {
        report(WriteState::Checking);
        // Checking first means that a plan with errors fails without a single request to the
        // module.
        check(m_job.edition, "the edition asked for");
        identify();
        readAndBackUp();
        if (m_job.dryRun || m_out.unchanged) {
            // This path returns before the call after the try block, so the note has to be added
            // here.
            noteForcedModel();
            report(WriteState::Done, m_job.dryRun ? "dry run" : "unchanged");
            return m_out;
        }
        write();
        if (m_job.verify)
            verify();
        report(WriteState::Done, m_out.backupPath);
    } catch (const FailureError& e) {
        m_out.failure = e.failure();
    } catch (const CancelledError&) {
        m_out.cancelled = true;
        // This text holds only while no request went out; the block after the handlers replaces it
        // otherwise.
        m_out.failure = {ExitCode::Interrupted, "Interrupted; nothing was written to the module.", {}};
    } catch (const std::exception& e) {
        m_out.failure = {ExitCode::UnexpectedReply, std::string("The write stopped: ") + e.what(), {}};
    }
    noteForcedModel();
    if (m_out.failure.ok())
        return m_out;
    // Once the request went out the module's state is unknown unless the
    // read-back showed it; the backup is the way back.
    if (m_out.requestSent && !m_refused && m_out.failure.exit != ExitCode::NotVerified) {
        // An interrupt during the read-back arrives here as exit code 130 with a message that
        // nothing was written. As the request did go out, it leaves as 9 with a new message, so
        // the old code has to be read before it is overwritten. A failed comparison already has
        // code 9 and keeps its list of fields.
        const bool interrupted = m_out.failure.exit == ExitCode::Interrupted;
        m_out.failure.message = (interrupted
                                     ? std::string("Interrupted after the write request was sent; it was not verified.")
                                     : "The write was not verified: " + m_out.failure.message)
            + " The module may hold a partial write.";
        m_out.failure.exit = ExitCode::NotVerified;
    }
    if (m_out.requestSent && !m_out.backupPath.empty()) {
        // The port as the user gave it is preferred; the link's name stands in when the job has
        // none.
        m_out.failure.hint = restoreHint(m_out.backupPath, m_job.port.empty() ? m_module.link().name() : m_job.port);
        m_out.failure.remedy = Remedy::RestoreBackup;
        m_out.failure.backupPath = m_out.backupPath;
    }
    report(WriteState::Failed, m_out.failure.message);
    return m_out;
}

} // namespace

const char* stateName(WriteState state)
{
    // Without a default label, compilers can warn when a new state is missing here. The empty
    // string answers a value outside the enumeration.
    switch (state) {
    case WriteState::Checking: return "checking";
    case WriteState::Identifying: return "identifying";
    case WriteState::BackingUp: return "backing up";
    case WriteState::Writing: return "writing";
    case WriteState::Verifying: return "verifying";
    case WriteState::Done: return "done";
    case WriteState::Failed: return "failed";
    }
    return "";
}

std::string stepText(WriteState state, const std::string& detail)
{
    switch (state) {
    case WriteState::Checking: return "checking the plan";
    case WriteState::Identifying: return "asking the module for its model and version";
    case WriteState::BackingUp: return "saving backup to " + detail;
    case WriteState::Writing: return "writing the plan to the module";
    case WriteState::Verifying: return "reading back to verify";
    case WriteState::Done:
        // These two words must match what run() passes with Done. After a real write the detail is
        // the backup path, which gives the plain "done".
        return detail == "dry run"  ? "done (dry run: nothing was sent)"
            : detail == "unchanged" ? "done (the module holds the plan already)"
                                    : "done";
    case WriteState::Failed: return "failed";
    }
    return "";
}

std::string diagnosticsText(const plan::Diagnostics& diagnostics)
{
    std::string text;
    // Line breaks go between entries, so the text has none at its end and is empty for no
    // diagnostics.
    for (const plan::Diagnostic& d : diagnostics)
        text += (text.empty() ? "" : "\n") + d.text();
    return text;
}

plan::ChannelPlan planFromModuleBlock(const ParamBlock& block, const Identity& identity, const std::string& devicePath)
{
    plan::Diagnostics problems;
    plan::ChannelPlan plan = plan::planFromBlock(block, problems);
    if (plan::hasErrors(problems))
        throw FailureError(ExitCode::UnexpectedReply,
                           "The block from the module on " + devicePath + " does not decode; nothing was changed:\n"
                               + diagnosticsText(problems));
    // Model and version come from the module's identity reply, and saveBackup() expects a plan
    // that has both.
    plan.model = identity.model;
    plan.version = identity.version;
    return plan;
}

// The backup is not optional here: if saving it throws, the reset request is never reached. The
// callback gets the path before the reset, so the caller knows it even if a later step throws.
ResetOutcome resetWithBackup(Module& module, std::optional<Edition> edition, const std::string& backupDirectory,
                             const BackupSaved& saved, const std::string& port)
{
    ResetOutcome out;
    const Identity identity = module.identify();
    out.before = planFromModuleBlock(module.readBlock(edition), identity, module.link().name());
    out.backupPath = saveBackup(out.before, backupDirectory);
    if (saved)
        saved(out.backupPath);
    const std::size_t sentBefore = module.link().requestsSent();
    try {
        module.restoreDefaults();
        out.after = planFromModuleBlock(module.readBlock(out.before.edition), identity, module.link().name());
    } catch (const CancelledError&) {
        // An unchanged counter means the interrupt came before the reset request went out, so it
        // passes on as a plain cancellation. Otherwise the settings may be gone, and the caller
        // gets NotVerified with the way back.
        if (module.link().requestsSent() == sentBefore)
            throw;
        Failure failure{ExitCode::NotVerified,
                        "Stopped after the restore request was sent to " + module.link().name()
                            + "; the module was not read back.",
                        restoreHint(out.backupPath, port.empty() ? module.link().name() : port), Remedy::RestoreBackup,
                        out.backupPath};
        throw FailureError(std::move(failure));
    }
    return out;
}

WriteOutcome safeWrite(Module& module, const WriteJob& job, const WriteProgress& progress)
{
    return Pipeline(module, job, progress).run();
}

} // namespace modcfg::exchange
