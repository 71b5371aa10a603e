#pragma once

// The records of module operations as both front ends keep them: the store,
// the station and the operator, a record made before each operation, and
// the outcome described once it is known.

#include "ChannelPlan.h"
#include "Failure.h"
#include "ProductionRecord.h"
#include "RecordWriter.h"
#include "SafeWrite.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace modcfg::records {

// A record under way: made before the operation, with its start.
struct RecordDraft {
    ProductionRecord record;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Who keeps the records of one program run, and where. An empty station is
// the host name, an empty operator the login name.
struct RecordKeeping {
    StoreUrl store;
    std::string station;
    std::string operatorName;
    std::string program; // "modcfgctl", "modcfg", "modcfg-bw"
};

// The records of one program run: each record is started before its
// operation and kept once its outcome is known. Any thread may keep.
class OperationRecords {
public:
    explicit OperationRecords(RecordKeeping keeping);

    bool enabled() const { return m_writer != nullptr; }
    RecordWriter* writer() const { return m_writer.get(); }
    const std::string& station() const { return m_keeping.station; }
    const std::string& operatorName() const { return m_keeping.operatorName; }

    // A record with its id, station, operator, program and command.
    RecordDraft start(const std::string& command, const std::string& port, const std::string& label = {}) const;
    // Stamps the time and duration and keeps it (a Stored report without
    // warning when no records are kept).
    DeliveryReport keep(RecordDraft& draft) const;
    // keep() without waiting: `done` is called on the writer's thread, or
    // at once when no records are kept.
    void keepLater(RecordDraft& draft, std::function<void(const DeliveryReport&)> done) const;

private:
    RecordKeeping m_keeping;
    std::unique_ptr<RecordWriter> m_writer;
};

// The plan's name (its file's name; "-" for standard input) and the hash of
// its canonical form, so that the same plan in any file format has one hash.
void describePlan(ProductionRecord& record, const plan::ChannelPlan& plan, const std::string& path);
// The port's device and its adapter's by-id link, when there is one.
void describePort(ProductionRecord& record, const std::string& device);
// A safe write's outcome: module, result, changes, backup.
void describeOutcome(ProductionRecord& record, const exchange::WriteOutcome& out, bool verify);
// A restore of the factory parameters that was read back.
void describeReset(ProductionRecord& record, const exchange::ResetOutcome& out);
// An operation that ended in `failure` (result failed unless given).
void describeFailure(ProductionRecord& record, const exchange::Failure& failure, const char* result = kFailed);
// The fields that differ, comma-separated.
std::string changedFields(const plan::Differences& changes);

} // namespace modcfg::records
