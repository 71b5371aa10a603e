// Both programs start, show their window and end cleanly when asked to.
#include <QProcess>
#include <QTest>

class TestPrograms : public QObject {
    Q_OBJECT

private slots:
    void startAndClose_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("modcfg") << QStringLiteral(MODCFG_PROGRAM);
        QTest::newRow("modcfg-bw") << QStringLiteral(MODCFG_BW_PROGRAM);
    }

    void startAndClose()
    {
        QFETCH(QString, program);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("modcfg.startup.debug=true"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, {});
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));

        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += process.readAllStandardError()).contains("window shown"), 20000);
        QCOMPARE(process.state(), QProcess::Running);

        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"
