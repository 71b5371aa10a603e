// The window and its link when the module misbehaves, over a real
// pseudo-terminal: the device goes away, the module streams noise or
// answers with garbage, or another process holds the port.
#include "AppTitle.h"
#include "Controls.h"
#include "EditCombo.h"
#include "LinkTestSupport.h"
#include "ModalWatcher.h"
#include "WhenReady.h"
#include "WindowFixture.h"
#include "ModuleSimulator.h"
#include "UComm.h"
#include "UMainForm.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

// Runs a helper that verifies, and ends the test when one of its checks failed.
#define CHECKED(call)                      \
    do {                                   \
        call;                              \
        if (QTest::currentTestFailed())    \
            return;                        \
    } while (false)

namespace {

const QColor kGray(128, 128, 128);
constexpr unsigned kPort = 5;
constexpr double kIdleCoreShare = 0.05; // a reader that spins takes a whole core
constexpr qint64 kLongestStallMs = 500; // events must keep flowing while the window waits
const QString kFailed = QStringLiteral("Operation failed!");

// This process's CPU time against the wall clock from Start() on, and the
// longest pause between two ticks of a 20 ms timer: how long an event
// waited to be handled.
class WaitProbe : public QObject {
public:
    WaitProbe()
    {
        connect(&FTick, &QTimer::timeout, this,
                [this] { FLongestStallMs = std::max(FLongestStallMs, FSinceTick.restart()); });
    }
    void Start()
    {
        FCpuAtStart = ProcessCpuSeconds();
        FWall.start();
        FSinceTick.start();
        FTick.start(20);
    }
    qint64 ElapsedMs() const { return FWall.elapsed(); }
    double CoreShare() const
    {
        return (ProcessCpuSeconds() - FCpuAtStart) / (static_cast<double>(FWall.nsecsElapsed()) / 1e9);
    }
    qint64 LongestStallMs() const { return FLongestStallMs; }
    QByteArray Summary() const
    {
        return QStringLiteral("%1 % of a core over %2 ms; longest stall %3 ms")
            .arg(CoreShare() * 100, 0, 'f', 2)
            .arg(ElapsedMs())
            .arg(LongestStallMs())
            .toLatin1();
    }

private:
    QTimer FTick;
    double FCpuAtStart = 0;
    QElapsedTimer FWall;
    QElapsedTimer FSinceTick;
    qint64 FLongestStallMs = 0;
};

#ifdef Q_OS_LINUX
// Resident memory of this process in KiB, from /proc/self/status.
long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}
#endif

// Another process that opens the device the way the tool does (exclusive
// terminal and a lock on the open file) and keeps it until destroyed. The
// child only makes system calls between fork() and _exit().
class PortHolder {
public:
    explicit PortHolder(const std::string& device)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        const char* path = device.c_str();
        FChild = ::fork();
        if (FChild == 0) {
            const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char held = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            [[maybe_unused]] ssize_t n = ::write(ready[1], &held, 1);
            ::close(release[1]);
            char byte;
            n = ::read(release[0], &byte, 1); // ends when the parent closes its end
            _exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        FRelease = release[1];
        char held = 0;
        FHeld = FChild > 0 && ::read(ready[0], &held, 1) == 1 && held;
        ::close(ready[0]);
    }
    ~PortHolder()
    {
        if (FRelease >= 0)
            ::close(FRelease);
        if (FChild > 0)
            ::waitpid(FChild, nullptr, 0);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool held() const { return FHeld; }

private:
    pid_t FChild = -1;
    int FRelease = -1;
    bool FHeld = false;
};

// Reproducible garbage of every byte value except those that could make a
// digit field convert or split an identity: digits, blank, signs, "_".
QByteArray Garbage(int size, unsigned seed)
{
    static const QByteArray kAvoided("0123456789 +-_");
    std::minstd_rand generator(seed);
    QByteArray bytes;
    while (bytes.size() < size) {
        const char byte = static_cast<char>(generator() & 0xFF);
        if (!kAvoided.contains(byte))
            bytes.append(byte);
    }
    return bytes;
}

QByteArray Bytes(const std::string& text) { return QByteArray::fromStdString(text); }

QString Latin1(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

} // namespace

class TestFaults : public QObject, protected WindowFixture {
    Q_OBJECT

