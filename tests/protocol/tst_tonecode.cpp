/*
 * Checks the conversion between three-character tone codes and a tone choice, and the texts of the
 * lists the choices index. One number range serves both kinds of tone: 0 to 38 are CTCSS
 * positions, and from 39 on the DCS position is the number less 39. The tests go from code to
 * choice, from choice to code, and round both ways for the positions in the lists. The list tests
 * then pin sizes, order and exact spelling, since a position has meaning only through its place in
 * a list.
 */
#include <QtTest>

#include <set>

#include "ParamBlock.h"
#include "ToneCode.h"

using namespace modcfg;

namespace {

// Lets data rows name a list by text. The result is a reference, so the lists must outlive the
// call. A name that matches no branch gets the port list, which is how "ports" reaches it.
const std::vector<std::string>& listByName(const QString& name)
{
    if (name == "txCtcss")
        return txCtcssItems();
    if (name == "rxCtcss")
        return rxCtcssItems();
    if (name == "dcs")
        return dcsItems();
    if (name == "squelch")
        return squelchItems();
    if (name == "volume")
        return volumeItems();
    if (name == "bandwidth")
        return bandwidthItems();
    return portItems();
}

} // namespace

class TestToneCode : public QObject {
    Q_OBJECT

private slots:
    void interpret_data();
    void interpret();
    void write_data();
    void write();
    void writtenCodeReadsBack();
    void listSizes_data();
    void listSizes();
    void listTexts_data();
    void listTexts();
    void dcsHalvesShareNumbers();
};

void TestToneCode::interpret_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<bool>("dcs");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("dcsText"); // empty when not a DCS entry in the list

    QTest::newRow("000") << QByteArray("000") << false << 0 << QString();
    QTest::newRow("011") << QByteArray("011") << false << 11 << QString();
    QTest::newRow("038") << QByteArray("038") << false << 38 << QString();
    // The first DCS code: 39 - 39 gives position 0. The row before it is the last CTCSS code, so
    // the pair pins the border.
    QTest::newRow("039") << QByteArray("039") << true << 0 << QStringLiteral("023I");
    QTest::newRow("121") << QByteArray("121") << true << 82 << QStringLiteral("754I");
    // The inverted half ends at 121 and the normal half starts here: 122 - 39 = 83, the first
    // entry ending in N.
    QTest::newRow("122") << QByteArray("122") << true << 83 << QStringLiteral("023N");
    QTest::newRow("125") << QByteArray("125") << true << 86 << QStringLiteral("031N");
    QTest::newRow("204") << QByteArray("204") << true << 165 << QStringLiteral("754N");
    // 205 - 39 = 166, one past the last entry of a 166-entry list. The choice is still reported as
    // DCS, so a caller must check the position before indexing.
    QTest::newRow("205 past the end") << QByteArray("205") << true << 166 << QString();
    QTest::newRow("999") << QByteArray("999") << true << 960 << QString();
    // A negative number stays on the CTCSS side with its value unchanged and is not clamped to 0.
    QTest::newRow("-01 negative") << QByteArray("-01") << false << -1 << QString();
}

void TestToneCode::interpret()
{
    QFETCH(QByteArray, code);
    QFETCH(bool, dcs);
    QFETCH(int, position);
    QFETCH(QString, dcsText);

    const Tone choice = interpretToneCode(strToInt(code.toStdString()));
    QCOMPARE(choice.dcs, dcs);
    QCOMPARE(choice.position, position);
    // Testing the upper bound is enough here, because the DCS rows start at position 0.
    const bool inDcsList = choice.dcs && choice.position < int(dcsItems().size());
    QCOMPARE(inDcsList, !dcsText.isEmpty());
    if (inDcsList)
        QCOMPARE(QString::fromStdString(dcsItems()[std::size_t(choice.position)]), dcsText);
}

void TestToneCode::write_data()
{
    QTest::addColumn<bool>("dcs");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("code");

    QTest::newRow("ctcss 0") << false << 0 << "000";
    QTest::newRow("ctcss 5") << false << 5 << "005";
    QTest::newRow("ctcss 11") << false << 11 << "011";
    QTest::newRow("ctcss 38") << false << 38 << "038";
    QTest::newRow("dcs 0") << true << 0 << "039";
    QTest::newRow("dcs 60") << true << 60 << "099";
    QTest::newRow("dcs 61") << true << 61 << "100";
    QTest::newRow("dcs 86") << true << 86 << "125";
    QTest::newRow("dcs 165") << true << 165 << "204";
    // Three characters is a minimum width, not a limit: 1000 + 39 = 1039 is written with all four
    // digits.
    QTest::newRow("dcs 1000") << true << 1000 << "1039";
    // Position -1 means nothing is chosen. Its text "-1" has two characters and gets one zero in
    // front, giving "0-1", whereas "-10" below already has three and stays as it is.
    QTest::newRow("ctcss none") << false << -1 << "0-1";
    // With no DCS entry chosen the sum is -1 + 39 = 38, the same code as the last CTCSS position.
    QTest::newRow("dcs none") << true << -1 << "038";
    QTest::newRow("ctcss -10") << false << -10 << "-10";
}

