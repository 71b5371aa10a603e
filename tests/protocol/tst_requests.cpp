/*
 * Checks the module's side of the protocol: recognising a request in received bytes, taking a
 * write request apart, storing its values in a parameter block and judging replies. Write requests
 * come from the library's own builder, and the refused ones are mostly made by changing one piece
 * of the default request. Where a slot has a partner ending in _data, the partner fills the rows
 * and the slot runs once per row. The tests share no state, so each can run alone.
 */
#include <QtTest>

#include "Commands.h"
#include "Requests.h"
#include "TestBytes.h"

#include <cstring>

using namespace modcfg;

namespace {

std::string defaultWrite(Edition edition)
{
    return buildWriteRequest(edition, defaultWriteValues());
}

// The default write with its first `from` replaced by `to`.
std::string changedWrite(const std::string& from, const std::string& to)
{
    // The Bandwidth edition is used because its request ends in a bandwidth field, which some of
    // the refused rows damage.
    std::string request = defaultWrite(Edition::Bandwidth);
    // The text must occur in the request: find would otherwise give npos and replace would throw
    // std::out_of_range. Only the first match changes, so "450.1250," damages a single frequency.
    request.replace(request.find(from), from.size(), to);
    return request;
}

} // namespace

// How the module reads what it receives: where a request ends, which one it
// is, and which writes it refuses.
class TestRequests : public QObject {
    Q_OBJECT

private slots:
    // A form's text must not be the start of another's, or the same received bytes could match
    // both. Comparing over the length of form.text tests exactly that, and the nested loops try
    // each pair both ways round.
    void formsAreTellable()
    {
        // Held by reference because the loops compare addresses; a copied list would make the
        // lookup check below fail.
        const std::vector<RequestForm>& forms = requestForms();
        for (const RequestForm& form : forms) {
            for (const RequestForm& other : forms) {
                if (&form != &other)
                    QVERIFY2(std::strncmp(form.text, other.text, std::strlen(form.text)) != 0,
                             qPrintable(QString("%1 begins %2").arg(form.text, other.text)));
            }
            // The lookup by id must return the list's own element, which also shows that no two
            // forms share an id.
            QCOMPARE(&requestForm(form.id), &form);
            const Request request = requestOf(form.id);
            // Requests that change something are the ones answered with a plain Ok, so kind and
            // reply shape must agree in both directions.
            QCOMPARE(request.kind == RequestKind::Change, form.reply == ReplyShape::Ok);
            QCOMPARE(request.replyBytes, replyBytesOf(form.reply));
        }
    }

