#include "BatchRun.h"

#include <algorithm>

namespace modcfg::ctl {

BatchRun::BatchRun(const UnitSettings& settings, Limits limits, BatchReport& report, BatchProgress& progress,
                   std::function<void()> changed)
    : FSettings(settings), FLimits(limits), FReport(report), FProgress(progress), FChangedCallback(std::move(changed))
{
}

BatchRun::~BatchRun()
{
    interrupt();
    waitForAll();
}

bool BatchRun::mayStartLocked() const
{
    if (FInterrupted || (FLimits.stopOnFail && FFailed > 0))
        return false;
    // Units still running may each become one of the `count`.
    return !FLimits.count || FProgrammed + runningLocked() < *FLimits.count;
}

std::size_t BatchRun::runningLocked() const
{
    return static_cast<std::size_t>(std::count_if(FUnits.begin(), FUnits.end(), [](const Running& r) { return !r.done; }));
}

bool BatchRun::mayStart() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return mayStartLocked();
}

bool BatchRun::start(const std::string& port)
{
    std::lock_guard<std::mutex> lock(FMutex);
    reapLocked();
    if (!mayStartLocked())
        return false;
    Running& running = FUnits.emplace_back();
    running.unit = std::make_unique<BatchUnit>(
        port, FSettings, [this](const std::string& p, const std::string& state, const std::string& detail) {
            FProgress.update(p, state, detail);
        });
    running.thread = std::thread(&BatchRun::runUnit, this, std::ref(running));
    return true;
}

void BatchRun::runUnit(Running& running)
{
    const UnitRecord record = running.unit->run();
    FReport.add(record);
    {
        std::lock_guard<std::mutex> lock(FMutex);
        running.done = true;
        if (record.result != UnitResult::Skipped)
            ++FProgrammed;
        if (record.result == UnitResult::Failed)
            ++FFailed;
    }
    FChanged.notify_all();
    if (FChangedCallback)
        FChangedCallback();
}

// Joins the threads of ended units; with FMutex held. A unit's thread may
// still be between setting `done` and returning: join() waits that out.
void BatchRun::reapLocked()
{
    for (auto it = FUnits.begin(); it != FUnits.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = FUnits.erase(it);
    }
}

bool BatchRun::over() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return runningLocked() == 0 && !mayStartLocked();
}

void BatchRun::waitForAll()
{
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [&] { return runningLocked() == 0; });
    reapLocked();
}

void BatchRun::interrupt()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FInterrupted = true;
        for (Running& r : FUnits)
            r.unit->cancel();
    }
    if (FChangedCallback)
        FChangedCallback();
}

bool BatchRun::interrupted() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FInterrupted;
}

} // namespace modcfg::ctl
