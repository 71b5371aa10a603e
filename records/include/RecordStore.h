#pragma once

#include "ProductionRecord.h"
#include "StoreUrl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSqlQuery;

namespace modcfg::records {

class Connection;

struct RecordFilter {
    std::string since; // "2026-12-17" or a time; records at or after it
    std::string station, label, result;
    int limit = 50; // 0: all
};

struct StatsRow {
    std::string key; // the station, the plan's name and hash, or the day
    std::int64_t units = 0, verified = 0, held = 0, failed = 0;
    std::int64_t firstPass = 0; // verified without an earlier failure of the same unit (label, else adapter) that day
};

// The records of one store: SQLite or PostgreSQL through one interface.
// The schema carries its version and is made on first use; a store whose
// schema is newer than this program knows is left untouched. Used on the
// thread that made it.
class RecordStore {
public:
    static constexpr int kSchemaVersion = 2;
    enum class Access { Write, Read };
    enum class StatsBy { Station, Plan, Day };

    // Throws StoreError: Unreachable, NewerSchema, Failed. Read access to a
    // store that does not exist yet finds no records.
    RecordStore(const StoreUrl& url, Access access, int busyTimeoutMs = 3000);
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Adds a record once: false when its id is there already. Throws StoreError(Failed).
    bool insert(const ProductionRecord& record);
    std::vector<ProductionRecord> list(const RecordFilter& filter);
    // The record whose id is or starts with `id`; nothing when none or several.
    std::optional<ProductionRecord> find(const std::string& id);
    // Every record, oldest first.
    void each(const std::function<void(const ProductionRecord&)>& visit);
    std::vector<StatsRow> stats(StatsBy by);

private:
    void checkSchema(Access access);
    void upgradeFromFirstVersion();
    void lockSchema();
    void inTransaction(const char* what, const std::function<void()>& change);
    void count(const ProductionRecord& record);
    std::vector<ProductionRecord> select(const QString& tail, const std::vector<QVariant>& values);

    std::unique_ptr<Connection> m_connection; // none: read access to a store not made yet
    // Prepared at the first insert and kept: each record then costs the
    // store one statement, not three (prepare, run, release).
    std::unique_ptr<QSqlQuery> m_insert;
    std::unique_ptr<QSqlQuery> m_countRecord, m_recountLater;
};

} // namespace modcfg::records
