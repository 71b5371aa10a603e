/*
 * Runs the serial component against pseudo terminals, with the test playing the device at the
 * other end. Received bytes are gathered into bursts and handed to the callback only when the
 * thread that created the component dispatches events, so tests wait with dispatchUntil or qWait
 * to receive and use a plain sleep to hold delivery back. Ports are found as COM<n> entries in a
 * runtime directory shared by the whole run. Beyond bursts, the tests cover line settings, output,
 * exclusive opening, failed opens and what closing leaves behind.
 */
#include "LinkTestSupport.h"
#include "LiveTerminal.h"
#include "OpenProbe.h"
#include "PortLink.h"
#include "PtyPort.h"
#include "SPComm.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <QScopeGuard>

#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

using modcfg::testsupport::dispatchUntil;
using modcfg::testsupport::LiveTerminal;
using modcfg::testsupport::openPortInOtherProcess;
using modcfg::testsupport::PrivateRuntimeDir;
using modcfg::testsupport::processCpuSeconds;

using modcfg::sim::PortLink;
using modcfg::sim::PtyPort;

using Bursts = std::vector<std::string>;
// Lets Qt's meta type system hold the type, which addColumn and QFETCH need to carry it in a data
// row.
Q_DECLARE_METATYPE(Bursts)

namespace {

// The pause is real time after the bytes are written, which is what decides whether the next chunk
// joins the same burst.
struct Chunk {
    std::string bytes;
    int pauseAfterMs;
};
using Chunks = std::vector<Chunk>;

// A component on a fresh pty that records what it delivers.
class OpenComponent {
public:
    // Sets the port up but does not open it, so a test can first spoil the settings or queue old
    // input. The callback captures this, so the object must stay where it was created.
    explicit OpenComponent(std::uint16_t inputLen = 340)
    {
        comm.setInputLen(inputLen);
        comm.setCommPort(pty.port());
        comm.setOnReceiveData([this](void* sender, const void* buffer, std::uint16_t length) {
            senderSeen = sender;
            threadSeen = QThread::currentThread();
            // The bytes are copied, so the record does not depend on the buffer after the callback
            // returns.
            bursts.emplace_back(static_cast<const char*>(buffer), length);
        });
    }

    // Sleeps without dispatching events, so bursts that end during the pauses stay queued until
    // the test waits for them.
    void write(const Chunks& chunks)
    {
        for (const Chunk& chunk : chunks) {
            pty.write(chunk.bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(chunk.pauseAfterMs));
        }
    }

    // Declared before comm and so destroyed after it: the terminal still exists while the
    // component shuts down.
    PtyPort pty;
    TComm comm;
    Bursts bursts;
    void* senderSeen = nullptr;
    QThread* threadSeen = nullptr;
};

// Repeats the alphabet, so a lost or shifted byte shows up in a comparison. With the default
// start, byte 340 is 'c', because 340 % 26 = 2.
std::string bytes(std::size_t n, char first = 'a')
{
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes += static_cast<char>(first + static_cast<char>(i % 26));
    return bytes;
}

// A terminal set up the way a previous user may have left it.
void spoilSettings(const std::string& device)
{
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(fd, &tio);
    tio.c_cflag |= CSTOPB | CRTSCTS; // a pty keeps 8 bits and no parity whatever is asked
    // Each of these alters traffic: IXON takes the bytes 0x11 and 0x13 out of the input, and ICRNL
    // turns a carriage return into a line feed.
    tio.c_iflag |= IXON | IXOFF | ICRNL;
    // ICANON would hold input back until a line ends, and ECHO would send received bytes back to
    // the device.
    tio.c_lflag |= ICANON | ECHO;
    tio.c_oflag |= OPOST | ONLCR;
    cfsetispeed(&tio, B1200);
    cfsetospeed(&tio, B1200);
    tcsetattr(fd, TCSANOW, &tio);
    ::close(fd);
}

// Line settings belong to the terminal and not to a descriptor, so a second descriptor shows what
// the component has set.
termios settingsOf(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(fd, &tio);
    ::close(fd);
    return tio;
}

} // namespace

