// Text from outside shown in messages: nothing that drives a terminal gets
// through, text (UTF-8 included) stays as it is.
#include <QtTest>

#include "Printable.h"

using modcfg::escapeControls;

// Runs each text through escapeControls and compares it with the form to be shown. Controls with a
// usual short name become \e, \a, \b, \r, \t or \n; other rejected bytes become \x and two
// lowercase hex digits. The keepLineBreaks flag spares only the line feed.
class TestPrintable : public QObject {
    Q_OBJECT

private slots:
    void escape_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("keepLineBreaks");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("COM3 433.5000") << false << QByteArray("COM3 433.5000");
        QTest::newRow("ESC sequence") << QByteArray("\x1b[31mred") << false << QByteArray("\\e[31mred");
        QTest::newRow("BEL, BS, CR, TAB") << QByteArray("a\ab\bc\rd\te") << false << QByteArray("a\\ab\\bc\\rd\\te");
        // The explicit length of 4 is needed, as the constructor would otherwise stop at the NUL
        // after x.
        QTest::newRow("NUL and DEL") << QByteArray("x\0y\x7f", 4) << false << QByteArray("x\\x00y\\x7f");
        QTest::newRow("line break escaped") << QByteArray("a\nb") << false << QByteArray("a\\nb");
        QTest::newRow("line break kept") << QByteArray("a\nb\x07") << true << QByteArray("a\nb\\a");
        QTest::newRow("UTF-8 kept") << QByteArray("Kanal \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb") << false
                                    << QByteArray("Kanal \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbb");
        // U+009B is valid UTF-8 but a control character, so both its bytes are escaped. The
        // literal is split because a hex escape would take the following 2 as another digit.
        QTest::newRow("C1 CSI as UTF-8") << QByteArray("\xc2\x9b"
                                                       "2J")
                                         << false << QByteArray("\\xc2\\x9b2J");
        QTest::newRow("lone byte above 0x7F") << QByteArray("\x9b"
                                                            "2J\xe9")
                                              << false << QByteArray("\\x9b2J\\xe9");
        QTest::newRow("cut UTF-8 at the end") << QByteArray("a\xe2\x82") << false << QByteArray("a\\xe2\\x82");
        // C0 AF is a two-byte spelling of the slash, 2F, which UTF-8 forbids, so each byte is
        // escaped.
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false << QByteArray("\\xc0\\xaf");
        // Backslashes are not doubled. This is what lets the second pass leave its input alone, at
        // the price that a typed \e looks like an escaped ESC.
        QTest::newRow("backslash as it is") << QByteArray("a\\eb") << false << QByteArray("a\\eb");
    }
    void escape()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, keepLineBreaks);
        QFETCH(QByteArray, shown);
        const std::string once = escapeControls(text.toStdString(), keepLineBreaks);
        QCOMPARE(QByteArray::fromStdString(once), shown);
        QCOMPARE(escapeControls(once, keepLineBreaks), once); // escaping again changes nothing
    }
};

QTEST_APPLESS_MAIN(TestPrintable)
#include "tst_printable.moc"
