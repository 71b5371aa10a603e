#include "RecordStore.h"

#include "SqlSupport.h"

#include <QSqlRecord>
#include <QStringList>

#include <filesystem>
#include <map>

namespace modcfg::records {

namespace {

const QString kTable = QStringLiteral("production_records");

QString quoted(const char* name)
{
    return QLatin1Char('"') + QString::fromLatin1(name) + QLatin1Char('"');
}

QString columnList()
{
    QStringList names;
    for (const Field& f : fields())
        names << quoted(f.name);
    return names.join(QStringLiteral(", "));
}

QString tableDefinition()
{
    QStringList columns;
    for (const Field& f : fields()) {
        QString type = f.number ? QStringLiteral("BIGINT") : QStringLiteral("TEXT");
        if (QLatin1String(f.name) == QLatin1String("id"))
            type += QStringLiteral(" PRIMARY KEY");
        else if (QLatin1String(f.name) == QLatin1String("time") || QLatin1String(f.name) == QLatin1String("result"))
            type += QStringLiteral(" NOT NULL");
        columns << quoted(f.name) + QLatin1Char(' ') + type;
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(kTable, columns.join(QStringLiteral(", ")));
}

// The day of a record's time, and the unit a record is of (its label, else
// its adapter), as expressions of the table under `alias`: the indexes are
// made on the same expressions.
QString dayOf(const QString& alias)
{
    return QStringLiteral("SUBSTR(%1\"time\", 1, 10)").arg(alias);
}

QString unitOf(const QString& alias)
{
    return QStringLiteral("COALESCE(%1label, %1adapter)").arg(alias);
}

const QString kCounts = QStringLiteral("production_counts");

// The keys stats groups by, as expressions of the records table under
// `alias`; the counts table holds them as they are.
QString stationOf(const QString& alias)
{
    return QStringLiteral("COALESCE(%1station, '')").arg(alias);
}

QString planOf(const QString& alias)
{
    return QStringLiteral("COALESCE(%1plan_name, '') || ' ' || COALESCE(SUBSTR(%1plan_sha256, 1, 12), '')").arg(alias);
}

// The units of each day, station and plan by result, and how many of their
// verified units had failed earlier that day: kept with every record, so
// that stats reads a few rows a day, not every record.
QString countsDefinition()
{
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1 (day TEXT NOT NULL, station TEXT NOT NULL, plan TEXT NOT NULL, "
               "units BIGINT NOT NULL, verified BIGINT NOT NULL, held BIGINT NOT NULL, "
               "failed BIGINT NOT NULL, retried BIGINT NOT NULL, PRIMARY KEY (day, station, plan))")
        .arg(kCounts);
}

// Adds the rows of a SELECT of (day, station, plan, units, verified, held,
// failed, retried) to the counts.
QString addToCounts(const QString& select)
{
    return QStringLiteral("INSERT INTO %1 (day, station, plan, units, verified, held, failed, retried) %2 "
                          "ON CONFLICT (day, station, plan) DO UPDATE SET units = %1.units + excluded.units, "
                          "verified = %1.verified + excluded.verified, held = %1.held + excluded.held, "
                          "failed = %1.failed + excluded.failed, retried = %1.retried + excluded.retried")
        .arg(kCounts, select);
}

// Counts by result of the records under `alias`, as the columns after the keys.
QString resultColumns(const QString& alias)
{
    return QStringLiteral("CASE WHEN %1result = 'verified' THEN 1 ELSE 0 END AS v, "
                          "CASE WHEN %1result = 'held' THEN 1 ELSE 0 END AS h, "
                          "CASE WHEN %1result = 'failed' THEN 1 ELSE 0 END AS f")
        .arg(alias);
}

// A failure of the unit of `r` earlier on its day.
QString failedBefore(const QString& r, const QString& exceptId = {})
{
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 g WHERE %2 = %3 AND g.result = 'failed' AND g.\"time\" < "
                          "%4\"time\" AND g.\"time\" >= %5%6)")
        .arg(kTable, unitOf(QStringLiteral("g.")), unitOf(r), r, dayOf(r), exceptId);
}

// What one record adds to the counts (k_day, k_station, k_plan, v, h, f, t)
// as columns of the records table under `alias`, skipped ones left out.
QString eachRecordCounts(const QString& alias, const QString& which)
{
    return QStringLiteral("SELECT %1 AS k_day, %2 AS k_station, %3 AS k_plan, %4, CASE WHEN %5result = 'verified' AND "
                          "%6 IS NOT NULL AND %7 THEN 1 ELSE 0 END AS t FROM %8 %9 WHERE %5result <> 'skipped'%10")
        .arg(dayOf(alias), stationOf(alias), planOf(alias), resultColumns(alias), alias, unitOf(alias),
             failedBefore(alias), kTable, alias.chopped(1), which);
}

// The counts of the records a SELECT of eachRecordCounts() gives.
QString addRecordCounts(const QString& records)
{
    return addToCounts(QStringLiteral("SELECT k_day, k_station, k_plan, COUNT(*), SUM(v), SUM(h), SUM(f), SUM(t) FROM "
                                      "(%1) AS each_record WHERE true GROUP BY k_day, k_station, k_plan")
                           .arg(records));
}

// The counts of the record with the bound id, once it is in the table.
QString countRecord()
{
    return addRecordCounts(eachRecordCounts(QStringLiteral("p."), QStringLiteral(" AND p.\"id\" = ?")));
}

// A failure kept after the unit's later verification that day (it waited in
// a spool): those verified units were right the first time only if no
// other failure came before them.
QString recountLaterVerified()
{
    const QString r = QStringLiteral("r.");
    return addToCounts(QStringLiteral("SELECT %1, %2, %3, 0, 0, 0, 0, COUNT(*) FROM %4 f JOIN %4 r ON %5 = %6 "
                                      "AND r.\"time\" > f.\"time\" AND r.\"time\" < %7 || 'U' AND r.result = "
                                      "'verified' WHERE f.\"id\" = ? AND f.result = 'failed' AND %6 IS NOT NULL "
                                      "AND NOT %8 GROUP BY 1, 2, 3")
                           .arg(dayOf(r), stationOf(r), planOf(r), kTable, unitOf(r), unitOf(QStringLiteral("f.")),
                                dayOf(QStringLiteral("f.")),
                                failedBefore(r, QStringLiteral(" AND g.\"id\" <> f.\"id\""))));
}

// The counts made afresh from every record.
std::vector<QString> rebuildCounts()
{
    return {QStringLiteral("DELETE FROM %1").arg(kCounts), addRecordCounts(eachRecordCounts(QStringLiteral("r."), {}))};
}

std::vector<QString> schemaStatements()
{
    return {
        countsDefinition(),
        QStringLiteral("CREATE TABLE IF NOT EXISTS modcfg_schema (version INTEGER NOT NULL)"),
        tableDefinition(),
        QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_time ON %1 (\"time\")").arg(kTable),
        QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_station ON %1 (station, \"time\")").arg(kTable),
        QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_label ON %1 (label, \"time\")").arg(kTable),
        // a unit's earlier failures, for stats' first-pass yield
        QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_unit ON %1 ((%2), \"time\")")
            .arg(kTable, unitOf("")),
    };
}

ProductionRecord recordOf(const QSqlQuery& query)
{
    ProductionRecord record;
    int column = 0;
    for (const Field& f : fields()) {
        const QVariant value = query.value(column++);
        if (f.number)
            record.*f.number = value.toLongLong();
        else
            record.*f.text = value.isNull() ? std::string() : bytesOfStored(value.toString());
    }
    return record;
}

} // namespace

RecordStore::RecordStore(const StoreUrl& url, Access access, int busyTimeoutMs)
{
    if (url.engine == StoreUrl::Engine::None)
        throw StoreError(StoreError::Kind::Url, "No records are kept (the records store is none).");
    if (access == Access::Read && url.engine == StoreUrl::Engine::Sqlite && !std::filesystem::exists(url.path))
        return;
    m_connection = std::make_unique<Connection>(
        url, access == Access::Write ? Connection::Create::Yes : Connection::Create::No, busyTimeoutMs);
    checkSchema(access);
}

RecordStore::~RecordStore() = default;

// The version the store holds; makes the schema when it holds none and
// `access` may write.
void RecordStore::checkSchema(Access access)
{
    Connection& c = *m_connection;
    const auto storedVersion = [&]() -> int {
        if (!c.database().tables().contains(QStringLiteral("modcfg_schema")))
            return 0;
        QSqlQuery query = c.run(QStringLiteral("SELECT MAX(version) FROM modcfg_schema"), {}, "tell its schema");
        return query.next() ? query.value(0).toInt() : 0;
    };
    int version = storedVersion();
    if (version == 0 && access == Access::Write) {
        inTransaction("take its schema", [&] {
            // Several stations may meet an empty PostgreSQL database at once.
            lockSchema();
            c.runAll(schemaStatements(), "make its schema");
            QSqlQuery query = c.run(QStringLiteral("SELECT COUNT(*) FROM modcfg_schema"), {}, "tell its schema");
            if (query.next() && query.value(0).toInt() == 0)
                c.run(QStringLiteral("INSERT INTO modcfg_schema (version) VALUES (%1)").arg(kSchemaVersion), {},
                      "record its schema");
            query.finish();
        });
        version = storedVersion();
    }
    if (version == 1) { // reading too: stats reads what only the new schema keeps
        upgradeFromFirstVersion();
        version = storedVersion();
    }
    if (version > kSchemaVersion)
        throw StoreError(StoreError::Kind::NewerSchema,
                         "The records store " + c.where() + " has schema version " + std::to_string(version)
                             + ", newer than this program knows (" + std::to_string(kSchemaVersion)
                             + "); it was left as it is. Update modcfg on this station.");
    if (version == 0)
        m_connection.reset(); // read access to a store with no records yet
}

// Version 2 keeps the counts stats reads: made once from the records there.
void RecordStore::upgradeFromFirstVersion()
{
    Connection& c = *m_connection;
    inTransaction("take its new schema", [&] {
        lockSchema();
        QSqlQuery query = c.run(QStringLiteral("SELECT MAX(version) FROM modcfg_schema"), {}, "tell its schema");
        const int version = query.next() ? query.value(0).toInt() : 0;
        query.finish();
        if (version != 1)
            return; // another station upgraded it meanwhile
        c.runAll({countsDefinition(), QStringLiteral("DROP INDEX IF EXISTS production_records_day")},
                 "make its counts");
        c.runAll(rebuildCounts(), "count its records");
        c.run(QStringLiteral("INSERT INTO modcfg_schema (version) VALUES (%1)").arg(kSchemaVersion), {},
              "record its schema");
    });
}

// Until the transaction ends: no other station changes the schema meanwhile.
void RecordStore::lockSchema()
{
    if (m_connection->isPostgresql())
        m_connection->run(QStringLiteral("SELECT pg_advisory_xact_lock(72616401)"), {}, "lock its schema");
}

void RecordStore::inTransaction(const char* what, const std::function<void()>& change)
{
    Connection& c = *m_connection;
    if (!c.database().transaction())
        throw StoreError(StoreError::Kind::Failed, "The records store " + c.where() + " cannot begin to " + what + ".");
    try {
        change();
        if (!c.database().commit())
            throw StoreError(StoreError::Kind::Failed, "The records store " + c.where() + " did not " + what + ".");
    } catch (...) {
        c.database().rollback();
        throw;
    }
}

bool RecordStore::insert(const ProductionRecord& record)
{
    std::vector<QVariant> values;
    for (const Field& f : fields())
        values.push_back(f.number ? QVariant(static_cast<qlonglong>(record.*f.number)) : textValue(record.*f.text));
    if (!m_insert) {
        QStringList marks;
        for (std::size_t i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (\"id\") DO NOTHING")
                                .arg(kTable, columnList(), marks.join(QLatin1Char(',')));
        m_insert = std::make_unique<QSqlQuery>(m_connection->prepare(sql, "take a record"));
    }
    bool added = false;
    inTransaction("take a record", [&] {
        m_connection->execute(*m_insert, values, "take a record");
        added = m_insert->numRowsAffected() > 0;
        m_insert->finish();
        if (added)
            count(record);
    });
    return added;
}

void RecordStore::count(const ProductionRecord& record)
{
    if (!m_countRecord) {
        m_countRecord = std::make_unique<QSqlQuery>(m_connection->prepare(countRecord(), "count a record"));
        m_recountLater = std::make_unique<QSqlQuery>(m_connection->prepare(recountLaterVerified(), "count a record"));
    }
    const QVariant id = QString::fromStdString(record.id);
    m_connection->execute(*m_countRecord, {id}, "count a record");
    m_countRecord->finish();
    if (record.result == kFailed) {
        m_connection->execute(*m_recountLater, {id}, "count a record");
        m_recountLater->finish();
    }
}

std::vector<ProductionRecord> RecordStore::select(const QString& tail, const std::vector<QVariant>& values)
{
    std::vector<ProductionRecord> records;
    if (!m_connection)
        return records;
    QSqlQuery query = m_connection->run(QStringLiteral("SELECT %1 FROM %2 ").arg(columnList(), kTable) + tail, values,
                                        "read records");
    while (query.next())
        records.push_back(recordOf(query));
    return records;
}

std::vector<ProductionRecord> RecordStore::list(const RecordFilter& filter)
{
    QStringList conditions;
    std::vector<QVariant> values;
    const auto add = [&](const char* condition, const std::string& value) {
        if (value.empty())
            return;
        conditions << QString::fromLatin1(condition);
        values.push_back(storedText(value));
    };
    add("\"time\" >= ?", filter.since);
    add("station = ?", filter.station);
    add("label = ?", filter.label);
    add("result = ?", filter.result);
    QString tail = conditions.isEmpty() ? QString()
                                        : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "));
    tail += QStringLiteral(" ORDER BY \"time\" DESC, \"id\"");
    if (filter.limit > 0)
        tail += QStringLiteral(" LIMIT %1").arg(filter.limit);
    return select(tail, values);
}

std::optional<ProductionRecord> RecordStore::find(const std::string& id)
{
    if (id.empty())
        return std::nullopt;
    // The id's prefix as a range: an index lookup on both engines, no LIKE patterns.
    const std::vector<ProductionRecord> found = select(
        QStringLiteral("WHERE \"id\" >= ? AND \"id\" < ? ORDER BY \"id\" LIMIT 2"),
        {QString::fromStdString(id), QString::fromStdString(id + "\x7f")});
    if (found.size() != 1 && !(found.size() == 2 && found[0].id == id))
        return std::nullopt;
    return found.front();
}

void RecordStore::each(const std::function<void(const ProductionRecord&)>& visit)
{
    if (!m_connection)
        return;
    QSqlQuery query = m_connection->run(
        QStringLiteral("SELECT %1 FROM %2 ORDER BY \"time\", \"id\"").arg(columnList(), kTable), {}, "read records");
    while (query.next())
        visit(recordOf(query));
}

std::vector<StatsRow> RecordStore::stats(StatsBy by)
{
    std::vector<StatsRow> rows;
    if (!m_connection)
        return rows;
    const char* key = by == StatsBy::Station ? "station" : by == StatsBy::Plan ? "plan" : "day";
    QSqlQuery query = m_connection->run(
        QStringLiteral("SELECT %1 AS k, SUM(units), SUM(verified), SUM(held), SUM(failed), SUM(retried) FROM %2 "
                       "GROUP BY k ORDER BY k")
            .arg(QLatin1String(key), kCounts),
        {}, "count records");
    while (query.next()) {
        StatsRow row;
        row.key = bytesOfStored(query.value(0).toString());
        row.units = query.value(1).toLongLong();
        row.verified = query.value(2).toLongLong();
        row.held = query.value(3).toLongLong();
        row.failed = query.value(4).toLongLong();
        row.firstPass = row.verified - query.value(5).toLongLong();
        rows.push_back(row);
    }
    return rows;
}

} // namespace modcfg::records
