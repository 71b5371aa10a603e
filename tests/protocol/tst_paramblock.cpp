/*
 * Checks the byte layout of the parameter block in both editions, the default image, and the
 * conversion of its digit fields to integers. Tests fill a block through BuildDefaultBlock,
 * through assign, or by copying bytes to a field's offset, and then read it back with TxFreq,
 * RxFreq and readDigit. Frequencies come back as raw bytes, while digit fields are converted and
 * fail with ConversionError, whose message quotes the text. The literal image and the frequency
 * table below describe the same defaults and must be changed together.
 */
#include <QtTest>

#include <climits>
#include <cstring>

#include "ParamBlock.h"
#include "TestBytes.h"

using namespace modcfg;

// Lets DigitField be the type of a test data column, as digitFieldInBlock needs.
Q_DECLARE_METATYPE(modcfg::DigitField)

namespace {

// Offsets 0..298 of the default image, the same in both editions.
const QByteArray kDefaultCommon = bytes("AA"
                                        "450.1250"
                                        "\0"
                                        "450.1250"
                                        "\0"
                                        "451.1250"
                                        "\0"
                                        "451.1250"
                                        "\0"
                                        "452.1250"
                                        "\0"
                                        "452.1250"
                                        "\0"
                                        "453.1250"
                                        "\0"
                                        "453.1250"
                                        "\0"
                                        "454.1250"
                                        "\0"
                                        "454.1250"
                                        "\0"
                                        "455.1250"
                                        "\0"
                                        "455.1250"
                                        "\0"
                                        "456.1250"
                                        "\0"
                                        "456.1250"
                                        "\0"
                                        "457.1250"
                                        "\0"
                                        "457.1250"
                                        "\0"
                                        "458.1250"
                                        "\0"
                                        "458.1250"
                                        "\0"
                                        "459.1250"
                                        "\0"
                                        "459.1250"
                                        "\0"
                                        "455.0250"
                                        "\0"
                                        "455.0250"
                                        "\0"
                                        "455.1250"
                                        "\0"
                                        "455.1250"
                                        "\0"
                                        "455.2250"
                                        "\0"
                                        "455.2250"
                                        "\0"
                                        "455.3250"
                                        "\0"
                                        "455.3250"
                                        "\0"
                                        "455.4250"
                                        "\0"
                                        "455.4250"
                                        "\0"
                                        "455.5250"
                                        "\0"
                                        "455.5250"
                                        "\0"
                                        "011"
                                        "\0"
                                        "125"
                                        "\0"
                                        "2");

// Index 0 holds channel 1, so channel n is found at n - 1. Transmit and receive share one value
// per channel by default. 455.1250 stands there twice, for channels 6 and 12, so a mix-up of those
// two would not show in the default image.
const char* const kDefaultFreqs[kChannelCount] = {
    "450.1250", "451.1250", "452.1250", "453.1250", "454.1250", "455.1250", "456.1250", "457.1250",
    "458.1250", "459.1250", "455.0250", "455.1250", "455.2250", "455.3250", "455.4250", "455.5250",
};

QByteArray blockBytes(const ParamBlock& block)
{
    return bytes(block.bytes());
}

// Gives the tests a block whose fields all convert, so that a failure after one field is
// overwritten comes from that field.
ParamBlock defaultBlock(Edition edition)
{
    ParamBlock block(edition);
    BuildDefaultBlock(block);
    return block;
}

// Turns the outcome of a conversion into text, so that one comparison covers both the failure and
// its message. Only ConversionError is caught; another exception type would escape and fail the
// test.
QString convertMessage(const std::string& text)
{
    try {
        strToInt(text);
    } catch (const ConversionError& e) {
        // The message is read as UTF-8, which matters for bytes above 0x7F: an input byte E9 has
        // to appear in what() as C3 A9 to match the expected character.
        return QString::fromUtf8(e.what());
    }
    // Stands for "no exception". It cannot equal an expected message, so input that is wrongly
    // accepted shows up as a mismatch.
    return QStringLiteral("<converted>");
}

// The fields both editions share, as the default image gives them.
void verifyDefaultFieldsUpToSquelch(const ParamBlock& block)
{
    // Channel numbers run from 1 to kChannelCount inclusive, not from 0.
    for (int n = 1; n <= kChannelCount; ++n) {
        QCOMPARE(block.TxFreq(n), std::string(kDefaultFreqs[n - 1]));
        QCOMPARE(block.RxFreq(n), std::string(kDefaultFreqs[n - 1]));
    }
    // The stored digits are "011" and "125". The leading zero does not make the number octal: 011
    // reads as 11, not 9.
    QCOMPARE(block.readDigit(DigitField::TxTone), 11);
    QCOMPARE(block.readDigit(DigitField::RxTone), 125);
    QCOMPARE(block.readDigit(DigitField::Squelch), 2);
}

} // namespace

