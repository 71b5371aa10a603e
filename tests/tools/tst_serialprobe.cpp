// serial_probe's verdict as an exit status, against the simulated module:
// 0 only when the port opened, refused a second opening and answered.
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"

#include <QProcess>
#include <QTest>

using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::ModuleSimulator;

namespace {

// exit keeps -1 when the probe gives no status of its own, after a timeout, a failed start or a
// crash. Each verdict row expects 0 or 1, so these runs fail.
struct ProbeResult {
    int exit = -1;
    QString out;
};

ProbeResult runProbe(const QStringList& args)
{
    QProcess probe;
    probe.start(QStringLiteral(SERIAL_PROBE_PROGRAM), args);
    ProbeResult result;
    // False also when the program could not be started, so out stays empty in that case as after
    // 20 seconds.
    if (!probe.waitForFinished(20000)) {
        probe.kill();
        // Waits for the killed process to end before the QProcess is destroyed.
        probe.waitForFinished();
        return result;
    }
    result.exit = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    // Both streams are joined, so a row's text may come from either.
    result.out = QString::fromUtf8(probe.readAllStandardOutput() + probe.readAllStandardError());
    return result;
}

} // namespace

class TestSerialProbe : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    void verdict_data()
    {
        QTest::addColumn<QString>("module"); // "answers", "silent" or "none"
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("outHas");
        QTest::newRow("module answers") << "answers" << 0 << "burst 1, 15 bytes";
        QTest::newRow("module silent") << "silent" << 1 << "0 burst(s)";
        QTest::newRow("no such port") << "none" << 1 << "open failed";
    }
    void verdict()
    {
        QFETCH(QString, module);
        QFETCH(int, exit);
        QFETCH(QString, outHas);
        // Lives to the end of verdict(), so the simulated port outlasts the probe's run. The
        // "none" row leaves it empty.
        std::optional<ModuleSimulator> simulator;
        QString port = QStringLiteral("97");
        if (module != QLatin1String("none")) {
            simulator.emplace();
            simulator->setFault("no-reply", module == QLatin1String("silent"));
            port = QString::number(simulator->port());
        }
        const ProbeResult r = runProbe({port, QStringLiteral("AAFAA"), QStringLiteral("600")});
        QVERIFY2(r.exit == exit, qPrintable(QStringLiteral("exit %1\n%2").arg(r.exit).arg(r.out)));
        QVERIFY2(r.out.contains(outHas), qPrintable(r.out));
    }

private:
    PrivateRuntimeDir m_runtime;
};

// QProcess needs only a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSerialProbe)
#include "tst_serialprobe.moc"
