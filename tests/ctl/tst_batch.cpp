// modcfgctl batch as a whole process against several simulated modules over
// pseudo-terminals: all in parallel, faults that fail only their own unit,
// ports found by --all, and the watch for ports that come and go.

#include "CtlTestSupport.h"
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "PortNames.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using modcfg::testsupport::dispatchUntil;
using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::ModuleSimulator;
using modcfg::sim::ModuleSimulatorOptions;

using std::chrono::milliseconds;

namespace {

const char* const kPlan = R"({"squelch": 6})";

// The report's unit lines, and its summary when there is one. Ports of the
// machine that --all and --watch look at are skipped and left out here.
struct Report {
    std::vector<QJsonObject> units;
    QJsonObject summary;

    explicit Report(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains("summary"))
                summary = o.value("summary").toObject();
            else if (o.value("result").toString() != "skipped" || o.value("port").toString().startsWith("COM"))
                units.push_back(o);
        }
    }
    // The last line for `port`.
    QJsonObject unit(const QString& port) const
    {
        for (auto it = units.rbegin(); it != units.rend(); ++it) {
            if (it->value("port").toString() == port)
                return *it;
        }
        return {};
    }
    int count(const QString& port) const
    {
        return static_cast<int>(std::count_if(
            units.begin(), units.end(), [&](const QJsonObject& o) { return o.value("port").toString() == port; }));
    }
};

// Every unit line carries the fields a production record needs.
bool complete(const QJsonObject& unit)
{
    static const char* const fields[] = {"time", "port", "device", "model",     "version", "result",
                                         "exit", "code", "backup", "differing", "error"};
    for (const char* field : fields) {
        if (!unit.contains(QLatin1String(field)))
            return false;
    }
    return QDateTime::fromString(unit.value("time").toString(), Qt::ISODateWithMs).isValid();
}

// modcfgctl running in the background, for the tests that act while it runs.
class Background {
public:
    Background(CtlEnvironment& ctl, const QStringList& args)
    {
        m_process.setProcessEnvironment(ctl.env());
        m_process.start(QStringLiteral(MODCFGCTL_PROGRAM), args);
    }
    ~Background()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool started() { return m_process.waitForStarted(); }
    // Its standard error so far, kept.
    const QString& err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    int finish(int timeoutMs = 60000)
    {
        if (!m_process.waitForFinished(timeoutMs))
            return -1;
        err();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_err;
};

int reportLines(const QString& path)
{
    return static_cast<int>(Report(path).units.size());
}

} // namespace

class TestBatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    // Every port in any form -p takes; each verified, with its own backup.
    void allSucceed()
    {
        std::vector<std::unique_ptr<ModuleSimulator>> modules;
        for (int i = 0; i < 3; ++i)
            modules.push_back(std::make_unique<ModuleSimulator>());
        const std::string before = modules[0]->block();
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        const QStringList ports{port(*modules[0]), QString::number(modules[1]->port()),
                                QString::fromStdString(modules[2]->linkPath())};
        const CtlResult r = ctl.run({"batch", plan, "--ports", ports.join(','), "--report", report});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("3 verified, 0 failed, 0 skipped."), qPrintable(r.out));

        const Report lines(report);
        QCOMPARE(lines.units.size(), std::size_t(3));
        QCOMPARE(lines.summary.value("verified").toInt(), 3);
        QStringList backups;
        for (const QString& port : ports) {
            const QJsonObject unit = lines.unit(port);
            QVERIFY2(complete(unit), qPrintable(port));
            QCOMPARE(unit.value("result").toString(), QStringLiteral("verified"));
            QCOMPARE(unit.value("exit").toInt(), 0);
            QCOMPARE(unit.value("model").toString(), QStringLiteral("MR450"));
            QVERIFY(QFile::exists(unit.value("backup").toString()));
            backups << unit.value("backup").toString();
        }
        backups.removeDuplicates();
        QCOMPARE(backups.size(), 3); // saved at the same moment, still one each
        for (const auto& module : modules)
            QVERIFY(module->block() != before);
    }

    // Modules that held the plan already succeed as well as those written:
    // as many of each, and as many of them as none, the batch succeeds.
    void heldAndWrittenSucceed_data()
    {
        QTest::addColumn<int>("holding");
        QTest::addColumn<int>("fresh");
        QTest::newRow("one of each") << 1 << 1;
        QTest::newRow("held only") << 1 << 0;
        QTest::newRow("two held, one written") << 2 << 1;
    }
    void heldAndWrittenSucceed()
    {
        QFETCH(int, holding);
        QFETCH(int, fresh);
        std::vector<std::unique_ptr<ModuleSimulator>> modules;
        for (int i = 0; i < holding + fresh; ++i)
            modules.push_back(std::make_unique<ModuleSimulator>());
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        QStringList ports;
        for (int i = 0; i < holding + fresh; ++i) {
            ports << port(*modules[i]);
            if (i < holding) {
                const CtlResult before = ctl.run({"-p", ports.last(), "write", plan});
                QVERIFY2(before.exit == 0, qPrintable(before.err));
            }
        }
        const CtlResult r = ctl.run({"batch", plan, "--ports", ports.join(',')});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QVERIFY2(
            r.out.contains(
                QStringLiteral("%1 held the plan already, %2 verified, 0 failed, 0 skipped.").arg(holding).arg(fresh)),
            qPrintable(r.out));
        QVERIFY2(!r.err.contains("No module was programmed"), qPrintable(r.err));
    }

    // A silent module, one that acknowledges but does not store, one that
    // vanishes while its write is answered: each fails on its own with its
    // cause; the others are written and verified.
    void faultsFailOnlyTheirUnit()
    {
        ModuleSimulator good1, silent, ackNoStore, vanishing, good2;
        silent.setFault("no-reply");
        ackNoStore.setFault("ack-no-store");
        vanishing.setFault("delay", milliseconds(300)); // the write's reply comes after the device went
        const std::string before = good1.block();
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        const QStringList ports{port(good1), port(silent), port(ackNoStore), port(vanishing), port(good2)};
        Background batch(ctl, {"batch", plan, "--ports", ports.join(','), "--report", report});
        QVERIFY(batch.started());
        QVERIFY(dispatchUntil([&] { return receivedWrite(vanishing); }, 20000));
        vanishing.vanish();
        QCOMPARE(batch.finish(), 1);

        struct Expected {
            QString port;
            QString result;
            QString code;
            QString cause; // in the error message
        };
        const std::vector<Expected> table{
            {port(good1), "verified", "ok", ""},
            {port(silent), "failed", "no_reply", "No reply"},
            {port(ackNoStore), "failed", "not_verified", "acknowledged the write but does not hold it"},
            {port(vanishing), "failed", "not_verified", "may hold a partial write"},
            {port(good2), "verified", "ok", ""},
        };
        const Report lines(report);
        QCOMPARE(lines.units.size(), table.size());
        for (const Expected& e : table) {
            const QJsonObject unit = lines.unit(e.port);
            QVERIFY2(complete(unit), qPrintable(e.port));
            QCOMPARE(unit.value("result").toString(), e.result);
            QCOMPARE(unit.value("code").toString(), e.code);
            QVERIFY2(unit.value("error").toString().contains(e.cause), qPrintable(unit.value("error").toString()));
            if (!e.cause.isEmpty())
                QVERIFY2(batch.err().contains(e.port + ": "), qPrintable(batch.err()));
        }
        QCOMPARE(lines.unit(port(silent)).value("exit").toInt(), 7);
        QCOMPARE(lines.unit(port(ackNoStore)).value("exit").toInt(), 9);
        QVERIFY(!lines.unit(port(ackNoStore)).value("differing").toArray().isEmpty());
        QVERIFY(lines.unit(port(silent)).value("backup").isNull()); // nothing was read, nothing sent
        QVERIFY(!receivedWrite(silent));
        QCOMPARE(lines.summary.value("failed").toInt(), 3);
        QVERIFY(good1.block() != before && good2.block() != before);
        QCOMPARE(ackNoStore.block(), before);
    }

    // --all takes the ports whose module answers; a silent one is skipped,
    // listed and never written, and the batch still succeeds.
    void allSkipsPortsThatDoNotAnswer()
    {
        ModuleSimulator good1, silent, good2;
        silent.setFault("no-reply");
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        const CtlResult r = ctl.run({"batch", plan, "--all", "--report", report});
        QVERIFY2(r.exit == 0, qPrintable(r.err + r.out));
        const Report lines(report);
        QCOMPARE(lines.unit(port(good1)).value("result").toString(), QStringLiteral("verified"));
        QCOMPARE(lines.unit(port(good2)).value("result").toString(), QStringLiteral("verified"));
        QCOMPARE(lines.unit(port(silent)).value("result").toString(), QStringLiteral("skipped"));
        QVERIFY2(r.out.contains(port(silent) + "\t"), qPrintable(r.out));
        QVERIFY(!receivedWrite(silent));
        QCOMPARE(lines.summary.value("verified").toInt(), 2);
        QCOMPARE(lines.summary.value("failed").toInt(), 0);
    }

    // A named port that is not there fails on its own as port_not_found;
    // the others are written, and the batch says a module failed.
    void missingPortFailsItsUnit()
    {
        ModuleSimulator present;
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        const CtlResult r = ctl.run({"batch", plan, "--ports", port(present) + ",COM97", "--report", report});
        QVERIFY2(r.exit == 1, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exit).arg(r.out, r.err)));
        const Report lines(report);
        QCOMPARE(lines.unit(port(present)).value("result").toString(), QStringLiteral("verified"));
        const QJsonObject missing = lines.unit("COM97");
        QVERIFY(complete(missing));
        QCOMPARE(missing.value("result").toString(), QStringLiteral("failed"));
        QCOMPARE(missing.value("code").toString(), QStringLiteral("port_not_found"));
        QCOMPARE(missing.value("exit").toInt(), 4);
        QVERIFY2(r.err.contains("COM97: Port COM97 not found"), qPrintable(r.err));
        QVERIFY2(r.out.contains("1 verified, 1 failed, 0 skipped."), qPrintable(r.out));
    }

    // A list with an empty entry is a usage error that names no port.
    void emptyPortEntry_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::newRow("empty") << QString();
        QTest::newRow("empty entry") << QStringLiteral("COM97,,COM98");
        QTest::newRow("trailing comma") << QStringLiteral("COM97,");
    }
    void emptyPortEntry()
    {
        QFETCH(QString, ports);
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        for (const QStringList& mode : {QStringList(), QStringList{"--watch", "--count", "1"}}) {
            const CtlResult r = ctl.run(QStringList{"batch", plan, "--ports", ports} + mode, 20000);
            QVERIFY2(r.exit == 2, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exit).arg(r.out, r.err)));
            QVERIFY2(r.err.contains("--ports") && !r.err.contains("COM0"), qPrintable(r.err));
        }
    }

    // The same port twice (in any of its names) is a usage error: two
    // writes at once on one port would only fight.
    void portNamedTwice()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const CtlResult r = ctl.run({"batch", plan, "--ports", port(module) + "," + QString::number(module.port())});
        QVERIFY2(r.exit == 2, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exit).arg(r.out, r.err)));
        QVERIFY2(r.err.contains("twice"), qPrintable(r.err));
        QVERIFY(module.requests().empty());
    }

    // --watch with a named port that is not there yet waits for it and
    // programs it when it appears.
    void watchWaitsForNamedPort()
    {
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        Background batch(ctl, {"batch", plan, "--watch", "--ports", "COM77", "--count", "1", "--report", report});
        QVERIFY(batch.started());
        QVERIFY2(dispatchUntil([&] { return batch.err().contains("Waiting for modules"); }, 10000),
                 qPrintable(batch.err()));
        QVERIFY2(batch.err().contains("COM77 is not present yet"), qPrintable(batch.err()));
        QCOMPARE(reportLines(report), 0);
        QCOMPARE(batch.process().state(), QProcess::Running);

        ModuleSimulatorOptions options;
        options.port = 77;
        ModuleSimulator arriving(options);
        QCOMPARE(batch.finish(30000), 0);
        const Report lines(report);
        QCOMPARE(lines.units.size(), std::size_t(1));
        QCOMPARE(lines.unit("COM77").value("result").toString(), QStringLiteral("verified"));
        QVERIFY(receivedWrite(arriving));
    }

    // A port named by a path that leads to a COMn entry is matched when that
    // entry appears, keeps the name it was given, and is programmed again
    // when it goes and comes back.
    void watchMatchesNamedPathOfAnArrivingEntry()
    {
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        const QString link = ctl.file("radio", "");
        QFile::remove(link);
        const std::string entry = modcfg::portnames::portDirectory() + "/COM78";
        QCOMPARE(::symlink(entry.c_str(), link.toLocal8Bit().constData()), 0);
        Background batch(ctl, {"batch", plan, "--watch", "--ports", link, "--count", "2", "--report", report});
        QVERIFY(batch.started());
        QVERIFY2(dispatchUntil([&] { return batch.err().contains("Waiting for modules"); }, 10000),
                 qPrintable(batch.err()));
        QVERIFY2(batch.err().contains("is not present yet"), qPrintable(batch.err()));

        ModuleSimulatorOptions options;
        options.port = 78;
        auto arriving = std::make_unique<ModuleSimulator>(options);
        QVERIFY2(dispatchUntil([&] { return reportLines(report) == 1; }, 20000), qPrintable(batch.err()));
        QVERIFY(receivedWrite(*arriving));
        arriving.reset(); // unplugged
        QTest::qWait(200);
        arriving = std::make_unique<ModuleSimulator>(options);
        QCOMPARE(batch.finish(30000), 0);
        const Report lines(report);
        QCOMPARE(lines.units.size(), std::size_t(2));
        QCOMPARE(lines.count(link), 2);
        for (const QJsonObject& unit : lines.units)
            QCOMPARE(unit.value("result").toString(), QStringLiteral("verified"));
        QVERIFY(receivedWrite(*arriving));
    }

    // Modules programmed as their ports appear; one that goes and comes back
    // is programmed again; --count ends the watch.
    void watchProgramsPortsAsTheyAppear()
    {
        auto present = std::make_unique<ModuleSimulator>();
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        Background batch(ctl, {"batch", plan, "--watch", "--count", "4", "--report", report});
        QVERIFY(batch.started());
        QVERIFY2(dispatchUntil([&] { return batch.err().contains("Waiting for modules"); }, 10000),
                 qPrintable(batch.err()));

        auto arriving = std::make_unique<ModuleSimulator>();
        const QString again = port(*arriving);
        QVERIFY2(dispatchUntil([&] { return reportLines(report) == 2; }, 20000), qPrintable(batch.err()));
        arriving.reset(); // unplugged
        QTest::qWait(200);
        arriving = std::make_unique<ModuleSimulator>(); // plugged in again: the lowest free number, its old one
        QCOMPARE(port(*arriving), again);
        ModuleSimulator other;
        QCOMPARE(batch.finish(), 0);

        const Report lines(report);
        QCOMPARE(lines.units.size(), std::size_t(4));
        for (const QJsonObject& unit : lines.units) {
            QVERIFY(complete(unit));
            QCOMPARE(unit.value("result").toString(), QStringLiteral("verified"));
        }
        QCOMPARE(lines.count(port(*present)), 1);
        QCOMPARE(lines.count(again), 2);
        QCOMPARE(lines.count(port(other)), 1);
        QCOMPARE(lines.summary.value("verified").toInt(), 4);
    }

    // --stop-on-fail: the first failure ends the watch; a later port is not written.
    void watchStopsOnFailure()
    {
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        Background batch(ctl, {"batch", plan, "--watch", "--stop-on-fail", "--report", report});
        QVERIFY(batch.started());
        QVERIFY(dispatchUntil([&] { return batch.err().contains("Waiting for modules"); }, 10000));
        ModuleSimulator failing;
        failing.setFault("ack-no-store");
        QCOMPARE(batch.finish(30000), 1);
        ModuleSimulator later;
        const Report lines(report);
        QCOMPARE(lines.units.size(), std::size_t(1));
        QCOMPARE(lines.unit(port(failing)).value("code").toString(), QStringLiteral("not_verified"));
        QVERIFY(!receivedWrite(later));
    }

    // The report's reader goes after the first line: the next line cannot
    // be written, so the watch starts no more modules and ends by itself,
    // exit 11, telling from which line the report is lost. The ports are
    // named: a port of the machine that does not answer would race the
    // first module for the first line.
    void watchEndsWhenTheReportIsLost()
    {
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        QFile::remove(report);
        QVERIFY(::mkfifo(report.toLocal8Bit().constData(), 0600) == 0);
        const int reader = ::open(report.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        Background batch(ctl, {"--json", "batch", plan, "--watch", "--ports", "COM41,COM42", "--report", report});
        QVERIFY(batch.started());
        QVERIFY2(dispatchUntil([&] { return batch.err().contains("Waiting for modules"); }, 10000),
                 qPrintable(batch.err()));

        ModuleSimulatorOptions options;
        options.port = 41;
        ModuleSimulator first(options);
        QByteArray firstLine;
        QVERIFY2(dispatchUntil(
                     [&] {
                         char buffer[4096];
                         const ssize_t n = ::read(reader, buffer, sizeof buffer);
                         if (n > 0)
                             firstLine.append(buffer, static_cast<int>(n));
                         return firstLine.endsWith('\n');
                     },
                     20000),
                 qPrintable(batch.err()));
        ::close(reader); // whoever kept the record is gone
        QCOMPARE(QJsonDocument::fromJson(firstLine).object().value("port").toString(), port(first));

        options.port = 42;
        ModuleSimulator second(options);
        QCOMPARE(batch.finish(30000), 11);
        QVERIFY2(batch.err().contains(
                     QStringLiteral("Cannot write %1: Broken pipe; the report lacks this batch's lines from line 2 (")
                         .arg(report)),
                 qPrintable(batch.err()));
        const QJsonObject summary = QJsonDocument::fromJson(batch.process().readAllStandardOutput()).object();
        QCOMPARE(summary.value("ok").toBool(true), false);
        QCOMPARE(summary.value("units").toArray().at(0).toObject().value("port").toString(), port(first));
    }

    // Ctrl-C ends a watch with nothing running at once, with its summary.
    void watchEndsOnInterrupt()
    {
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        Background batch(ctl, {"batch", plan, "--watch", "--report", report});
        QVERIFY(batch.started());
        QVERIFY(dispatchUntil([&] { return batch.err().contains("Waiting for modules"); }, 10000));
        ::kill(static_cast<pid_t>(batch.process().processId()), SIGINT);
        QCOMPARE(batch.finish(10000), 0);
        const Report lines(report);
        QCOMPARE(lines.units.size(), std::size_t(0));
        QCOMPARE(lines.summary.value("units").toInt(), 0);
        QVERIFY(lines.summary.contains("skipped"));
    }

    // --count counts the modules programmed: one present that held the plan
    // already does not count (unless --count-held), and the watch goes on
    // to the module plugged in afterwards. The start says which ports
    // present it takes.
    void watchCountsModulesProgrammed_data()
    {
        QTest::addColumn<bool>("countHeld");
        QTest::newRow("programmed only") << false;
        QTest::newRow("--count-held") << true;
    }
    void watchCountsModulesProgrammed()
    {
        QFETCH(bool, countHeld);
        ModuleSimulator holding;
        ModuleSimulator other;
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        const CtlResult before = ctl.run({"-p", port(holding), "write", plan});
        QVERIFY2(before.exit == 0, qPrintable(before.err));
        holding.clearRequests();

        Background batch(ctl,
                         QStringList{"batch", plan, "--watch", "--count", "2", "--report", report}
                             + (countHeld ? QStringList{"--count-held"} : QStringList{}));
        QVERIFY(batch.started());
        QVERIFY2(dispatchUntil([&] { return batch.err().contains("Waiting for modules"); }, 10000),
                 qPrintable(batch.err()));
        QVERIFY2(batch.err().contains(QRegularExpression(
                     QStringLiteral("Present now, taken first: .*%1.*%2").arg(port(holding), port(other)))),
                 qPrintable(batch.err()));
        if (countHeld) {
            QCOMPARE(batch.finish(30000), 0);
            QCOMPARE(Report(report).units.size(), std::size_t(2));
            return;
        }
        QVERIFY2(dispatchUntil([&] { return reportLines(report) == 2; }, 20000), qPrintable(batch.err()));
        QCOMPARE(batch.process().state(), QProcess::Running); // one programmed so far
        ModuleSimulator arriving;
        QCOMPARE(batch.finish(30000), 0);
        const Report lines(report);
        QCOMPARE(lines.units.size(), std::size_t(3));
        QCOMPARE(lines.unit(port(holding)).value("held").toBool(), true);
        QCOMPARE(lines.unit(port(other)).value("held").toBool(false), false);
        QVERIFY(!receivedWrite(holding));
        QVERIFY(receivedWrite(other));
        QVERIFY(receivedWrite(arriving));
    }

    // Units run in parallel, and --count N programs N modules, not more.
    void watchCountLimitsParallelUnits()
    {
        std::vector<std::unique_ptr<ModuleSimulator>> modules;
        for (int i = 0; i < 4; ++i)
            modules.push_back(std::make_unique<ModuleSimulator>());
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        Background batch(ctl, {"batch", plan, "--watch", "--count", "2", "--report", report});
        QVERIFY(batch.started());
        QCOMPARE(batch.finish(60000), 0);
        const int written = static_cast<int>(
            std::count_if(modules.begin(), modules.end(),
                          [](const std::unique_ptr<ModuleSimulator>& m) { return receivedWrite(*m); }));
        QCOMPARE(written, 2);
        QCOMPARE(Report(report).summary.value("verified").toInt(), 2);
    }

    // A port entry that appears by a rename into the port directory (as
    // tools that write the link aside and move it in do) is an arrival.
    void watchSeesEntryMovedIn()
    {
        QTemporaryDir staging(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/staging-XXXXXX"));
        QVERIFY(staging.isValid());
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString report = ctl.file("day.jsonl", "");
        Background batch(ctl, {"batch", plan, "--watch", "--ports", "COM79", "--count", "1", "--report", report});
        QVERIFY(batch.started());
        QVERIFY2(dispatchUntil([&] { return batch.err().contains("Waiting for modules"); }, 10000),
                 qPrintable(batch.err()));
        ModuleSimulatorOptions options;
        options.port = 79;
        options.portDirectory = staging.path().toStdString();
        ModuleSimulator arriving(options);
        const std::string from = arriving.linkPath();
        QCOMPARE(QString::fromStdString(from), staging.path() + QStringLiteral("/COM79"));
        const std::string to = modcfg::portnames::portDirectory() + "/COM79";
        QCOMPARE(::rename(from.c_str(), to.c_str()), 0);
        const int status = batch.finish(30000);
        ::unlink(to.c_str());
        QVERIFY2(status == 0, qPrintable(batch.err()));
        QVERIFY(receivedWrite(arriving));
    }

    // --exclude leaves ports out of those found by --all, named as a port
    // or by their device.
    void allExcludesPorts_data()
    {
        QTest::addColumn<bool>("byDevice");
        QTest::newRow("port name") << false;
        QTest::newRow("device") << true;
    }
    void allExcludesPorts()
    {
        QFETCH(bool, byDevice);
        ModuleSimulator taken;
        ModuleSimulator left;
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", kPlan);
        const QString excluded = byDevice ? QString::fromStdString(left.devicePath()) : port(left);
        const CtlResult r = ctl.run({"batch", plan, "--all", "--exclude", excluded});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QVERIFY(receivedWrite(taken));
        QVERIFY(left.requests().empty());
        const QRegularExpressionMatch present
            = QRegularExpression(QStringLiteral("Present now, taken first: (.*)\\.\n")).match(r.err);
        QVERIFY2(present.hasMatch(), qPrintable(r.err));
        const QStringList listed = present.captured(1).split(QRegularExpression(QStringLiteral(", | and ")));
        QVERIFY2(listed.contains(port(taken)) && !listed.contains(port(left)), qPrintable(r.err));
        const CtlResult named = ctl.run({"batch", plan, "--ports", port(taken), "--exclude", excluded});
        QCOMPARE(named.exit, 2);
    }

private:
    PrivateRuntimeDir m_runtime;
};

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