    bool Received(const char* request) const
    {
        const auto requests = FSim->Requests();
        return std::find(requests.begin(), requests.end(), request) != requests.end();
    }

    void VerifyClosed()
    {
        QVERIFY(!FForm->Link().IsOpen());
        QVERIFY(!FForm->PortOpen());
        QCOMPARE(FForm->shpLight->brushColor(), kGray);
        QCOMPARE(FForm->btnOpen->text(), QStringLiteral("OPEN"));
        QVERIFY(FForm->btnOpen->isEnabled());
        QVERIFY(FForm->cbxComm->isEnabled());
        QCOMPARE(FForm->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QVERIFY(!FForm->btnRead->isEnabled() && !FForm->p2->isEnabled());
    }

private slots:
    void initTestCase() { InitFixture(); }
    void cleanup() { ResetFixture(); }

    // The device goes away: the window waits without spinning and without
    // blocking its events, and the next poll tick closes the port.
    void deviceVanishes_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("while idle") << QStringLiteral("idle") << QStringList();
        QTest::newRow("during SET") << QStringLiteral("set") << QStringList{kFailed};
        QTest::newRow("during the READ after OPEN") << QStringLiteral("read") << QStringList{kFailed};
    }
    void deviceVanishes()
    {
        QFETCH(QString, moment);
        QFETCH(QStringList, boxes);
        StartModule(kPort);
        ModalWatcher watcher;
        WaitProbe probe;
        const auto vanish = [&] {
            FSim->Vanish();
            probe.Start();
        };
        if (moment == QLatin1String("read")) {
            // Only READ is delayed, so that the device is gone before any byte of it.
            WhenReady slowRead([&] { return Received("AAFAA"); }, [&] { FSim->SetReplyDelay(300ms); });
            WhenReady gone([&] { return Received("AAFA1"); }, vanish);
            FForm->btnOpen->click();
            QVERIFY(gone.done());
            QVERIFY(FForm->Timer1->isActive());
        } else {
            CHECKED(OpenFound());
            if (moment == QLatin1String("set")) {
                FSim->SetReplyDelay(300ms);
                WhenReady gone([&] { return FForm->Link().FBusy && !FSim->Requests().empty(); }, vanish);
                FForm->btnSet->click();
                QVERIFY(gone.done());
            } else {
                vanish();
            }
        }
        QCOMPARE(watcher.texts(), boxes);

        QTRY_VERIFY_WITH_TIMEOUT(!FForm->Link().IsOpen(), 8000);
        while (probe.ElapsedMs() < 1500)
            QTest::qWait(50);
        QVERIFY2(probe.CoreShare() < kIdleCoreShare, probe.Summary());
        QVERIFY2(probe.LongestStallMs() < kLongestStallMs, probe.Summary());
        CHECKED(VerifyClosed());
        QCOMPARE(watcher.texts(), boxes);
        QCOMPARE(FForm->EdtModel->text(), QStringLiteral("KV100"));
    }

    // A module that streams bytes without pause: every burst stops at 340
    // bytes, memory stays flat, the poll and the commands still return.
    void noiseWithoutPause()
    {
        StartModule(kPort);
        CHECKED(OpenFound());
        ModalWatcher watcher;
        WaitProbe probe;
#ifdef Q_OS_LINUX
        const long residentBefore = ResidentKb();
#endif
        FSim->SetNoise(true);
        probe.Start();
        QTest::qWait(4500); // two poll ticks identify against the noise
        for (int round = 0; round < 3; ++round) {
            QVERIFY(FForm->Link().Transact("AAFAA"));
            QVERIFY2(FForm->Link().ReplyText().size() <= 338,
                     QByteArray::number(static_cast<qulonglong>(FForm->Link().ReplyText().size())));
        }
#ifdef Q_OS_LINUX
        const long growthKb = ResidentKb() - residentBefore;
        QVERIFY2(residentBefore > 0 && growthKb < 8 * 1024, QByteArray::number(growthKb) + " KiB more");
#endif
        QVERIFY2(probe.LongestStallMs() < kLongestStallMs, probe.Summary());
        QVERIFY(watcher.seen().isEmpty());
        QVERIFY(FForm->Link().IsOpen());
        QCOMPARE(FForm->lblStatus->text(), QStringLiteral("Device Found!"));

        QElapsedTimer clock;
        clock.start();
        FForm->btnSet->click();
        FForm->VolSet->click();
        QCOMPARE(watcher.texts(), (QStringList{kFailed, kFailed}));
        FForm->btnRead->click(); // noise fails to convert, or decodes: either way it returns
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(FForm->btnSet->isEnabled() && FForm->VolSet->isEnabled() && FForm->btnRead->isEnabled());
        QVERIFY(FForm->Link().IsOpen());
    }

