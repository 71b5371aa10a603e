#pragma once

#include "BatchUnit.h"

#include <QJsonObject>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace modcfg::ctl {

// The record of a batch: one JSON line per port to the report file
// (appended, flushed line by line so that a crash loses nothing), the
// records kept for the summary. Any thread may add.
class BatchReport {
public:
    // `path` empty: no file. Throws FailureError(Usage) when it cannot be opened.
    explicit BatchReport(const std::string& path);

    void add(const UnitRecord& record);

    struct Counts {
        std::size_t verified = 0;
        std::size_t failed = 0;
        std::size_t skipped = 0;
    };
    Counts counts() const;
    std::vector<UnitRecord> records() const;

    // The summary's line in the file, {"time": ..., "summary": {...}}.
    void addSummary();

    static QJsonObject recordJson(const UnitRecord& record);
    static QJsonObject countsJson(const Counts& counts);

private:
    void writeLine(const QJsonObject& object); // with m_mutex held

    mutable std::mutex m_mutex;
    std::ofstream m_file;
    bool m_open = false;
    std::vector<UnitRecord> m_records;
};

} // namespace modcfg::ctl
