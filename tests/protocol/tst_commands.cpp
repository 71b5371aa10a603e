/*
 * Pins the exact text of the requests, and how two kinds of reply are read, by comparing them with
 * literal bytes. A slot that has a partner with the suffix _data runs once per row of the table
 * its partner fills and takes the columns by name through QFETCH, so names and types must agree on
 * both sides. The write tests start from defaultWriteValues(), change single fields and pass the
 * result to buildWriteRequest. Built text goes through bytes() to become a QByteArray, which is
 * compared by length and content, so embedded NULs count.
 */
#include <QtTest>

#include "Commands.h"
#include "TestBytes.h"

using namespace modcfg;

namespace {

// One "tx,rx," pair for each of the 16 channels. A frequency with its comma takes 9 characters,
// which makes 16 * 2 * 9 = 288. The trailing comma must stay, because the expected requests append
// the tone codes directly.
const char* const kDefaultChannels = "450.1250,450.1250,"
                                     "451.1250,451.1250,"
                                     "452.1250,452.1250,"
                                     "453.1250,453.1250,"
                                     "454.1250,454.1250,"
                                     "455.1250,455.1250,"
                                     "456.1250,456.1250,"
                                     "457.1250,457.1250,"
                                     "458.1250,458.1250,"
                                     "459.1250,459.1250,"
                                     "455.0250,455.0250,"
                                     "455.1250,455.1250,"
                                     "455.2250,455.2250,"
                                     "455.3250,455.3250,"
                                     "455.4250,455.4250,"
                                     "455.5250,455.5250,";

} // namespace

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void fixedRequests();
    void defaultWriteRequest_data();
    void defaultWriteRequest();
    void bandwidthDigit_data();
    void bandwidthDigit();
    void fieldsGoOutUnchanged();
    void volumeRequest_data();
    void volumeRequest();
    void okReply_data();
    void okReply();
    void splitIdentity_data();
    void splitIdentity();
};

void TestCommands::fixedRequests()
{
    QCOMPARE(QByteArray(kIdentifyRequest), QByteArray("AAFAA"));
    QCOMPARE(QByteArray(kReadParamsRequest), QByteArray("AAFA1"));
    QCOMPARE(QByteArray(kRestoreDefaultsRequest), QByteArray("AAFA2"));
    QCOMPARE(QByteArray(kWritePrefix), QByteArray("AAFA3"));
    QCOMPARE(QByteArray(kVolumePrefix), QByteArray("AAFA4"));
    // The bytes 5c 72 5c 6e are a backslash, r, a backslash and n. The write request therefore
    // ends in four printable characters and not in a real CR LF, which the expected strings spell
    // as \\r\\n.
    QCOMPARE(QByteArray(kWriteTerminator), QByteArray::fromHex("5c725c6e"));
}

void TestCommands::defaultWriteRequest_data()
{
    QTest::addColumn<Edition>("edition");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("modcfg") << Edition::Standard << QByteArray("AAFA3") + kDefaultChannels + "011,125,2\\r\\n";
    QTest::newRow("modcfg-bw") << Edition::Bandwidth << QByteArray("AAFA3") + kDefaultChannels + "011,125,2,0\\r\\n";
}

void TestCommands::defaultWriteRequest()
{
    QFETCH(Edition, edition);
    QFETCH(QByteArray, expected);
    // Checks the expected text itself first: 5 for the prefix, 288 for the channels, 9 for
    // "011,125,2" and 4 for the terminator give 306. The bandwidth edition adds ",0" and reaches
    // 308.
    QCOMPARE(expected.size(), hasBandwidth(edition) ? 308 : 306);

    const QByteArray request = bytes(buildWriteRequest(edition, defaultWriteValues()));
    QCOMPARE(request, expected);
    QVERIFY(!request.endsWith("\r\n"));
}

void TestCommands::bandwidthDigit_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("tail");
    // Positions of 0 and below send 0 and positions from 1 up send 1, so -1 gives the same tail as
    // 0, and 7 the same as 1.
    QTest::newRow("none") << -1 << QByteArray(",2,0\\r\\n");
    QTest::newRow("12.5k") << 0 << QByteArray(",2,0\\r\\n");
    QTest::newRow("25k") << 1 << QByteArray(",2,1\\r\\n");
    QTest::newRow("beyond") << 7 << QByteArray(",2,1\\r\\n");
}

void TestCommands::bandwidthDigit()
{
    QFETCH(int, position);
    QFETCH(QByteArray, tail);
    WriteValues values = defaultWriteValues();
    values.bandwidthPosition = position;
    QVERIFY(bytes(buildWriteRequest(Edition::Bandwidth, values)).endsWith(tail));
    // The standard edition sends no bandwidth digit whatever the position.
    QVERIFY(bytes(buildWriteRequest(Edition::Standard, values)).endsWith(",125,2\\r\\n"));
}

