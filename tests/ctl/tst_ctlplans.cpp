// modcfgctl's plan files as a process sees them: what may be read (regular
// files and standard input, bounded), plans with nothing to write, CHIRP
// files on either edition, diff and verify, and the output format rule.

#include "CtlTestSupport.h"
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "ParamBlock.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>

using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::ModuleSimulator;
using modcfg::sim::ModuleSimulatorOptions;

using modcfg::Edition;

namespace {

ModuleSimulatorOptions optionsFor(Edition edition)
{
    ModuleSimulatorOptions options;
    options.edition = edition;
    return options;
}

modcfg::ParamBlock blockOf(const ModuleSimulator& module, Edition edition)
{
    modcfg::ParamBlock b(edition);
    const std::string bytes = module.block();
    b.assign(bytes.data(), bytes.size());
    return b;
}

// Runs modcfgctl with `input` on its standard input.
CtlResult runWithInput(CtlEnvironment& ctl, const QStringList& args, const QByteArray& input)
{
    return runProcess(QStringLiteral(MODCFGCTL_PROGRAM), args, ctl.env(), 30000, input);
}

QString describe(const CtlResult& r)
{
    return QStringLiteral("exit %1\n%2%3").arg(r.exit).arg(r.out, r.err);
}

} // namespace

class TestCtlPlans : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    // Only regular files of at most 16 MiB, or '-': anything else is refused
    // at once (a FIFO without a writer must not block), a file that cannot be
    // read is exit 11 with the system's reason.
    void whatIsReadAsAPlan_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("fifo") << "FIFO" << 3 << "is a pipe (FIFO): a plan is a regular file of at most 16 MiB";
        QTest::newRow("/dev/zero") << "/dev/zero" << 3 << "/dev/zero is a device";
        QTest::newRow("folder") << "FOLDER" << 3 << "is a folder";
        QTest::newRow("too large") << "LARGE" << 3 << "is larger than a plan file may be (16 MiB)";
        QTest::newRow("missing") << "MISSING" << 11 << "Cannot read ";
    }
    void whatIsReadAsAPlan()
    {
        QFETCH(QString, what);
        QFETCH(int, exit);
        QFETCH(QString, stderrHas);
        CtlEnvironment ctl;
        QTemporaryDir dir;
        QString path = what;
        if (what == "FIFO") {
            path = dir.path() + "/plan.json";
            QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        } else if (what == "FOLDER") {
            path = dir.path();
        } else if (what == "LARGE") {
            path = dir.path() + "/plan.json";
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(16 * 1024 * 1024 + 1));
        } else if (what == "MISSING") {
            path = dir.path() + "/nope.json";
            stderrHas += path + ": No such file or directory.";
        }
        for (const char* command : {"lint", "write", "verify"}) {
            const CtlResult r = ctl.run({"-p", "COM97", command, path}, 15000);
            QVERIFY2(r.exit == exit, qPrintable(command + QStringLiteral(": ") + describe(r)));
            QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
        }
        const CtlResult r = ctl.run({"convert", path, dir.path() + "/out.json"}, 15000);
        QVERIFY2(r.exit == exit, qPrintable(describe(r)));
    }

    // A plan this user may not read: exit 11 with the system's reason.
    void planNotReadable()
    {
        CtlEnvironment ctl;
        const QString file = ctl.file("plan.json", R"({"squelch": 3})");
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        CtlResult r;
        if (!runAsNobody({"lint", file}, &r))
            QSKIP("cannot run as another user here (needs root and setpriv)");
        QVERIFY2(r.exit == 11, qPrintable(describe(r)));
        QVERIFY2(r.err.contains("Cannot read " + file + ": Permission denied."), qPrintable(r.err));
    }

    // '-' reads the plan from standard input.
    void planFromStandardInput()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        CtlResult r = runWithInput(ctl, {"lint", "-"}, R"({"squelch": 4})");
        QVERIFY2(r.exit == 0, qPrintable(describe(r)));
        r = runWithInput(ctl, {"-p", port(module), "write", "-"}, R"({"squelch": 4})");
        QVERIFY2(r.exit == 0, qPrintable(describe(r)));
        QCOMPARE(blockOf(module, Edition::Bandwidth).readDigit(modcfg::DigitField::Squelch), 4);
        r = runWithInput(ctl, {"-p", port(module), "verify", "-"}, R"({"squelch": 4})");
        QVERIFY2(r.exit == 0, qPrintable(describe(r)));
        r = runWithInput(ctl, {"lint", "-"}, QByteArray(17 * 1024 * 1024, ' '));
        QVERIFY2(r.exit == 3 && r.err.contains("standard input is larger than a plan file may be"),
                 qPrintable(describe(r)));
    }

    // A plan with nothing to write is refused by lint, convert and write, and
    // nothing is sent.
    void nothingToWrite()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString beyond = ctl.file("far.csv", "Location,Frequency\r\n17,430.0\r\n18,431.0\r\n");
        const QString identity = ctl.file("identity.json",
                                          R"({"format": "modcfg-plan", "version": 2, "edition": "bw"})");
        for (const QString& file : {beyond, identity}) {
            for (const QStringList& args : {QStringList{"lint", file}, QStringList{"convert", file, file + ".json"},
                                            QStringList{"-p", port(module), "write", file}}) {
                const CtlResult r = ctl.run(args);
                QVERIFY2(r.exit == 3, qPrintable(args.join(' ') + "\n" + describe(r)));
                const QString all = r.out + r.err; // lint lists the problems on stdout
                QVERIFY2(all.contains("no row can be written") || all.contains("nothing to write"), qPrintable(all));
                QVERIFY2(!r.out.contains("Written"), qPrintable(r.out));
            }
        }
        QVERIFY(module.requests().empty());
    }

    // diff: 1 for two different plans, 0 for equal ones.
    void diffOfTwoPlans()
    {
        CtlEnvironment ctl;
        const QString a = ctl.file("a.json", R"({"squelch": 3, "channels": [{"channel": 2, "tx": "430.1"}]})");
        const QString b = ctl.file("b.json", R"({"squelch": 4, "channels": [{"channel": 2, "tx": "430.1000"}]})");
        CtlResult r = ctl.run({"diff", a, b});
        QVERIFY2(r.exit == 1, qPrintable(describe(r)));
        QCOMPARE(r.out.trimmed(), QStringLiteral("Differences (%1 | %2):\nsquelch: 3 | 4").arg(a, b));
        r = ctl.run({"diff", a, a});
        QVERIFY2(r.exit == 0, qPrintable(describe(r)));
    }

    // A partial plan, written, verifies at once: verify compares only what
    // the plan gives.
    void verifyPartialPlanAfterWrite()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file("partial.json", R"({"version": 2, "channels": [{"channel": 3, "tx": "433.5"}],
                                                         "tx_tone": "CTCSS 97.4", "squelch": 5})");
        CtlResult r = ctl.run({"-p", port(module), "write", plan});
        QVERIFY2(r.exit == 0, qPrintable(describe(r)));
        r = ctl.run({"-p", port(module), "verify", plan});
        QVERIFY2(r.exit == 0, qPrintable(describe(r)));
        QCOMPARE(blockOf(module, Edition::Bandwidth).readDigit(modcfg::DigitField::TxTone), 11);
    }

    // A CHIRP file goes to a module of either edition without --edition: the
    // Mode's bandwidth is written where the module has the setting and left
    // out, with a warning, where it has not.
    void chirpFileOnEitherEdition_data()
    {
        QTest::addColumn<int>("edition");
        QTest::newRow("standard") << int(Edition::Standard);
        QTest::newRow("bw") << int(Edition::Bandwidth);
    }
    void chirpFileOnEitherEdition()
    {
        QFETCH(int, edition);
        const auto e = static_cast<Edition>(edition);
        ModuleSimulator module(optionsFor(e));
        CtlEnvironment ctl;
        // All sixteen channels, so that a diff against the module has nothing absent.
        QString rows = "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode\r\n";
        for (int n = 1; n <= 16; ++n)
            rows += QString("%1,PMR %1,%2,,0.000000,,88.5,88.5,023,NN,NFM\r\n")
                        .arg(n)
                        .arg(446.00625 + 0.0125 * (n - 1), 0, 'f', 6);
        const QString file = ctl.file("pmr.csv", rows.toStdString());
        CtlResult r = ctl.run({"-p", port(module), "write", file});
        QVERIFY2(r.exit == 0, qPrintable(describe(r)));
        QVERIFY2(r.err.contains("rounded to 446.0063 MHz (+50 Hz)"), qPrintable(r.err));
        QCOMPARE(r.err.contains("the CHIRP Mode (NFM) is not used"), e == Edition::Standard);
        const modcfg::ParamBlock block = blockOf(module, e);
        QCOMPARE(block.RxFreq(1), std::string("446.0063"));
        QCOMPARE(block.TxFreq(2), std::string("446.0188"));
        if (e == Edition::Bandwidth)
            QCOMPARE(block.readDigit(modcfg::DigitField::Bandwidth), 0);
        r = ctl.run({"-p", port(module), "verify", file});
        QVERIFY2(r.exit == 0, qPrintable(describe(r)));
        QCOMPARE(r.err.contains("the CHIRP Mode (NFM) is not used"), e == Edition::Standard);
        // diff takes the Mode as write and verify do, with the port on either
        // side; CHIRP has no squelch, so that is all it finds.
        for (const auto& [sides, difference] : {std::pair{QStringList{file, "port"}, "squelch: (absent) | 2"},
                                                std::pair{QStringList{"port", file}, "squelch: 2 | (absent)"}}) {
            r = ctl.run(QStringList{"-p", port(module), "diff"} + sides);
            QVERIFY2(r.exit == 1 && r.out.startsWith(QStringLiteral("Differences ("))
                         && r.out.trimmed().endsWith(QStringLiteral("):\n") + difference),
                     qPrintable(describe(r)));
            QCOMPARE(r.err.contains("the CHIRP Mode (NFM) is not used"), e == Edition::Standard);
        }

        // --strict refuses the rounding; nothing more is sent.
        const std::size_t before = module.requests().size();
        r = ctl.run({"-p", port(module), "--strict", "write", file});
        QVERIFY2(r.exit == 3 && r.err.contains("refused under --strict"), qPrintable(describe(r)));
        QCOMPARE(module.requests().size(), before);
    }

    // The output format: --format names it wherever a plan is written; a
    // .csv without it is CHIRP's CSV.
    void outputFormat()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file("plan.json", R"({"channels": [{"channel": 1, "tx": "430.1", "rx": "430.1"}]})");
        const QString chirpHeader = "Location,Name,Frequency,";
        struct Case {
            QStringList args;
            QString output;
            QString startsWith;
        };
        const QString out = plan + ".out.csv";
        const Case cases[] = {
            {{"convert", plan, out}, out, chirpHeader},
            {{"convert", plan, out, "--format", "csv"}, out, "Channel,TX MHz,RX MHz"},
            {{"convert", plan, "-", "--format", "chirp-csv"}, "", chirpHeader},
            {{"-p", port(module), "read", "-o", out}, out, chirpHeader},
            {{"-p", port(module), "read", "--format", "chirp-csv"}, "", chirpHeader},
        };
        for (const Case& c : cases) {
            QFile::remove(out);
            const CtlResult r = ctl.run(c.args);
            QVERIFY2(r.exit == 0, qPrintable(c.args.join(' ') + "\n" + describe(r)));
            QString text = r.out;
            if (!c.output.isEmpty()) {
                QFile f(c.output);
                QVERIFY(f.open(QIODevice::ReadOnly));
                text = QString::fromUtf8(f.readAll());
            }
            QVERIFY2(text.startsWith(c.startsWith), qPrintable(c.args.join(' ') + "\n" + text));
        }
    }

private:
    PrivateRuntimeDir m_runtime;
};

QTEST_GUILESS_MAIN(TestCtlPlans)
#include "tst_ctlplans.moc"
