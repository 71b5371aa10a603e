#include "Commands.h"
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "ParamBlock.h"

#include <QTest>

#include <sys/stat.h>

using modcfg::Edition;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using Requests = std::vector<std::string>;

namespace {

std::string DefaultBlock(Edition edition)
{
    modcfg::ParamBlock block(edition);
    modcfg::BuildDefaultBlock(block);
    return block.bytes();
}

std::string WriteRequest(Edition edition, const std::string& channel3Tx, int squelch, int bandwidth)
{
    modcfg::WriteValues values = modcfg::DefaultWriteValues();
    values.tx[2] = channel3Tx;
    values.squelch = std::to_string(squelch);
    values.bandwidthPosition = bandwidth;
    return modcfg::BuildWriteRequest(edition, values);
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

using Chunks = std::vector<std::pair<Clock::time_point, std::string>>;

// The longest time between two consecutive chunks.
double LongestGapMs(const Chunks& chunks)
{
    double gap = 0;
    for (std::size_t i = 1; i < chunks.size(); ++i)
        gap = std::max(gap, Ms(chunks[i].first - chunks[i - 1].first));
    return gap;
}

int GapsLongerThan(const Chunks& chunks, double ms)
{
    int gaps = 0;
    for (std::size_t i = 1; i < chunks.size(); ++i)
        gaps += Ms(chunks[i].first - chunks[i - 1].first) > ms ? 1 : 0;
    return gaps;
}

std::string Joined(const Chunks& chunks)
{
    std::string bytes;
    for (const auto& chunk : chunks)
        bytes += chunk.second;
    return bytes;
}

} // namespace

class TestModuleSimulator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(FRuntime.isValid()); }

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
            << bw << QByteArray::fromStdString(WriteRequest(Edition::Bandwidth, "450.1250", 2, 0)) << QByteArray("OK\r\n");
        QTest::newRow("write, 306 characters")
            << standard << QByteArray::fromStdString(WriteRequest(Edition::Standard, "450.1250", 2, 0)) << QByteArray("OK\r\n");
        QTest::newRow("write without terminator")
            << bw << QByteArray("AAFA3450.1250,450.1250") << QByteArray("ERR\r\n");
        QTest::newRow("write with a field missing")
            << bw << QByteArray::fromStdString(WriteRequest(Edition::Bandwidth, "450.1250", 2, 0).erase(5, 9))
            << QByteArray("ERR\r\n");
        QTest::newRow("write with a short frequency")
            << bw << QByteArray::fromStdString(WriteRequest(Edition::Bandwidth, "450.125", 2, 0)) << QByteArray("ERR\r\n");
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
        RawClient client(module.LinkPath());
        QVERIFY(client.isOpen());
        std::string expected = reply.toStdString();
        if (expected.rfind("<block>", 0) == 0)
            expected.replace(0, 7, DefaultBlock(options.edition));
        if (expected.rfind("<identity>", 0) == 0)
            expected.replace(0, 10, module.IdentityText());

        client.Send(request.toStdString());
        QCOMPARE(client.ReadReply(expected.empty() ? 300 : 2000), expected);
        QVERIFY(module.WaitForRequests(1, milliseconds(1000)));
        QCOMPARE(module.Requests(), Requests{request.toStdString()});
    }

    void identityIsConfigurable()
    {
        ModuleSimulator module;
        module.SetIdentity("XR9", "2.5");
        RawClient client(module.LinkPath());
        client.Send("AAFAA");
        QCOMPARE(client.ReadReply(), std::string("XR9_VER2.5\r\n"));
    }

    void requestsWithoutPause()
    {
        ModuleSimulator module;
        RawClient client(module.LinkPath());
        client.Send("AAFA2AAFA44AAFAA");
        QVERIFY(module.WaitForRequests(3, milliseconds(2000)));
        QCOMPARE(module.Requests(), (Requests{"AAFA2", "AAFA44", "AAFAA"}));
        QCOMPARE(client.ReadReply(), "OK\r\nOK\r\n" + module.IdentityText() + "\r\n");
        QCOMPARE(module.Volume(), std::string("4"));
    }

    void writeStoredAndRestored_data()
    {
        QTest::addColumn<int>("edition");
        QTest::newRow("modcfg") << int(Edition::Standard);
        QTest::newRow("modcfg-bw") << int(Edition::Bandwidth);
    }
    void writeStoredAndRestored()
    {
        QFETCH(int, edition);
        ModuleSimulatorOptions options;
        options.edition = static_cast<Edition>(edition);
        ModuleSimulator module(options);
        RawClient client(module.LinkPath());
        client.Send(WriteRequest(options.edition, "433.0750", 7, 1));
        QCOMPARE(client.ReadReply(), std::string("OK\r\n"));

        modcfg::ParamBlock block(options.edition);
        block.Assign(module.Block().data(), module.Block().size());
        QCOMPARE(block.TxFreq(3), std::string("433.0750"));
        QCOMPARE(block.RxFreq(3), std::string("452.1250"));
        QCOMPARE(block.ReadDigit(modcfg::DigitField::Squelch), 7);
        if (options.edition == Edition::Bandwidth)
            QCOMPARE(block.ReadDigit(modcfg::DigitField::Bandwidth), 1);
        client.Send("AAFA1");
        QCOMPARE(client.ReadReply(), block.bytes() + "\r\n");

        client.Send("AAFA2");
        QCOMPARE(client.ReadReply(), std::string("OK\r\n"));
        QCOMPARE(module.Block(), DefaultBlock(options.edition));
    }

    void servesTheBlockItIsGiven()
    {
        ModuleSimulator module;
        const std::string block("short\0block", 11);
        module.SetBlock(block);
        RawClient client(module.LinkPath());
        client.Send("AAFA1");
        QCOMPARE(client.ReadReply(), block + "\r\n");
    }

    // 303 bytes at 9600 baud spend about 316 ms on the line.
    void repliesArePaced()
    {
        ModuleSimulator module;
        RawClient client(module.LinkPath());
        const auto sent = Clock::now();
        client.Send("AAFA1");
        const auto chunks = client.ReadTimed(1000);
        QCOMPARE(Joined(chunks).size(), std::size_t(303));
        const double lineMs = Ms(chunks.back().first - sent);
        QVERIFY2(lineMs >= 303 * 1.0417 * 0.97, qPrintable(QString("reply took %1 ms").arg(lineMs)));
        QVERIFY(chunks.size() > 100); // byte by byte, not in one piece
    }

    void faultNoReply()
    {
        ModuleSimulator module;
        module.SetNoReply(true);
        RawClient client(module.LinkPath());
        client.Send("AAFA45");
        QCOMPARE(client.ReadReply(400), std::string());
        QVERIFY(module.WaitForRequests(1, milliseconds(1000)));
        QCOMPARE(module.Volume(), std::string("5")); // still carried out
    }

    void faultDelay()
    {
        ModuleSimulator module;
        module.SetReplyDelay(milliseconds(300));
        RawClient client(module.LinkPath());
        const auto sent = Clock::now();
        client.Send("AAFA2");
        const auto chunks = client.ReadTimed(1000);
        QCOMPARE(Joined(chunks), std::string("OK\r\n"));
        QVERIFY(Ms(chunks.front().first - sent) >= 295);
    }

    void faultSplitReply()
    {
        ModuleSimulator module;
        module.SetSplitReply(milliseconds(200));
        RawClient client(module.LinkPath());
        client.Send("AAFAA");
        const auto chunks = client.ReadTimed(1000);
        QCOMPARE(Joined(chunks), module.IdentityText() + "\r\n");
        QVERIFY(LongestGapMs(chunks) >= 190);
    }

    void faultLowerCaseOk()
    {
        ModuleSimulator module;
        module.SetLowerCaseOk(true);
        RawClient client(module.LinkPath());
        client.Send("AAFA2");
        QCOMPARE(client.ReadReply(), std::string("ok\r\n"));
        client.Send("AAFAA");
        QCOMPARE(client.ReadReply(), module.IdentityText() + "\r\n");
    }

    void faultRawReply_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("secondReply");
        QTest::newRow("next") << int(RawReplyMode::Next) << QByteArray("OK\r\n");
        QTest::newRow("all") << int(RawReplyMode::All) << QByteArray("\x01\0X", 3);
    }
    void faultRawReply()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, secondReply);
        ModuleSimulator module;
        module.SetRawReply(BytesFromHex("01 00 58"), static_cast<RawReplyMode>(mode));
        RawClient client(module.LinkPath());
        client.Send("AAFA2");
        QCOMPARE(client.ReadReply(), std::string("\x01\0X", 3));
        client.Send("AAFA2");
        QCOMPARE(client.ReadReply(), secondReply.toStdString());
    }

    void faultNoise()
    {
        ModuleSimulator module;
        RawClient client(module.LinkPath());
        module.SetNoise(true);
        const auto chunks = client.ReadTimed(600);
        module.SetNoise(false);
        QVERIFY(Joined(chunks).size() > 300);
        // A busy test machine may stall a thread once; the stream itself has no pause.
        QVERIFY2(GapsLongerThan(chunks, 50) <= 1, qPrintable(QString("longest gap %1 ms").arg(LongestGapMs(chunks))));
        client.ReadReply(200, 50);
        QCOMPARE(client.ReadReply(300), std::string()); // quiet again
    }

    void faultVanish()
    {
        ModuleSimulator module;
        RawClient client(module.LinkPath());
        module.Vanish();
        QVERIFY(module.Vanished());
        struct stat st {};
        QVERIFY(lstat(module.LinkPath().c_str(), &st) != 0);
        pollfd p {client.fd(), POLLIN, 0};
        QCOMPARE(::poll(&p, 1, 1000), 1);
        QVERIFY(p.revents & POLLHUP);
    }

    void publishesLowestFreePort()
    {
        ModuleSimulator first;
        ModuleSimulator second;
        QCOMPARE(first.Port(), 1u);
        QCOMPARE(second.Port(), 2u);
        QCOMPARE(first.LinkPath(), FRuntime.portDirectory() + "/COM1");
        QCOMPARE(RealPath(first.LinkPath()), first.DevicePath());
        ModuleSimulatorOptions taken;
        taken.port = 2;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ModuleSimulator{taken});
    }

    void portAskedForAndRemoved()
    {
        ModuleSimulatorOptions options;
        options.port = 17;
        std::string link;
        {
            ModuleSimulator module(options);
            QCOMPARE(module.Port(), 17u);
            link = module.LinkPath();
            QCOMPARE(RealPath(link), module.DevicePath());
        }
        struct stat st {};
        QVERIFY(lstat(link.c_str(), &st) != 0);
    }

    void staleLinkTakenOver()
    {
        const std::string dir = FRuntime.portDirectory();
        mkdir(dir.c_str(), 0700);
        QCOMPARE(symlink("/dev/pts/no-such-pty", (dir + "/COM1").c_str()), 0);
        ModuleSimulator module;
        QCOMPARE(module.Port(), 1u);
    }

    void insecureDirectoryRefused()
    {
        QTemporaryDir tmp;
        const std::string dir = tmp.path().toStdString() + "/ports";
        QCOMPARE(mkdir(dir.c_str(), 0700), 0);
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
        QTest::newRow("blanks") << " 00 ff " << QByteArray("\0\xff", 2);
        QTest::newRow("empty") << "" << QByteArray();
    }
    void hex()
    {
        QFETCH(QString, hex);
        QFETCH(QByteArray, bytes);
        QCOMPARE(QByteArray::fromStdString(BytesFromHex(hex.toStdString())), bytes);
    }

    void badHex()
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, BytesFromHex("4f4"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, BytesFromHex("zz"));
    }

private:
    static std::string RealPath(const std::string& path)
    {
        char buffer[PATH_MAX];
        return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
    }

    PrivateRuntimeDir FRuntime;
};

QTEST_GUILESS_MAIN(TestModuleSimulator)
#include "tst_modsim.moc"