class TestParamBlock : public QObject {
    Q_OBJECT

private slots:
    void editionSizes_data();
    void editionSizes();
    void defaultImage_data();
    void defaultImage();
    void defaultImageReads_data();
    void defaultImageReads();
    void fieldOffsets_data();
    void fieldOffsets();
    void channelOutOfRangeThrows();
    void bandwidthAbsentInStandard();
    void assignTruncatesAndZeroFills();
    void digitFieldInBlock_data();
    void digitFieldInBlock();
    void frequencyBytesPassUnchanged();
    void allZeroBlockFailsAtTxTone_data();
    void allZeroBlockFailsAtTxTone();
    void standardReplyReadAsBandwidthFailsAtBandwidth();
    void strToIntConverts_data();
    void strToIntConverts();
    void strToIntRejects_data();
    void strToIntRejects();
};

void TestParamBlock::editionSizes_data()
{
    QTest::addColumn<Edition>("edition");
    QTest::addColumn<int>("size");
    // 2 leading bytes, 16 channels of 18 bytes (two 8-byte frequencies, each with a NUL) and
    // "011", NUL, "125", NUL, "2" make 2 + 288 + 9 = 299. The bandwidth edition adds a NUL and one
    // digit, which gives 301.
    QTest::newRow("modcfg") << Edition::Standard << 299;
    QTest::newRow("modcfg-bw") << Edition::Bandwidth << 301;
}

void TestParamBlock::editionSizes()
{
    QFETCH(Edition, edition);
    QFETCH(int, size);
    const ParamBlock block(edition);
    QCOMPARE(block.size(), std::size_t(size));
    // A newly constructed block is all NUL over its whole length; allZeroBlockFailsAtTxTone builds
    // on this.
    QCOMPARE(blockBytes(block), QByteArray(size, '\0'));
}

void TestParamBlock::defaultImage_data()
{
    QTest::addColumn<Edition>("edition");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("modcfg") << Edition::Standard << kDefaultCommon;
    // The separator NUL and the digit are separate literals on purpose. Written together, "\00"
    // would be a single octal escape and the image would come out one byte short.
    QTest::newRow("modcfg-bw") << Edition::Bandwidth
                               << kDefaultCommon
            + bytes("\0"
                    "0");
}

void TestParamBlock::defaultImage()
{
    QFETCH(Edition, edition);
    QFETCH(QByteArray, expected);
    // Guards the literal: a lost or doubled separator in the expected image is caught here, before
    // the contents are compared.
    QCOMPARE(expected.size(), qsizetype(blockSize(edition)));

    // Start from a block full of 0xFF so that every byte left unwritten shows.
    ParamBlock block(edition);
    // Sized for the largest edition, so it covers the block in either one; assign cuts off what
    // does not fit.
    const QByteArray junk(int(kMaxBlockSize), '\xFF');
    block.assign(junk.constData(), std::size_t(junk.size()));
    BuildDefaultBlock(block);
    QCOMPARE(blockBytes(block), expected);
}

void TestParamBlock::defaultImageReads_data()
{
    // Borrows the rows for the two editions. The size column goes unused, since the test fetches
    // only the edition.
    editionSizes_data();
}

void TestParamBlock::defaultImageReads()
{
    QFETCH(Edition, edition);
    const ParamBlock block = defaultBlock(edition);
    verifyDefaultFieldsUpToSquelch(block);
    if (hasBandwidth(edition))
        QCOMPARE(block.readDigit(DigitField::Bandwidth), 0);
}

