#pragma once

#include "BatchProgress.h"
#include "BatchReport.h"
#include "BatchUnit.h"

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace modcfg::ctl {

// The units of a batch, each on its own thread: starts them while the
// limits allow (--count, --stop-on-fail, an interrupt, a report that can no
// longer be written), records each one's end in the report, and cancels
// them all on an interrupt.
class BatchRun {
public:
    struct Limits {
        std::optional<std::size_t> count; // modules to program at most
        bool countHeld = false;           // a module that held the plan already counts too
        bool stopOnFail = false;
    };

    // `changed` is called, from any thread, after a unit ended and after an
    // interrupt: a loop that waits for ports wakes up on it.
    BatchRun(const UnitSettings& settings, Limits limits, BatchReport& report, BatchProgress& progress,
             std::function<void()> changed = {});
    ~BatchRun(); // cancels and joins what still runs
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Starts the port's unit when the limits allow; false when not.
    bool start(const std::string& port);
    // Nothing runs and nothing more may start: the batch is over.
    bool over() const;
    void waitForAll();
    // Stops starting units and cancels the running ones (any thread).
    void interrupt();

private:
    struct Running {
        std::unique_ptr<BatchUnit> unit;
        std::thread thread;
        bool done = false;
    };
    void runUnit(Running& running);
    bool mayStartLocked() const;
    std::size_t runningLocked() const;
    void reapLocked();

    const UnitSettings& m_settings;
    const Limits m_limits;
    BatchReport& m_report;
    BatchProgress& m_progress;
    const std::function<void()> m_changedCallback;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Running> m_units;
    std::size_t m_programmed = 0; // ended verified or failed (not skipped; held only with countHeld)
    std::size_t m_failed = 0;
    bool m_interrupted = false;
    bool m_reportLost = false;
};

} // namespace modcfg::ctl
