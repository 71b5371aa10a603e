// Production records in a real PostgreSQL server that the test starts:
// several stations writing at once, the server stopped in the middle of a
// batch, a wrong password and the right one in the URL. PostgreSQL missing is a failure, not a skip.

#include "RecordsTestSupport.h"

#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "PostgresCluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>
#include <set>
#include <vector>

using modcfg::sim::ModuleSimulator;
using modcfg::testsupport::dispatchUntil;
using modcfg::testsupport::PostgresCluster;
using modcfg::testsupport::PrivateRuntimeDir;

namespace {

const char* const kPlan = R"({"squelch": 5})";
// Given to the four roles in initTestCase and searched for in the tool's output by passwordInUrl.
// It is pasted into URLs unescaped, so it must hold no character with a meaning there, such as
// '@', ':' or '/'.
const QString kPassword = QStringLiteral("st4tion-s3cret");

// The simulators are held by pointer, so each stays at its address while the vector grows. The
// caller must keep the vector alive until the processes that use these ports have ended.
std::vector<std::unique_ptr<ModuleSimulator>> modulesOf(int count)
{
    std::vector<std::unique_ptr<ModuleSimulator>> modules;
    for (int i = 0; i < count; ++i)
        modules.push_back(std::make_unique<ModuleSimulator>());
    return modules;
}

// Joins the ports of modules [from, from + count) with commas, the form --ports takes. Nothing
// checks the range, so from + count must not exceed the number of modules.
QString portList(const std::vector<std::unique_ptr<ModuleSimulator>>& modules, std::size_t from, std::size_t count)
{
    QStringList ports;
    for (std::size_t i = from; i < from + count; ++i)
        ports << port(*modules[i]);
    return ports.join(',');
}

} // namespace