// The builder neither validates nor pads nor escapes. A comma inside a field goes out as it is, so
// "1,2" reads like two fields on the wire, and the empty tx[15] leaves two commas side by side.
void TestCommands::fieldsGoOutUnchanged()
{
    WriteValues values = defaultWriteValues();
    values.tx[0] = "000.0000";
    values.rx[0] = "1,2";
    values.tx[15] = "";
    values.txToneCode = "0-1";
    values.rxToneCode = "038";
    values.squelch = "x";
    const QByteArray request = bytes(buildWriteRequest(Edition::Standard, values));
    QVERIFY(request.startsWith("AAFA3000.0000,1,2,451.1250,"));
    QVERIFY(request.endsWith(",455.4250,455.4250,,455.5250,0-1,038,x\\r\\n"));
}

void TestCommands::volumeRequest_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("3") << QByteArray("3") << QByteArray("AAFA43");
    QTest::newRow("0") << QByteArray("0") << QByteArray("AAFA40");
    // Without any text only the prefix goes out. The builder does not reject it, and the next row
    // shows that it does not trim blanks either.
    QTest::newRow("empty") << QByteArray() << QByteArray("AAFA4");
    QTest::newRow("typed text") << QByteArray("12 ") << QByteArray("AAFA412 ");
}

void TestCommands::volumeRequest()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, request);
    QCOMPARE(bytes(buildVolumeRequest(text.toStdString())), request);
}

void TestCommands::okReply_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::newRow("OK") << QByteArray("OK") << true;
    QTest::newRow("ok") << QByteArray("ok") << true;
    QTest::newRow("Ok") << QByteArray("Ok") << true;
    QTest::newRow("oK") << QByteArray("oK") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("O") << QByteArray("O") << false;
    QTest::newRow("OK extra") << QByteArray("OKx") << false;
    QTest::newRow("blank before") << QByteArray(" OK") << false;
    QTest::newRow("OK CR") << QByteArray("OK\r") << false;
    // The bytes() template takes its length from the array and so keeps the NUL, giving a 3-byte
    // payload. QByteArray("OK\0") would stop at the NUL and repeat the first row.
    QTest::newRow("OK NUL") << bytes("OK\0") << false;
    QTest::newRow("NO") << QByteArray("NO") << false;
    QTest::newRow("zero K") << QByteArray("0K") << false;
    QTest::newRow("Latin-1 letters") << QByteArray("\xD6K") << false;
}

void TestCommands::okReply()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, ok);
    QCOMPARE(isOkReply(payload.toStdString()), ok);
}

// The model is what stands before the first underscore, and the version starts four characters
// after that underscore's index. In "KV100_VERV1.2" the underscore is at 5, so the version starts
// at 9. The three skipped characters are not checked: "A_B_CDEF" drops "B_C" and yields "DEF".
void TestCommands::splitIdentity_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QByteArray>("version");
    QTest::newRow("model and version") << QByteArray("KV100_VERV1.2") << QByteArray("KV100") << QByteArray("V1.2");
    QTest::newRow("one after skip") << QByteArray("KV100_VERX") << QByteArray("KV100") << QByteArray("X");
    QTest::newRow("three after") << QByteArray("KV100_VER") << QByteArray("KV100") << QByteArray();
    QTest::newRow("two after") << QByteArray("KV100_VE") << QByteArray("KV100") << QByteArray();
    QTest::newRow("ends with _") << QByteArray("KV100_") << QByteArray("KV100") << QByteArray();
    QTest::newRow("_ first") << QByteArray("_VERV1.2") << QByteArray() << QByteArray("V1.2");
    QTest::newRow("_ only") << QByteArray("_") << QByteArray() << QByteArray();
    QTest::newRow("first _ splits") << QByteArray("A_B_CDEF") << QByteArray("A") << QByteArray("DEF");
    // Without an underscore the model is empty and the version starts at index 3, as if the
    // underscore had been found at -1. That is why "KV100V1.2" loses "KV1", and why three
    // characters or fewer leave nothing.
    QTest::newRow("no _") << QByteArray("KV100V1.2") << QByteArray() << QByteArray("00V1.2");
    QTest::newRow("no _, four") << QByteArray("ABCD") << QByteArray() << QByteArray("D");
    QTest::newRow("no _, three") << QByteArray("ABC") << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void TestCommands::splitIdentity()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, model);
    QFETCH(QByteArray, version);
    // The qualification is needed: inside this class the plain name finds the test slot, which
    // takes no arguments.
    const Identity identity = modcfg::splitIdentity(payload.toStdString());
    QCOMPARE(bytes(identity.model), model);
    QCOMPARE(bytes(identity.version), version);
}

// Runs the slots without creating an application object. The moc output has to be included after
// the class, since Q_OBJECT is used in a .cpp file.
QTEST_APPLESS_MAIN(TestCommands)
#include "tst_commands.moc"
