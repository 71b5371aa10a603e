#pragma once

#include "ModuleLink.h"
#include "SafeWrite.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace modcfg::ctl {

// What became of one port of a batch.
enum class UnitResult { Verified, Failed, Skipped };
const char* resultName(UnitResult result); // "verified", "failed", "skipped"

struct UnitRecord {
    std::chrono::system_clock::time_point time;
    std::string port;   // as given or found: "COM3", "/dev/ttyUSB0"
    std::string device; // "" when the port names none
    std::optional<Identity> identity;
    UnitResult result = UnitResult::Failed;
    exchange::Failure failure; // exit Ok when verified; the reason when skipped
    std::string backupPath;
    plan::Differences mismatches; // written against read back
    bool held = false;            // verified without a write: the module held the plan already
};

// What every unit of a batch shares.
struct UnitSettings {
    exchange::WriteJob job;
    exchange::LinkOptions link;
    // Identify first and skip a port whose module does not answer, instead
    // of failing it (ports found, not named).
    bool probe = false;
};

// The safe write of one port, run on a thread of its own. The progress
// callback gets the port and each state ("identifying", ... "done",
// "failed", or "skipped") with its detail.
class BatchUnit {
public:
    using Progress = std::function<void(const std::string& port, const std::string& state, const std::string& detail)>;

    BatchUnit(std::string port, const UnitSettings& settings, Progress progress);
    BatchUnit(const BatchUnit&) = delete;
    BatchUnit& operator=(const BatchUnit&) = delete;

    const std::string& port() const { return m_port; }
    UnitRecord run();
    void cancel(); // any thread; the link's rules apply: a write on its way is completed

private:
    exchange::ModuleLink& adopt(std::unique_ptr<exchange::ModuleLink>& link);
    void release();
    std::optional<exchange::Failure> probe(exchange::Module& module);
    void program(exchange::Module& module, UnitRecord& record);

    const std::string m_port;
    const UnitSettings& m_settings;
    const Progress m_progress;
    std::mutex m_mutex;
    exchange::ModuleLink* m_link = nullptr;
    bool m_cancelled = false;
};

} // namespace modcfg::ctl
