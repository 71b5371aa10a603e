/*
 * Turns the outcome of each unit into a JSON line, appends it to the report file if there is one,
 * and keeps the record in memory for the counts. add() and addSummary() both go through
 * writeLine(), which remembers the first failure in m_failure and from then on writes nothing. The
 * public methods that touch this state lock m_mutex themselves, and the mutex is not recursive, so
 * none of them may be called with it held. addSummary() belongs after the last add(), since it
 * commits the file.
 */
#include "BatchReport.h"

#include "CommandSupport.h"

#include <QDateTime>
#include <QJsonDocument>

namespace modcfg::ctl {

namespace {

// "2024-06-01T14:22:33.123Z"
QString isoTime(std::chrono::system_clock::time_point when)
{
    // Formatted in UTC, so that lines from machines in different time zones compare directly.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace

BatchReport::BatchReport(const std::string& path)
{
    if (!path.empty())
        m_file = std::make_unique<exchange::OutputFile>(path, exchange::OutputFile::Mode::Append);
}

// A value that is not known is written as null rather than left out, so that readers find the same
// keys on each line; just hint and held are absent when they do not apply.
QJsonObject BatchReport::recordJson(const UnitRecord& r)
{
    QJsonObject o{{QStringLiteral("time"), isoTime(r.time)},
                  {QStringLiteral("port"), qs(r.port)},
                  {QStringLiteral("device"), qs(r.device)},
                  {QStringLiteral("model"), r.identity ? QJsonValue(qs(r.identity->model)) : QJsonValue()},
                  {QStringLiteral("version"), r.identity ? QJsonValue(qs(r.identity->version)) : QJsonValue()},
                  {QStringLiteral("result"), QString::fromLatin1(resultName(r.result))},
                  {QStringLiteral("exit"), static_cast<int>(r.failure.exit)},
                  {QStringLiteral("code"), QString::fromLatin1(exchange::codeName(r.failure.exit))},
                  {QStringLiteral("backup"), r.backupPath.empty() ? QJsonValue() : QJsonValue(qs(r.backupPath))},
                  {QStringLiteral("differing"), differencesJson(r.mismatches, "written", "read_back")},
                  {QStringLiteral("error"), r.failure.ok() ? QJsonValue() : QJsonValue(qs(r.failure.message))}};
    if (!r.failure.hint.empty())
        o.insert(QStringLiteral("hint"), qs(r.failure.hint));
    const records::ProductionRecord& p = r.production;
    const auto text = [](const std::string& value) {
        return value.empty() ? QJsonValue() : QJsonValue(records::shownText(value));
    };
    o.insert(QStringLiteral("id"), text(p.id));
    o.insert(QStringLiteral("plan_sha256"), text(p.planSha256));
    o.insert(QStringLiteral("program_version"), text(p.programVersion));
    o.insert(QStringLiteral("station"), text(p.station));
    o.insert(QStringLiteral("operator"), text(p.operatorName));
    o.insert(QStringLiteral("label"), text(p.label));
    o.insert(QStringLiteral("record"), text(r.delivery));
    if (r.result == UnitResult::Held)
        o.insert(QStringLiteral("held"), true);
    return o;
}

QJsonObject BatchReport::countsJson(const Counts& c)
{
    // Skipped ports do not count as units: 5 verified, 1 held, 2 failed and 3 skipped give units 8
    // and skipped 3.
    return {{QStringLiteral("units"), static_cast<int>(c.verified + c.held + c.failed)},
            {QStringLiteral("verified"), static_cast<int>(c.verified)},
            {QStringLiteral("held"), static_cast<int>(c.held)},
            {QStringLiteral("failed"), static_cast<int>(c.failed)},
            {QStringLiteral("skipped"), static_cast<int>(c.skipped)}};
}

void BatchReport::writeLine(const QJsonObject& object, const std::string& what)
{
    if (!m_file || m_failure)
        return;
    try {
        m_file->write(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + '\n');
        m_file->sync();
        ++m_lines;
    } catch (const exchange::OutputError& e) {
        m_failure = e.failure();
        std::string& message = m_failure->message;
        if (!message.empty() && message.back() == '.')
            message.pop_back();
        message += "; the report lacks this batch's lines from line " + std::to_string(m_lines + 1) + " (" + what
            + ") on, and no further module was started.";
        m_failure->hint = "The summary lists every module of this batch.";
    }
}

std::optional<exchange::Failure> BatchReport::failure() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

void BatchReport::add(const UnitRecord& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept before the write, so that the counts include this unit even when the file fails.
    m_records.push_back(record);
    writeLine(recordJson(record), record.port);
}

void BatchReport::addSummary()
{
    // Taken before the lock, because counts() locks the same mutex and would otherwise deadlock.
    const Counts c = counts();
    std::lock_guard<std::mutex> lock(m_mutex);
    writeLine({{QStringLiteral("time"), isoTime(std::chrono::system_clock::now())},
               {QStringLiteral("summary"), countsJson(c)}},
              "the summary");
    // After a failed write the file is not committed, and the first failure stays the one
    // reported.
    if (!m_file || m_failure)
        return;
    try {
        m_file->commit();
    } catch (const exchange::OutputError& e) {
        m_failure = e.failure();
    }
}

BatchReport::Counts BatchReport::counts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Counts c;
    for (const UnitRecord& r : m_records) {
        switch (r.result) {
        case UnitResult::Verified: ++c.verified; break;
        case UnitResult::Held: ++c.held; break;
        case UnitResult::Failed: ++c.failed; break;
        case UnitResult::Skipped: ++c.skipped; break;
        }
    }
    return c;
}

std::vector<UnitRecord> BatchReport::records() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

} // namespace modcfg::ctl
