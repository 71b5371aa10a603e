/*
 * Drives TKVComm against either a bare PtyPort, to which the test itself writes the reply, or a
 * ModuleSimulator that answers requests. Transact dispatches events while it waits, so a test
 * queues the reply on a timer before the call and the timer writes it from inside the wait.
 * ReplyText and ReplyBlock then read what the link holds, which outlasts both the transaction and
 * the open port. Each test opens its own ports and links; what they share is the runtime
 * directory, checked in initTestCase before the first test runs.
 */
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "OpenProbe.h"
#include "PtyPort.h"
#include "UComm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <fstream>

using modcfg::testsupport::dispatchUntil;
using modcfg::testsupport::openPortInOtherProcess;
using modcfg::testsupport::PrivateRuntimeDir;
using modcfg::testsupport::processCpuSeconds;

using modcfg::sim::ModuleSimulator;
using modcfg::sim::PtyPort;

using modcfg::Edition;
using modcfg::ParamBlock;

namespace {

// The letters cycle, so a lost or shifted byte changes the text: pattern(28) runs from A to Z and
// ends in "AB".
std::string pattern(std::size_t n)
{
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes += static_cast<char>('A' + i % 26);
    return bytes;
}

// Writes `bytes` to the line as soon as the next Transact dispatches events.
void replyDuringNextTransact(PtyPort& pty, const std::string& bytes, int delayMs = 0)
{
    // The bytes are copied into the closure because the caller's string may be a temporary, gone
    // when the timer fires. The port is held by reference and must outlive the timer.
    QTimer::singleShot(delayMs, [&pty, bytes] { pty.write(bytes); });
}

// The tests create no widgets of their own, so a top-level widget found here would have come from
// the code under test.
bool noDialogShown()
{
    return QApplication::activeModalWidget() == nullptr && QApplication::topLevelWidgets().isEmpty();
}

// Counts event dispatches: a zero-interval timer fires once per dispatch.
class DispatchCounter {
public:
    DispatchCounter()
    {
        // The closure holds this object's address. The timer is a member, so the connection ends
        // together with the object.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++count; });
        m_timer.start(0);
    }
    int count = 0;

private:
    QTimer m_timer;
};

} // namespace

