// modcfgctl's help names the plan formats as the format table lists them:
// the --format choices of a plan read and of a plan written, and which format
// a written file's name chooses.
#include "CtlTestSupport.h"

#include <QtTest>

namespace {

// The help with its line breaks and indents as single blanks.
QString helpOf(const QStringList& args)
{
    const CtlResult r = runProcess(QStringLiteral(MODCFGCTL_PROGRAM), args);
    if (r.exit != 0)
        return QStringLiteral("exit %1: %2").arg(r.exit).arg(r.err);
    return r.out.simplified();
}

} // namespace

class TestCtlFormats : public QObject {
    Q_OBJECT

private slots:
    void helpTexts_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a plan read") << QStringList{"lint", "--help"}
                                     << "format of the plan read: json, csv (our channel table) or chirp-csv "
                                        "(default: from the file name and content)";
        QTest::newRow("a plan written") << QStringList{"convert", "--help"}
                                        << "format of the plan written: json, chirp-csv or csv (our channel table); "
                                           "default: .csv is CHIRP's CSV, anything else json";
        QTest::newRow("the footer") << QStringList{"--help"}
                                    << "Written plans: --format json|chirp-csv|csv, else a file named .csv is "
                                       "CHIRP's CSV and anything else JSON. CHIRP files:";
    }
    void helpTexts()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        const QString help = helpOf(args);
        QVERIFY2(help.contains(expected), qPrintable(help));
    }

    // Every name the option takes is one the completion offers.
    void everyNameTaken()
    {
        for (const char* name : {"json", "csv", "chirp-csv"}) {
            const CtlResult r = runProcess(QStringLiteral(MODCFGCTL_PROGRAM),
                                           {"convert", "--from", name, "--format", name, "/nonexistent/in", "-"});
            QVERIFY2(!r.err.contains(QStringLiteral("not in")), qPrintable(r.err));
            QVERIFY2(r.err.contains(QStringLiteral("/nonexistent/in")), qPrintable(r.err));
        }
        const CtlResult r = runProcess(QStringLiteral(MODCFGCTL_PROGRAM),
                                       {"convert", "--format", "yml-or-anything-else", "/nonexistent/in", "-"});
        QVERIFY(r.exit != 0);
        QVERIFY2(r.err.contains(QStringLiteral("yml-or-anything-else")), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestCtlFormats)
#include "tst_ctlformats.moc"
