// The module's facts as protocol states them: how a reply is judged, the
// requests' sizes and kinds, the editions, the line, tones, quoting bytes.
#include <QtTest>

#include "Commands.h"
#include "Edition.h"
#include "Line.h"
#include "Printable.h"
#include "ToneCode.h"

#include <optional>

using namespace modcfg;

// Lets an optional string be a test data column, so a row can tell "no payload" from an empty one.
Q_DECLARE_METATYPE(std::optional<std::string>)

class TestReplies : public QObject {
    Q_OBJECT

private slots:
    void strictPayload_data()
    {
        QTest::addColumn<std::string>("burst");
        QTest::addColumn<std::optional<std::string>>("payload");
        QTest::newRow("OK") << std::string("OK\r\n") << std::optional<std::string>("OK");
        // A bare CR LF is a valid reply with an empty payload, unlike the rows below it, where the
        // terminator is missing or incomplete and there is no payload at all.
        QTest::newRow("CR LF only") << std::string("\r\n") << std::optional<std::string>("");
        QTest::newRow("no terminator") << std::string("OK") << std::optional<std::string>();
        QTest::newRow("LF CR") << std::string("OK\n\r") << std::optional<std::string>();
        QTest::newRow("LF only") << std::string("OK\n") << std::optional<std::string>();
        QTest::newRow("one byte") << std::string("\n") << std::optional<std::string>();
        QTest::newRow("empty") << std::string() << std::optional<std::string>();
        // The lengths 5 and 3 are given because the string constructor would otherwise end at the
        // NUL.
        QTest::newRow("NUL kept") << std::string("A\0B\r\n", 5) << std::optional<std::string>(std::string("A\0B", 3));
    }
    void strictPayload()
    {
        QFETCH(std::string, burst);
        QFETCH(std::optional<std::string>, payload);
        QCOMPARE(replyPayload(burst), payload);
    }

    // The window's link drops the last two bytes unchecked and keeps at most
    // a burst's worth.
    void designedPayload_data()
    {
        QTest::addColumn<int>("burst");
        QTest::addColumn<int>("payload");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("two") << 2 << 0;
        QTest::newRow("three") << 3 << 1;
        QTest::newRow("block") << 303 << 301;
        QTest::newRow("full burst") << kReplyCapacity << kReplyCapacity - 2;
        QTest::newRow("beyond") << kReplyCapacity + 10 << kReplyCapacity;
    }
    void designedPayload()
    {
        QFETCH(int, burst);
        QFETCH(int, payload);
        QCOMPARE(designedPayloadLength(burst), payload);
    }

    // readIdentity is stricter than splitIdentity: it wants a model and a version, a single line
    // and no byte above 0x7F, and otherwise returns nothing. What it accepts must split exactly as
    // splitIdentity does it.
    void identityIsOneLineWithModelAndVersion_data()
    {
        QTest::addColumn<std::string>("payload");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("usual") << std::string("MR450_VER1.07") << true;
        QTest::newRow("no version") << std::string("MR450_VER") << false;
        QTest::newRow("no model") << std::string("_VER1.07") << false;
        QTest::newRow("two lines") << std::string("MR450_VER1.07\r\nMR450_VER1.07") << false;
        QTest::newRow("high byte") << std::string("MR450_VER1.0\x80") << false;
    }
    void identityIsOneLineWithModelAndVersion()
    {
        QFETCH(std::string, payload);
        QFETCH(bool, wellFormed);
        const std::optional<Identity> identity = readIdentity(payload);
        QCOMPARE(identity.has_value(), wellFormed);
        if (identity)
            QCOMPARE(*identity, splitIdentity(payload));
    }

    void requests()
    {
        // One row per request: the bytes sent, the reply length to expect including its
        // terminator, and whether it only asks or changes something. The 303 fits the larger
        // block, 301 bytes plus CR LF; the 4 equals "OK" plus CR LF.
        struct Case {
            Request request;
            std::string bytes;
            std::size_t replyBytes;
            RequestKind kind;
        };
        const Case cases[] = {
            {identifyRequest(), "AAFAA", 32, RequestKind::Query},
            {readRequest(), "AAFA1", 303, RequestKind::Query},
            {restoreDefaultsRequest(), "AAFA2", 4, RequestKind::Change},
            {volumeRequest("3"), "AAFA43", 4, RequestKind::Change},
            {writeRequest(Edition::Standard, defaultWriteValues()),
             buildWriteRequest(Edition::Standard, defaultWriteValues()), 4, RequestKind::Change},
        };
        for (const Case& c : cases) {
            QCOMPARE(c.request.bytes, c.bytes);
            QCOMPARE(c.request.replyBytes, c.replyBytes);
            // Compared as int so that a mismatch prints the two numbers.
            QCOMPARE(int(c.request.kind), int(c.kind));
            QVERIFY(!c.request.what.empty());
        }
        // Levels run from 0 to kMaxVolume with both ends included, hence the list of one more item
        // than the highest level.
        QVERIFY(isVolumeLevel(0) && isVolumeLevel(kMaxVolume));
        QVERIFY(!isVolumeLevel(-1) && !isVolumeLevel(kMaxVolume + 1));
        QCOMPARE(int(volumeItems().size()), kMaxVolume + 1);
    }