// The tests share one server, started in initTestCase, while init() clears the record tables
// between them. Each test sets up its own simulators and CtlEnvironment, runs modcfgctl as a
// separate process with a URL from the cluster, and then checks twice: what the tool reported, and
// what SQL finds in the server.
class TestRecordsPostgresql : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        // './build.sh test' installs the server: its absence is a failure, never a silent skip.
        if (PostgresCluster::binDirectory().isEmpty())
            QFAIL("PostgreSQL's server is not installed (Debian: postgresql, in MODCFG_TEST_PACKAGES)");
        // Asked only after the check for the binaries, so a server that is not installed fails
        // above and any other obstacle reported here skips.
        const QString missing = PostgresCluster::unavailable();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        m_cluster = std::make_unique<PostgresCluster>();
        QVERIFY2(m_cluster->ready(), qPrintable(m_cluster->log()));
        // stationsAtOnce builds the same names from its loop index, so the two have to change
        // together.
        for (const char* role : {"station1", "station2", "station3", "station4"})
            QVERIFY2(m_cluster->addStation(role, kPassword), qPrintable(m_cluster->log()));
    }
    // This runs even when initTestCase failed or skipped before the cluster was made; resetting
    // the null pointer then does nothing.
    void cleanupTestCase() { m_cluster.reset(); }
    void init()
    {
        // Runs before each data row too, so the row counts in every test start from zero. IF
        // EXISTS covers a test that comes before any record was stored, and the raised message
        // level silences the notice PostgreSQL gives for a missing table.
        QVERIFY(m_cluster->admin("SET client_min_messages = warning; DROP TABLE IF EXISTS production_records, "
                                 "modcfg_schema",
                                 "records"));
    }

    // 4 stations, each a process of its own with 8 modules, at once: 32 records, none lost or doubled.
    void stationsAtOnce()
    {
        auto modules = modulesOf(32);
        std::vector<std::unique_ptr<CtlEnvironment>> stations;
        // Declared after the modules and stations, so destroyed first: if a check returns early,
        // QProcess kills the tools still running before their ports and folders go away.
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int s = 0; s < 4; ++s) {
            stations.push_back(std::make_unique<CtlEnvironment>());
            CtlEnvironment& ctl = *stations.back();
            const QString role = QStringLiteral("station%1").arg(s + 1);
            ctl.env().insert("MODCFG_RECORDS", m_cluster->url(role));
            ctl.env().insert("PGPASSWORD", kPassword);
            const QString plan = ctl.file("plan.json", kPlan);
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->setProcessEnvironment(ctl.env());
            // start() does not wait, so the four batches overlap. Each gets its own slice of the
            // modules: s = 2 takes indices 16 to 23 and reports as station3.
            processes.back()->start(MODCFGCTL_PROGRAM,
                                    {"batch", plan, "--ports", portList(modules, 8 * s, 8), "--station", role});
        }
        for (auto& p : processes) {
            QVERIFY(p->waitForFinished(180000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        }
        // The total shows that no record is lost, the distinct ids that no two share an identity,
        // and the distinct ports that each module has exactly one: 32 rows over 32 ports leave no
        // room for a duplicate.
        QCOMPARE(m_cluster->value("SELECT COUNT(*) FROM production_records").toInt(), 32);
        QCOMPARE(m_cluster->value("SELECT COUNT(DISTINCT id) FROM production_records").toInt(), 32);
        QCOMPARE(m_cluster->value("SELECT COUNT(DISTINCT port) FROM production_records").toInt(), 32);
        QCOMPARE(m_cluster->value("SELECT COUNT(*) FROM production_records WHERE result = 'verified'").toInt(), 32);
        for (int s = 1; s <= 4; ++s)
            QCOMPARE(m_cluster
                         ->value(QStringLiteral("SELECT COUNT(*) FROM production_records WHERE station = "
                                                "'station%1'")
                                     .arg(s))
                         .toInt(),
                     8);
        // Read back through modcfgctl, by station and as stats.
        CtlEnvironment& reader = *stations.front();
        // Connected as station1, the reader still gets all 32 records and not just its own 8.
        const QJsonArray mine = storedRecords(reader, {"--records", m_cluster->url("station1")});
        QCOMPARE(mine.size(), 32);
        // No --records here: the store comes from MODCFG_RECORDS, set for this environment in the
        // loop above.
        const QJsonObject stats = jsonOf(reader.run({"records", "stats", "--by", "station", "--json"}));
        QCOMPARE(stats.value("stats").toArray().size(), 4);
        QCOMPARE(stats.value("stats").toArray().at(0).toObject().value("first_pass").toInt(), 8);

        // A store of the first schema kept no counts: the first station to open it counts its records once.
        QVERIFY(m_cluster->admin("DROP TABLE production_counts", "records"));
        // The version has to go back along with the dropped table, so that the store looks like an
        // old one to the next command that opens it.
        QVERIFY(m_cluster->admin("UPDATE modcfg_schema SET version = 1", "records"));
        const QJsonObject counted = jsonOf(reader.run({"records", "stats", "--by", "station", "--json"}));
        // Equal to the stats taken before the table was dropped, so the recount missed nothing and
        // counted nothing twice. Version 2 then shows that the store was marked as upgraded.
        QCOMPARE(counted.value("stats"), stats.value("stats"));
        QCOMPARE(m_cluster->value("SELECT MAX(version) FROM modcfg_schema").toInt(), 2);
    }

    // The server goes down in the middle of a batch: every unit is still
    // programmed, the records that found no server are spooled, and sync
    // delivers them once the server is back, each once.
    void serverStoppedMidBatch()
    {
        auto modules = modulesOf(6);
        for (std::size_t i = 2; i < modules.size(); ++i)
            modules[i]->setFault("delay", std::chrono::milliseconds(400)); // these end well after the first two
        // The same environment serves the batch and the later syncs, because the spool lies in its
        // state folder.
        CtlEnvironment ctl;
        ctl.env().insert("MODCFG_RECORDS", m_cluster->url("station1"));
        ctl.env().insert("PGPASSWORD", kPassword);
        const QString plan = ctl.file("plan.json", kPlan);
        QProcess batch;
        batch.setProcessEnvironment(ctl.env());
        batch.start(MODCFGCTL_PROGRAM, {"batch", plan, "--ports", portList(modules, 0, 6), "--json"});
        QVERIFY(dispatchUntil(
            [&] {
                const QVariant n = m_cluster->value("SELECT COUNT(*) FROM production_records");
                // The query can yield no value at first, since init() dropped the table and the
                // batch may not have created it yet; that counts as "not yet".
                return n.isValid() && n.toInt() >= 1;
            },
            60000));
        QVERIFY(m_cluster->stop());
        QVERIFY(batch.waitForFinished(120000));
        const QString err = QString::fromUtf8(batch.readAllStandardError());
        QCOMPARE(batch.exitCode(), 0);
        const QJsonObject summary = QJsonDocument::fromJson(batch.readAllStandardOutput()).object();
        // How many records are spooled depends on when the stop lands, so the test counts them
        // instead of fixing a number. With 2 stored before the stop, 4 are spooled, sync has to
        // deliver 4, and the table ends at 6.
        int spooled = 0;
        for (const QJsonValue& unit : summary.value("units").toArray()) {
            QCOMPARE(unit.toObject().value("result").toString(), QStringLiteral("verified"));
            spooled += unit.toObject().value("record").toString() == "spooled";
        }
        QVERIFY2(spooled >= 1, qPrintable(err));
        QVERIFY2(err.contains("records sync"), qPrintable(err));

        // A failed sync must leave the spool as it was, because the next one is expected to
        // deliver the full count.
        QCOMPARE(ctl.run({"records", "sync"}).exit, 11); // still down
        QVERIFY2(m_cluster->start(), qPrintable(m_cluster->log()));
        const CtlResult sync = ctl.run({"records", "sync", "--json"});
        QVERIFY2(sync.exit == 0, qPrintable(sync.err));
        QCOMPARE(jsonOf(sync).value("delivered").toInt(), spooled);
        QCOMPARE(m_cluster->value("SELECT COUNT(*) FROM production_records").toInt(), 6);
        QCOMPARE(m_cluster->value("SELECT COUNT(DISTINCT port) FROM production_records").toInt(), 6);
        // A second sync finds nothing left to send, and the table stays at 6 rows.
        QCOMPARE(jsonOf(ctl.run({"records", "sync", "--json"})).value("delivered").toInt(), 0);
        QCOMPARE(m_cluster->value("SELECT COUNT(*) FROM production_records").toInt(), 6);
    }

    // A wrong password: a clear error, the record spooled, the password
    // nowhere in what is printed or kept.
    void wrongPassword_data()
    {
        QTest::addColumn<bool>("inUrl");
        QTest::newRow("PGPASSWORD") << false;
        QTest::newRow("in the URL") << true;
    }
    void wrongPassword()
    {
        QFETCH(bool, inUrl);
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString wrong = QStringLiteral("Wr0ng-pa55word");
        QString url = m_cluster->url("station2");
        // Turns "station2@" into "station2:Wr0ng-pa55word@". If the URL lacked that text nothing
        // would be replaced, and the check for the masked form below would fail.
        if (inUrl)
            url.replace("station2@", "station2:" + wrong + "@");
        else
            ctl.env().insert("PGPASSWORD", wrong);
        const QString plan = ctl.file("plan.json", kPlan);
        const CtlResult r = ctl.run({"-p", port(module), "--records", url, "write", plan, "--json", "-v"});
        // The module was written, so the exit status is 0 even though the record only reached the
        // spool.
        QCOMPARE(r.exit, 0);
        QCOMPARE(jsonOf(r).value("record").toString(), QStringLiteral("spooled"));
        QVERIFY2(r.err.contains("password authentication failed"), qPrintable(r.err));
        QVERIFY2(!r.err.contains(wrong) && !r.out.contains(wrong), qPrintable(r.err));
        if (inUrl)
            QVERIFY2(r.err.contains("station2:***@"), qPrintable(r.err));
        // The raw bytes of the database file are searched rather than its tables, so a password in
        // any column or leftover page would be found.
        QFile spool(ctl.stateDir() + "/modcfg/spool.sqlite");
        QVERIFY(spool.open(QIODevice::ReadOnly));
        QVERIFY(!spool.readAll().contains(wrong.toUtf8()));
        const CtlResult list = ctl.run({"--records", url, "records", "list", "--json"});
        // Unlike the write, a listing cannot fall back on the spool, so the refused login becomes
        // its exit status.
        QCOMPARE(list.exit, 11);
        QVERIFY(!list.out.contains(wrong) && !list.err.contains(wrong));
    }

    // The right password given in the URL alone: the record reaches the
    // server, named by its IPv4 or its bracketed IPv6 address.
    void passwordInUrl_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
        // The brackets keep the colons of the address apart from the one before the port.
        QTest::newRow("IPv6") << QStringLiteral("[::1]");
    }
    void passwordInUrl()
    {
        QFETCH(QString, host);
        ModuleSimulator module;
        CtlEnvironment ctl;
        // Without this, an inherited PGPASSWORD could let the login succeed although the tool had
        // lost the password from the URL.
        ctl.env().remove("PGPASSWORD");
        const QString url = m_cluster->url("station3", host).replace("station3@", "station3:" + kPassword + "@");
        const QString plan = ctl.file("plan.json", kPlan);
        const CtlResult r = ctl.run({"-p", port(module), "--records", url, "write", plan, "--json"});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        // Exit status 0 is not enough here, since a write whose record was only spooled ends with
        // 0 as well.
        QCOMPARE(jsonOf(r).value("record").toString(), QStringLiteral("stored"));
        QCOMPARE(m_cluster->value("SELECT COUNT(*) FROM production_records").toInt(), 1);
        QVERIFY(!r.out.contains(kPassword) && !r.err.contains(kPassword));
    }

private:
    PrivateRuntimeDir m_runtime;
    std::unique_ptr<PostgresCluster> m_cluster;
};

QTEST_GUILESS_MAIN(TestRecordsPostgresql)
#include "tst_records_pg.moc"
