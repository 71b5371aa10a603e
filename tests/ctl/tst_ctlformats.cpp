// modcfgctl's help names the plan formats as the format table lists them:
// the --format choices of a plan read and of a plan written, and which format
// a written file's name chooses.
#include "CtlTestSupport.h"
#include "PlanFile.h"

#include <QtTest>

namespace plan = modcfg::plan;

namespace {

QStringList names(const std::vector<plan::Format>& formats)
{
    QStringList list;
    for (const plan::Format& format : formats)
        list << QString::fromStdString(format.name());
    return list;
}

// "a, b (note) or c"
QString choices(const std::vector<plan::Format>& formats)
{
    QStringList list;
    for (const plan::Format& format : formats)
        list << QString::fromStdString(format.name())
                + (format.note().empty() ? QString() : " (" + QString::fromStdString(format.note()) + ")");
    const QString last = list.takeLast();
    return list.isEmpty() ? last : list.join(QStringLiteral(", ")) + " or " + last;
}

// ".csv is CHIRP's CSV, anything else json": the formats a file's extension
// writes, then the first row's.
QString extensionDefaults(const QString& elseWords, bool titles)
{
    const plan::Format fallback = plan::allFormats().front();
    QStringList parts;
    for (const plan::Format& format : plan::allFormats()) {
        if (format == fallback || !format.writtenByExtension())
            continue;
        for (const std::string& extension : format.extensions())
            parts << (titles ? "a file named ." : ".") + QString::fromStdString(extension) + " is "
                    + QString::fromStdString(format.title());
    }
    return parts.join(QStringLiteral(", ")) + elseWords
        + QString::fromStdString(titles ? fallback.title() : fallback.name());
}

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
    // The choices of a plan read in the table's order, those of a plan
    // written with the ones a file's extension writes first; then which
    // format each extension writes.
    void helpTexts_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a plan read") << QStringList{"lint", "--help"}
                                     << "format of the plan read: " + choices(plan::allFormats())
                + " (default: from the file name and content)";
        QTest::newRow("a plan written") << QStringList{"convert", "--help"}
                                        << "format of the plan written: " + choices(plan::writtenFormats())
                + "; default: " + extensionDefaults(", anything else ", false);
        QTest::newRow("the footer") << QStringList{"--help"}
                                    << "Written plans: --format " + names(plan::writtenFormats()).join('|') + ", else "
                + extensionDefaults(" and anything else ", true) + ". CHIRP files:";
    }
    void helpTexts()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        const QString help = helpOf(args);
        QVERIFY2(help.contains(expected), qPrintable(expected + QStringLiteral("\nnot in:\n") + help));
    }

    // Today's rows as the help says them, whatever rows follow.
    void todaysTable()
    {
        QVERIFY2(helpOf({"lint", "--help"}).contains("format of the plan read: json, csv (our channel table)"),
                 "lint --help");
        QVERIFY2(helpOf({"convert", "--help"}).contains("format of the plan written: json, chirp-csv"),
                 "convert --help");
        QVERIFY2(helpOf({"--help"}).contains("else a file named .csv is CHIRP's CSV"), "--help");
    }

    // Every name in the table is taken, and no other.
    void everyNameTaken()
    {
        for (const QString& name : names(plan::allFormats())) {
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
