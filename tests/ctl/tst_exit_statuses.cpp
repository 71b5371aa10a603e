// The exit statuses are one table (exchange/Failure.cpp): modcfgctl --help,
// the man page made from it, the --json error names and the documentation's
// tables must all say what the table says.

#include "CtlTestSupport.h"
#include "Failure.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using modcfg::exchange::ExitStatus;
using modcfg::exchange::exitStatuses;

namespace {

QString code(const ExitStatus& status)
{
    return QString::number(static_cast<int>(status.code));
}

// A file that cannot be opened gives an empty string, not an error; the callers then fail on the
// missing table or section.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The rows of the Markdown table whose header is "| exit | name | meaning |",
// cells trimmed and without backticks.
QList<QStringList> exitTable(const QString& markdown)
{
    QList<QStringList> rows;
    const QStringList lines = markdown.split('\n');
    int i = static_cast<int>(lines.indexOf(QStringLiteral("| exit | name | meaning |")));
    // Without this exact header line the result is empty, which the comparison with the exit table
    // reports as a mismatch.
    if (i < 0)
        return rows;
    // Two lines are skipped, the header and the dashes below it; the table ends at the first line
    // that does not start with a bar.
    for (i += 2; i < lines.size() && lines[i].startsWith('|'); ++i) {
        QStringList cells = lines[i].split('|');
        // "| 0 | a | b |" splits into five parts, the first and last of them empty; mid(1, 3)
        // keeps the three cells. A bar inside a cell would add a column.
        cells = cells.mid(1, cells.size() - 2);
        for (QString& cell : cells)
            cell = cell.remove('`').trimmed();
        rows.append(cells);
    }
    return rows;
}

// Backslashes go first: "a-b" becomes "a\-b". In the other order the backslash put before the
// hyphen would itself be escaped, giving "a\e-b".
QString roff(QString text)
{
    return text.replace('\\', QStringLiteral("\\e")).replace('-', QStringLiteral("\\-"));
}

} // namespace

class TestExitStatuses : public QObject {
    Q_OBJECT

private slots:
    void documentationTables_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("README.md") << QStringLiteral("README.md");
        QTest::newRow("docs/modcfgctl.md") << QStringLiteral("docs/modcfgctl.md");
    }
    void documentationTables()
    {
        QFETCH(QString, file);
        const QList<QStringList> rows = exitTable(readText(QStringLiteral(MODCFG_SOURCE_DIR "/") + file));
        QList<QStringList> expected;
        for (const ExitStatus& status : exitStatuses())
            expected.append({code(status), QString::fromUtf8(status.name), QString::fromUtf8(status.meaning)});
        // Compares order and number as well as text, so a missing, extra or moved row fails.
        QCOMPARE(rows, expected);
    }

    // The help's footer, and so the man page's EXIT STATUS, has every row.
    void helpAndManPage()
    {
        const CtlResult help = runProcess(QStringLiteral(MODCFGCTL_PROGRAM), {QStringLiteral("--help")});
        QCOMPARE(help.exit, 0);
        for (const ExitStatus& status : exitStatuses()) {
            // Negative widths pad on the right: code 3 fills five columns and the name nineteen.
            // The newline added in the check makes the meaning end its line, so wrapped or longer
            // text fails.
            const QString row = QStringLiteral("  %1%2%3")
                                    .arg(code(status), -5)
                                    .arg(QString::fromUtf8(status.name), -19)
                                    .arg(QString::fromUtf8(status.meaning));
            QVERIFY2(help.out.contains(row + '\n'), qPrintable(row));
        }

        // The help is already checked by now; only the man page half is skipped.
        if (QStandardPaths::findExecutable(QStringLiteral("perl")).isEmpty())
            QSKIP("perl is missing: the man page's sections cannot be made here");
        QTemporaryDir dir;
        const QString sections = dir.filePath(QStringLiteral("modcfgctl.h2m"));
        const CtlResult made = runProcess(
            QStringLiteral("perl"), {QStringLiteral(CLI11_MAN_SCRIPT), QStringLiteral(MODCFGCTL_PROGRAM), sections});
        QVERIFY2(made.exit == 0, qPrintable(made.err));
        const QString page = readText(sections);
        QVERIFY(page.contains(QStringLiteral("[EXIT STATUS]\n")));
        for (const ExitStatus& status : exitStatuses()) {
            // Name and meaning are escaped as the page has them; the code is digits only and needs
            // no escaping.
            const QString entry = QStringLiteral(".TP\n\\fB%1\\fR \\fI%2\\fR\n%3\n")
                                      .arg(code(status), roff(QString::fromUtf8(status.name)),
                                           roff(QString::fromUtf8(status.meaning)));
            QVERIFY2(page.contains(entry), qPrintable(entry + "\n--- not in ---\n" + page));
        }
    }

    // --json names the exit with the table's name.
    void jsonNames_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("usage") << QStringList{"--json", "reset"};
        QTest::newRow("file error") << QStringList{"--json", "lint", "/nonexistent/plan.json"};
        QTest::newRow("port not found") << QStringList{"--json", "-p", "/dev/modcfg-no-such-port", "identify"};
    }
    void jsonNames()
    {
        QFETCH(QStringList, args);
        const CtlResult r = runProcess(QStringLiteral(MODCFGCTL_PROGRAM), args);
        const QJsonObject error = QJsonDocument::fromJson(r.out.toUtf8()).object().value("error").toObject();
        // Output that is not JSON gives an empty object and exit 0 here, which does not match a
        // failing process.
        QCOMPARE(error.value("exit").toInt(), r.exit);
        bool found = false;
        for (const ExitStatus& status : exitStatuses()) {
            if (static_cast<int>(status.code) == r.exit) {
                QCOMPARE(error.value("code").toString(), QString::fromUtf8(status.name));
                found = true;
            }
        }
        // Without this, an exit status absent from the table would pass, since the loop would have
        // compared no name.
        QVERIFY2(found, qPrintable(r.out));
    }
};

QTEST_GUILESS_MAIN(TestExitStatuses)
#include "tst_exit_statuses.moc"
