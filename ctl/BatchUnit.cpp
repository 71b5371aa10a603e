/*
 * Carries one port of a batch from opening its link to a finished UnitRecord. run() opens the
 * link, probes for a module when the settings ask for it, runs the safe write and stamps the
 * record with the time it ended. cancel() may come from another thread meanwhile, so m_mutex
 * guards the two fields they share, m_link and m_cancelled. adopt() publishes the link for
 * cancel() and release() withdraws it, while run() owns it throughout.
 */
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
    : m_port(std::move(port)), m_settings(settings), m_progress(std::move(progress))
{
}

void BatchUnit::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag stays set, so a cancel that comes before the link is open is not lost: adopt()
    // finds it and cancels the link then.
    m_cancelled = true;
    if (m_link)
        m_link->cancel();
}

exchange::ModuleLink& BatchUnit::adopt(std::unique_ptr<exchange::ModuleLink>& link)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Publishing the pointer and reading the flag under one lock leaves no gap in which a cancel
    // could miss both.
    m_link = link.get();
    if (m_cancelled)
        m_link->cancel();
    return *m_link;
}

void BatchUnit::release()
{
    // Waits for a cancel() that is using the link and keeps later ones from reaching it once run()
    // destroys it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_link = nullptr;
}

// A port found rather than named is written only when a module answers on it.
std::optional<Failure> BatchUnit::probe(exchange::Module& module)
{
    m_progress(m_port, exchange::stateName(exchange::WriteState::Identifying), {});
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
    // A copy, because the settings are shared by all units of the batch and the port is this
    // unit's own.
    exchange::WriteJob job = m_settings.job;
    job.port = m_port;
    const exchange::WriteOutcome out = exchange::safeWrite(module, job,
                                                           [&](exchange::WriteState state, const std::string& detail) {
                                                               m_progress(m_port, exchange::stateName(state), detail);
                                                           });
    record.identity = out.identity;
    record.failure = out.failure;
    record.backupPath = out.backupPath;
    record.mismatches = out.mismatches;
    record.result = out.failure.ok() ? UnitResult::Verified : UnitResult::Failed;
    record.held = out.failure.ok() && out.unchanged;
}

UnitRecord BatchUnit::run()
{
    UnitRecord record;
    record.port = m_port;
    std::unique_ptr<exchange::ModuleLink> link;
    try {
        record.device = exchange::devicePathFor(m_port);
        link = exchange::openModuleLink(m_port, m_settings.link);
    } catch (const FailureError& e) {
        record.failure = e.failure();
    }
    std::optional<Failure> unanswered;
    if (link) {
        exchange::Module module(adopt(link));
        unanswered = m_settings.probe ? probe(module) : std::nullopt;
        if (unanswered)
            record.failure = *unanswered;
        else
            program(module, record); // reports its own progress to the end
        release();
    }
    // Found ports that cannot be opened or do not answer were never written.
    const bool skipped = m_settings.probe && (!link || unanswered);
    // Without probe, a port that could not be opened keeps the record's default result, Failed.
    if (skipped)
        record.result = UnitResult::Skipped;
    if (!link || unanswered)
        m_progress(m_port, skipped ? "skipped" : "failed", record.failure.message);
    record.time = std::chrono::system_clock::now();
    return record;
}

} // namespace modcfg::ctl