void TestToneCode::write()
{
    QFETCH(bool, dcs);
    QFETCH(int, position);
    QFETCH(QString, code);
    QCOMPARE(QString::fromStdString(writeToneCode({dcs, position})), code);
    // writeToneCode must equal adding the base for DCS and formatting the sum, for example 86 + 39
    // = 125.
    const int value = dcs ? position + kDcsBase : position;
    QCOMPARE(QString::fromStdString(formatToneCode(value)), code);
}

void TestToneCode::writtenCodeReadsBack()
{
    // The extra parentheses around Tone keep the macro from splitting its arguments at the comma
    // inside the braces.
    for (int p = 0; p < kCtcssCount; ++p)
        QCOMPARE(interpretToneCode(strToInt(writeToneCode({false, p}))), (Tone{false, p}));
    for (int p = 0; p < kDcsCount; ++p)
        QCOMPARE(interpretToneCode(strToInt(writeToneCode({true, p}))), (Tone{true, p}));
}

void TestToneCode::listSizes_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("size");
    QTest::newRow("txCtcss") << "txCtcss" << 39;
    QTest::newRow("rxCtcss") << "rxCtcss" << 39;
    QTest::newRow("dcs") << "dcs" << 166;
    QTest::newRow("squelch") << "squelch" << 9;
    QTest::newRow("volume") << "volume" << 5;
    QTest::newRow("bandwidth") << "bandwidth" << 2;
    QTest::newRow("ports") << "ports" << 30;
}

void TestToneCode::listSizes()
{
    QFETCH(QString, list);
    QFETCH(int, size);
    const auto& items = listByName(list);
    QCOMPARE(int(items.size()), size);
    // A set drops duplicates, so an equal size proves that no text occurs twice in the list.
    QCOMPARE(int(std::set<std::string>(items.begin(), items.end()).size()), size);
}

void TestToneCode::listTexts_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");

    QTest::newRow("tx 0") << "txCtcss" << 0 << "0 ";
    QTest::newRow("tx 9") << "txCtcss" << 9 << "9 ";
    QTest::newRow("tx 37") << "txCtcss" << 37 << "37 ";
    // The trailing blank is part of the texts, and the last transmit entry lacks it while the last
    // receive entry has it. The two lists are therefore not interchangeable.
    QTest::newRow("tx 38 no blank") << "txCtcss" << 38 << "38";
    QTest::newRow("rx 0") << "rxCtcss" << 0 << "0 ";
    QTest::newRow("rx 38 with blank") << "rxCtcss" << 38 << "38 ";
    QTest::newRow("dcs 0") << "dcs" << 0 << "023I";
    QTest::newRow("dcs 1") << "dcs" << 1 << "025I";
    QTest::newRow("dcs 29") << "dcs" << 29 << "205I";
    QTest::newRow("dcs 82") << "dcs" << 82 << "754I";
    QTest::newRow("dcs 83") << "dcs" << 83 << "023N";
    QTest::newRow("dcs 86") << "dcs" << 86 << "031N";
    QTest::newRow("dcs 124") << "dcs" << 124 << "311N";
    QTest::newRow("dcs 132") << "dcs" << 132 << "371N";
    QTest::newRow("dcs 165") << "dcs" << 165 << "754N";
    QTest::newRow("squelch 0") << "squelch" << 0 << "0";
    QTest::newRow("squelch 8") << "squelch" << 8 << "8";
    QTest::newRow("volume 0") << "volume" << 0 << "0";
    QTest::newRow("volume 4") << "volume" << 4 << "4";
    QTest::newRow("bandwidth 0") << "bandwidth" << 0 << "12.5k";
    QTest::newRow("bandwidth 1") << "bandwidth" << 1 << "25k";
    QTest::newRow("port 0") << "ports" << 0 << "COM1";
    QTest::newRow("port 18") << "ports" << 18 << "COM19";
    // The spelling changes from "COM" to "Com" at port 20, so code that compares these texts must
    // not assume one form.
    QTest::newRow("port 19") << "ports" << 19 << "Com20";
    QTest::newRow("port 29") << "ports" << 29 << "Com30";
}

void TestToneCode::listTexts()
{
    QFETCH(QString, list);
    QFETCH(int, index);
    QFETCH(QString, text);
    // at() throws on an index past the end, so a list that has become too short fails here and is
    // not read out of bounds.
    QCOMPARE(QString::fromStdString(listByName(list).at(std::size_t(index))), text);
}

// Position i and position i + 83 hold the same number with a different last letter, as with "023I"
// at 0 and "023N" at 83.
void TestToneCode::dcsHalvesShareNumbers()
{
    const auto& items = dcsItems();
    const std::size_t half = items.size() / 2;
    for (std::size_t i = 0; i < half; ++i) {
        QCOMPARE(items[i].size(), std::size_t(4));
        QCOMPARE(items[i].back(), 'I');
        QCOMPARE(items[i + half].back(), 'N');
        QCOMPARE(items[i].substr(0, 3), items[i + half].substr(0, 3));
        // Comparing as text gives numeric order because each entry has three digits and the same
        // last letter. The second half needs no check of its own, as its numbers were just found
        // equal.
        if (i > 0)
            QVERIFY(items[i - 1] < items[i]); // the numbers rise through each half
    }
}

QTEST_APPLESS_MAIN(TestToneCode)
#include "tst_tonecode.moc"
