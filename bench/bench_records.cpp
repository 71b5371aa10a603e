// A store of 1,000,000 production records, in SQLite and in a throwaway
// PostgreSQL cluster: how long modcfgctl takes for the day's last records of
// one station (records list --station S --since DATE --limit 50) and for
// the counts by day (records stats --by day). Goal: under 1 s each.
//   bench_records [RECORDS]

#include "CtlRun.h"
#include "PostgresCluster.h"
#include "RecordStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kGoalMs = 1000;

// Rows spread over a year, 8 stations, one failure in 50; SQL of each engine.
QString fillSql(bool postgresql, int count)
{
    const QString columns = QStringLiteral(
        "INSERT INTO production_records (id, \"time\", station, operator, program, command, port, label, adapter, "
        "model, plan_name, plan_sha256, result, exit, code, duration_ms) ");
    if (postgresql)
        return columns
            + QStringLiteral(
                  "SELECT md5(i::text), to_char(timestamp '2026-01-01' + i * interval '25 seconds', "
                  "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), 'station' || (i % 8), 'op', 'modcfgctl', 'batch', "
                  "'COM' || (i % 16), 'SN' || (i / 2), NULL, 'MR450', 'plan.json', 'abc', CASE WHEN i % 50 = 0 "
                  "THEN 'failed' WHEN i % 7 = 0 THEN 'held' ELSE 'verified' END, 0, 'ok', 1000 "
                  "FROM generate_series(1, %1) AS i")
                  .arg(count);
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(count)
        + columns
        + QStringLiteral(
               "SELECT printf('%08x-0000-4000-8000-%012x', i, i), strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' "
               "|| (i * 25) || ' seconds'), 'station' || (i % 8), 'op', 'modcfgctl', 'batch', 'COM' || (i % 16), "
               "'SN' || (i / 2), NULL, 'MR450', 'plan.json', 'abc', CASE WHEN i % 50 = 0 THEN 'failed' WHEN i % 7 = "
               "0 THEN 'held' ELSE 'verified' END, 0, 'ok', 1000 FROM n");
}

// Opens the store for writing as modcfgctl does: makes its schema, or
// brings one of the first version up to date; false when it cannot.
bool openForWriting(const std::string& url)
{
    try {
        modcfg::records::RecordStore store(modcfg::records::StoreUrl::parse(url),
                                           modcfg::records::RecordStore::Access::Write);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    return true;
}

// Makes the store's schema and fills it. The records go in by one statement,
// around the program, so the store is then given the first schema, which
// kept no counts: the program counts them when it brings the store up to
// date, as it does for a store of an earlier version. False when it cannot.
bool fill(const std::string& url, QSqlDatabase db, bool postgresql, int count, const char* engine)
{
    if (!openForWriting(url))
        return false;
    QSqlQuery query(db);
    if (!db.open() || !query.exec(fillSql(postgresql, count))
        || !query.exec(QStringLiteral("ANALYZE production_records"))
        || !query.exec(QStringLiteral("DROP TABLE production_counts"))
        || !query.exec(QStringLiteral("CREATE INDEX production_records_day ON production_records "
                                      "((SUBSTR(\"time\", 1, 10)), result)"))
        || !query.exec(QStringLiteral("UPDATE modcfg_schema SET version = 1"))) {
        std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
        return false;
    }
    QElapsedTimer upgrade;
    upgrade.start();
    if (!openForWriting(url))
        return false;
    std::printf("%-10s counting the records of a store of the first schema (once) %8lld ms\n", engine,
                static_cast<long long>(upgrade.elapsed()));
    return true;
}

// Times both commands against `url`; false when one missed the goal or failed.
bool timeCommands(const char* engine, const QString& url)
{
    bool met = true;
    const QList<QStringList> commands{
        {"records", "list", "--station", "station3", "--since", "2026-06-01", "--limit", "50"},
        {"records", "stats", "--by", "day"}};
    for (const QStringList& command : commands) {
        double best = -1;
        for (int round = 0; round < 3; ++round) {
            const double ms = modcfg::bench::timeCtlRun(QStringList{"--records", url} + command, 60000);
            if (ms < 0)
                return false;
            best = best < 0 ? ms : std::min(best, ms);
        }
        std::printf("%-10s %-60s %8.0f ms (goal < %.0f ms) %s\n", engine, qPrintable(command.join(' ')), best, kGoalMs,
                    best < kGoalMs ? "met" : "MISSED");
        met = met && best < kGoalMs;
    }
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    QTemporaryDir dir;
    qputenv("XDG_STATE_HOME", dir.path().toLocal8Bit());
    std::printf("%d records\n", count);

    const QString file = dir.path() + QStringLiteral("/records.sqlite");
    QSqlDatabase sqlite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill-sqlite"));
    sqlite.setDatabaseName(file);
    if (!fill("sqlite:" + file.toStdString(), sqlite, false, count, "sqlite"))
        return 2;
    sqlite.close();
    bool met = timeCommands("sqlite", "sqlite:" + file);

    if (!modcfg::testsupport::PostgresCluster::unavailable().isEmpty()) {
        std::printf("postgresql: %s\n", qPrintable(modcfg::testsupport::PostgresCluster::unavailable()));
        return 2;
    }
    modcfg::testsupport::PostgresCluster cluster;
    if (!cluster.ready() || !cluster.addStation(QStringLiteral("bench"), QStringLiteral("bench-password"))) {
        std::fprintf(stderr, "%s\n", qPrintable(cluster.log()));
        return 2;
    }
    qputenv("PGPASSWORD", "bench-password");
    QSqlDatabase postgresql = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("fill-postgresql"));
    postgresql.setHostName(QStringLiteral("127.0.0.1"));
    postgresql.setPort(cluster.port());
    postgresql.setUserName(QStringLiteral("bench"));
    postgresql.setPassword(QStringLiteral("bench-password"));
    postgresql.setDatabaseName(QStringLiteral("records"));
    if (!fill(cluster.url(QStringLiteral("bench")).toStdString(), postgresql, true, count, "postgresql"))
        return 2;
    postgresql.close();
    met = timeCommands("postgresql", cluster.url(QStringLiteral("bench"))) && met;
    return met ? 0 : 1;
}
