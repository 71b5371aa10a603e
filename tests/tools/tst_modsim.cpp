/*
 * Drives a simulated module over its serial link and checks what comes back, both with a
 * ModuleSimulator object inside the test process and with the modsim program run as a child. A
 * typical test makes a simulator, perhaps sets a fault by name, opens the published link with a
 * RawClient, sends an AAFA request, and compares the reply with the requests, block or volume the
 * simulator holds. Timing tests also use the arrival time of each chunk, with lower bounds set at
 * or a little under the nominal time. The links live in one private port directory shared by the
 * whole run, so a simulator must be gone, and its link with it, before a later test can expect
 * COM1.
 */
#include "Commands.h"
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "ParamBlock.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <sys/stat.h>

using modcfg::testsupport::PrivateRuntimeDir;
using modcfg::testsupport::RawClient;

using modcfg::sim::bytesFromHex;
using modcfg::sim::editionFromOption;
using modcfg::sim::Fault;
using modcfg::sim::FaultArgument;
using modcfg::sim::faultOption;
using modcfg::sim::faults;
using modcfg::sim::FaultValue;
using modcfg::sim::ModuleSimulator;
using modcfg::sim::ModuleSimulatorOptions;

using modcfg::Edition;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Requests = std::vector<std::string>;

namespace {

// The expected block is built with the library's own BuildDefaultBlock, so a simulator's block has
// to match it byte for byte, not just field by field.
std::string defaultBlock(Edition edition)
{
    modcfg::ParamBlock block(edition);
    modcfg::BuildDefaultBlock(block);
    return block.bytes();
}

// A complete write request made of the default values with three of them replaced. The frequency
// is passed as text and not checked here, which lets a test build a malformed request, such as one
// with "450.125", that is one digit short.
std::string writeRequest(Edition edition, const std::string& channel3Tx, int squelch, int bandwidth)
{
    modcfg::WriteValues values = modcfg::defaultWriteValues();
    // The array counts from 0, so index 2 is the channel that ParamBlock reads back as TxFreq(3).
    values.tx[2] = channel3Tx;
    values.squelch = std::to_string(squelch);
    values.bandwidthPosition = bandwidth;
    return modcfg::buildWriteRequest(edition, values);
}

// Options under which requests, too, take their time on the line. Tests use it when the moment a
// request has fully arrived matters.
ModuleSimulatorOptions pacedLine()
{
    ModuleSimulatorOptions options;
    options.paceRequests = true;
    return options;
}

// Keeps the fraction of a millisecond; a cast to whole milliseconds would cut 311.9 to 311 and
// blur the comparisons with computed line times.
double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

using Chunks = std::vector<std::pair<Clock::time_point, std::string>>;

// The longest time between two consecutive chunks.
double longestGapMs(const Chunks& chunks)
{
    // Stays 0 for no chunk or a single one, so an upper bound on the gap also holds for an empty
    // reply. Compare the joined bytes first, as faultDoubledReply does.
    double gap = 0;
    for (std::size_t i = 1; i < chunks.size(); ++i)
        gap = std::max(gap, ms(chunks[i].first - chunks[i - 1].first));
    return gap;
}

// How many pauses between neighbouring chunks exceed the limit. Chunks at 0, 10, 80 and 90 ms have
// gaps of 10, 70 and 10, so a limit of 50 gives 1. A gap of exactly the limit does not count.
int gapsLongerThan(const Chunks& chunks, double limitMs)
{
    int gaps = 0;
    for (std::size_t i = 1; i < chunks.size(); ++i)
        gaps += ms(chunks[i].first - chunks[i - 1].first) > limitMs ? 1 : 0;
    return gaps;
}

// Drops the chunk borders, so that content is compared independently of how the bytes happened to
// be split between reads.
std::string joined(const Chunks& chunks)
{
    std::string bytes;
    for (const auto& chunk : chunks)
        bytes += chunk.second;
    return bytes;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and runs a slot once per row when
// a function of the same name ending in _data exists. A new test therefore has to be a private
// slot, and must leave the shared port directory without links of its own.
class TestModuleSimulator : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots and skips them all when it fails, so no simulator
    // is made without a usable private directory.
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    // One request and its exact reply per row. An empty reply means that the module has to stay
    // silent.
    void answers_data()
    {
        QTest::addColumn<int>("edition");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply"); // "<block>" and "<identity>" stand for the module's
        const int bw = int(Edition::Bandwidth);
        const int standard = int(Edition::Standard);
        QTest::newRow("identify") << bw << QByteArray("AAFAA") << QByteArray("<identity>\r\n");
        QTest::newRow("read, modcfg-bw") << bw << QByteArray("AAFA1") << QByteArray("<block>\r\n");
        QTest::newRow("read, modcfg") << standard << QByteArray("AAFA1") << QByteArray("<block>\r\n");
        QTest::newRow("restore") << bw << QByteArray("AAFA2") << QByteArray("OK\r\n");
        QTest::newRow("volume") << bw << QByteArray("AAFA43") << QByteArray("OK\r\n");
        QTest::newRow("write, 308 characters")
            << bw << QByteArray::fromStdString(writeRequest(Edition::Bandwidth, "450.1250", 2, 0))
            << QByteArray("OK\r\n");
        QTest::newRow("write, 306 characters")
            << standard << QByteArray::fromStdString(writeRequest(Edition::Standard, "450.1250", 2, 0))
            << QByteArray("OK\r\n");
        QTest::newRow("write without terminator")
            << bw << QByteArray("AAFA3450.1250,450.1250") << QByteArray("ERR\r\n");
        // The erase starts after the five characters of "AAFA3" and takes nine: a frequency of
        // eight, such as "450.1250", and the comma behind it. The rest of the request, its end
        // included, stays intact.
        QTest::newRow("write with a field missing")
            << bw << QByteArray::fromStdString(writeRequest(Edition::Bandwidth, "450.1250", 2, 0).erase(5, 9))
            << QByteArray("ERR\r\n");
        QTest::newRow("write with a short frequency")
            << bw << QByteArray::fromStdString(writeRequest(Edition::Bandwidth, "450.125", 2, 0))
            << QByteArray("ERR\r\n");
        QTest::newRow("unknown request") << bw << QByteArray("HELLO") << QByteArray();
    }
    void answers()
    {
        QFETCH(int, edition);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        ModuleSimulatorOptions options;
        options.edition = static_cast<Edition>(edition);
        ModuleSimulator module(options);
        RawClient client(module.linkPath());
        QVERIFY(client.isOpen());
        std::string expected = reply.toStdString();
        // The placeholders are 7 and 10 characters long; only they are replaced, so the "\r\n"
        // after them stays in the expected text. They cannot be filled in by the data function,
        // because the block depends on the row's edition and the identity comes from the running
        // simulator.
        if (expected.rfind("<block>", 0) == 0)
            expected.replace(0, 7, defaultBlock(options.edition));
        if (expected.rfind("<identity>", 0) == 0)
            expected.replace(0, 10, module.identityText());

        client.send(request.toStdString());
        // Silence can only be shown by waiting, so a row without a reply waits 300 ms, while the
        // others get up to 2000 ms for theirs.
        QCOMPARE(client.readReply(expected.empty() ? 300 : 2000), expected);
        QVERIFY(module.waitForRequests(1, milliseconds(1000)));
        // A request is recorded as it was received whatever the answer, so the refused writes and
        // the unknown "HELLO" are expected here as well.
        QCOMPARE(module.requests(), Requests{request.toStdString()});
    }

    void identityIsConfigurable()
    {
        ModuleSimulator module;
        module.setIdentity("XR9", "2.5");
        RawClient client(module.linkPath());
        client.send("AAFAA");
        QCOMPARE(client.readReply(), std::string("XR9_VER2.5\r\n"));
    }

    // Three requests in one piece, with nothing between them: the simulator has to find the
    // borders itself, cutting the 16 bytes into 5, 6 and 5. The replies come back in the same
    // order, and the volume shows that the middle request was carried out with its digit.
    void requestsWithoutPause()
    {
        ModuleSimulator module;
        RawClient client(module.linkPath());
        client.send("AAFA2AAFA44AAFAA");
        QVERIFY(module.waitForRequests(3, milliseconds(2000)));
        QCOMPARE(module.requests(), (Requests{"AAFA2", "AAFA44", "AAFAA"}));
        QCOMPARE(client.readReply(), "OK\r\nOK\r\n" + module.identityText() + "\r\n");
        QCOMPARE(module.volume(), std::string("4"));
    }

    void writeStoredAndRestored_data()
    {
        QTest::addColumn<int>("edition");
        QTest::newRow("modcfg") << int(Edition::Standard);
        QTest::newRow("modcfg-bw") << int(Edition::Bandwidth);
    }
    // Follows a write through the whole cycle: stored in the block, served again by a read, and
    // undone by a restore.
    void writeStoredAndRestored()
    {
        QFETCH(int, edition);
        ModuleSimulatorOptions options;
        options.edition = static_cast<Edition>(edition);
        ModuleSimulator module(options);
        RawClient client(module.linkPath());
        client.send(writeRequest(options.edition, "433.0750", 7, 1));
        QCOMPARE(client.readReply(), std::string("OK\r\n"));

        // The stored bytes are read through the library's own ParamBlock, which checks that the
        // simulator puts each value where the library looks for it.
        modcfg::ParamBlock block(options.edition);
        block.assign(module.block().data(), module.block().size());
        QCOMPARE(block.TxFreq(3), std::string("433.0750"));
        // writeRequest does not touch the receive frequency, so this value comes from the default
        // write values and shows that the neighbouring field was not overwritten.
        QCOMPARE(block.RxFreq(3), std::string("452.1250"));
        QCOMPARE(block.readDigit(modcfg::DigitField::Squelch), 7);
        if (options.edition == Edition::Bandwidth)
            QCOMPARE(block.readDigit(modcfg::DigitField::Bandwidth), 1);
        client.send("AAFA1");
        QCOMPARE(client.readReply(), block.bytes() + "\r\n");

        client.send("AAFA2");
        QCOMPARE(client.readReply(), std::string("OK\r\n"));
        QCOMPARE(module.block(), defaultBlock(options.edition));
    }

    // A block of the wrong length and with a zero byte inside is sent as it is, which lets tests
    // feed a reader broken data.
    void servesTheBlockItIsGiven()
    {
        ModuleSimulator module;
        // The length is needed: 5 letters, the zero byte and 5 letters make 11. Without it the
        // string would end at the zero, as "short".
        const std::string block("short\0block", 11);
        module.setBlock(block);
        RawClient client(module.linkPath());
        client.send("AAFA1");
        QCOMPARE(client.readReply(), block + "\r\n");
    }

    // 303 bytes at 9600 baud spend about 316 ms on the line.
    void repliesArePaced()
    {
        ModuleSimulator module;
        RawClient client(module.linkPath());
        const auto sent = Clock::now();
        client.send("AAFA1");
        const auto chunks = client.readTimed(1000);
        // A block of 301 bytes and the two of "\r\n".
        QCOMPARE(joined(chunks).size(), std::size_t(303));
        const double lineMs = ms(chunks.back().first - sent);
        // One byte takes 10 bits on the line, or 1.0417 ms at 9600 baud. With 3 % allowed for
        // early timing the bound is 303 * 1.0417 * 0.97, about 306 ms. There is no upper bound,
        // since a loaded machine may be slower.
        QVERIFY2(lineMs >= 303 * 1.0417 * 0.97, qPrintable(QString("reply took %1 ms").arg(lineMs)));
        QVERIFY(chunks.size() > 100); // byte by byte, not in one piece
    }

    // A 308-byte write written at once reaches the module over about 321 ms,
    // as over the line: it is taken, and answered, only once all of it came.
    void requestsArePaced_data()
    {
        QTest::addColumn<bool>("paced");
        QTest::newRow("paced") << true;
        QTest::newRow("not paced") << false;
    }
    void requestsArePaced()
    {
        QFETCH(bool, paced);
        ModuleSimulatorOptions options;
        options.paceRequests = paced;
        ModuleSimulator module(options);
        RawClient client(module.linkPath());
        const std::string request = writeRequest(Edition::Bandwidth, "433.0750", 7, 1);
        QCOMPARE(request.size(), std::size_t(308));
        const auto sent = Clock::now();
        client.send(request);
        // The wait ends when the request has been taken, not when it is answered, so the time
        // measured next leaves out the reply's own time on the line.
        QVERIFY(module.waitForRequests(1, milliseconds(5000)));
        const double takenMs = ms(Clock::now() - sent);
        QCOMPARE(module.requests(), Requests{request});
        // About 311 ms. The same figure is the lower bound for the paced row and the upper bound
        // for the other, so the two rows cannot both pass unless the option makes a difference.
        const double lineMs = 308 * 1.0417 * 0.97;
        if (paced)
            QVERIFY2(takenMs >= lineMs, qPrintable(QString("taken after %1 ms").arg(takenMs)));
        else
            QVERIFY2(takenMs < lineMs, qPrintable(QString("taken after %1 ms").arg(takenMs)));
        QCOMPARE(client.readReply(), std::string("OK\r\n"));
    }

    // Bytes sent while the module is still receiving queue behind the others.
    void pacedRequestsKeepTheirOrder()
    {
        ModuleSimulator module(pacedLine());
        RawClient client(module.linkPath());
        // The pieces deliberately do not match the requests: "AAFA4", "2AAFA" and "A" join to
        // "AAFA42AAFAA", which is "AAFA42" followed by "AAFAA". A byte out of order would change
        // the recorded requests.
        client.send("AAFA4");
        client.send("2AAFA");
        client.send("A");
        QVERIFY(module.waitForRequests(2, milliseconds(5000)));
        QCOMPARE(module.requests(), (Requests{"AAFA42", "AAFAA"}));
        QCOMPARE(client.readReply(), "OK\r\n" + module.identityText() + "\r\n");
    }

    // A write is answered its store time after it arrived; other requests not.
    void faultStoreTime()
    {
        ModuleSimulator module(pacedLine());
        module.setFault("store-time", milliseconds(1500));
        RawClient client(module.linkPath());
        auto sent = Clock::now();
        client.send(writeRequest(Edition::Bandwidth, "433.0750", 7, 1));
        auto chunks = client.readTimed(4000);
        QCOMPARE(joined(chunks), std::string("OK\r\n"));
        // The store time counts from the arrival of the last byte, not from the sending: about 311
        // ms on the line plus 1500 ms gives 1811 ms. A simulator that started counting at the
        // first byte would answer too early and fail here.
        QVERIFY(ms(chunks.front().first - sent) >= 308 * 1.0417 * 0.97 + 1500);
        sent = Clock::now();
        client.send("AAFA2");
        QCOMPARE(client.readReply(), std::string("OK\r\n"));
        // The fault is still set, so a quick reply to the restore shows that the store time
        // applies to writes alone.
        QVERIFY(ms(Clock::now() - sent) < 1500);
    }

    void faultNextReplyDelay()
    {
        ModuleSimulator module;
        module.setFault("delay-next", milliseconds(1500));
        RawClient client(module.linkPath());
        auto sent = Clock::now();
        client.send("AAFA2");
        auto chunks = client.readTimed(3000);
        QCOMPARE(joined(chunks), std::string("OK\r\n"));
        // The 5 ms under the nominal 1500 allow for rounding in the timers. The second request
        // below has to stay under the same figure, which shows that the fault was used up by one
        // reply.
        QVERIFY(ms(chunks.front().first - sent) >= 1495);
        sent = Clock::now();
        client.send("AAFA2");
        QCOMPARE(client.readReply(), std::string("OK\r\n"));
        QVERIFY(ms(Clock::now() - sent) < 1495); // once only
    }

    // Served in order: a reply held back holds back the one after it.
    void delayedReplyHoldsBackTheNext()
    {
        ModuleSimulator module;
        module.setFault("delay-next", milliseconds(500));
        RawClient client(module.linkPath());
        const auto sent = Clock::now();
        client.send("AAFA2");
        client.send("AAFAA");
        const auto chunks = client.readTimed(2000);
        QCOMPARE(joined(chunks), "OK\r\n" + module.identityText() + "\r\n");
        // Only the first reply was delayed, yet the last chunk, which belongs to the identity, may
        // not arrive before 500 ms either.
        QVERIFY(ms(chunks.back().first - sent) >= 500);
    }

    void faultDoubledReply()
    {
        ModuleSimulator module;
        module.setFault("doubled");
        RawClient client(module.linkPath());
        client.send("AAFAA");
        const auto chunks = client.readTimed(1000);
        const std::string identity = module.identityText() + "\r\n";
        QCOMPARE(joined(chunks), identity + identity);
        // A normal pause between bytes is about 1 ms, so a gap under 50 ms means that the second
        // copy follows the first directly and not as a separate reply.
        QVERIFY(longestGapMs(chunks) < 50); // one burst
    }

    void faultRefuseWrites()
    {
        ModuleSimulator module;
        module.setFault("refuse-writes");
        RawClient client(module.linkPath());
        client.send(writeRequest(Edition::Bandwidth, "433.0750", 7, 1));
        QCOMPARE(client.readReply(), std::string("ERR\r\n"));
        // Refusing a write has to leave the block untouched. The volume request that follows is
        // still accepted, as the fault covers writes only.
        QCOMPARE(module.block(), defaultBlock(Edition::Bandwidth));
        client.send("AAFA45");
        QCOMPARE(client.readReply(), std::string("OK\r\n"));
        QCOMPARE(module.volume(), std::string("5"));
    }

    void faultNoReply()
    {
        ModuleSimulator module;
        module.setFault("no-reply");
        RawClient client(module.linkPath());
        client.send("AAFA45");
        QCOMPARE(client.readReply(400), std::string());
        QVERIFY(module.waitForRequests(1, milliseconds(1000)));
        QCOMPARE(module.volume(), std::string("5")); // still carried out
    }

    void faultDelay()
    {
        ModuleSimulator module;
        module.setFault("delay", milliseconds(300));
        RawClient client(module.linkPath());
        const auto sent = Clock::now();
        client.send("AAFA2");
        const auto chunks = client.readTimed(1000);
        QCOMPARE(joined(chunks), std::string("OK\r\n"));
        QVERIFY(ms(chunks.front().first - sent) >= 295);
    }

    void faultSplitReply()
    {
        ModuleSimulator module;
        module.setFault("split", milliseconds(200));
        RawClient client(module.linkPath());
        client.send("AAFAA");
        const auto chunks = client.readTimed(1000);
        QCOMPARE(joined(chunks), module.identityText() + "\r\n");
        // Compares the longest gap rather than a particular one, so the test does not depend on
        // where the reply is split.
        QVERIFY(longestGapMs(chunks) >= 190);
    }

    void faultLowerCaseOk()
    {
        ModuleSimulator module;
        module.setFault("lower-ok");
        RawClient client(module.linkPath());
        client.send("AAFA2");
        QCOMPARE(client.readReply(), std::string("ok\r\n"));
        // The identity keeps its capitals: the fault changes the "OK" and not the letters of other
        // replies.
        client.send("AAFAA");
        QCOMPARE(client.readReply(), module.identityText() + "\r\n");
    }

    // "raw" replaces a single reply, so the second request gets its ordinary "OK"; "raw-all" goes
    // on replacing them. The explicit length of 3 keeps the zero byte and the "X" after it.
    void faultRawReply_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("secondReply");
        QTest::newRow("next") << "raw" << QByteArray("OK\r\n");
        QTest::newRow("all") << "raw-all" << QByteArray("\x01\0X", 3);
    }
    void faultRawReply()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, secondReply);
        ModuleSimulator module;
        module.setFault(fault.toStdString(), bytesFromHex("01 00 58"));
        RawClient client(module.linkPath());
        client.send("AAFA2");
        QCOMPARE(client.readReply(), std::string("\x01\0X", 3));
        client.send("AAFA2");
        QCOMPARE(client.readReply(), secondReply.toStdString());
    }

    void faultNoise()
    {
        ModuleSimulator module;
        RawClient client(module.linkPath());
        module.setFault("noise");
        const auto chunks = client.readTimed(600);
        module.clearFault("noise");
        // In 600 ms a line at 9600 baud has room for about 576 bytes, so more than 300 asks for a
        // steady stream without demanding a full one.
        QVERIFY(joined(chunks).size() > 300);
        // A busy test machine may stall a thread once; the stream itself has no pause.
        QVERIFY2(gapsLongerThan(chunks, 50) <= 1, qPrintable(QString("longest gap %1 ms").arg(longestGapMs(chunks))));
        // Takes out what was already on its way when the fault was cleared; without this the
        // silence check below could read leftover noise.
        client.readReply(200, 50);
        QCOMPARE(client.readReply(300), std::string()); // quiet again
    }

    // Every fault is set by its name with a value of its kind, and refuses
    // any other value; a name that is none is refused too.
    void faultsByName()
    {
        ModuleSimulator module;
        RawClient client(module.linkPath());
        for (const Fault& fault : faults()) {
            // Picks a valid value by the kind of argument the fault declares, so a fault added to
            // the list is covered here without a change to the test. A new kind of argument would
            // need its own branch, or it would be given text.
            const FaultValue value = fault.argument == FaultArgument::None ? FaultValue(true)
                : fault.argument == FaultArgument::Milliseconds            ? FaultValue(milliseconds(10))
                : fault.argument == FaultArgument::Count                   ? FaultValue(std::size_t{5})
                                                                           : FaultValue(std::string("OK\r\n"));
            module.setFault(fault.name, value);
            // A value of another kind than the fault's own: a flag where bytes are expected, text
            // for the rest.
            const FaultValue wrong = fault.argument == FaultArgument::Bytes ? FaultValue(true) : FaultValue("4f4b");
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, module.setFault(fault.name, wrong));
            // Cleared within the loop, so that faults do not pile up and the identity request at
            // the end can get its normal reply.
            module.clearFault(fault.name);
        }
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, module.setFault("no-such-fault"));
        client.readReply(200, 50); // what the noise sent while it was on
        client.send("AAFAA");
        QCOMPARE(client.readReply(), module.identityText() + "\r\n"); // every fault off again
    }

    // modsim takes each fault as the option of its name.
    void programTakesFaults_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("reply"); // to "AAFA2"
        QTest::addColumn<int>("lateMs");       // the reply's least delay
        QTest::newRow("none") << QStringList() << QByteArray("OK\r\n") << 0;
        QTest::newRow("flag") << QStringList{"--lower-ok"} << QByteArray("ok\r\n") << 0;
        // The hex is decoded by the program, blanks and all: 58 59 0d 0a becomes "XY\r\n".
        QTest::newRow("bytes") << QStringList{"--raw-all", "58 59 0d0a"} << QByteArray("XY\r\n") << 0;
        // With 0 the module is silent from the first request on.
        QTest::newRow("count") << QStringList{"--silent-after", "0"} << QByteArray() << 0;
        QTest::newRow("time") << QStringList{"--delay", "400"} << QByteArray("OK\r\n") << 400;
        QTest::newRow("two") << QStringList{"--doubled", "--delay-next", "300"} << QByteArray("OK\r\nOK\r\n") << 300;
    }
    void programTakesFaults()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, reply);
        QFETCH(int, lateMs);
        QProcess modsim;
        modsim.start(MODSIM_PROGRAM, arguments << "--dir" << QString::fromStdString(m_runtime.portDirectory()));
        // The program prints its line after publishing the port, so waiting for output also makes
        // sure that there is a link to open.
        QVERIFY(modsim.waitForReadyRead(10000));
        // The line has two words separated by a blank; the first is the link's name inside the
        // port directory.
        const QList<QByteArray> published = modsim.readLine().trimmed().split(' ');
        QCOMPARE(published.size(), 2);
        RawClient client(m_runtime.portDirectory() + "/" + published.first().toStdString());
        QVERIFY(client.isOpen());
        const auto sent = Clock::now();
        client.send("AAFA2");
        const auto chunks = client.readTimed(reply.isEmpty() ? 400 : 2000);
        QCOMPARE(QByteArray::fromStdString(joined(chunks)), reply);
        // A silent row has no first chunk to look at. The factor allows for early timers: 400 ms
        // becomes 392, and 300 becomes 294.
        if (!chunks.empty())
            QVERIFY(ms(chunks.front().first - sent) >= lateMs * 0.98);
        modsim.terminate();
        QVERIFY(modsim.waitForFinished(10000));
    }

    void helpListsEveryFault()
    {
        QProcess modsim;
        modsim.start(MODSIM_PROGRAM, {"--help"});
        QVERIFY(modsim.waitForFinished(10000));
        QCOMPARE(modsim.exitCode(), 0);
        const QStringList help = QString::fromUtf8(modsim.readAllStandardOutput()).split('\n');
        const QString fixed = QStringLiteral("  --vanish-after MS  the device goes away after MS");
        QVERIFY(help.contains(fixed));
        // Taken from a line known to be in the help, so the expected column follows that text:
        // here 21, counted from 0.
        const int column = fixed.indexOf(QStringLiteral("the device")); // one column for every option's help
        for (const Fault& fault : faults()) {
            // The two blanks at each end are part of the search, so an option does not also match
            // a longer one that begins with the same text, and exactly one line has to remain.
            const QString option = "  " + QString::fromStdString(faultOption(fault)) + "  ";
            const QStringList lines = help.filter(option);
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines.first().mid(option.size()).trimmed(), QString(fault.help));
            const int optionEnd = 2 + static_cast<int>(faultOption(fault).size());
            // The help starts in the common column unless the option is too long for it; then it
            // starts two blanks after the option. An option of 17 characters ends at 19 and still
            // fits column 21, while one of 20 ends at 22 and moves its help to 24.
            QCOMPARE(lines.first().indexOf(fault.help), std::max(column, optionEnd + 2));
        }
    }

    void faultVanish()
    {
        ModuleSimulator module;
        RawClient client(module.linkPath());
        module.vanish();
        QVERIFY(module.vanished());
        struct stat st {};
        // lstat looks at the link itself. stat would also fail for a link left behind that points
        // to a device now gone, and so could not tell the two apart.
        QVERIFY(lstat(module.linkPath().c_str(), &st) != 0);
        pollfd p{client.fd(), POLLIN, 0};
        QCOMPARE(::poll(&p, 1, 1000), 1);
        // The client opened the device before it vanished, and its descriptor now reports a
        // hang-up, as for an adapter pulled out while in use.
        QVERIFY(p.revents & POLLHUP);
    }

    // Without a port asked for, each simulator takes the lowest free number, so this relies on
    // earlier tests having removed their links.
    void publishesLowestFreePort()
    {
        ModuleSimulator first;
        ModuleSimulator second;
        QCOMPARE(first.port(), 1u);
        QCOMPARE(second.port(), 2u);
        QCOMPARE(first.linkPath(), m_runtime.portDirectory() + "/COM1");
        QCOMPARE(realPath(first.linkPath()), first.devicePath());
        ModuleSimulatorOptions taken;
        taken.port = 2;
        // A port asked for by number is not swapped for another one: when it is taken, the
        // constructor throws.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ModuleSimulator{taken});
    }

    void portAskedForAndRemoved()
    {
        ModuleSimulatorOptions options;
        options.port = 17;
        // Declared outside the inner block, because the path is still needed after the simulator
        // has been destroyed.
        std::string link;
        {
            ModuleSimulator module(options);
            QCOMPARE(module.port(), 17u);
            link = module.linkPath();
            QCOMPARE(realPath(link), module.devicePath());
        }
        struct stat st {};
        QVERIFY(lstat(link.c_str(), &st) != 0);
    }

    void staleLinkTakenOver()
    {
        const std::string dir = m_runtime.portDirectory();
        // The result is not checked, as the directory may already exist from an earlier test; it
        // is made here for when this test runs alone. The symlink below has to succeed, which also
        // requires that no COM1 is left over.
        mkdir(dir.c_str(), 0700);
        QCOMPARE(symlink("/dev/pts/no-such-pty", (dir + "/COM1").c_str()), 0);
        ModuleSimulator module;
        QCOMPARE(module.port(), 1u);
    }

    void insecureDirectoryRefused()
    {
        QTemporaryDir tmp;
        const std::string dir = tmp.path().toStdString() + "/ports";
        QCOMPARE(mkdir(dir.c_str(), 0700), 0);
        // The mode is set separately because mkdir applies the umask: with 022, asking for 0777
        // would give 0755, and the directory would not be writable by everyone.
        QCOMPARE(chmod(dir.c_str(), 0777), 0);
        ModuleSimulatorOptions options;
        options.portDirectory = dir;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ModuleSimulator{options});
    }

    void hex_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << "4f4B0d0a" << QByteArray("OK\r\n");
        // Blanks are skipped at the ends as well as between bytes. The length of 2 keeps the
        // leading zero byte in the expected value.
        QTest::newRow("blanks") << " 00 ff " << QByteArray("\0\xff", 2);
        QTest::newRow("empty") << "" << QByteArray();
    }
    void hex()
    {
        QFETCH(QString, hex);
        QFETCH(QByteArray, bytes);
        QCOMPARE(QByteArray::fromStdString(bytesFromHex(hex.toStdString())), bytes);
    }

    void editionOption_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("edition"); // -1: refused
        QTest::newRow("standard") << "standard" << int(Edition::Standard);
        QTest::newRow("bw") << "bw" << int(Edition::Bandwidth);
        QTest::newRow("bandwidth") << "bandwidth" << int(Edition::Bandwidth);
        QTest::newRow("case kept") << "BW" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void editionOption()
    {
        QFETCH(QString, value);
        QFETCH(int, edition);
        const std::optional<Edition> parsed = editionFromOption(value.toStdString());
        // A refused value comes back as an empty optional and is mapped to -1, so accepted and
        // refused rows share one comparison.
        QCOMPARE(parsed ? int(*parsed) : -1, edition);
    }

    // An odd number of digits and a character that is no hex digit both throw, rather than giving
    // a shortened result.
    void badHex()
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, bytesFromHex("4f4"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, bytesFromHex("zz"));
    }

private:
    // Follows links to the final path, or gives "" when that fails, as for a dangling link. The
    // comparisons with devicePath() then fail instead of passing by accident.
    static std::string realPath(const std::string& path)
    {
        char buffer[PATH_MAX];
        return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
    }

    // Lives as long as the test object, so the directory outlasts the simulators made in the tests
    // and is the same for all of them.
    PrivateRuntimeDir m_runtime;
};

// Runs with a QCoreApplication and needs no display. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestModuleSimulator)
#include "tst_modsim.moc"
