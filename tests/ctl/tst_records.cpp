// Production records in a real SQLite file, left by modcfgctl's commands
// against simulated modules: their fields, the spool when the store cannot
// take a record (read-only or full folder, a lock held by another process,
// a newer schema) and its delivery exactly once.

#include "RecordsTestSupport.h"

#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "SilentListener.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <sys/stat.h>

using modcfg::sim::ModuleSimulator;
using modcfg::testsupport::PrivateRuntimeDir;
using modcfg::testsupport::SilentListener;

namespace {

// The first write of this plan to a fresh simulator must end as "verified", so a new module must
// not hold this squelch value already. A second write to the same module then ends as "held"
// unless --always is given.
const char* const kPlan = R"({"squelch": 6})";

// Gives 64 lower-case hex digits, or an empty string when the file cannot be opened. A missing
// hash in a record also reads as an empty string, so callers first check that the file exists;
// otherwise two empty strings would compare equal.
QString sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The mask 07777 drops the file type bits and keeps the permissions with setuid, setgid and
// sticky, so a stray special bit also fails a comparison with 0600. The -1 for a failed stat
// equals no mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Runs SQL on an SQLite file from the test's own connection.
bool sqlite(const QString& path, const QStringList& statements, QString* error = nullptr)
{
    bool ok = true;
    {
        // The inner block ends the life of the connection object and its queries before
        // removeDatabase(). Qt warns that the connection is still in use, and its queries stop
        // working, if a copy is alive at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test"));
        db.setDatabaseName(path);
        ok = db.open();
        // After the first failure the remaining statements are skipped, but those already run stay
        // in effect, as no transaction surrounds them. The error text comes from a failed
        // statement; a failed open only makes the result false.
        for (const QString& sql : statements) {
            QSqlQuery query(db);
            if (ok && !query.exec(sql)) {
                ok = false;
                if (error)
                    *error = query.lastError().text();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test"));
    return ok;
}

// Another process holding an SQLite file's write lock until it goes.
class LockHolder {
public:
    // Blocks until the sqlite3 shell reports the lock or the wait gives up. Failure is not thrown:
    // the output stays without the word "locked", so the caller has to check holding() before it
    // relies on the lock.
    explicit LockHolder(const QString& path)
    {
        m_process.start(QStringLiteral("sqlite3"), {path});
        if (!m_process.waitForStarted(10000))
            return;
        // The shell works through its input in order, so the printed word comes out only after it
        // has dealt with the statements before it. The CREATE TABLE puts an uncommitted change in
        // the open transaction.
        m_process.write("PRAGMA journal_mode=WAL;\nBEGIN EXCLUSIVE;\nCREATE TABLE IF NOT EXISTS held (a);\n"
                        ".print locked\n");
        // Output can arrive in pieces, so it is gathered until the word is complete. Ten seconds
        // bound the whole wait, but one second without new output ends it earlier.
        QDeadlineTimer deadline(10000);
        while (!m_output.contains("locked") && !deadline.hasExpired() && m_process.waitForReadyRead(1000))
            m_output += m_process.readAllStandardOutput();
    }
    ~LockHolder() { release(); }
    // Tells whether the shell reported the lock at the start. The output is not cleared by
    // release(), so this stays true afterwards.
    bool holding() const { return m_output.contains("locked"); }
    void release()
    {
        // Covers both a shell that never started and one released before, so the destructor can
        // call this again after an explicit release().
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Rolling back removes the "held" table again, so the store keeps the tables and rows it
        // had before the lock.
        m_process.write("ROLLBACK;\n.quit\n");
        // The closed channel gives the shell an end of input, which ends it even without the
        // .quit.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        // Needed after kill(), which only asks for the end of the process: the lock is gone for
        // certain once the process has finished. If it finished before, this returns at once.
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs none of the tests when this check fails, so they can take the runtime directory
    // for granted.
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    // A write leaves one record with every field; the second write of the
    // same plan finds the module holding it. The default store is private.
    void writeLeavesRecord()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        // Station and operator are given here but not in the second write below, so that the two
        // records fall under different stations in the statistics. The options after the command
        // must work as well as those before it.
        const CtlResult r = ctl.run({"-p", port(module), "write", plan, "--json", "--label", "SN-0001", "--station",
                                     "bench-3", "--operator", "ana"});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        const QJsonObject written = jsonOf(r);
        QCOMPARE(written.value("record").toString(), QStringLiteral("stored"));
        QVERIFY(!QFile::exists(ctl.stateDir() + "/modcfg/spool.sqlite")); // nothing waits: no spool

        const QJsonArray records = storedRecords(ctl);
        QCOMPARE(records.size(), 1);
        const QJsonObject rec = records.at(0).toObject();
        QCOMPARE(rec.value("id").toString(), written.value("id").toString());
        // The pattern wants a random (version 4) UUID in lower case without braces: the third
        // group has to begin with 4.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(rec.value("id").toString())
                    .hasMatch());
        QVERIFY(QDateTime::fromString(rec.value("time").toString(), Qt::ISODateWithMs).isValid());
        // The parser above also accepts a local time or one with an offset, so the final Z is
        // checked separately to make sure that the time is in UTC.
        QVERIFY(rec.value("time").toString().endsWith('Z'));
        // The plain text fields are compared in one loop, whose message names the field that
        // differs. Fields with values not known beforehand, such as versions, hashes and the
        // backup path, are checked one by one below.
        const std::map<QString, QString> expected{
            {"station", "bench-3"},     {"operator", "ana"},    {"program", "modcfgctl"},
            {"command", "write"},       {"port", port(module)}, {"label", "SN-0001"},
            {"model", "MR450"},         {"result", "verified"}, {"code", "ok"},
            {"plan_name", "plan.json"}, {"edition", "bw"},      {"device", QString::fromStdString(module.linkPath())}};
        for (const auto& [field, value] : expected)
            QVERIFY2(rec.value(field).toString() == value, qPrintable(field + ": " + rec.value(field).toString()));
        QCOMPARE(rec.value("exit").toInt(), 0);
        QVERIFY(!rec.value("program_version").toString().isEmpty());
        QVERIFY(!rec.value("module_version").toString().isEmpty());
        // SHA-256 has 32 bytes, which makes 64 hex digits.
        QCOMPARE(rec.value("plan_sha256").toString().size(), 64);
        QVERIFY2(rec.value("changed").toString().contains("squelch"), qPrintable(rec.value("changed").toString()));
        QVERIFY(QFile::exists(rec.value("backup").toString()));
        QCOMPARE(rec.value("backup_sha256").toString(), sha256Of(rec.value("backup").toString()));
        QVERIFY(rec.value("duration_ms").toInteger() > 0);
        // A key that is missing gives an undefined value, for which isNull() is false. So the
        // field has to be present in the output and hold null.
        QVERIFY(rec.value("error").isNull());

        const QString store = ctl.stateDir() + "/modcfg/records.sqlite";
        // Only the owner may read or write the store, and only the owner may enter its folder.
        QCOMPARE(modeOf(store), 0600);
        QCOMPARE(modeOf(ctl.stateDir() + "/modcfg"), 0700);

        const CtlResult again = ctl.run({"-p", port(module), "--label", "SN-0001", "write", plan});
        QVERIFY2(again.exit == 0, qPrintable(again.err));
        const QJsonArray both = storedRecords(ctl);
        QCOMPARE(both.size(), 2);
        QCOMPARE(both.at(0).toObject().value("result").toString(), QStringLiteral("held"));
        QCOMPARE(both.at(0).toObject().value("plan_sha256"), rec.value("plan_sha256"));
        // A module that holds the plan already is not written, and its record names no backup.
        QVERIFY(both.at(0).toObject().value("backup").isNull());

        const QJsonObject stats = jsonOf(ctl.run({"records", "stats", "--by", "station", "--json"}));
        const QJsonArray rows = stats.value("stats").toArray();
        QCOMPARE(rows.size(), 2); // bench-3, and the host name of the second write
        // The order of the two rows is not part of the test, so the bench-3 row is looked for in
        // either place.
        const QJsonObject bench = rows.at(0).toObject().value("station") == "bench-3" ? rows.at(0).toObject()
                                                                                      : rows.at(1).toObject();
        QCOMPARE(bench.value("units").toInt(), 1);
        QCOMPARE(bench.value("verified").toInt(), 1);

        // Thirteen characters are the first two groups of the id with their dash, 8 + 1 + 4: show
        // must find a record from the beginning of its id.
        const CtlResult shown = ctl.run({"records", "show", rec.value("id").toString().left(13)});
        QVERIFY2(shown.exit == 0, qPrintable(shown.err));
        QVERIFY(shown.out.contains("label: SN-0001"));
    }

    // reset, volume and a failed write each leave their record.
    void everyOperationLeavesRecord()
    {
        ModuleSimulator module;
        ModuleSimulator silent;
        silent.setFault("no-reply");
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        QCOMPARE(ctl.run({"-p", port(module), "reset", "--yes"}).exit, 0);
        QCOMPARE(ctl.run({"-p", port(module), "volume", "3"}).exit, 0);
        // A short timeout and no retries keep the wait for the silent module brief. Exit status 7
        // goes with the code no_reply, and 4 below with port_not_found.
        QCOMPARE(ctl.run({"-p", port(silent), "--timeout", "300", "--retries", "0", "write", plan}).exit, 7);
        QCOMPARE(ctl.run({"-p", "COM999", "write", plan}).exit, 4);
        const QJsonArray records = storedRecords(ctl);
        QCOMPARE(records.size(), 4);
        struct Expected {
            const char* command;
            const char* result;
            const char* code;
        };
        // The reverse of the order in which the commands ran, since the newest record comes first:
        // the missing port was tried last and the reset was done first.
        const Expected expected[] = {{"write", "failed", "port_not_found"},
                                     {"write", "failed", "no_reply"},
                                     {"volume", "sent", "ok"},
                                     {"reset", "verified", "ok"}};
        for (int i = 0; i < 4; ++i) {
            const QJsonObject rec = records.at(i).toObject();
            QCOMPARE(rec.value("command").toString(), QLatin1String(expected[i].command));
            QCOMPARE(rec.value("result").toString(), QLatin1String(expected[i].result));
            QCOMPARE(rec.value("code").toString(), QLatin1String(expected[i].code));
        }
        QVERIFY(!records.at(1).toObject().value("error").toString().isEmpty());
        QCOMPARE(records.at(1).toObject().value("exit").toInt(), 7);
        // Index 3 is the oldest record, the reset. Like a write that changes the module, it keeps
        // a backup and the hash of that backup.
        const QJsonObject reset = records.at(3).toObject();
        QVERIFY(QFile::exists(reset.value("backup").toString()));
        QCOMPARE(reset.value("backup_sha256").toString(), sha256Of(reset.value("backup").toString()));
        QCOMPARE(records.at(2).toObject().value("changed").toString(), QStringLiteral("volume=3"));
    }

    // The filters of list, and stats: a unit that failed before it was
    // verified that day does not count as right the first time.
    void listAndStats()
    {
        ModuleSimulator good;
        ModuleSimulator silent;
        silent.setFault("no-reply");
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QStringList quick{"--timeout", "300", "--retries", "0"};
        // Label A fails on the silent module first and is then verified on the good one. This
        // order is what takes A out of the first-pass count below.
        QCOMPARE(ctl.run(quick + QStringList{"-p", port(silent), "--label", "A", "write", plan}).exit, 7);
        QCOMPARE(ctl.run({"-p", port(good), "--label", "A", "write", plan}).exit, 0);
        // The good module holds the plan since the write for A. Without --always this write and
        // the next would be recorded as "held" rather than "verified", and the count of three
        // verified would not be reached.
        QCOMPARE(ctl.run({"-p", port(good), "--label", "B", "write", plan, "--always"}).exit, 0);
        QCOMPARE(ctl.run({"-p", port(good), "--label", "C", "write", plan, "--always"}).exit, 0);
        const QJsonArray days = jsonOf(ctl.run({"records", "stats", "--json"})).value("stats").toArray();
        QCOMPARE(days.size(), 1);
        const QJsonObject day = days.at(0).toObject();
        QCOMPARE(day.value("day").toString(), QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd"));
        // Units here count records, not labels: A twice, B and C make 4, which splits into 3
        // verified and 1 failed.
        QCOMPARE(day.value("units").toInt(), 4);
        QCOMPARE(day.value("verified").toInt(), 3);
        QCOMPARE(day.value("failed").toInt(), 1);
        QCOMPARE(day.value("first_pass").toInt(), 2); // B and C; A failed first

        // Runs records list with the given filter and returns the number of records that come
        // back. It asks the program each time, so it tests the filters themselves and not a copy
        // of them.
        const auto count = [&](const QStringList& filter) {
            return jsonOf(ctl.run(QStringList{"records", "list", "--json"} + filter)).value("records").toArray().size();
        };
        QCOMPARE(count({"--result", "failed"}), 1);
        QCOMPARE(count({"--label", "A"}), 2);
        QCOMPARE(count({"--limit", "1"}), 1);
        // A date in the future leaves nothing, while today's date, in the next check, keeps all
        // four: the day named by --since is itself included.
        QCOMPARE(count({"--since", QDateTime::currentDateTimeUtc().addDays(1).toString("yyyy-MM-dd")}), 0);
        QCOMPARE(count({"--since", QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd")}), 4);
    }

    // The same plan in JSON and in CHIRP's CSV has one hash.
    void samePlanOneHash()
    {
        ModuleSimulator first;
        ModuleSimulator second;
        CtlEnvironment ctl;
        const QString json = ctl.file("plan.json", R"({"channels": [{"channel": 1, "tx": "435.1250", "rx": "435.1250"}],
                                                      "tx_tone": "none", "rx_tone": "none", "bandwidth": "25k"})");
        // The empty file only provides a path in the test's folder; convert then fills it.
        const QString csv = ctl.file("plan.csv", "");
        QCOMPARE(ctl.run({"convert", json, csv, "--format", "chirp-csv"}).exit, 0);
        // Each write has a module of its own, so the second one does not meet a module that holds
        // the plan from the first.
        QCOMPARE(ctl.run({"-p", port(first), "write", json}).exit, 0);
        QCOMPARE(ctl.run({"-p", port(second), "write", csv}).exit, 0);
        const QJsonArray records = storedRecords(ctl);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).toObject().value("plan_sha256"), records.at(1).toObject().value("plan_sha256"));
        // The different names show that the equal hashes come from two files, not from the same
        // one recorded twice. The hash therefore depends on the content of the plan and not on its
        // name or format.
        QVERIFY(records.at(0).toObject().value("plan_name") != records.at(1).toObject().value("plan_name"));
    }

    // Quotes, semicolons and line breaks are data: stored as given, shown escaped.
    void textStoredAsGiven()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file("it's; a \"plan\".json", kPlan);
        // Holds a single quote, a double quote, a statement separator, an SQL comment and a real
        // line break, so text pasted into a statement instead of bound to it would break the
        // insert or change the table.
        const QString label = QStringLiteral("SN'1\"; DROP TABLE production_records; --\nnext");
        // The operator comes from the environment here, not from an option, and has to arrive just
        // as unchanged.
        ctl.env().insert("MODCFG_OPERATOR", "O'Brien; \"x\"");
        QCOMPARE(ctl.run({"-p", port(module), "--label", label, "write", plan}).exit, 0);
        const QJsonArray records = storedRecords(ctl);
        QCOMPARE(records.size(), 1);
        const QJsonObject rec = records.at(0).toObject();
        QCOMPARE(rec.value("label").toString(), label);
        QCOMPARE(rec.value("operator").toString(), QStringLiteral("O'Brien; \"x\""));
        QCOMPARE(rec.value("plan_name").toString(), QStringLiteral("it's; a \"plan\".json"));
        const CtlResult table = ctl.run({"records", "list"});
        QCOMPARE(table.out.count('\n'), 2); // the heading and one row: the line break is escaped
        QVERIFY2(!table.out.contains(" \n"), qPrintable(table.out)); // no padding after the last column
        const QStringList tableLines = table.out.split('\n');
        // The heading of a column must begin at the same position as the value under it.
        QCOMPARE(tableLines.at(0).indexOf("LABEL"), tableLines.at(1).indexOf("SN'1")); // the columns line up
        // The table shows the line break as two characters, a backslash and an n.
        QVERIFY2(table.out.contains("--\\nnext"), qPrintable(table.out));
        const CtlResult byLabel = ctl.run({"records", "list", "--label", label, "--json"});
        QCOMPARE(jsonOf(byLabel).value("records").toArray().size(), 1);

        const CtlResult jsonl = ctl.run({"records", "export"});
        QCOMPARE(jsonl.exit, 0);
        // One record is one line, since JSON escapes the line break in the label. Parsing that
        // line must give the label back unchanged.
        QCOMPARE(jsonl.out.count('\n'), 1);
        QCOMPARE(QJsonDocument::fromJson(jsonl.out.toUtf8()).object().value("label").toString(), label);
        const QString csv = ctl.file("records.csv", "");
        const CtlResult exported = ctl.run({"records", "export", "--format", "csv", "-o", csv});
        QCOMPARE(exported.exit, 0);
        QVERIFY2((exported.out + exported.err).contains("1 record(s) written to " + csv),
                 qPrintable(exported.out + exported.err));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith("id,time,station,operator,"));
        // CSV keeps the line break as it is inside a quoted field and doubles the quote within it:
        // SN'1" becomes SN'1"" between the outer quotes.
        QVERIFY2(text.contains("\"SN'1\"\"; DROP TABLE production_records; --\nnext\""), qPrintable(text));
    }

    // The store cannot take the record: the module is still programmed and
    // the exit status is its outcome; the record waits in the spool, and
    // records sync delivers it once the store is back, exactly once.
    void storeFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause"); // in the warning
        QTest::newRow("read-only folder") << "read-only"
                                          << "Read-only file system";
        QTest::newRow("full folder") << "full"
                                     << "disk"; // "disk I/O error" or "database or disk is full"
        QTest::newRow("locked file") << "locked"
                                     << "locked";
        QTest::newRow("newer schema") << "newer"
                                      << "newer than this program knows";
    }
    void storeFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        SmallTmpfs disk;
        if (!disk.mounted())
            QSKIP(qPrintable("mounting a small tmpfs is not permitted here: " + QString::fromStdString(disk.error())));
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString store = disk.path() + "/records.sqlite";
        ctl.env().insert("MODCFG_RECORDS", "sqlite:" + store);
        // A store in use already: one record in it.
        QCOMPARE(ctl.run({"-p", port(module), "volume", "3"}).exit, 0);
        QCOMPARE(storedRecords(ctl).size(), 1);

        // Declared outside the branches so that the lock lasts through the write below, until
        // reset() lets it go.
        std::unique_ptr<LockHolder> lock;
        if (fault == "read-only")
            QVERIFY(disk.setReadOnly(true));
        else if (fault == "full")
            QVERIFY(disk.fill());
        else if (fault == "locked")
            QVERIFY((lock = std::make_unique<LockHolder>(store))->holding());
        else
            QVERIFY(sqlite(store, {"UPDATE modcfg_schema SET version = 99"}));

        const CtlResult r = ctl.run({"-p", port(module), "write", plan, "--json"});
        // The exit status stays 0 although the store failed, because the module was programmed.
        // The failure shows in the "spooled" state and in the warning, which has to name the
        // cause, the spool file and the command that delivers.
        QCOMPARE(r.exit, 0);
        QVERIFY(receivedWrite(module));
        QCOMPARE(jsonOf(r).value("record").toString(), QStringLiteral("spooled"));
        QVERIFY2(r.err.contains(cause, Qt::CaseInsensitive), qPrintable(r.err));
        QVERIFY2(r.err.contains("records sync"), qPrintable(r.err));
        QVERIFY2(r.err.contains(ctl.stateDir() + "/modcfg/spool.sqlite"), qPrintable(r.err));
        // Kept to prove further down that the delivered record is the one announced here and not a
        // new one with another id.
        const QString id = jsonOf(r).value("id").toString();

        if (fault == "newer") {
            // Refused, never changed: the record keeps waiting.
            const CtlResult sync = ctl.run({"records", "sync"});
            // With the record still waiting, sync reports the refusal through its own exit status,
            // 11. The version is then set back to 1, which the program accepts again.
            QCOMPARE(sync.exit, 11);
            QVERIFY2(sync.err.contains("newer"), qPrintable(sync.err));
            QVERIFY(sqlite(store, {"UPDATE modcfg_schema SET version = 1"}));
        }
        // Ends the fault without asking which one was set. The lock must go and the folder must be
        // writable before the sync below can succeed.
        lock.reset();
        disk.setReadOnly(false);
        disk.empty();
        // Still the one record from the start: reading the records does not deliver the waiting
        // one, so the sync that follows reports exactly 1 delivered.
        QCOMPARE(storedRecords(ctl).size(), 1);

        const CtlResult sync = ctl.run({"records", "sync", "--json"});
        QVERIFY2(sync.exit == 0, qPrintable(sync.err + sync.out));
        QCOMPARE(jsonOf(sync).value("delivered").toInt(), 1);
        const QJsonArray records = storedRecords(ctl);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).toObject().value("id").toString(), id);
        QCOMPARE(records.at(0).toObject().value("result").toString(), QStringLiteral("verified"));
        // A second sync finds nothing left to deliver and adds nothing, so the store stays at 2
        // records.
        QCOMPARE(jsonOf(ctl.run({"records", "sync", "--json"})).value("delivered").toInt(), 0);
        QCOMPARE(storedRecords(ctl).size(), 2);
    }

    // A spooled record that reaches the store twice is kept once; the next
    // command that reaches the store delivers what waited.
    void deliveredTwiceKeptOnce()
    {
        SmallTmpfs disk;
        if (!disk.mounted())
            QSKIP(qPrintable("mounting a small tmpfs is not permitted here: " + QString::fromStdString(disk.error())));
        ModuleSimulator module;
        CtlEnvironment ctl;
        ctl.env().insert("MODCFG_RECORDS", "sqlite:" + disk.path() + "/records.sqlite");
        // The folder is read-only before the first command, so the store does not exist yet and
        // the record goes to the spool.
        QVERIFY(disk.setReadOnly(true));
        QCOMPARE(ctl.run({"-p", port(module), "volume", "2"}).exit, 0);
        QVERIFY(disk.setReadOnly(false));
        const QString spool = ctl.stateDir() + "/modcfg/spool.sqlite";
        // Saves the waiting row while it is still in the spool, because the next command delivers
        // it and takes it out.
        QVERIFY(sqlite(spool, {"CREATE TABLE copy AS SELECT * FROM spooled_records"}));
        QCOMPARE(ctl.run({"-p", port(module), "volume", "4"}).exit, 0); // delivers the waiting one too
        QCOMPARE(storedRecords(ctl).size(), 2);
        // Puts the delivered row back, as if the store had taken it but the spool had not let it
        // go. Its id is already in the store, so sync must clear it from the spool without a
        // second record.
        QVERIFY(sqlite(spool, {"INSERT INTO spooled_records SELECT * FROM copy"}));
        const CtlResult sync = ctl.run({"records", "sync", "--json"});
        QCOMPARE(sync.exit, 0);
        QCOMPARE(jsonOf(sync).value("pending").toInt(), 0);
        QCOMPARE(storedRecords(ctl).size(), 2);
        const QJsonArray stats = jsonOf(ctl.run({"records", "stats", "--json"})).value("stats").toArray();
        QCOMPARE(stats.size(), 1);
        // The repeated delivery must not be counted either: two operations give 2 units, not 3.
        QCOMPARE(stats.at(0).toObject().value("units").toInt(), 2);
    }

    // Stats count each unit as its records say, whenever they reach the
    // store: a failure that waited in the spool until after the unit's
    // verification, and a store made by a program that kept no counts.
    void statsFollowTheRecords_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("failure delivered after the verification") << "late failure";
        QTest::newRow("store of the first schema") << "first schema";
    }
    void statsFollowTheRecords()
    {
        QFETCH(QString, how);
        SmallTmpfs disk;
        if (!disk.mounted())
            QSKIP(qPrintable("mounting a small tmpfs is not permitted here: " + QString::fromStdString(disk.error())));
        ModuleSimulator good;
        ModuleSimulator silent;
        silent.setFault("no-reply");
        CtlEnvironment ctl;
        const QString store = disk.path() + "/records.sqlite";
        ctl.env().insert("MODCFG_RECORDS", "sqlite:" + store);
        const QString plan = ctl.file("plan.json", kPlan);
        QCOMPARE(ctl.run({"-p", port(good), "--label", "B", "write", plan}).exit, 0);
        // Only the late failure case blocks the store, so the failure of A waits in the spool. In
        // the other case the call leaves the folder writable and the failure is stored at once.
        QVERIFY(disk.setReadOnly(how == "late failure"));
        const QStringList quick{"--timeout", "300", "--retries", "0"};
        QCOMPARE(ctl.run(quick + QStringList{"-p", port(silent), "--label", "A", "write", plan}).exit, 7);
        QVERIFY(disk.setReadOnly(false));
        // The good module holds the plan since the write for B, so --always is needed to get
        // "verified". In the late failure case this command also delivers the waiting record,
        // which brings the count to 3 either way.
        QCOMPARE(ctl.run({"-p", port(good), "--label", "A", "write", plan, "--always"}).exit, 0);
        QCOMPARE(storedRecords(ctl).size(), 3);
        // Without the counts table and with version 1, the store looks like one made before counts
        // were kept. The statistics below must then come from the records themselves.
        if (how == "first schema")
            QVERIFY(sqlite(store, {"DROP TABLE production_counts", "UPDATE modcfg_schema SET version = 1"}));

        const QJsonArray days = jsonOf(ctl.run({"records", "stats", "--json"})).value("stats").toArray();
        QCOMPARE(days.size(), 1);
        const QJsonObject day = days.at(0).toObject();
        // B verified, A failed and A verified make 3 units. Both cases must give the same numbers,
        // whatever the order in which the records arrived.
        QCOMPARE(day.value("units").toInt(), 3);
        QCOMPARE(day.value("verified").toInt(), 2);
        QCOMPARE(day.value("failed").toInt(), 1);
        QCOMPARE(day.value("first_pass").toInt(), 1); // B; A failed first
    }

    // Each unit of a batch: its record, its label, one batch id; the report
    // carries the record's id and the plan's hash.
    void batchRecords()
    {
        std::vector<std::unique_ptr<ModuleSimulator>> modules;
        for (int i = 0; i < 3; ++i)
            modules.push_back(std::make_unique<ModuleSimulator>());
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        QStringList ports;
        // The label file mixes what the reader must cope with: a comment line, leading tabs, two
        // spaces between port and label, and bytes that are not UTF-8. The line for the second
        // module ends in a carriage return and line feed, which must not end up in the label.
        std::string labels = "# port label, indented\n";
        for (const auto& m : modules) {
            ports << port(*m);
            labels += "\t" + port(*m).toStdString() + "  LBL " + std::to_string(m->port())
                + " \xff\x80"                        // not UTF-8, down to the lowest byte
                + (m == modules[1] ? "\r\n" : "\n"); // one line as an editor on Windows ends it
        }
        const QString labelFile = ctl.file("labels.txt", labels);
        // Makes the first module report "held" in the batch. This record has no station line-1, so
        // the filter below leaves it out and finds 3 records, not 4.
        QCOMPARE(ctl.run({"-p", port(*modules[0]), "write", plan}).exit, 0); // this one holds the plan
        const CtlResult r = ctl.run({"batch", plan, "--ports", ports.join(','), "--labels", labelFile, "--report",
                                     report, "--station", "line-1", "--operator", "bo"});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("1 held the plan already, 2 verified"), qPrintable(r.out));
        const QJsonArray records
            = jsonOf(ctl.run({"records", "list", "--station", "line-1", "--json"})).value("records").toArray();
        QCOMPARE(records.size(), 3);
        // Records and report lines are matched by port, so the test does not depend on the order
        // in which the units of the batch finish.
        std::map<QString, QJsonObject> byPort;
        for (const QJsonValue& v : records)
            byPort[v.toObject().value("port").toString()] = v.toObject();
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        int lines = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject unit = QJsonDocument::fromJson(line).object();
            // Splitting at line breaks leaves an empty piece after the last one, and the summary
            // line describes the batch rather than a unit.
            if (line.isEmpty() || unit.contains("summary"))
                continue;
            ++lines;
            const QJsonObject rec = byPort[unit.value("port").toString()];
            QCOMPARE(unit.value("id"), rec.value("id"));
            QCOMPARE(unit.value("plan_sha256"), rec.value("plan_sha256"));
            QCOMPARE(unit.value("station").toString(), QStringLiteral("line-1"));
            QCOMPARE(unit.value("operator").toString(), QStringLiteral("bo"));
            QCOMPARE(unit.value("record").toString(), QStringLiteral("stored"));
            QVERIFY(!unit.value("program_version").toString().isEmpty());
            // The port's name without its first three letters is the number put in the label, as
            // "999" is for "COM999". Each raw byte appears as four characters, so 0xff reads as
            // \xff.
            QCOMPARE(rec.value("label").toString(), "LBL " + rec.value("port").toString().mid(3) + " \\xff\\x80");
            QCOMPARE(unit.value("label"), rec.value("label"));
            QCOMPARE(rec.value("batch_id"), records.at(0).toObject().value("batch_id"));
            QCOMPARE(rec.value("command").toString(), QStringLiteral("batch"));
            QCOMPARE(unit.value("held").toBool(), rec.value("result").toString() == QStringLiteral("held"));
        }
        // Without this count, an empty report would pass, since the loop would have checked
        // nothing.
        QCOMPARE(lines, 3);
        QCOMPARE(byPort[port(*modules[0])].value("result").toString(), QStringLiteral("held"));
        // Kept as given: the table shows the bytes escaped, and the store hands them back as they were.
        QVERIFY(
            ctl.run({"records", "list"}).out.contains("LBL " + QString::number(modules[1]->port()) + " \\xff\\x80"));
        // A connection of the test's own looks at the stored text directly, because the program's
        // output shows only the escaped form.
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"))
            .setDatabaseName(ctl.stateDir() + "/modcfg/records.sqlite");
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("check"));
            QSqlQuery query(db);
            // The stored label carries each raw byte as one character at 0xF700 plus the byte:
            // 0xFF becomes 0xF7FF and 0x80 becomes 0xF780. All three labels of the batch must end
            // in this pair after a space.
            QVERIFY(query.exec("SELECT COUNT(*) FROM production_records WHERE label LIKE '% " + QString(QChar(0xF7FF))
                               + QChar(0xF780) + "'"));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), 3);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        QCOMPARE(byPort[port(*modules[1])].value("result").toString(), QStringLiteral("verified"));
    }

    // none keeps nothing; an invalid store is a usage error before the module is touched.
    void storeSetting()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const CtlResult none = ctl.run({"-p", port(module), "write", plan, "--json", "--records", "none"});
        QCOMPARE(none.exit, 0);
        QCOMPARE(jsonOf(none).value("record").toString(), QStringLiteral("none"));
        QVERIFY(!QFile::exists(ctl.stateDir() + "/modcfg/records.sqlite"));
        // Forgets the requests of the first write, so that an empty list after the next command
        // proves that it sent nothing to the module.
        module.clearRequests();
        const CtlResult bad = ctl.run({"--records", "mysql://host/db", "-p", port(module), "write", plan});
        QCOMPARE(bad.exit, 2);
        QVERIFY2(bad.err.contains("records URL"), qPrintable(bad.err));
        QVERIFY(module.requests().empty());
        // Every parameter of a PostgreSQL URL is read on its own, not only the first and the last.
        const CtlResult several = ctl.run({"--records",
                                           "postgresql://u@localhost/db?host=/nonexistent&port=5433&connect_timeout=2",
                                           "records", "list"});
        // The URL is valid but leads to a socket folder that does not exist, so the command must
        // fail, though not with the usage status 2. That tells a failed connection apart from a
        // rejected URL.
        QVERIFY2(several.exit != 0 && several.exit != 2, qPrintable(several.err));
        QVERIFY2(!several.err.contains("records URL"), qPrintable(several.err));
    }

    // A folder of the store that cannot be made: the warning names it.
    void storeFolderCannotBeMade()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        // A plain file stands where a folder is needed. Creating a folder below it fails for every
        // user, even root, whom a folder without write permission would not stop.
        const QString file = ctl.file("not-a-folder", "");
        const CtlResult r = ctl.run(
            {"--records", "sqlite:" + file + "/records/store.sqlite", "-p", port(module), "write", plan, "--json"});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QCOMPARE(jsonOf(r).value("record").toString(), QStringLiteral("spooled"));
        QVERIFY2(r.err.contains("cannot make the folder " + file + "/records (Not a directory)"), qPrintable(r.err));
    }

    // The store is opened while the module is programmed; one that does not
    // answer is tried once for the operation, not again when its record is
    // kept: a server that takes every connection and never answers costs one
    // connection timeout.
    // A store that takes connections and never answers costs one connection
    // timeout per command, not one per unit: a batch spools the records of
    // its other units at once.
    void silentStoreTriedOnce_data()
    {
        QTest::addColumn<int>("units");
        QTest::newRow("one operation") << 1;
        QTest::newRow("batch of three") << 3;
    }

    void silentStoreTriedOnce()
    {
        QFETCH(int, units);
        SilentListener server;
        // Port 0 means that the listener has no port, and the URL below would then lead nowhere.
        QVERIFY(server.port() != 0);

        std::vector<std::unique_ptr<ModuleSimulator>> modules;
        QStringList ports;
        for (int i = 0; i < units; ++i) {
            modules.push_back(std::make_unique<ModuleSimulator>());
            ports << port(*modules.back());
        }
        CtlEnvironment ctl;
        const QString store
            = QStringLiteral("postgresql://modcfg@127.0.0.1:%1/records?connect_timeout=2").arg(server.port());
        // One unit is a plain volume command, several are a batch. The label file and the station
        // are left out, since only the state of the records matters here.
        const QStringList command = units == 1
            ? QStringList{"-p", ports.front(), "volume", "2", "--json"}
            : QStringList{"batch", ctl.file("plan.json", kPlan), "--ports", ports.join(','), "--json"};
        const CtlResult r = ctl.run(QStringList{"--records", store} + command);
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        const QJsonObject json = jsonOf(r);
        // A single operation prints its result as the whole object, while a batch puts the results
        // under "units". Wrapping the first in an array lets one loop check both.
        const QJsonArray results = units == 1 ? QJsonArray{json} : json.value("units").toArray();
        QCOMPARE(results.size(), units);
        for (const QJsonValue& result : results)
            QCOMPARE(result.toObject().value("record").toString(), QStringLiteral("spooled"));
        // The listener must have seen one connection for three units as well as for one. A further
        // attempt would show here even if every record still ended up in the spool.
        QCOMPARE(server.takeConnections(), 1);
    }

private:
    // A member, so that the directory lasts as long as the test object and serves every test.
    PrivateRuntimeDir m_runtime;
};

// Supplies a main() with a QCoreApplication and no GUI. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
