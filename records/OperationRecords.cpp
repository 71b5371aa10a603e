/*
 * Builds the record of one operation and passes it to a RecordWriter if a store is configured.
 * start() opens a draft with station, operator, program and command, the describe functions add
 * plan, port and result, and keep() or keepLater() stamps the times and hands it over. Without a
 * store the same calls work and report an empty DeliveryReport, so callers need no second path.
 */
#include "OperationRecords.h"

#include "Edition.h"
#include "PlanFile.h"
#include "PortNames.h"

#include <QSysInfo>

#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace modcfg::records {

namespace {

std::string loginName()
{
    // An effective user without a passwd entry is recorded by its number. The name is copied into
    // the returned string at once, as getpwuid may reuse its storage on the next call.
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return entry->pw_name;
    return std::to_string(::geteuid());
}

} // namespace

OperationRecords::OperationRecords(RecordKeeping keeping) : m_keeping(std::move(keeping))
{
    if (m_keeping.station.empty())
        m_keeping.station = QSysInfo::machineHostName().toStdString();
    if (m_keeping.operatorName.empty())
        m_keeping.operatorName = loginName();
    // With Engine::None the writer stays null, which is why later uses test it first.
    if (m_keeping.store.engine != StoreUrl::Engine::None)
        m_writer = std::make_unique<RecordWriter>(m_keeping.store, defaultSpoolPath());
}

RecordDraft OperationRecords::start(const std::string& command, const std::string& port, const std::string& label) const
{
    if (m_writer)
        m_writer->prepare();
    RecordDraft draft;
    ProductionRecord& r = draft.record;
    r.id = newRecordId();
    r.station = m_keeping.station;
    r.operatorName = m_keeping.operatorName;
    r.program = m_keeping.program;
    r.programVersion = MODCFG_VERSION;
    r.command = command;
    r.port = port;
    r.label = label;
    return draft;
}

namespace {

// Takes the duration from the steady clock, which does not jump when the system time is set. The
// recorded time is that of keeping, not of the start.
void stamp(RecordDraft& draft)
{
    ProductionRecord& r = draft.record;
    r.time = currentTime();
    r.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                         - draft.started)
                       .count();
}

} // namespace

DeliveryReport OperationRecords::keep(RecordDraft& draft) const
{
    stamp(draft);
    return m_writer ? m_writer->keep(draft.record) : DeliveryReport{};
}

void OperationRecords::keepLater(RecordDraft& draft, std::function<void(const DeliveryReport&)> done) const
{
    stamp(draft);
    if (m_writer)
        m_writer->keepLater(draft.record, std::move(done));
    else
        done({});
}

void describePlan(ProductionRecord& record, const plan::ChannelPlan& plan, const std::string& path)
{
    record.planName = path == "-" ? "-" : std::filesystem::path(path).filename().string();
    plan::Diagnostics warnings;
    // The hash covers the plan written out again as JSON, not the file's own bytes. describeReset
    // hashes its plan the same way, which keeps the two values comparable.
    record.planSha256 = sha256Hex(plan::writePlan(plan, plan::Format::Json, warnings));
}

void describePort(ProductionRecord& record, const std::string& device)
{
    record.device = device;
    if (device.empty())
        return;
    if (device.rfind(portnames::kByIdDirectory, 0) == 0) {
        record.adapter = device;
        return;
    }
    // If nothing is found behind the name, the name itself is looked up; a device without a link
    // leaves `adapter` as it was.
    const std::string behind = portnames::deviceBehind(device).value_or(device);
    const auto links = portnames::byIdLinks(portnames::kByIdDirectory);
    if (const auto it = links.find(behind); it != links.end() && !it->second.empty())
        record.adapter = it->second.front();
}

std::string changedFields(const plan::Differences& changes)
{
    std::string text;
    for (const plan::Difference& d : changes)
        text += (text.empty() ? "" : ",") + d.field;
    return text;
}

void describeFailure(ProductionRecord& record, const exchange::Failure& failure, const char* result)
{
    // On success the result already in the record stays, so callers set it before calling; exit
    // and code are written either way.
    record.result = failure.ok() ? record.result : result;
    record.exit = static_cast<int>(failure.exit);
    record.code = exchange::codeName(failure.exit);
    record.error = failure.message;
}

void describeOutcome(ProductionRecord& record, const exchange::WriteOutcome& out, bool verify)
{
    if (out.identity) {
        record.model = out.identity->model;
        record.moduleVersion = out.identity->version;
    }
    if (out.edition)
        record.edition = editionName(*out.edition);
    // Changes count only once the request went out; a write that stopped earlier leaves this field
    // alone.
    if (out.requestSent)
        record.changed = changedFields(out.changes);
    record.backup = out.backupPath;
    record.backupSha256 = fileSha256(out.backupPath);
    // An unchanged module gives kHeld even when `verify` is set. A failure replaces this value in
    // the next step, so the order matters.
    record.result = out.unchanged ? kHeld : verify ? kVerified : kSent;
    describeFailure(record, out.failure);
}

void describeReset(ProductionRecord& record, const exchange::ResetOutcome& out)
{
    record.model = out.after.model.value_or("");
    record.moduleVersion = out.after.version.value_or("");
    if (out.after.edition)
        record.edition = editionName(*out.after.edition);
    plan::Diagnostics warnings;
    record.planSha256 = sha256Hex(plan::writePlan(out.after, plan::Format::Json, warnings));
    record.changed = changedFields(plan::comparePlans(out.before, out.after));
    record.backup = out.backupPath;
    record.backupSha256 = fileSha256(out.backupPath);
    record.result = kVerified;
    // No failure is read from the outcome, so this function is for resets that went through.
    describeFailure(record, {});
}

} // namespace modcfg::records
