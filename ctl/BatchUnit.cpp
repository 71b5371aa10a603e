#include "BatchUnit.h"

#include "Module.h"
#include "OpenPort.h"

namespace modcfg::ctl {

using exchange::ExitCode;
using exchange::Failure;
using exchange::FailureError;

const char* resultName(UnitResult result)
{
    switch (result) {
    case UnitResult::Verified: return "verified";
    case UnitResult::Failed: return "failed";
    case UnitResult::Skipped: return "skipped";
    }
    return "";
}

BatchUnit::BatchUnit(std::string port, const UnitSettings& settings, Progress progress)
    : FPort(std::move(port)), FSettings(settings), FProgress(std::move(progress))
{
}

void BatchUnit::cancel()
{
    std::lock_guard<std::mutex> lock(FMutex);
    FCancelled = true;
    if (FLink)
        FLink->cancel();
}

exchange::ModuleLink& BatchUnit::adopt(std::unique_ptr<exchange::ModuleLink>& link)
{
    std::lock_guard<std::mutex> lock(FMutex);
    FLink = link.get();
    if (FCancelled)
        FLink->cancel();
    return *FLink;
}

void BatchUnit::release()
{
    std::lock_guard<std::mutex> lock(FMutex);
    FLink = nullptr;
}

// A port found rather than named is written only when a module answers on it.
std::optional<Failure> BatchUnit::probe(exchange::Module& module)
{
    FProgress(FPort, exchange::stateName(exchange::WriteState::Identifying), {});
    try {
        module.identify();
        return std::nullopt;
    } catch (const FailureError& e) {
        return e.failure();
    } catch (const exchange::CancelledError&) {
        return Failure{ExitCode::Interrupted, "Interrupted; nothing was written to the module.", {}};
    }
}

void BatchUnit::program(exchange::Module& module, UnitRecord& record)
{
    const exchange::WriteOutcome out = exchange::safeWrite(
        module, FSettings.job,
        [&](exchange::WriteState state, const std::string& detail) { FProgress(FPort, exchange::stateName(state), detail); });
    record.identity = out.identity;
    record.failure = out.failure;
    record.backupPath = out.backupPath;
    record.mismatches = out.mismatches;
    record.result = out.failure.ok() ? UnitResult::Verified : UnitResult::Failed;
}

UnitRecord BatchUnit::run()
{
    UnitRecord record;
    record.port = FPort;
    std::unique_ptr<exchange::ModuleLink> link;
    try {
        record.device = exchange::devicePathFor(FPort);
        link = exchange::openModuleLink(FPort, FSettings.link);
    } catch (const FailureError& e) {
        record.failure = e.failure();
    }
    std::optional<Failure> unanswered;
    if (link) {
        exchange::Module module(adopt(link));
        unanswered = FSettings.probe ? probe(module) : std::nullopt;
        if (unanswered)
            record.failure = *unanswered;
        else
            program(module, record); // reports its own progress to the end
        release();
    }
    // Found ports that cannot be opened or do not answer were never written.
    const bool skipped = FSettings.probe && (!link || unanswered);
    if (skipped)
        record.result = UnitResult::Skipped;
    if (!link || unanswered)
        FProgress(FPort, skipped ? "skipped" : "failed", record.failure.message);
    record.time = std::chrono::system_clock::now();
    return record;
}

} // namespace modcfg::ctl