    // Another process holds the port: OPEN fails quietly, and works once
    // the port is free again.
    void portHeldByAnotherProcess()
    {
        StartModule(kPort);
        ModalWatcher watcher;
        {
            PortHolder holder(FSim->DevicePath());
            QVERIFY(holder.held());
            FForm->btnOpen->click();
            CHECKED(VerifyClosed());
            QVERIFY(!FForm->Timer1->isActive());
            QTest::qWait(100);
            QVERIFY(watcher.seen().isEmpty());
            QVERIFY(FSim->Requests().empty());
        }
        FForm->btnOpen->click();
        QVERIFY(FForm->DeviceFound());
        QVERIFY(watcher.seen().isEmpty());
    }

    // A module that answers every request with the same garbage: any reply
    // identifies it, READ shows the conversion error unless the garbage
    // happens to convert, and the acknowledged commands fail.
    void garbageReplies_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("decodes");
        const QByteArray head = Garbage(40, 1);
        const QByteArray random = head + '_' + Garbage(40, 2); // payload: 79 bytes
        QTest::newRow("random bytes") << random << head << random.mid(44, 79 - 44) << false;
        QTest::newRow("NUL bytes") << QByteArray(24, '\0') << QByteArray() << QByteArray(19, '\0') << false;
        const QByteArray burst = Garbage(340, 3);
        QTest::newRow("340-byte burst") << burst << QByteArray() << burst.mid(3, 335) << false;
        QTest::newRow("340 digits") << QByteArray(340, '1') << QByteArray() << QByteArray(335, '1') << true;
        QTest::newRow("one byte") << QByteArray(1, '\xA5') << QByteArray() << QByteArray() << false;
    }
    void garbageReplies()
    {
        QFETCH(QByteArray, garbage);
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, version);
        QFETCH(bool, decodes);
        StartModule(kPort);
        FSim->SetRawReply(garbage.toStdString(), RawReplyMode::All);
        ModalWatcher watcher;
        FForm->btnOpen->click();

        QCOMPARE(Bytes(FSim->Requests().at(0)), QByteArray("AAFAA"));
        QVERIFY(FForm->DeviceFound());
        QCOMPARE(FForm->lblStatus->text(), QStringLiteral("Device Found!"));
        QCOMPARE(FForm->EdtModel->text(), Latin1(model));
        QCOMPARE(FForm->EdtVer->text(), Latin1(version));
        QVERIFY(Received("AAFA1"));
        if (decodes) {
            QVERIFY(watcher.seen().isEmpty());
            QCOMPARE(FForm->CbxSQ->currentIndex(), 1);
            QVERIFY(FForm->Timer1->isActive());
        } else {
            QCOMPARE(watcher.seen().size(), 1);
            const ModalWatcher::Seen& box = watcher.seen().first();
            QCOMPARE(box.objectName, QStringLiteral("ErrorBox"));
            QCOMPARE(box.title, QString::fromLatin1(kAppTitle));
            QVERIFY2(box.text.endsWith(QLatin1String(" is not a valid integer value")), qPrintable(box.text));
            QVERIFY(!FForm->Timer1->isActive());
        }
        QVERIFY(FForm->btnOpen->isEnabled() && FForm->btnRead->isEnabled());

        const qsizetype boxesAfterOpen = watcher.seen().size();
        FSim->ClearRequests();
        FForm->btnSet->click();
        FForm->btnDefault->click();
        FForm->VolSet->click();
        QCOMPARE(watcher.texts().mid(boxesAfterOpen), (QStringList{kFailed, kFailed, kFailed}));
        QVERIFY(!Received("AAFA1")); // a refused DEFAULT reads nothing back
        QVERIFY(Received("AAFA2") && Received("AAFA42"));
        QVERIFY(FForm->btnSet->isEnabled() && FForm->btnDefault->isEnabled() && FForm->VolSet->isEnabled());
        QVERIFY(FForm->Link().IsOpen());
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