    void editions()
    {
        // The size is that of the payload without CR LF. A standard block with its terminator
        // still attached has 299 + 2 = 301 bytes and would pass for the bandwidth edition, so the
        // terminator has to come off first. Sizes in between match no edition.
        QCOMPARE(editionOfBlockSize(299), std::optional(Edition::Standard));
        QCOMPARE(editionOfBlockSize(301), std::optional(Edition::Bandwidth));
        for (const std::size_t size : {0, 298, 300, 302, 303})
            QCOMPARE(editionOfBlockSize(size), std::optional<Edition>());
        QCOMPARE(editionName(Edition::Standard), std::string("standard"));
        QCOMPARE(editionName(Edition::Bandwidth), std::string("bw"));
        QCOMPARE(programName(Edition::Standard), std::string("modcfg"));
        QCOMPARE(programName(Edition::Bandwidth), std::string("modcfg-bw"));
        // The names must survive the round trip. Matching is exact, so "BW" in capitals is
        // refused, and "auto" names no edition.
        for (const Edition e : {Edition::Standard, Edition::Bandwidth})
            QCOMPARE(editionFromName(editionName(e)), std::optional(e));
        QCOMPARE(editionFromName("auto"), std::optional<Edition>());
        QCOMPARE(editionFromName("BW"), std::optional<Edition>());
    }

    void line()
    {
        // 10 bits / 9600 per second is 1041666.67 ns, and rounding up keeps the time from being
        // too short. With 8N1 the 10 bits are one start, eight data and one stop bit.
        QCOMPARE(kByteTime.count(), 1041667); // 10 bits at 9600 baud, rounded up
        QCOMPARE(lineSettingsText(), std::string("9600 baud, 8N1"));
        // 96 bytes are 960 bits, a tenth of a second or 100 ms. Scaling by 1000 and rounding
        // compares to the microsecond and absorbs the small excess of the rounded byte time.
        QCOMPARE(qRound(lineMilliseconds(96) * 1000), 100000);
    }

    // The flag selects the kind of tone and the number its place in that kind's list. Frequencies
    // run from 1 to 38 and are given in tenths, so 670 is 67.0 Hz; DCS codes run from 0 to 165.
    // Asking a tone for the other kind's value gives nothing instead of a wrong number.
    void tones()
    {
        QCOMPARE(Tone({false, 1}).tenthsOfHertz(), std::optional(670));
        QCOMPARE(Tone({false, 38}).tenthsOfHertz(), std::optional(2503));
        QCOMPARE(Tone({false, 0}).tenthsOfHertz(), std::optional<int>());
        QCOMPARE(Tone({false, 39}).tenthsOfHertz(), std::optional<int>());
        QCOMPARE(Tone({true, 5}).tenthsOfHertz(), std::optional<int>());
        QCOMPARE(Tone({true, 0}).dcsCode(), std::optional<std::string>("023I"));
        QCOMPARE(Tone({true, 165}).dcsCode(), std::optional<std::string>("754N"));
        QCOMPARE(Tone({true, 166}).dcsCode(), std::optional<std::string>());
        QCOMPARE(Tone({false, 3}).dcsCode(), std::optional<std::string>());
        QVERIFY(Tone({true, 165}).valid() && !Tone({true, -1}).valid() && !Tone({false, 39}).valid());
    }

    // quoteBytes writes lowercase hex and then the text, with a dot for each unprintable byte. A
    // limit shortens both parts, and the total length is added only when something was cut: 5
    // bytes with limit 2 get the note, 2 bytes do not.
    void quotedBytes()
    {
        QCOMPARE(quoteBytes(""), std::string("nothing"));
        QCOMPARE(quoteBytes("OK\r\n"), std::string("4f 4b 0d 0a  \"OK..\""));
        QCOMPARE(quoteBytes("ABCDE", 2), std::string("41 42  \"AB\" ... (5 bytes)"));
        QCOMPARE(quoteBytes("AB", 2), std::string("41 42  \"AB\""));
        // The field variant uses uppercase hex. Of the two dots in '43..' the first is a real one
        // and the second stands for the NUL; only the hex tells them apart.
        QCOMPARE(quoteFieldBytes(std::string("43.\0", 4)), std::string("bytes 34 33 2E 00 ('43..')"));
    }
};

QTEST_APPLESS_MAIN(TestReplies)
#include "tst_replies.moc"