class TestComm : public QObject {
    Q_OBJECT

private slots:
    // Runs before the other slots, and if it fails QtTest skips them, since they depend on the
    // runtime directory.
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    void defaults()
    {
        TComm comm;
        QCOMPARE(comm.BaudRate(), 9600u);
        QVERIFY(comm.ByteSize() == modcfg::serial::DataBits::_8);
        QVERIFY(comm.StopBits() == modcfg::serial::StopBitCount::_1);
        QCOMPARE(comm.InputLen(), std::uint16_t(1));
        QCOMPARE(comm.CommName(), std::string("COM1"));
        QVERIFY(!comm.PortOpen());
    }

    void properties()
    {
        TComm comm;
        comm.setCommPort(12);
        QCOMPARE(comm.CommName(), std::string("COM12"));
        // Port 0 is refused silently and the earlier number stays.
        comm.setCommPort(0);
        QCOMPARE(comm.CommName(), std::string("COM12"));
        comm.setInputLen(340);
        // A length over the buffer size is ignored, not cut down to the limit, so 340 remains.
        comm.setInputLen(TComm::InBufferSize + 1);
        QCOMPARE(comm.InputLen(), std::uint16_t(340));
    }

    void lineSettings_data()
    {
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<bool>("twoStopBits");
        QTest::newRow("8N1") << int(modcfg::serial::StopBitCount::_1) << false;
        QTest::newRow("8N2") << int(modcfg::serial::StopBitCount::_2) << true;
    }
    void lineSettings()
    {
        QFETCH(int, stopBits);
        QFETCH(bool, twoStopBits);
        OpenComponent c;
        // Spoiled before the open, so the checks below show that StartComm sets these values
        // itself and does not rely on a fresh terminal's defaults.
        spoilSettings(c.pty.devicePath());
        c.comm.setStopBits(static_cast<modcfg::serial::StopBitCount>(stopBits));
        c.comm.StartComm();
        const termios tio = settingsOf(c.pty.devicePath());
        QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
        QCOMPARE(cfgetispeed(&tio), speed_t(B9600));
        QCOMPARE(unsigned(tio.c_cflag & CSIZE), unsigned(CS8));
        QCOMPARE(bool(tio.c_cflag & CSTOPB), twoStopBits);
        QVERIFY(!(tio.c_cflag & (PARENB | CRTSCTS)));
        QVERIFY(tio.c_cflag & (CLOCAL | CREAD));
        QVERIFY(!(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP)));
        QVERIFY(!(tio.c_lflag & (ICANON | ECHO | ISIG)));
        QVERIFY(!(tio.c_oflag & OPOST));
    }

    // A burst ends after a pause of about 100 ms or when the input length is reached. The rows
    // stay well clear of the limit, with 70 and 250 ms, so scheduling delays do not change the
    // outcome.
    void bursts_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<Bursts>("expected");
        const std::string b400 = bytes(400);
        QTest::newRow("one reply") << Chunks{{"OK\r\n", 0}} << Bursts{"OK\r\n"};
        QTest::newRow("short gaps stay in one burst") << Chunks{{"AB", 20}, {"CD", 20}, {"EF", 0}} << Bursts{"ABCDEF"};
        QTest::newRow("a pause under 100 ms stays in one burst")
            << Chunks{{"ABCD", 70}, {"EFGH", 0}} << Bursts{"ABCDEFGH"};
        QTest::newRow("a pause over 100 ms splits") << Chunks{{"ABCD", 250}, {"EFGH", 0}} << Bursts{"ABCD", "EFGH"};
        // 400 bytes at an input length of 340 give one burst of 340 and a second of the remaining
        // 60.
        QTest::newRow("340 bytes end a burst") << Chunks{{b400, 0}} << Bursts{b400.substr(0, 340), b400.substr(340)};
        // The explicit length of 8 is needed because the text starts and ends with a zero byte,
        // which would otherwise end it at once.
        QTest::newRow("bytes pass unchanged") << Chunks{{std::string("\0\r\n\x11\x13\xff\x7f\0", 8), 0}}
                                              << Bursts{std::string("\0\r\n\x11\x13\xff\x7f\0", 8)};
        QTest::newRow("one byte") << Chunks{{"X", 0}} << Bursts{"X"};
    }
    void bursts()
    {
        QFETCH(Chunks, chunks);
        QFETCH(Bursts, expected);
        OpenComponent c;
        c.comm.StartComm();
        c.write(chunks);
        QVERIFY(dispatchUntil([&] { return c.bursts.size() >= expected.size(); }));
        // Longer than the pause that ends a burst, so an extra one would have arrived before the
        // exact comparison.
        QTest::qWait(250); // nothing more comes
        QCOMPARE(c.bursts, expected);
        QCOMPARE(c.senderSeen, static_cast<void*>(&c.comm));
    }

    // With length 0 the 1000 bytes arrive as one burst; the fixture's usual 340 would have split
    // them into 340, 340 and 320.
    void inputLenZeroMeansBufferSize()
    {
        OpenComponent c(0);
        c.comm.StartComm();
        const std::string sent = bytes(1000);
        c.pty.write(sent);
        QVERIFY(dispatchUntil([&] { return !c.bursts.empty(); }));
        QCOMPARE(c.bursts, Bursts{sent});
    }

    void deliveredOnlyWhenCreatingThreadDispatches()
    {
        OpenComponent c;
        c.comm.StartComm();
        c.pty.write("ABC");
        // Sleeping dispatches nothing, so the finished burst has to wait in the event queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the burst ended long ago
        QVERIFY(c.bursts.empty());
        QVERIFY(dispatchUntil([&] { return !c.bursts.empty(); }));
        QCOMPARE(c.threadSeen, QThread::currentThread());
    }

    void burstPostedBeforeCloseStillDelivered()
    {
        OpenComponent c;
        c.comm.StartComm();
        c.pty.write("late");
        // Gives the burst time to end and be posted before the close. StopComm must not withdraw
        // what is already posted.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        c.comm.StopComm();
        QVERIFY(!c.comm.PortOpen());
        QVERIFY(dispatchUntil([&] { return !c.bursts.empty(); }));
        QCOMPARE(c.bursts, Bursts{"late"});
    }

    // Without the discard at open, both texts would reach the component close together and "stale"
    // would show up in the burst.
    void inputQueuedBeforeOpenIsDiscarded()
    {
        OpenComponent c;
        c.pty.write("stale");
        c.comm.StartComm();
        c.pty.write("fresh");
        QVERIFY(dispatchUntil([&] { return !c.bursts.empty(); }));
        QTest::qWait(200);
        QCOMPARE(c.bursts, Bursts{"fresh"});
    }

    void outputInOrder()
    {
        OpenComponent c;
        c.comm.StartComm();
        c.comm.Output("AAFA");
        // Empty output adds nothing, so the total is 4 + 0 + 2 = 6 bytes, with the zero byte sent
        // like any other.
        c.comm.Output("");
        c.comm.Output(std::string("1\0", 2));
        std::string received;
        QVERIFY(dispatchUntil([&] {
            // Added up across calls, because one read may return just part of what was sent.
            received += c.pty.readAvailable();
            return received.size() >= 6;
        }));
        QTest::qWait(100);
        received += c.pty.readAvailable();
        QCOMPARE(received, std::string("AAFA1\0", 6));
    }

    // Output on a closed port is dropped, not saved up: the first text must not appear once the
    // port opens, nor the second after it has closed.
    void nothingSentWhileClosed()
    {
        OpenComponent c;
        c.comm.Output("AAFAA");
        c.comm.StartComm();
        c.comm.StopComm();
        c.comm.Output("AAFA1");
        QTest::qWait(200);
        QCOMPARE(c.pty.readAvailable(), std::string());
    }

    // Nobody reads the line: the output waits in the writer, and closing
    // drops it instead of waiting for it.
    void closeDropsUnsentOutput()
    {
        OpenComponent c;
        c.comm.StartComm();
        QElapsedTimer timer;
        timer.start();
        // 4 MiB is far more than a terminal queues, so the writer cannot finish while nobody
        // reads.
        c.comm.Output(std::string(4 * 1024 * 1024, 'x'));
        // Output must return without waiting for the line; the transfer is left to the writer.
        QVERIFY(timer.elapsed() < 1000);
        // Gives the writer time to start and get stuck, so that StopComm meets a blocked write.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.comm.StopComm();
        QVERIFY2(timer.elapsed() < 3000, "closing waited for the line");
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("target"); // where COM<n> points; empty: no entry
        QTest::newRow("missing port") << QString();
        QTest::newRow("regular file") << QString("file");
        QTest::newRow("dangling link") << QString("nowhere");
        QTest::newRow("device that is not a terminal") << QString("/dev/null");
        QTest::newRow("directory") << QString("/tmp");
    }
    void openFailures()
    {
        QFETCH(QString, target);
        const unsigned port = 200; // past any list of present ports
        const std::string entry = m_runtime.portDirectory() + "/COM200";
        PtyPort publisher; // makes sure the port directory exists
        if (!target.isEmpty()) {
            std::string path = target.toStdString();
            // These two names are placed inside the port directory. Just "file" is then created,
            // which leaves the link to "nowhere" dangling.
            if (path == "file" || path == "nowhere")
                path = m_runtime.portDirectory() + "/" + path;
            if (target == "file")
                std::ofstream(path) << "not a device";
            QCOMPARE(symlink(path.c_str(), entry.c_str()), 0);
        }
        TComm comm;
        comm.setCommPort(port);
        bool raised = false;
        try {
            comm.StartComm();
        } catch (const ECommsError& e) {
            raised = true;
            // The message is the same whatever the cause, so callers cannot tell the cases apart
            // by it.
            QCOMPARE(std::string(e.what()), std::string("Error opening serial port"));
        }
        // Removed before the checks below, because a failing QVERIFY returns at once and the
        // leftover entry would make the next row's symlink fail.
        unlink(entry.c_str());
        QVERIFY(raised);
        QVERIFY(!comm.PortOpen());
    }

    void exclusiveWithinProcess()
    {
        OpenComponent c;
        c.comm.StartComm();
        TComm second;
        second.setCommPort(c.pty.port());
        QVERIFY_THROWS_EXCEPTION(ECommsError, second.StartComm());
        c.comm.StopComm();
        // The same object that was refused can open the port once it is free, so a failed
        // StartComm leaves it usable.
        second.StartComm();
        QVERIFY(second.PortOpen());
    }

    void exclusiveAcrossProcesses()
    {
        OpenComponent c;
        c.comm.StartComm();
        // The numbers compared are the probe's exit codes: 1 for a refused open, 0 for a
        // successful one.
        QCOMPARE(openPortInOtherProcess(c.pty.port()), 1);
        c.comm.StopComm();
        QCOMPARE(openPortInOtherProcess(c.pty.port()), 0);
    }

    // A refused or failed open leaves the terminal as it found it: not in
    // exclusive mode, which would keep every later non-root opener off it
    // for as long as anyone holds it open.
    void failedOpenLeavesTerminalShared_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("another opener holds the lock") << QStringLiteral("locked");
        QTest::newRow("line settings refused") << QStringLiteral("settings");
        QTest::newRow("opened and closed") << QString();
    }
    void failedOpenLeavesTerminalShared()
    {
        QFETCH(QString, failure);
        PtyPort pty;
        // This descriptor stays open throughout, so an exclusive mode left behind would persist
        // and can be queried through it at the end.
        const int other = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(other >= 0);
        // Closes the descriptor on each way out, including the early return of a failed check.
        const auto closeOther = qScopeGuard([other] { ::close(other); });
        // A flock lock belongs to the open file description, so it blocks the component's own open
        // even within the same process.
        if (failure == QLatin1String("locked"))
            QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        TComm comm;
        comm.setCommPort(pty.port());
        // 12345 is not a standard line speed, so this row fails at the line settings and not at
        // the lock.
        if (failure == QLatin1String("settings"))
            comm.setBaudRate(12345);
        if (failure.isEmpty()) {
            comm.StartComm();
            QVERIFY(comm.PortOpen());
            comm.StopComm();
        } else {
            QVERIFY_THROWS_EXCEPTION(ECommsError, comm.StartComm());
        }
        // Starts at -1 so that the 0 compared below can only have come from the ioctl.
        int exclusive = -1;
        QCOMPARE(::ioctl(other, TIOCGEXCL, &exclusive), 0);
        QCOMPARE(exclusive, 0);
    }

    // The device goes away in the middle of a burst: what was read is
    // delivered, then the component stays idle until it is closed.
    void vanishedDevice()
    {
        OpenComponent c;
        c.comm.StartComm();
        c.write({{"AB", 20}, {"CD", 20}});
        // Comes about 20 ms after the last write, well inside the 100 ms pause, so the burst is
        // still open when the device goes.
        c.pty.vanish();
        QVERIFY(dispatchUntil([&] { return !c.bursts.empty(); }));
        // Just the start is required, as the later bytes may be lost with the device. rfind at
        // position 0 is a prefix test.
        QVERIFY2(c.bursts.front().rfind("AB", 0) == 0, c.bursts.front().c_str());

        // A vanished terminal keeps reporting itself as ready, so a loop that polls it again at
        // once would use a whole core. The limit of 0.3 s in one second tells that apart from
        // idling, even with output pending.
        const double cpuBefore = processCpuSeconds();
        c.comm.Output("AAFAA");
        QTest::qWait(1000);
        const double cpuUsed = processCpuSeconds() - cpuBefore;
        QVERIFY2(cpuUsed < 0.3, qPrintable(QString("%1 s of CPU in 1 s").arg(cpuUsed)));

        QElapsedTimer timer;
        timer.start();
        c.comm.StopComm();
        QVERIFY(timer.elapsed() < 2000);
        // Neither the loss of the device nor the close may add another burst, not even an empty
        // one.
        QCOMPARE(c.bursts.size(), std::size_t(1));
    }

    // A terminal in use elsewhere gets its line settings back at close, from
    // the device layer and from the window's component.
    void lineSettingsPutBackAtClose()
    {
        LiveTerminal terminal;
        QVERIFY(terminal.isValid());
        const termios before = terminal.settings();
        {
            // The inner scope ends the device's life at its closing brace, which is when the
            // settings must return.
            const auto device = modcfg::serial::openSerialDevicePath(terminal.path(), modcfg::serial::LineSettings{});
            const termios open = terminal.settings();
            QVERIFY2(!(open.c_lflag & ICANON) && cfgetospeed(&open) == B9600, LiveTerminal::describe(open).c_str());
        }
        QVERIFY(terminal.lineTouched()); // the fixture sees what an open does
        QVERIFY2(LiveTerminal::sameLine(before, terminal.settings()),
                 (LiveTerminal::describe(before) + " became " + LiveTerminal::describe(terminal.settings())).c_str());

        // Publishes the terminal as a COM<n> entry, since the component opens by port number and
        // not by path.
        PortLink link(m_runtime.portDirectory(), terminal.path(), std::nullopt);
        TComm comm;
        comm.setCommPort(link.port());
        comm.StartComm();
        QVERIFY(comm.PortOpen());
        // Shows that the open changed the line; otherwise finding the old settings after the close
        // would prove nothing.
        QVERIFY(!LiveTerminal::sameLine(before, terminal.settings()));
        comm.StopComm();
        QVERIFY2(LiveTerminal::sameLine(before, terminal.settings()),
                 (LiveTerminal::describe(before) + " became " + LiveTerminal::describe(terminal.settings())).c_str());
    }

private:
    // Lives as long as the test object, so the port directory exists for all tests.
    PrivateRuntimeDir m_runtime;
};

// Provides a QCoreApplication without a GUI; its event dispatching is what delivers the bursts.
QTEST_GUILESS_MAIN(TestComm)
#include "tst_comm.moc"