// Each channel takes 18 bytes after the 2 leading ones, so tx starts at 2 + 18 * (n - 1) and rx 9
// bytes later. For channel 6 that is 2 + 90 = 92 and 101; for channel 16 it is 272 and 281.
void TestParamBlock::fieldOffsets_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("tx");
    QTest::addColumn<int>("rx");
    QTest::newRow("1") << 1 << 2 << 11;
    QTest::newRow("2") << 2 << 20 << 29;
    QTest::newRow("6") << 6 << 92 << 101;
    QTest::newRow("11") << 11 << 182 << 191;
    QTest::newRow("16") << 16 << 272 << 281;
}

void TestParamBlock::fieldOffsets()
{
    QFETCH(int, channel);
    QFETCH(int, tx);
    QFETCH(int, rx);
    QCOMPARE(txFreqOffset(channel), std::size_t(tx));
    QCOMPARE(rxFreqOffset(channel), std::size_t(rx));
}

void TestParamBlock::channelOutOfRangeThrows()
{
    const ParamBlock block(Edition::Bandwidth);
    // Valid channels are 1 to 16. The three calls try both sides of that range, through the
    // block's readers and through the bare offset function, so each of them has to check its
    // argument.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, block.TxFreq(0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, block.RxFreq(17));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, txFreqOffset(-1));
}

void TestParamBlock::bandwidthAbsentInStandard()
{
    const ParamBlock block = defaultBlock(Edition::Standard);
    // The standard block ends with the squelch digit at offset 298, so there is no byte to read
    // for this field. It is reported as a misuse of the block and not as a value of 0.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, block.readDigit(DigitField::Bandwidth));
}

void TestParamBlock::assignTruncatesAndZeroFills()
{
    ParamBlock block = defaultBlock(Edition::Standard);
    // 299 bytes of a valid image and 5 more make 304. The standard block keeps the first 299 and
    // drops the rest, even though the next two look like a bandwidth field.
    const QByteArray longReply = kDefaultCommon
        + bytes("\0"
                "1"
                "XYZ");
    block.assign(longReply.constData(), std::size_t(longReply.size()));
    QCOMPARE(blockBytes(block), kDefaultCommon);

    // The block still holds the default image here, so the comparison proves that assign clears
    // the other 294 bytes and leaves no old fields behind a short reply.
    block.assign("AAFAx", 5);
    QCOMPARE(blockBytes(block), QByteArray("AAFAx") + QByteArray(299 - 5, '\0'));

    // A null pointer is accepted together with length 0 and clears the whole block.
    block.assign(nullptr, 0);
    QCOMPARE(blockBytes(block), QByteArray(299, '\0'));
}

void TestParamBlock::digitFieldInBlock_data()
{
    QTest::addColumn<DigitField>("field");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("error"); // empty when the field converts

    // Leading blanks and zeros are allowed, trailing blanks are not, and a NUL ends the number
    // whatever follows it. So " 11" gives 11, "11 " fails and "7\0x" gives 7. In rows with an
    // error the value column is only a filler that the test does not compare.
    QTest::newRow("tx 011") << DigitField::TxTone << QByteArray("011") << 11 << QString();
    QTest::newRow("tx blank first") << DigitField::TxTone << QByteArray(" 11") << 11 << QString();
    QTest::newRow("tx blank last") << DigitField::TxTone << QByteArray("11 ") << 0
                                   << QStringLiteral("'11 ' is not a valid integer value");
    QTest::newRow("tx NUL ends") << DigitField::TxTone << bytes("12\0") << 12 << QString();
    QTest::newRow("tx NUL then text") << DigitField::TxTone << bytes("7\0x") << 7 << QString();
    QTest::newRow("tx negative") << DigitField::TxTone << QByteArray("-01") << -1 << QString();
    QTest::newRow("tx 999") << DigitField::TxTone << QByteArray("999") << 999 << QString();
    // The literal is split because "\012" would be one octal escape, a line feed, instead of a NUL
    // followed by 12.
    QTest::newRow("rx NUL first") << DigitField::RxTone
                                  << bytes("\0"
                                           "12")
                                  << 0 << QStringLiteral("'' is not a valid integer value");
    QTest::newRow("rx hex") << DigitField::RxTone << QByteArray("$1F") << 0
                            << QStringLiteral("'$1F' is not a valid integer value");
    // Conversion applies no limit of its own to a field: 8 is returned as it stands, like 999 and
    // -1 for a tone. Range checks are left to the caller.
    QTest::newRow("squelch 8") << DigitField::Squelch << QByteArray("8") << 8 << QString();
    QTest::newRow("squelch letter") << DigitField::Squelch << QByteArray("a") << 0
                                    << QStringLiteral("'a' is not a valid integer value");
    QTest::newRow("squelch blank") << DigitField::Squelch << QByteArray(" ") << 0
                                   << QStringLiteral("' ' is not a valid integer value");
    QTest::newRow("bandwidth 1") << DigitField::Bandwidth << QByteArray("1") << 1 << QString();
    QTest::newRow("bandwidth NUL") << DigitField::Bandwidth << bytes("\0") << 0
                                   << QStringLiteral("'' is not a valid integer value");
}

