// modcfgctl udev and the access advice of doctor, as whole processes: the
// local rule written to a file of the test's own, refused ids, a change this
// user may not make.

#include "CtlTestSupport.h"
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using modcfg::testsupport::PrivateRuntimeDir;

namespace {

QString rule(const QString& vid, const QString& pid)
{
    return QStringLiteral(R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="%1", ATTRS{idProduct}=="%2", TAG+="uaccess", )"
                          R"(ENV{ID_MM_DEVICE_IGNORE}="1")")
        .arg(vid, pid);
}

// The lines of a rules file that are not comments.
QStringList ruleLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList rules;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            rules << line;
    }
    return rules;
}

} // namespace

class TestUdev : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_runtime.isValid() && m_dir.isValid()); }

    // The rule for one adapter, ids in lower case as sysfs has them; a file
    // outside udev's folders is not followed by a reload.
    void enableWritesTheRule_data()
    {
        QTest::addColumn<QString>("vid");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("rule");
        QTest::newRow("ftdi") << "0403"
                              << "6001" << rule("0403", "6001");
        QTest::newRow("upper case") << "10C4"
                                    << "EA60" << rule("10c4", "ea60");
    }
    void enableWritesTheRule()
    {
        QFETCH(QString, vid);
        QFETCH(QString, pid);
        QFETCH(QString, rule);
        const QString file = m_dir.filePath(QStringLiteral("enable-%1.rules").arg(QTest::currentDataTag()));
        const CtlResult r = m_env.run({"udev", "enable", "--vid", vid, "--pid", pid, "--output", file});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QCOMPARE(ruleLines(file), QStringList{rule});
        QVERIFY2(r.out.contains(rule), qPrintable(r.out));
        QVERIFY2(r.out.contains("not in a udev rules folder: udev was not told"), qPrintable(r.out));
        QCOMPARE(QFileInfo(file).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
    }

    // Anything but 4 hex digits each, or a missing id, is a usage error and
    // writes nothing.
    void badIdsRefused_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("three digits") << QStringList{"--vid", "403", "--pid", "6001"};
        QTest::newRow("five digits") << QStringList{"--vid", "0403", "--pid", "60011"};
        QTest::newRow("not hex") << QStringList{"--vid", "04g3", "--pid", "6001"};
        QTest::newRow("0x prefix") << QStringList{"--vid", "0x04", "--pid", "6001"};
        QTest::newRow("both in one") << QStringList{"--vid", "0403:6001", "--pid", "6001"};
        QTest::newRow("quote") << QStringList{"--vid", "04\"3", "--pid", "6001"};
        QTest::newRow("empty") << QStringList{"--vid", "", "--pid", "6001"};
        QTest::newRow("no pid") << QStringList{"--vid", "0403"};
        QTest::newRow("no ids") << QStringList{};
    }
    void badIdsRefused()
    {
        QFETCH(QStringList, ids);
        const QString file = m_dir.filePath(QStringLiteral("refused.rules"));
        const CtlResult r = m_env.run(QStringList{"udev", "enable", "--output", file} + ids);
        QCOMPARE(r.exit, 2);
        QVERIFY2(r.err.contains("USB id") || r.err.contains("needs --vid and --pid"), qPrintable(r.err));
        QVERIFY(!QFile::exists(file));
    }

    // One line an adapter: enabling again does not repeat it, disable removes
    // one adapter or, without ids, the file.
    void enableDisableShow()
    {
        const QString file = m_dir.filePath(QStringLiteral("cycle.rules"));
        const QStringList out{"--output", file};
        QCOMPARE(m_env.run(QStringList{"udev", "enable", "--vid", "0403", "--pid", "6001"} + out).exit, 0);
        QCOMPARE(m_env.run(QStringList{"udev", "enable", "--vid", "1a86", "--pid", "7523"} + out).exit, 0);
        QCOMPARE(m_env.run(QStringList{"udev", "enable", "--vid", "0403", "--pid", "6001"} + out).exit, 0);
        QCOMPARE(ruleLines(file), (QStringList{rule("1a86", "7523"), rule("0403", "6001")}));

        CtlResult r = m_env.run(QStringList{"udev", "show"} + out);
        QCOMPARE(r.exit, 0);
        QVERIFY2(r.out.contains(rule("1a86", "7523")) && r.out.contains(rule("0403", "6001")), qPrintable(r.out));

        r = m_env.run(QStringList{"udev", "disable", "--vid", "1A86", "--pid", "7523"} + out);
        QCOMPARE(r.exit, 0);
        QCOMPARE(ruleLines(file), QStringList{rule("0403", "6001")});
        r = m_env.run(QStringList{"udev", "disable", "--vid", "1a86", "--pid", "7523"} + out);
        QCOMPARE(r.exit, 0);
        QVERIFY2(r.out.contains("nothing changed"), qPrintable(r.out));

        QCOMPARE(m_env.run(QStringList{"udev", "disable"} + out).exit, 0);
        QVERIFY(!QFile::exists(file));
        r = m_env.run(QStringList{"udev", "show"} + out);
        QCOMPARE(r.exit, 0);
        QVERIFY2(r.out.contains("No local rule"), qPrintable(r.out));
    }

    // A user who may not write the rules folder gets the rule and the sudo
    // command that writes it; nothing is written.
    void withoutRootPrintsTheCommand()
    {
        QTemporaryDir locked;
        QVERIFY(locked.isValid());
        QVERIFY(QFile::setPermissions(locked.path(),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser));
        const QString file = locked.filePath(QStringLiteral("70-local.rules"));
        const QStringList args{"udev", "enable", "--vid", "0403", "--pid", "6001", "--output", file};
        CtlResult r;
        if (geteuid() != 0)
            r = m_env.run(args);
        else if (!runAsNobody(args, &r))
            QSKIP("cannot run the tool as an unprivileged user here");
        QCOMPARE(r.exit, 5);
        QVERIFY2(r.err.contains("needs root") && r.err.contains(rule("0403", "6001")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("sudo %1 udev enable --vid 0403 --pid 6001 --output %2")
                                    .arg(QStringLiteral(MODCFGCTL_PROGRAM), file)),
                 qPrintable(r.err));
        QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!QFile::exists(file));
    }

    // doctor on a device this user may not open names both ways to it.
    void doctorPointsToBothFixes()
    {
        DialoutModule dialout;
        if (!dialout.hasGroup)
            QSKIP("no group dialout here");
        QVERIFY(dialout.handedOver);
        CtlResult r;
        if (!runAsNobody({"-p", QString::fromStdString(dialout.device), "doctor"}, &r))
            QSKIP("needs root to run the tool as another user");
        QCOMPARE(r.exit, 5);
        QVERIFY2(r.out.contains("FAIL") && r.out.contains("access: this user may not open it (root:dialout 0660)"),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains("sudo usermod -aG dialout $USER"), qPrintable(r.out));
        // A pseudo-terminal has no USB ids: the advice says where to find them.
        QVERIFY2(r.out.contains("modcfgctl udev enable --vid VID --pid PID (the adapter's ids, from lsusb"),
                 qPrintable(r.out));
        QVERIFY(dialout.module.requests().empty());
    }

private:
    PrivateRuntimeDir m_runtime;
    QTemporaryDir m_dir;
    CtlEnvironment m_env;
};

QTEST_GUILESS_MAIN(TestUdev)
#include "tst_udev.moc"
