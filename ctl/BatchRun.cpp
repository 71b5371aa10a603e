/*
 * Runs each unit on a thread of its own and decides whether another may start. start() adds a
 * unit; runUnit() carries it out on the new thread, hands its record to the report and updates the
 * tallies that mayStartLocked() weighs. m_mutex guards the units and the tallies, and ended
 * threads are joined by the next start() or waitForAll(). The report and progress objects are used
 * from those threads and must outlive this object.
 */
#include "BatchRun.h"

#include <algorithm>

namespace modcfg::ctl {

BatchRun::BatchRun(const UnitSettings& settings, Limits limits, BatchReport& report, BatchProgress& progress,
                   std::function<void()> changed)
    : m_settings(settings), m_limits(limits), m_report(report), m_progress(progress),
      m_changedCallback(std::move(changed))
{
}

BatchRun::~BatchRun()
{
    // Destroying a std::thread that is still joinable terminates the program, hence the wait after
    // the cancel.
    interrupt();
    waitForAll();
}

// With a count of 10, 7 programmed and 3 running, the answer is no; if one of the three ends as
// skipped, 7 + 2 leaves room for one more.
bool BatchRun::mayStartLocked() const
{
    if (m_interrupted || m_reportLost || (m_limits.stopOnFail && m_failed > 0))
        return false;
    // Units still running may each become one of the `count`.
    return !m_limits.count || m_programmed + runningLocked() < *m_limits.count;
}

std::size_t BatchRun::runningLocked() const
{
    return static_cast<std::size_t>(
        std::count_if(m_units.begin(), m_units.end(), [](const Running& r) { return !r.done; }));
}

bool BatchRun::start(const std::string& port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    reapLocked();
    if (!mayStartLocked())
        return false;
    Running& running = m_units.emplace_back();
    running.unit = std::make_unique<BatchUnit>(
        port, m_settings, [this](const std::string& p, const std::string& state, const std::string& detail) {
            m_progress.update(p, state, detail);
        });
    running.thread = std::thread(&BatchRun::runUnit, this, std::ref(running));
    return true;
}

void BatchRun::runUnit(Running& running)
{
    const UnitRecord record = running.unit->run();
    // Reported before `done` is set, so that once waitForAll() returns the report holds the
    // records of the units it waited for.
    m_report.add(record);
    const bool reportLost = m_report.failure().has_value();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        running.done = true;
        m_reportLost = m_reportLost || reportLost;
        if (record.result != UnitResult::Skipped && (record.result != UnitResult::Held || m_limits.countHeld))
            ++m_programmed;
        if (record.result == UnitResult::Failed)
            ++m_failed;
    }
    m_changed.notify_all();
    // Called without m_mutex, yet the callback must not use this object's locking methods:
    // reapLocked() may hold the mutex while joining this very thread.
    if (m_changedCallback)
        m_changedCallback();
}

// Joins the threads of ended units; with m_mutex held. A unit's thread may
// still be between setting `done` and returning: join() waits that out.
void BatchRun::reapLocked()
{
    for (auto it = m_units.begin(); it != m_units.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = m_units.erase(it);
    }
}

bool BatchRun::over() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return runningLocked() == 0 && !mayStartLocked();
}

void BatchRun::waitForAll()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return runningLocked() == 0; });
    reapLocked();
}

void BatchRun::interrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
        for (Running& r : m_units)
            r.unit->cancel();
    }
    if (m_changedCallback)
        m_changedCallback();
}

} // namespace modcfg::ctl