void TestParamBlock::digitFieldInBlock()
{
    QFETCH(DigitField, field);
    QFETCH(QByteArray, content);
    QFETCH(int, value);
    QFETCH(QString, error);
    // Each row must fill its field exactly. The copy below relies on it, as longer content would
    // run into the neighbouring bytes and shorter content would leave old digits in place.
    QCOMPARE(std::size_t(content.size()), digitFieldWidth(field));

    ParamBlock block = defaultBlock(Edition::Bandwidth);
    std::memcpy(block.data() + digitFieldOffset(field), content.constData(), std::size_t(content.size()));
    if (error.isEmpty()) {
        QCOMPARE(block.readDigit(field), value);
        return;
    }
    try {
        block.readDigit(field);
        // Reached only if readDigit returned normally, so a missing exception fails the test
        // instead of passing unnoticed.
        QFAIL("the field converted");
    } catch (const ConversionError& e) {
        QCOMPARE(QString::fromLatin1(e.what()), error);
    }
}

void TestParamBlock::frequencyBytesPassUnchanged()
{
    ParamBlock block = defaultBlock(Edition::Standard);
    // Eight bytes, one frequency field: 4, x, FF, a dot, NUL, a blank, a minus and Z. They are not
    // a number, and the NUL in the middle would cut the value short if it were handled as a C
    // string.
    const QByteArray odd = bytes("4x\xFF.\0 -Z");
    std::memcpy(block.data() + txFreqOffset(3), odd.constData(), kFreqWidth);
    QCOMPARE(bytes(block.TxFreq(3)), odd);
    // The neighbours on either side of the separator keep their defaults. The field overwritten is
    // at 2 + 18 * 2 = 38, the rx of channel 3 is at 47 and the tx of channel 4 at 56.
    QCOMPARE(block.RxFreq(3), std::string("452.1250"));
    QCOMPARE(block.TxFreq(4), std::string("453.1250"));
}

void TestParamBlock::allZeroBlockFailsAtTxTone_data()
{
    editionSizes_data();
}

void TestParamBlock::allZeroBlockFailsAtTxTone()
{
    QFETCH(Edition, edition);
    const ParamBlock block(edition);
    // TxFreq and RxFreq return all 8 bytes even when they are NUL, so the expected value needs the
    // explicit length; a string of length 0 would not compare equal.
    const std::string eightNuls(kFreqWidth, '\0');
    for (int n = 1; n <= kChannelCount; ++n) {
        QCOMPARE(block.TxFreq(n), eightNuls);
        QCOMPARE(block.RxFreq(n), eightNuls);
    }
    // Frequencies are not checked, so the first field of a zeroed block that can fail is the
    // transmit tone. Its leading NUL ends the text at once and leaves nothing to quote.
    try {
        block.readDigit(DigitField::TxTone);
        QFAIL("TxTone converted");
    } catch (const ConversionError& e) {
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("'' is not a valid integer value"));
    }
}

void TestParamBlock::standardReplyReadAsBandwidthFailsAtBandwidth()
{
    ParamBlock block(Edition::Bandwidth);
    // The 299 bytes fill everything up to the squelch digit, and the last two bytes of the
    // 301-byte block become NUL. Reading the wrong edition thus goes well for the shared fields
    // and fails only at the bandwidth digit at offset 300.
    block.assign(kDefaultCommon.constData(), std::size_t(kDefaultCommon.size()));
    verifyDefaultFieldsUpToSquelch(block);
    QVERIFY_THROWS_EXCEPTION(ConversionError, block.readDigit(DigitField::Bandwidth));
}

