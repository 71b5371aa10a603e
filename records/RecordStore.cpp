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

std::vector<QString> schemaStatements()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS modcfg_schema (version INTEGER NOT NULL)"),
        tableDefinition(),
        QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_time ON %1 (\"time\")").arg(kTable),
        QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_station ON %1 (station, \"time\")").arg(kTable),
        QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_label ON %1 (label, \"time\")").arg(kTable),
        // stats: the day's counts from the index alone, and a unit's earlier failures
        QStringLiteral("CREATE INDEX IF NOT EXISTS production_records_day ON %1 ((%2), result)").arg(kTable, dayOf("")),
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
        if (!c.database().transaction())
            throw StoreError(StoreError::Kind::Failed, "The records store " + c.where() + " cannot begin a change.");
        try {
            // Several stations may meet an empty PostgreSQL database at once.
            if (c.isPostgresql())
                c.run(QStringLiteral("SELECT pg_advisory_xact_lock(72616401)"), {}, "lock its schema");
            c.runAll(schemaStatements(), "make its schema");
            QSqlQuery query = c.run(QStringLiteral("SELECT COUNT(*) FROM modcfg_schema"), {}, "tell its schema");
            if (query.next() && query.value(0).toInt() == 0)
                c.run(QStringLiteral("INSERT INTO modcfg_schema (version) VALUES (%1)").arg(kSchemaVersion), {},
                      "record its schema");
            query.finish();
            if (!c.database().commit())
                throw StoreError(StoreError::Kind::Failed,
                                 "The records store " + c.where() + " did not take its schema.");
        } catch (...) {
            c.database().rollback();
            throw;
        }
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
    m_connection->execute(*m_insert, values, "take a record");
    const bool added = m_insert->numRowsAffected() > 0;
    m_insert->finish();
    return added;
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
    const auto key = [by](const QString& alias) {
        switch (by) {
        case StatsBy::Station: return alias + QStringLiteral("station");
        case StatsBy::Plan:
            return QStringLiteral("COALESCE(%1plan_name, '') || ' ' || COALESCE(SUBSTR(%1plan_sha256, 1, 12), '')")
                .arg(alias);
        case StatsBy::Day: break;
        }
        return dayOf(alias);
    };
    const QString counts = QStringLiteral("SELECT %1 AS k, COUNT(*), "
                                          "SUM(CASE WHEN result = 'verified' THEN 1 ELSE 0 END), "
                                          "SUM(CASE WHEN result = 'held' THEN 1 ELSE 0 END), "
                                          "SUM(CASE WHEN result = 'failed' THEN 1 ELSE 0 END) "
                                          "FROM %2 WHERE result <> 'skipped' GROUP BY k ORDER BY k")
                               .arg(key({}), kTable);
    QSqlQuery query = m_connection->run(counts, {}, "count records");
    std::map<std::string, std::size_t> index;
    while (query.next()) {
        StatsRow row;
        row.key = bytesOfStored(query.value(0).toString());
        row.units = query.value(1).toLongLong();
        row.verified = query.value(2).toLongLong();
        row.held = query.value(3).toLongLong();
        row.failed = query.value(4).toLongLong();
        row.firstPass = row.verified;
        index[row.key] = rows.size();
        rows.push_back(row);
    }
    // Verified only after a failure of the same unit earlier that day: found
    // from the failures, which are few, through the unit's index.
    const QString retried = QStringLiteral("SELECT %1 AS k, COUNT(DISTINCT r.id) FROM %2 f JOIN %2 r "
                                           "ON %3 = %4 AND r.\"time\" > f.\"time\" AND r.\"time\" < %5 || 'U' "
                                           "WHERE f.result = 'failed' AND r.result = 'verified' AND %4 IS NOT NULL "
                                           "GROUP BY k")
                                .arg(key(QStringLiteral("r.")), kTable, unitOf(QStringLiteral("r.")),
                                     unitOf(QStringLiteral("f.")), dayOf(QStringLiteral("f.")));
    query = m_connection->run(retried, {}, "count records");
    while (query.next()) {
        const auto it = index.find(bytesOfStored(query.value(0).toString()));
        if (it != index.end())
            rows[it->second].firstPass -= query.value(1).toLongLong();
    }
    return rows;
}

} // namespace modcfg::records
