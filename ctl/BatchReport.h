#pragma once

#include "BatchUnit.h"
#include "OutputFile.h"

#include <QJsonObject>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace modcfg::ctl {

// The record of a batch: one JSON line per port to the report file
// (appended to what earlier runs left, each line on disk before the next
// so that a crash loses nothing), the records kept for the summary. Any
// thread may add. The first failure to write the file is kept: no line
// after it is written, and failure() tells from which line of this run the
// report is lost.
class BatchReport {
public:
    // `path` empty: no file. Throws exchange::OutputError when it cannot be opened.
    explicit BatchReport(const std::string& path);

    void add(const UnitRecord& record);

    struct Counts {
        std::size_t verified = 0;
        std::size_t held = 0;
        std::size_t failed = 0;
        std::size_t skipped = 0;
    };
    Counts counts() const;
    std::vector<UnitRecord> records() const;

    // The summary's line in the file, {"time": ..., "summary": {...}}, and
    // the file closed.
    void addSummary();
    // The first failure to write the file, if any.
    std::optional<exchange::Failure> failure() const;

    static QJsonObject recordJson(const UnitRecord& record);
    static QJsonObject countsJson(const Counts& counts);

private:
    // With m_mutex held; `what` names the line in a failure ("COM3", "the summary").
    void writeLine(const QJsonObject& object, const std::string& what);

    mutable std::mutex m_mutex;
    std::unique_ptr<exchange::OutputFile> m_file;
    std::optional<exchange::Failure> m_failure;
    std::size_t m_lines = 0; // written by this run
    std::vector<UnitRecord> m_records;
};

} // namespace modcfg::ctl
