// What modcfgctl says: every command line a hint suggests runs as printed,
// a dry run never claims a write, names and values with control bytes reach
// the terminal escaped, and every usage error comes as JSON with --json.

#include "CtlTestSupport.h"
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::ModuleSimulator;

namespace {

const char* const kPlan = R"({"squelch": 6})";

QJsonObject jsonOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString described(const CtlResult& r)
{
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(r.exit).arg(r.out, r.err);
}

// The command line a hint ends with ("...; run: modcfgctl ..."), "" when none.
QString suggestedCommand(const QString& text)
{
    const int at = text.indexOf(QStringLiteral("run: modcfgctl"));
    if (at < 0)
        return {};
    const int start = at + 5;
    const int end = text.indexOf(QLatin1Char('\n'), start);
    return text.mid(start, end < 0 ? -1 : end - start);
}

// Runs a suggested command line as a user would paste it into a shell, with
// modcfgctl found on the PATH.
CtlResult runAsPrinted(CtlEnvironment& ctl, const QString& command)
{
    QProcessEnvironment env = ctl.env();
    env.insert(QStringLiteral("PATH"),
               QFileInfo(QStringLiteral(MODCFGCTL_PROGRAM)).absolutePath() + QLatin1Char(':')
                   + env.value(QStringLiteral("PATH")));
    return runProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, env);
}

// Control characters other than the layout's line breaks and tabs.
bool hasRawControls(const QString& text)
{
    for (const QChar c : text) {
        const bool layout = c == QLatin1Char('\n') || c == QLatin1Char('\t');
        if ((c.unicode() < 0x20 && !layout) || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            return true;
    }
    return false;
}

} // namespace

class TestTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    // reset without --yes suggests the reset of this port, and that runs.
    void resetHintRunsAsPrinted_data()
    {
        QTest::addColumn<bool>("fromEnvironment");
        QTest::newRow("-p") << false;
        QTest::newRow("MODCFG_PORT") << true;
    }
    void resetHintRunsAsPrinted()
    {
        QFETCH(bool, fromEnvironment);
        ModuleSimulator module;
        CtlEnvironment ctl;
        QStringList args{"reset"};
        if (fromEnvironment)
            ctl.env().insert(QStringLiteral("MODCFG_PORT"), port(module));
        else
            args = QStringList{"-p", port(module)} + args;
        const CtlResult refused = ctl.run(args);
        QVERIFY2(refused.exit == 2, qPrintable(described(refused)));
        const QString command = suggestedCommand(refused.err);
        QCOMPARE(command, QStringLiteral("modcfgctl -p %1 reset --yes").arg(port(module)));
        QVERIFY(module.requests().empty());

        ctl.env().remove(QStringLiteral("MODCFG_PORT")); // pasted into another shell
        const CtlResult r = runAsPrinted(ctl, command);
        QVERIFY2(r.exit == 0, qPrintable(described(r)));
        QVERIFY(std::find(module.requests().begin(), module.requests().end(), "AAFA2") != module.requests().end());
    }

    // A write that is not verified names its backup and the command that
    // puts it back; pasted as printed it restores the module, also when
    // the backup's path needs quoting.
    void restoreHintRunsAsPrinted()
    {
        ModuleSimulator module;
        module.setFault("ack-no-store");
        const std::string before = module.block();
        CtlEnvironment ctl;
        const QString state = ctl.stateDir() + QStringLiteral("/it's my state");
        QVERIFY(QDir().mkpath(state));
        ctl.env().insert(QStringLiteral("XDG_STATE_HOME"), state);
        const QString plan = ctl.file("plan.json", kPlan);

        const CtlResult failed = ctl.run({"-p", port(module), "write", plan});
        QVERIFY2(failed.exit == 9, qPrintable(described(failed)));
        const QString command = suggestedCommand(failed.err);
        QVERIFY2(command.startsWith(QStringLiteral("modcfgctl -p %1 write '").arg(port(module))),
                 qPrintable(failed.err));
        const CtlResult json = ctl.run({"--json", "-p", port(module), "write", plan});
        QCOMPARE(json.exit, 9);
        const QString jsonCommand = suggestedCommand(
            jsonOf(json.out).value("error").toObject().value("hint").toString());
        QVERIFY2(jsonCommand.startsWith(QStringLiteral("modcfgctl -p %1 write '").arg(port(module))),
                 qPrintable(json.out));

        module.clearFault("ack-no-store");
        module.setBlock(std::string(before).replace(2, 8, "440.0000")); // changed since
        const CtlResult r = runAsPrinted(ctl, command);
        QVERIFY2(r.exit == 0, qPrintable(command + "\n" + described(r)));
        QCOMPARE(module.block(), before);
    }

    // --trace with batch suggests tracing one of its ports; that runs.
    void batchTraceHintRunsAsPrinted()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file("my plan.json", kPlan);
        const QString trace = ctl.stateDir() + QStringLiteral("/trace.txt");
        const CtlResult refused = ctl.run({"--trace", trace, "batch", plan, "--ports", port(module)});
        QVERIFY2(refused.exit == 2, qPrintable(described(refused)));
        const QString command = suggestedCommand(refused.err);
        QVERIFY2(!command.isEmpty(), qPrintable(refused.err));
        QVERIFY(!receivedWrite(module));
        const CtlResult r = runAsPrinted(ctl, command);
        QVERIFY2(r.exit == 0, qPrintable(command + "\n" + described(r)));
        QVERIFY(receivedWrite(module));
        QVERIFY(QFileInfo(trace).size() > 0);
    }

    // A plan for another model under --force: the dry run says what --force
    // would do and that nothing was sent; only the real write was written.
    void forcedModelSaysWhatHappened()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file("other.json", R"({"module": {"model": "OTHER9"}, "squelch": 6})");
        CtlResult r = ctl.run({"-p", port(module), "write", plan, "--dry-run", "--force"});
        QVERIFY2(r.exit == 0, qPrintable(described(r)));
        QVERIFY2(!r.err.contains("written anyway") && r.err.contains("nothing was sent"), qPrintable(r.err));
        QVERIFY(!receivedWrite(module));

        r = ctl.run({"-p", port(module), "write", plan, "--force"});
        QVERIFY2(r.exit == 0, qPrintable(described(r)));
        QVERIFY2(r.err.contains("written anyway (--force)"), qPrintable(r.err));
        QVERIFY(receivedWrite(module));
    }

    // Control bytes in what the user or a file gave reach the terminal as
    // escapes, never raw.
    void controlBytesEscaped_data()
    {
        QTest::addColumn<QStringList>("args"); // PLAN: a valid plan
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("shown");
        QTest::newRow("port name") << QStringList{"-p", "COM\x1b[31mX\x07", "identify"} << 4 << "COM\\e[31mX\\a";
        QTest::newRow("plan path") << QStringList{"lint", "no\x1b]0;title\x07.json"} << -2 << "no\\e]0;title\\a.json";
        QTest::newRow("batch port") << QStringList{"batch", "PLAN", "--ports", "\x1b[2J"} << 1 << "\\e[2J";
    }
    void controlBytesEscaped()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exit);
        QFETCH(QString, shown);
        CtlEnvironment ctl;
        args.replaceInStrings(QStringLiteral("PLAN"), ctl.file("plan.json", kPlan));
        const CtlResult r = ctl.run(args);
        if (exit >= 0)
            QVERIFY2(r.exit == exit, qPrintable(described(r)));
        else
            QVERIFY2(r.exit > 0, qPrintable(described(r))); // a file that cannot be read: its own status
        QVERIFY2(!hasRawControls(r.err) && !hasRawControls(r.out),
                 qPrintable(described(r).toUtf8().toPercentEncoding(" \n:/")));
        QVERIFY2(r.err.contains(shown), qPrintable(r.err));
    }

    // Every usage error, CLI11's own included, is one JSON document on
    // stdout with --json, wherever --json stands.
    void usageErrorsAsJson_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--timeout 0") << QStringList{"--json", "--timeout", "0", "-p", "COM97", "identify"};
        QTest::newRow("--retries 99") << QStringList{"--json", "--retries", "99", "-p", "COM97", "identify"};
        QTest::newRow("--json after the command") << QStringList{"-p", "COM97", "identify", "--timeout", "0", "--json"};
        QTest::newRow("unknown option") << QStringList{"--json", "-p", "COM97", "read", "--bogus"};
        QTest::newRow("missing argument") << QStringList{"--json", "-p", "COM97", "volume"};
        QTest::newRow("no command") << QStringList{"--json"};
        QTest::newRow("reset without --yes") << QStringList{"--json", "-p", "COM97", "reset"};
        QTest::newRow("empty --ports") << QStringList{"--json", "batch", "PLAN", "--ports", ""};
    }
    void usageErrorsAsJson()
    {
        QFETCH(QStringList, args);
        CtlEnvironment ctl;
        args.replaceInStrings(QStringLiteral("PLAN"), ctl.file("plan.json", kPlan));
        const CtlResult r = ctl.run(args);
        QVERIFY2(r.exit == 2, qPrintable(described(r)));
        QJsonParseError error;
        const QJsonObject json = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(described(r)));
        QCOMPARE(json.value("ok").toBool(true), false);
        QCOMPARE(json.value("error").toObject().value("code").toString(), QStringLiteral("usage"));
        QCOMPARE(json.value("error").toObject().value("exit").toInt(), 2);
        QVERIFY2(!json.value("error").toObject().value("message").toString().isEmpty(), qPrintable(r.out));
        QVERIFY2(!r.err.contains("modcfgctl:"), qPrintable(r.err));
    }

private:
    PrivateRuntimeDir m_runtime;
};

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
