// Both programs start, show their window and end cleanly when asked to, or
// when their window is destroyed from outside.
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// A private X server for one test; its display is empty when none started.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty())
            return;
        m_server.start(server,
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24")});
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        if (number.contains('\n'))
            m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const QString& display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

} // namespace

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

    // Another X client destroys the main window's native window: the program
    // ends as after a close, normally.
    void nativeWindowDestroyed_data() { startAndClose_data(); }
    void nativeWindowDestroyed()
    {
#ifndef X_DESTROY_WINDOW
        QSKIP("needs Xlib to build the X client");
#else
        QFETCH(QString, program);
        VirtualDisplay x;
        if (x.display().isEmpty())
            QSKIP("needs Xvfb");
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.display());
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("modcfg.startup.debug=true"));
        // libxkbcommon-x11 strndup()s a fixed-length keymap name that has no
        // terminating NUL; AddressSanitizer's strict string checks report
        // that inside the library, before any code of ours runs.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        if (!asan.isEmpty())
            env.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral(":strict_string_checks=0"));
        process.setProcessEnvironment(env);
        process.start(program, {});
        QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
        // Under a sanitizer on a loaded machine the first paint can take
        // longer than the client's own search for the window.
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += process.readAllStandardError()).contains("window shown")
                                     || process.state() != QProcess::Running,
                                 30000);
        QVERIFY2(process.state() == QProcess::Running, errors.constData());

        QProcess client;
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(X_DESTROY_WINDOW), {QFileInfo(program).fileName()});
        QVERIFY(client.waitForFinished(20000));
        QCOMPARE(client.exitCode(), 0);

        const bool ended = process.waitForFinished(10000);
        if (!ended)
            process.kill();
        QVERIFY2(ended, "the program runs on without its window");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
#endif
    }
};

QTEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"