    void received_data()
    {
        // A plain literal streamed into a row is stored as a QString, so values for byte columns
        // are wrapped in QByteArray.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("complete"); // completeRequestLength
        QTest::addColumn<QString>("form"); // parseRequest's form of all the bytes, "" for none
        QTest::addColumn<QByteArray>("tail");
        const QByteArray write = bytes(defaultWrite(Edition::Standard));
        QTest::newRow("identify") << QByteArray("AAFAA") << 5 << "identify" << QByteArray();
        // The two functions answer different questions: the first five bytes complete a request,
        // but parseRequest judges all six and finds no form that fits them.
        QTest::newRow("identify and more") << QByteArray("AAFAAB") << 5 << "" << QByteArray();
        QTest::newRow("read") << QByteArray("AAFA1") << 5 << "read" << QByteArray();
        QTest::newRow("restore") << QByteArray("AAFA2") << 5 << "restore" << QByteArray();
        // The volume request needs one more character, so it is not complete at five bytes as the
        // other short requests are.
        QTest::newRow("volume without its level") << QByteArray("AAFA4") << 0 << "" << QByteArray();
        QTest::newRow("volume") << QByteArray("AAFA47") << 6 << "volume" << QByteArray("7");
        QTest::newRow("volume and more") << QByteArray("AAFA47A") << 6 << "" << QByteArray();
        QTest::newRow("write") << write << int(write.size()) << "write" << write.mid(5);
        // A write is recognised by its first five characters even when unfinished. Here 100 bytes
        // give no complete length, yet the form is found with the remaining 95 as its tail.
        QTest::newRow("write cut short") << write.left(100) << 0 << "write" << write.mid(5, 95);
        // The complete length stops at the end of the write, while parseRequest counts the bytes
        // that follow as part of the tail.
        QTest::newRow("write, then identify")
            << write + "AAFAA" << int(write.size()) << "write" << write.mid(5) + "AAFAA";
        QTest::newRow("lower case") << QByteArray("aafaa") << 0 << "" << QByteArray();
        QTest::newRow("unknown") << QByteArray("HELLO") << 0 << "" << QByteArray();
        QTest::newRow("nothing") << QByteArray() << 0 << "" << QByteArray();
    }
    void received()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, complete);
        QFETCH(QString, form);
        QFETCH(QByteArray, tail);
        QCOMPARE(int(completeRequestLength(bytes.toStdString())), complete);
        const std::optional<ReceivedRequest> parsed = parseRequest(bytes.toStdString());
        QCOMPARE(parsed ? QString(parsed->form->name) : QString(), form);
        if (parsed)
            QCOMPARE(QByteArray::fromStdString(parsed->tail), tail);
    }

    void writeRead_data()
    {
        QTest::addColumn<int>("edition");
        QTest::addColumn<int>("bandwidth"); // what parseWriteRequest reads
        // The standard edition's request carries no bandwidth, so reading it back gives -1
        // although the test sets position 1.
        QTest::newRow("modcfg") << int(Edition::Standard) << -1;
        QTest::newRow("modcfg-bw") << int(Edition::Bandwidth) << 1;
    }
    void writeRead()
    {
        QFETCH(int, edition);
        QFETCH(int, bandwidth);
        WriteValues values = defaultWriteValues();
        // Index 15 is the sixteenth channel, so a reader that stops early or shifts the fields is
        // noticed.
        values.tx[15] = "439.9875";
        values.rxToneCode = "909"; // every digit is one, 0 and 9 too
        values.squelch = "8";
        values.bandwidthPosition = 1;
        const std::optional<WriteValues> read = parseWriteRequest(
            buildWriteRequest(static_cast<Edition>(edition), values));
        QVERIFY(read);
        QCOMPARE(read->tx, values.tx);
        QCOMPARE(read->rx, values.rx);
        QCOMPARE(read->txToneCode, values.txToneCode);
        QCOMPARE(read->rxToneCode, values.rxToneCode);
        QCOMPARE(read->squelch, values.squelch);
        QCOMPARE(read->bandwidthPosition, bandwidth);
    }

    // Writes the module answers "ERR" to, and stores nothing of.
    void writeRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        // The terminator is four visible characters, a backslash and r, then a backslash and n,
        // not the two control bytes. Hence the doubled backslashes here and the separate row that
        // puts real CR LF in their place.
        const std::string tail = ",011,125,2,0\\r\\n";
        QTest::newRow("no terminator") << bytes(changedWrite("\\r\\n", ""));
        QTest::newRow("CR LF for its terminator") << bytes(changedWrite("\\r\\n", "\r\n"));
        // Frequencies have a fixed width of eight characters: "450.125" has seven and "450.12500"
        // has nine, so both are refused although the number is the same.
        QTest::newRow("a frequency short") << bytes(changedWrite("450.1250,", "450.125,"));
        QTest::newRow("a frequency long") << bytes(changedWrite("450.1250,", "450.12500,"));
        QTest::newRow("a field missing") << bytes(changedWrite("450.1250,", ""));
        QTest::newRow("a field too many") << bytes(changedWrite(tail, ",011,125,2,0,0\\r\\n"));
        QTest::newRow("tone code not digits") << bytes(changedWrite(tail, ",01a,125,2,0\\r\\n"));
        QTest::newRow("tone code short") << bytes(changedWrite(tail, ",011,12,2,0\\r\\n"));
        QTest::newRow("squelch of two digits") << bytes(changedWrite(tail, ",011,125,22,0\\r\\n"));
        QTest::newRow("bandwidth 2") << bytes(changedWrite(tail, ",011,125,2,2\\r\\n"));
        QTest::newRow("bandwidth empty") << bytes(changedWrite(tail, ",011,125,2,\\r\\n"));
        // A proper terminator does not help when the request starts as a read instead of a write.
        QTest::newRow("another request") << QByteArray("AAFA1\\r\\n");
    }
    void writeRefused()
    {
        QFETCH(QByteArray, request);
        QVERIFY(!parseWriteRequest(request.toStdString()));
    }

    void writeStored_data()
    {
        QTest::addColumn<int>("edition");
        QTest::newRow("modcfg") << int(Edition::Standard);
        QTest::newRow("modcfg-bw") << int(Edition::Bandwidth);
    }
    // A write is stored even into a block too short for the edition (the
    // module serves any block it is given).
    void writeStored()
    {
        QFETCH(int, edition);
        WriteValues values = defaultWriteValues();
        values.rx[15] = "439.9875";
        values.txToneCode = "038";
        values.bandwidthPosition = 1;
        // Two bytes are far too few; storing must enlarge the string to the edition's block size
        // before the values go in.
        std::string stored("AA");
        storeWriteValues(stored, static_cast<Edition>(edition), values);
        QCOMPARE(stored.size(), blockSize(static_cast<Edition>(edition)));
        ParamBlock block(static_cast<Edition>(edition));
        block.assign(stored.data(), stored.size());
        // RxFreq and TxFreq count channels from 1 while the arrays count from 0, so rx[15] is read
        // back as RxFreq(16).
        QCOMPARE(block.RxFreq(16), std::string("439.9875"));
        QCOMPARE(block.TxFreq(1), values.tx[0]);
        QCOMPARE(block.readDigit(DigitField::TxTone), 38);
        QCOMPARE(block.readDigit(DigitField::Squelch), 2);
        if (hasBandwidth(static_cast<Edition>(edition)))
            QCOMPARE(block.readDigit(DigitField::Bandwidth), 1);

        // Storing again over the same block shows that a 0 is really written and does not leave
        // the earlier 1 in place.
        values.bandwidthPosition = 0; // narrow over wide
        storeWriteValues(stored, static_cast<Edition>(edition), values);
        block.assign(stored.data(), stored.size());
        if (hasBandwidth(static_cast<Edition>(edition)))
            QCOMPARE(block.readDigit(DigitField::Bandwidth), 0);
    }

    void valueReplies_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("fits");
        QTest::newRow("number") << QByteArray("-73") << true;
        QTest::newRow("words") << QByteArray("LOW BATTERY") << true;
        // Thirty characters is the longest value accepted, and the next row goes one past it.
        QTest::newRow("longest") << QByteArray(30, '9') << true;
        QTest::newRow("too long") << QByteArray(31, '9') << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("two lines") << QByteArray("-73\r\n-74") << false;
    }
    void valueReplies()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, fits);
        QCOMPARE(replyFits(ReplyShape::Value, payload.toStdString()), fits);
        // replyFits and readValue must agree on each payload, so that a reply judged to fit can
        // also be read.
        QCOMPARE(readValue(payload.toStdString()).has_value(), fits);
    }

    void identityFormatted()
    {
        QCOMPARE(formatIdentity({"XR9", "2.5"}), std::string("XR9_VER2.5"));
        QCOMPARE(readIdentity(formatIdentity({"XR9", "2.5"})), std::optional<Identity>(Identity{"XR9", "2.5"}));
        QVERIFY(replyFits(ReplyShape::Identity, "XR9_VER2.5"));
        QVERIFY(!replyFits(ReplyShape::Identity, "XR9"));
        // A block payload fits at 299 characters and no longer fits at 300.
        QVERIFY(replyFits(ReplyShape::Block, std::string(299, 'x')));
        QVERIFY(!replyFits(ReplyShape::Block, std::string(300, 'x')));
        // An Ok reply is not judged by its text, unlike the other shapes.
        QVERIFY(replyFits(ReplyShape::Ok, "anything"));
        QCOMPARE(framedReply("OK"), std::string("OK\r\n"));
    }
};

// No application object is created, as nothing here needs an event loop. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestRequests)
#include "tst_requests.moc"