class TestUComm : public QObject {
    Q_OBJECT

private slots:
    // If this check fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    // A reply loses its last two bytes whatever they are, so 340 bytes leave 338 and a burst of
    // one or two bytes leaves nothing.
    void payload_data()
    {
        QTest::addColumn<QByteArray>("burst");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("OK") << QByteArray("OK\r\n") << QByteArray("OK");
        QTest::newRow("two bytes") << QByteArray("OK") << QByteArray();
        QTest::newRow("one byte") << QByteArray("K") << QByteArray();
        // The lengths are given because a NUL would end the literal early. The two bytes dropped
        // here are "zz", not a line end.
        QTest::newRow("NUL and control bytes")
            << QByteArray("\0\x01\r\n\xff\0zz", 8) << QByteArray("\0\x01\r\n\xff\0", 6);
        QTest::newRow("340 bytes") << QByteArray::fromStdString(pattern(340))
                                   << QByteArray::fromStdString(pattern(338));
    }
    void payload()
    {
        QFETCH(QByteArray, burst);
        QFETCH(QByteArray, payload);
        PtyPort pty;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(pty.port())));
        replyDuringNextTransact(pty, burst.toStdString());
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
            QTest::addRow("%s exact size", name) << int(e) << int(modcfg::blockSize(e));
            QTest::addRow("%s longest payload", name) << int(e) << 338;
            QTest::addRow("%s empty payload", name) << int(e) << 0;
            QTest::addRow("%s no reply", name) << int(e) << -1;
        }
    }
    // Transact's result and the block are checked apart, since ReplyBlock must fill the block even
    // when no reply came.
    void replyBlock()
    {
        QFETCH(int, edition);
        QFETCH(int, payloadLength);
        PtyPort pty;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(pty.port())));
        // Without the max, the -1 that stands for no reply would turn into a huge size.
        const std::string payload = pattern(static_cast<std::size_t>(std::max(payloadLength, 0)));
        if (payloadLength >= 0)
            replyDuringNextTransact(pty, payload + "\r\n");
        // A bare line end is still a reply: a payload of length 0 expects true, and -1 expects
        // false.
        QCOMPARE(link.Transact("AAFA1"), payloadLength >= 0);

        ParamBlock block(static_cast<Edition>(edition));
        block.data()[0] = 'x'; // the block is overwritten whole
        link.ReplyBlock(block);
        // A longer payload is cut to the block's size and a shorter one is filled up with NULs. A
        // 10-byte payload thus leaves NULs from offset 10 on.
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
        QVERIFY(link.Open(static_cast<std::uint8_t>(pty.port())));
        replyDuringNextTransact(pty, "first\r\n");
        // The pause of 250 ms has to be long enough for Transact to return with the first part
        // alone.
        replyDuringNextTransact(pty, "second\r\n", 250);
        QVERIFY(link.Transact("AAFAA"));
        QCOMPARE(link.ReplyText(), std::string("first"));
        QVERIFY(dispatchUntil([&] { return link.ReplyText() == "second"; }));
    }

    void nestedTransactRefused()
    {
        ModuleSimulator module;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(module.port())));
        bool nestedRan = false;
        // It starts as true, so the false checked below can only come from the nested call.
        bool nestedResult = true;
        // The timer fires while the outer Transact waits. A QVERIFY that fails in here leaves only
        // the closure, so nestedRan shows that it ran to its end.
        QTimer::singleShot(20, [&] {
            QVERIFY(link.FBusy);
            nestedResult = link.Transact("AAFA1");
            nestedRan = true;
        });
        QVERIFY(link.Transact("AAFAA"));
        QVERIFY(nestedRan);
        QVERIFY(!nestedResult);
        QVERIFY(!link.FBusy);
        QCOMPARE(link.ReplyText(), module.identityText());
        // A nested request sent by mistake gets time to reach the simulator before the list is
        // compared.
        QTest::qWait(200);
        QCOMPARE(module.requests(), std::vector<std::string>{"AAFAA"});
    }

    void lateBurstClearedByNextTransact()
    {
        ModuleSimulator module;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(module.port())));
        // 800 ms is longer than Transact waits, so the identity arrives after it returned false
        // and is picked up by later dispatches.
        module.setFault("delay", std::chrono::milliseconds(800));
        QVERIFY(!link.Transact("AAFAA"));
        QVERIFY(dispatchUntil([&] { return link.ReplyText() == module.identityText(); }));

        // With no new reply coming, an empty text below can only mean that this Transact cleared
        // the late identity.
        module.setFault("no-reply");
        QVERIFY(!link.Transact("AAFAA"));
        QCOMPARE(link.ReplyText(), std::string());
    }

    void falseAfter51Polls_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("no reply") << true;
        QTest::newRow("port closed") << false;
    }
    // A closed port takes the same 51 polls of at least 10 ms as a silent module, 510 ms in all.
    // The request count shows that nothing was sent.
    void falseAfter51Polls()
    {
        QFETCH(bool, open);
        ModuleSimulator module;
        module.setFault("no-reply");
        TKVComm link;
        if (open)
            QVERIFY(link.Open(static_cast<std::uint8_t>(module.port())));
        // Created after Open, so that what it counts belongs to Transact.
        DispatchCounter dispatches;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!link.Transact("AAFAA"));
        QVERIFY(timer.elapsed() >= 51 * 10);
        QCOMPARE(dispatches.count, 51);
        QVERIFY(!link.FBusy);
        QCOMPARE(link.ReplyText(), std::string());
        QTest::qWait(100);
        QCOMPARE(module.requests().size(), std::size_t(open ? 1 : 0));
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
        const std::string entry = m_runtime.portDirectory() + "/COM29";
        if (regularFile) {
            const std::string file = m_runtime.portDirectory() + "/file";
            std::ofstream(file) << "text";
            QCOMPARE(symlink(file.c_str(), entry.c_str()), 0);
        }
        TKVComm link;
        const bool opened = link.Open(29);
        // The entry is removed before any check, because a failing QVERIFY returns at once and
        // would leave COM29 behind for later tests.
        unlink(entry.c_str());
        QVERIFY(!opened);
        QVERIFY(!link.IsOpen());
        QVERIFY(noDialogShown());
    }

    // The lock of the first opening would refuse the second one if Open did
    // not close first.
    void openWhileOpenClosesFirst()
    {
        PtyPort one;
        PtyPort two;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(one.port())));
        QVERIFY(link.Open(static_cast<std::uint8_t>(one.port())));
        QVERIFY(link.IsOpen());
        QVERIFY(link.Open(static_cast<std::uint8_t>(two.port())));
        TKVComm other;
        // The first port is free again only if the link let go of it when it moved to the second,
        // which it still holds.
        QVERIFY(other.Open(static_cast<std::uint8_t>(one.port())));
        QVERIFY(!other.Open(static_cast<std::uint8_t>(two.port())));
    }

    void exclusiveOpen()
    {
        PtyPort pty;
        const auto port = static_cast<std::uint8_t>(pty.port());
        TKVComm first;
        QVERIFY(first.Open(port));
        TKVComm second;
        QVERIFY(!second.Open(port));
        QVERIFY(!second.IsOpen());
        // The port must be refused to another process too, not just to a second link in this one.
        QCOMPARE(openPortInOtherProcess(port), 1);
        first.Close();
        QVERIFY(!first.IsOpen());
        QVERIFY(second.Open(port));
    }

    void replySurvivesCloseAndOpen()
    {
        ModuleSimulator module;
        TKVComm link;
        const auto port = static_cast<std::uint8_t>(module.port());
        QVERIFY(link.Open(port));
        QVERIFY(link.Transact("AAFAA"));
        link.Close();
        QVERIFY(!link.IsOpen());
        QCOMPARE(link.ReplyText(), module.identityText());
        QVERIFY(link.Open(port));
        QCOMPARE(link.ReplyText(), module.identityText());
    }

    void readParamsRoundTrip()
    {
        ModuleSimulator module;
        TKVComm link;
        QVERIFY(link.Open(static_cast<std::uint8_t>(module.port())));
        // The block needs about 430 ms of the roughly 515 ms wait; a test
        // machine that stalls the simulator for 100 ms may run out of it once.
        if (!link.Transact("AAFA1")) {
            // The late block is awaited before asking again, so it cannot arrive in the middle of
            // the second transaction.
            QVERIFY(dispatchUntil([&] { return !link.ReplyText().empty(); }));
            QVERIFY(link.Transact("AAFA1"));
        }
        ParamBlock block(Edition::Bandwidth);
        link.ReplyBlock(block);
        QCOMPARE(block.bytes(), module.block());
    }

    void vanishedDevice()
    {
        ModuleSimulator module;
        // Held by pointer so that the destructor runs inside the timed stretch at the end.
        auto link = std::make_unique<TKVComm>();
        QVERIFY(link->Open(static_cast<std::uint8_t>(module.port())));
        QVERIFY(link->Transact("AAFAA"));
        module.vanish();

        // A link that kept spinning on the dead port would burn close to the whole second measured
        // here; 0.3 s leaves room for ordinary polling.
        const double cpuBefore = processCpuSeconds();
        QVERIFY(!link->Transact("AAFAA"));
        QTest::qWait(500);
        const double cpuUsed = processCpuSeconds() - cpuBefore;
        QVERIFY2(cpuUsed < 0.3, qPrintable(QString("%1 s of CPU in about 1 s").arg(cpuUsed)));

        QElapsedTimer timer;
        timer.start();
        link->Close();
        QVERIFY(!link->IsOpen());
        link.reset();
        QVERIFY(timer.elapsed() < 2000);
    }

    // The second link can open the port only if the first one's destructor released it, as Close
    // is not called here.
    void destructionClosesThePort()
    {
        PtyPort pty;
        const auto port = static_cast<std::uint8_t>(pty.port());
        {
            TKVComm link;
            QVERIFY(link.Open(port));
        }
        TKVComm next;
        QVERIFY(next.Open(port));
    }

private:
    PrivateRuntimeDir m_runtime;
};

// This main creates a QApplication, which the widget queries in noDialogShown need.
QTEST_MAIN(TestUComm)
#include "tst_ucomm.moc"
