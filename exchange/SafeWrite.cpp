#include "SafeWrite.h"

#include "Backup.h"

namespace modcfg::exchange {

namespace {

class Pipeline {
public:
    Pipeline(Module& module, const WriteJob& job, const WriteProgress& progress)
        : FModule(module), FJob(job), FProgress(progress)
    {
    }

    WriteOutcome run();

private:
    void report(WriteState state, const std::string& detail = {})
    {
        if (FProgress)
            FProgress(state, detail);
    }
    void check(std::optional<Edition> edition, const std::string& against);
    void identify();
    void readAndBackUp();
    void write();
    void verify();
    void failInterrupted();

    Module& FModule;
    const WriteJob& FJob;
    const WriteProgress& FProgress;
    WriteOutcome FOut;
};

void Pipeline::check(std::optional<Edition> edition, const std::string& against)
{
    const plan::Diagnostics problems = plan::checkPlan(FJob.plan, edition);
    if (plan::hasErrors(problems))
        throw FailureError(ExitCode::InvalidPlan, "The plan does not fit " + against + "; nothing was sent:\n"
                               + diagnosticsText(problems));
}

void Pipeline::identify()
{
    report(WriteState::Identifying);
    FOut.identity = FModule.identify();
    const std::string& model = FOut.identity->model;
    if (!FJob.plan.model || *FJob.plan.model == model)
        return;
    const std::string text = "The plan is for the model " + *FJob.plan.model + ", the module on "
        + FModule.link().devicePath() + " is a " + model + " (version " + FOut.identity->version + ")";
    if (!FJob.force)
        throw FailureError(ExitCode::UnexpectedReply, text + "; nothing was sent.",
                           "Use a plan read from this model, or --force to write it anyway.");
    FOut.notes.push_back(text + "; written anyway (--force).");
}

void Pipeline::readAndBackUp()
{
    const ParamBlock block = FModule.readBlock(FJob.edition);
    FOut.edition = block.edition();
    FOut.before = planFromModuleBlock(block, *FOut.identity, FModule.link().devicePath());
    check(FOut.edition, std::string("this module (") + (*FOut.edition == Edition::Bandwidth ? "bw" : "standard") + " edition)");
    FOut.written = plan::mergeOver(FOut.before, FJob.plan);
    FOut.written.model = FOut.identity->model;
    FOut.written.version = FOut.identity->version;
    FOut.changes = plan::comparePlans(FOut.written, FOut.before);
    FOut.request = BuildWriteRequest(*FOut.edition, plan::writeValuesFor(FOut.written, *FOut.edition));
    if (FJob.dryRun || !FJob.backup)
        return;
    report(WriteState::BackingUp, FJob.backupDirectory);
    FOut.backupPath = saveBackup(FOut.before, FJob.backupDirectory);
}

void Pipeline::write()
{
    report(WriteState::Writing, FOut.backupPath);
    FOut.requestSent = true;
    try {
        FModule.write(plan::writeValuesFor(FOut.written, *FOut.edition), *FOut.edition);
    } catch (const FailureError& e) {
        // Without a reply the module may still have stored the block: the
        // read-back tells. Any other failure ends here.
        if (e.failure().exit != ExitCode::NoReply || !FJob.verify)
            throw;
        FOut.notes.push_back(e.failure().message + " Reading back to see what the module holds.");
    }
}

void Pipeline::verify()
{
    report(WriteState::Verifying);
    const ParamBlock block = FModule.readBlock(FOut.edition);
    const plan::ChannelPlan readBack = planFromModuleBlock(block, *FOut.identity, FModule.link().devicePath());
    FOut.mismatches = plan::comparePlans(FOut.written, readBack);
    if (!FOut.mismatches.empty())
        throw FailureError(ExitCode::NotVerified,
                           "The module on " + FModule.link().devicePath() + " acknowledged the write but does not hold it: "
                               + std::to_string(FOut.mismatches.size()) + " field(s) differ:\n"
                               + plan::differencesText(FOut.mismatches));
}

WriteOutcome Pipeline::run()
{
    try {
        report(WriteState::Checking);
        check(FJob.edition, "the edition asked for");
        identify();
        readAndBackUp();
        if (FJob.dryRun) {
            report(WriteState::Done, "dry run");
            return FOut;
        }
        write();
        if (FJob.verify)
            verify();
        report(WriteState::Done, FOut.backupPath);
    } catch (const FailureError& e) {
        FOut.failure = e.failure();
    } catch (const CancelledError&) {
        FOut.failure = {ExitCode::Interrupted, "Interrupted; nothing was written to the module.", {}};
    } catch (const std::exception& e) {
        FOut.failure = {ExitCode::UnexpectedReply, std::string("The write stopped: ") + e.what(), {}};
    }
    if (FOut.failure.ok())
        return FOut;
    // Once the request went out the module's state is unknown unless the
    // read-back showed it; the backup is the way back.
    if (FOut.requestSent && FOut.failure.exit != ExitCode::NotVerified) {
        const bool interrupted = FOut.failure.exit == ExitCode::Interrupted;
        FOut.failure.message = (interrupted ? std::string("Interrupted after the write request was sent; it was not verified.")
                                            : "The write was not verified: " + FOut.failure.message)
            + " The module may hold a partial write.";
        FOut.failure.exit = ExitCode::NotVerified;
    }
    if (FOut.requestSent && !FOut.backupPath.empty())
        FOut.failure.hint = "Its previous settings are saved in " + FOut.backupPath + "; 'modcfgctl write "
            + FOut.backupPath + "' puts them back.";
    report(WriteState::Failed, FOut.failure.message);
    return FOut;
}

} // namespace

const char* stateName(WriteState state)
{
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

std::string diagnosticsText(const plan::Diagnostics& diagnostics)
{
    std::string text;
    for (const plan::Diagnostic& d : diagnostics)
        text += (text.empty() ? "" : "\n") + d.text();
    return text;
}

plan::ChannelPlan planFromModuleBlock(const ParamBlock& block, const Identity& identity, const std::string& devicePath)
{
    plan::Diagnostics problems;
    plan::ChannelPlan plan = plan::planFromBlock(block, problems);
    if (plan::hasErrors(problems))
        throw FailureError(ExitCode::UnexpectedReply, "The block from the module on " + devicePath
                               + " does not decode; nothing was changed:\n" + diagnosticsText(problems));
    plan.model = identity.model;
    plan.version = identity.version;
    return plan;
}

WriteOutcome safeWrite(Module& module, const WriteJob& job, const WriteProgress& progress)
{
    return Pipeline(module, job, progress).run();
}

} // namespace modcfg::exchange