// Accepted text is any number of blanks, at most one sign, then decimal digits up to the end or
// the first NUL. The value counts and not the number of digits, so 21 digits that are mostly zeros
// still give 9, and both ends of the int range are included.
void TestParamBlock::strToIntConverts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("leading zeros") << QByteArray("011") << 11;
    QTest::newRow("blanks first") << QByteArray("   42") << 42;
    QTest::newRow("plus") << QByteArray("+7") << 7;
    QTest::newRow("minus") << QByteArray("-5") << -5;
    QTest::newRow("blanks then minus") << QByteArray("  -5") << -5;
    QTest::newRow("minus zero") << QByteArray("-0") << 0;
    QTest::newRow("NUL ends") << bytes("12\0") << 12;
    QTest::newRow("text after NUL ignored") << bytes("3\0 abc") << 3;
    QTest::newRow("int max") << QByteArray("2147483647") << INT_MAX;
    QTest::newRow("int min") << QByteArray("-2147483648") << INT_MIN;
    QTest::newRow("many leading zeros") << QByteArray("000000000000000000009") << 9;
}

void TestParamBlock::strToIntConverts()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(strToInt(text.toStdString()), value);
}

// The message quotes the text only up to the first NUL but keeps blanks, so a blank, a NUL and "1"
// are quoted as a single blank. Only the space counts as a blank: a leading tab is rejected. Hex
// notations are rejected too, as are values one past either end of the int range, which do not
// wrap or saturate.
void TestParamBlock::strToIntRejects_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("quoted"); // the text the message quotes
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("NUL only") << bytes("\0\0\0") << QString();
    QTest::newRow("NUL first") << bytes("\0"
                                        "12")
                               << QString();
    QTest::newRow("blank only") << QByteArray(" ") << QStringLiteral(" ");
    QTest::newRow("blank then NUL") << bytes(" \0"
                                             "1")
                                    << QStringLiteral(" ");
    QTest::newRow("blank last") << QByteArray("11 ") << QStringLiteral("11 ");
    QTest::newRow("blank inside") << QByteArray("1 2") << QStringLiteral("1 2");
    QTest::newRow("sign only") << QByteArray("-") << QStringLiteral("-");
    QTest::newRow("plus only") << QByteArray("+") << QStringLiteral("+");
    QTest::newRow("two signs") << QByteArray("+-1") << QStringLiteral("+-1");
    QTest::newRow("blank after sign") << QByteArray("- 1") << QStringLiteral("- 1");
    QTest::newRow("tab first") << QByteArray("\t1") << QStringLiteral("\t1");
    QTest::newRow("letter") << QByteArray("1a") << QStringLiteral("1a");
    QTest::newRow("decimal point") << QByteArray("1.5") << QStringLiteral("1.5");
    QTest::newRow("dollar hex") << QByteArray("$1F") << QStringLiteral("$1F");
    QTest::newRow("dollar digits") << QByteArray("$10") << QStringLiteral("$10");
    QTest::newRow("x hex") << QByteArray("x10") << QStringLiteral("x10");
    QTest::newRow("0x hex") << QByteArray("0x10") << QStringLiteral("0x10");
    QTest::newRow("0X hex") << QByteArray("0X10") << QStringLiteral("0X10");
    QTest::newRow("above int max") << QByteArray("2147483648") << QStringLiteral("2147483648");
    QTest::newRow("below int min") << QByteArray("-2147483649") << QStringLiteral("-2147483649");
    QTest::newRow("huge") << QByteArray("99999999999999999999999") << QStringLiteral("99999999999999999999999");
    // Bytes above 0x7F are quoted as the Latin-1 characters of the same number, one character per
    // byte, so invalid UTF-8 in the input cannot garble the message.
    QTest::newRow("Latin-1 bytes") << QByteArray("1\xE9\x80\xFF") << QString::fromLatin1("1\xE9\x80\xFF");
}

void TestParamBlock::strToIntRejects()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, quoted);
    QCOMPARE(convertMessage(text.toStdString()), QStringLiteral("'%1' is not a valid integer value").arg(quoted));
}

QTEST_APPLESS_MAIN(TestParamBlock)
#include "tst_paramblock.moc"
