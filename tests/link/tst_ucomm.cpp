#include "LinkTestSupport.h"
#include "OpenProbe.h"
#include "ModuleSimulator.h"
#include "PtyPort.h"
#include "UComm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <fstream>


using modcfg::Edition;
using modcfg::ParamBlock;

namespace {

std::string Pattern(std::size_t n)
{
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes += static_cast<char>('A' + i % 26);
    return bytes;
}

// Writes `bytes` to the line as soon as the next Transact dispatches events.
void ReplyDuringNextTransact(PtyPort& pty, const std::string& bytes, int delayMs = 0)
{
    QTimer::singleShot(delayMs, [&pty, bytes] { pty.Write(bytes); });
}

bool NoDialogShown()
{
    return QApplication::activeModalWidget() == nullptr && QApplication::topLevelWidgets().isEmpty();
}

// Counts event dispatches: a zero-interval timer fires once per dispatch.
class DispatchCounter {
public:
    DispatchCounter()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { ++count; });
        FTimer.start(0);
    }
    int count = 0;

private:
    QTimer FTimer;
};

} // namespace

class TestUComm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(FRuntime.isValid()); }

    void payload_data()
    {
        QTest::addColumn<QByteArray>("burst");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("OK") << QByteArray("OK\r\n") << QByteArray("OK");
        QTest::newRow("two bytes") << QByteArray("OK") << QByteArray();
        QTest::newRow("one byte") << QByteArray("K") << QByteArray();
        QTest::newRow("NUL and control bytes") << QByteArray("\0\x01\r\n\xff\0zz", 8) << QByteArray("\0\x01\r\n\xff\0", 6);
        QTest::newRow("340 bytes") << QByteArray::fromStdString(Pattern(340)) << QByteArray::fromStdString(Pattern(338));
    }
    void payload()
    {
        QFETCH(QByteArray, burst);
        QFETCH(QByteArray, payload);
        PtyPort pty;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(pty.Port())));
        ReplyDuringNextTransact(pty, burst.toStdString());
        QVERIFY(link.Transact("AAFAA"));
        QCOMPARE(QByteArray::fromStdString(link.ReplyText()), payload);
        QCOMPARE(QByteArray::fromStdString(link.ReplyText()), payload); // not consumed
    }

    void replyBlock_data()
    {
        QTest::addColumn<int>("edition");
        QTest::addColumn<int>("payloadLength"); // -1: no reply
        for (Edition e : {Edition::Standard, Edition::Bandwidth}) {
            const char* name = e == Edition::Standard ? "modcfg" : "modcfg-bw";
            QTest::addRow("%s short payload", name) << int(e) << 10;
            QTest::addRow("%s exact size", name) << int(e) << int(modcfg::BlockSize(e));
            QTest::addRow("%s longest payload", name) << int(e) << 338;
            QTest::addRow("%s empty payload", name) << int(e) << 0;
            QTest::addRow("%s no reply", name) << int(e) << -1;
        }
    }
    void replyBlock()
    {
        QFETCH(int, edition);
        QFETCH(int, payloadLength);
        PtyPort pty;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(pty.Port())));
        const std::string payload = Pattern(static_cast<std::size_t>(std::max(payloadLength, 0)));
        if (payloadLength >= 0)
            ReplyDuringNextTransact(pty, payload + "\r\n");
        QCOMPARE(link.Transact("AAFA1"), payloadLength >= 0);

        ParamBlock block(static_cast<Edition>(edition));
        block.data()[0] = 'x'; // the block is overwritten whole
        link.ReplyBlock(block);
        std::string expected = payload.substr(0, block.size());
        expected.resize(block.size(), '\0');
        QCOMPARE(block.bytes(), expected);
    }

    // A burst with a pause inside it: the transaction takes the first part,
    // the second replaces it when it is delivered later.
    void splitReply()
    {
        PtyPort pty;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(pty.Port())));
        ReplyDuringNextTransact(pty, "first\r\n");
        ReplyDuringNextTransact(pty, "second\r\n", 250);
        QVERIFY(link.Transact("AAFAA"));
        QCOMPARE(link.ReplyText(), std::string("first"));
        QVERIFY(DispatchUntil([&] { return link.ReplyText() == "second"; }));
    }

    void nestedTransactRefused()
    {
        ModuleSimulator module;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(module.Port())));
        bool nestedRan = false;
        bool nestedResult = true;
        QTimer::singleShot(20, [&] {
            QVERIFY(link.FBusy);
            nestedResult = link.Transact("AAFA1");
            nestedRan = true;
        });
        QVERIFY(link.Transact("AAFAA"));
        QVERIFY(nestedRan);
        QVERIFY(!nestedResult);
        QVERIFY(!link.FBusy);
        QCOMPARE(link.ReplyText(), module.IdentityText());
        QTest::qWait(200);
        QCOMPARE(module.Requests(), std::vector<std::string>{"AAFAA"});
    }

    void lateBurstClearedByNextTransact()
    {
        ModuleSimulator module;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(module.Port())));
        module.SetReplyDelay(std::chrono::milliseconds(800));
        QVERIFY(!link.Transact("AAFAA"));
        QVERIFY(DispatchUntil([&] { return link.ReplyText() == module.IdentityText(); }));

        module.SetNoReply(true);
        QVERIFY(!link.Transact("AAFAA"));
        QCOMPARE(link.ReplyText(), std::string());
    }

    void falseAfter51Polls_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("no reply") << true;
        QTest::newRow("port closed") << false;
    }
    void falseAfter51Polls()
    {
        QFETCH(bool, open);
        ModuleSimulator module;
        module.SetNoReply(true);
        TKVComm link;
        if (open)
            QVERIFY(link.Open(static_cast<std::uint8_t>(module.Port())));
        DispatchCounter dispatches;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!link.Transact("AAFAA"));
        QVERIFY(timer.elapsed() >= 51 * 10);
        QCOMPARE(dispatches.count, 51);
        QVERIFY(!link.FBusy);
        QCOMPARE(link.ReplyText(), std::string());
        QTest::qWait(100);
        QCOMPARE(module.Requests().size(), std::size_t(open ? 1 : 0));
    }

    void openFailsQuietly_data()
    {
        QTest::addColumn<bool>("regularFile");
        QTest::newRow("missing port") << false;
        QTest::newRow("regular file") << true;
    }
    void openFailsQuietly()
    {
        QFETCH(bool, regularFile);
        PtyPort publisher; // makes sure the port directory exists
        const std::string entry = FRuntime.portDirectory() + "/COM29";
        if (regularFile) {
            const std::string file = FRuntime.portDirectory() + "/file";
            std::ofstream(file) << "text";
            QCOMPARE(symlink(file.c_str(), entry.c_str()), 0);
        }
        TKVComm link;
        const bool opened = link.Open(29);
        unlink(entry.c_str());
        QVERIFY(!opened);
        QVERIFY(!link.IsOpen());
        QVERIFY(NoDialogShown());
    }

    // The lock of the first opening would refuse the second one if Open did
    // not close first.
    void openWhileOpenClosesFirst()
    {
        PtyPort one;
        PtyPort two;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(one.Port())));
        QVERIFY(link.Open(static_cast<std::uint8_t>(one.Port())));
        QVERIFY(link.IsOpen());
        QVERIFY(link.Open(static_cast<std::uint8_t>(two.Port())));
        TKVComm other;
        QVERIFY(other.Open(static_cast<std::uint8_t>(one.Port())));
        QVERIFY(!other.Open(static_cast<std::uint8_t>(two.Port())));
    }

    void exclusiveOpen()
    {
        PtyPort pty;
        const auto port = static_cast<std::uint8_t>(pty.Port());
        TKVComm first;
        QVERIFY(first.Open(port));
        TKVComm second;
        QVERIFY(!second.Open(port));
        QVERIFY(!second.IsOpen());
        QCOMPARE(OpenPortInOtherProcess(port), 1);
        first.Close();
        QVERIFY(!first.IsOpen());
        QVERIFY(second.Open(port));
    }

    void replySurvivesCloseAndOpen()
    {
        ModuleSimulator module;
        TKVComm link;
        const auto port = static_cast<std::uint8_t>(module.Port());
        QVERIFY(link.Open(port));
        QVERIFY(link.Transact("AAFAA"));
        link.Close();
        QVERIFY(!link.IsOpen());
        QCOMPARE(link.ReplyText(), module.IdentityText());
        QVERIFY(link.Open(port));
        QCOMPARE(link.ReplyText(), module.IdentityText());
    }

    void readParamsRoundTrip()
    {
        ModuleSimulator module;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(module.Port())));
        // The block needs about 430 ms of the roughly 515 ms wait; a test
        // machine that stalls the simulator for 100 ms may run out of it once.
        if (!link.Transact("AAFA1")) {
            QVERIFY(DispatchUntil([&] { return !link.ReplyText().empty(); }));
            QVERIFY(link.Transact("AAFA1"));
        }
        ParamBlock block(Edition::Bandwidth);
        link.ReplyBlock(block);
        QCOMPARE(block.bytes(), module.Block());
    }

    void vanishedDevice()
    {
        ModuleSimulator module;
        auto link = std::make_unique<TKVComm>();
        QVERIFY(link->Open(static_cast<std::uint8_t>(module.Port())));
        QVERIFY(link->Transact("AAFAA"));
        module.Vanish();

        const double cpuBefore = ProcessCpuSeconds();
        QVERIFY(!link->Transact("AAFAA"));
        QTest::qWait(500);
        const double cpuUsed = ProcessCpuSeconds() - cpuBefore;
        QVERIFY2(cpuUsed < 0.3, qPrintable(QString("%1 s of CPU in about 1 s").arg(cpuUsed)));

        QElapsedTimer timer;
        timer.start();
        link->Close();
        QVERIFY(!link->IsOpen());
        link.reset();
        QVERIFY(timer.elapsed() < 2000);
    }

    void destructionClosesThePort()
    {
        PtyPort pty;
        const auto port = static_cast<std::uint8_t>(pty.Port());
        {
            TKVComm link;
            QVERIFY(link.Open(port));
        }
        TKVComm next;
        QVERIFY(next.Open(port));
    }

private:
    PrivateRuntimeDir FRuntime;
};

QTEST_MAIN(TestUComm)
#include "tst_ucomm.moc"
