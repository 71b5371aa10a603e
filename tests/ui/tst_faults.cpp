// The window and its link when the module misbehaves, over a real
// pseudo-terminal: the device goes away, the module streams noise or
// answers with garbage, or another process holds the port.
#include "AppTitle.h"
#include "Controls.h"
#include "EditCombo.h"
#include "LinkTestSupport.h"
#include "ModalWatcher.h"
#include "ModuleSimulator.h"
#include "UComm.h"
#include "UMainForm.h"
#include "WhenReady.h"
#include "WindowFixture.h"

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

using modcfg::testsupport::ModalWatcher;
using modcfg::testsupport::processCpuSeconds;

using modcfg::ui::kAppTitle;

using namespace std::chrono_literals;

// Runs a helper that verifies, and ends the test when one of its checks failed.
#define CHECKED(call)                                                                                                  \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

namespace {

const QColor kGray(128, 128, 128);
constexpr unsigned kPort = 5;
constexpr double kIdleCoreShare = 0.05; // a reader that spins takes a whole core
constexpr qint64 kLongestStallMs = 500; // events must keep flowing while the window waits
const QString kFailed = QStringLiteral("Operation failed!");

// This process's CPU time against the wall clock from start() on, and the
// longest pause between two ticks of a 20 ms timer: how long an event
// waited to be handled.
class WaitProbe : public QObject {
public:
    WaitProbe()
    {
        connect(&m_tick, &QTimer::timeout, this,
                [this] { m_longestStallMs = std::max(m_longestStallMs, m_sinceTick.restart()); });
    }
    void start()
    {
        m_cpuAtStart = processCpuSeconds();
        m_wall.start();
        m_sinceTick.start();
        m_tick.start(20);
    }
    qint64 elapsedMs() const { return m_wall.elapsed(); }
    double coreShare() const
    {
        return (processCpuSeconds() - m_cpuAtStart) / (static_cast<double>(m_wall.nsecsElapsed()) / 1e9);
    }
    qint64 longestStallMs() const { return m_longestStallMs; }
    QByteArray summary() const
    {
        return QStringLiteral("%1 % of a core over %2 ms; longest stall %3 ms")
            .arg(coreShare() * 100, 0, 'f', 2)
            .arg(elapsedMs())
            .arg(longestStallMs())
            .toLatin1();
    }

private:
    QTimer m_tick;
    double m_cpuAtStart = 0;
    QElapsedTimer m_wall;
    QElapsedTimer m_sinceTick;
    qint64 m_longestStallMs = 0;
};

#ifdef Q_OS_LINUX
// Resident memory of this process in KiB, from /proc/self/status.
long residentKb()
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
        m_child = ::fork();
        if (m_child == 0) {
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
        m_release = release[1];
        char held = 0;
        m_held = m_child > 0 && ::read(ready[0], &held, 1) == 1 && held;
        ::close(ready[0]);
    }
    ~PortHolder()
    {
        if (m_release >= 0)
            ::close(m_release);
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool held() const { return m_held; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_held = false;
};

// Reproducible garbage of every byte value except those that could make a
// digit field convert or split an identity: digits, blank, signs, "_".
QByteArray garbage(int size, unsigned seed)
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

QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

QString latin1(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

} // namespace

class TestFaults : public QObject, protected WindowFixture {
    Q_OBJECT

    bool received(const char* request) const
    {
        const auto requests = m_sim->requests();
        return std::find(requests.begin(), requests.end(), request) != requests.end();
    }

    void verifyClosed()
    {
        QVERIFY(!m_form->link().IsOpen());
        QVERIFY(!m_form->portOpen());
        QCOMPARE(m_form->shpLight->brushColor(), kGray);
        QCOMPARE(m_form->btnOpen->text(), QStringLiteral("OPEN"));
        QVERIFY(m_form->btnOpen->isEnabled());
        QVERIFY(m_form->cbxComm->isEnabled());
        QCOMPARE(m_form->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QVERIFY(!m_form->btnRead->isEnabled() && !m_form->p2->isEnabled());
    }

private slots:
    void initTestCase() { initFixture(); }
    void cleanup() { resetFixture(); }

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
        startModule(kPort);
        ModalWatcher watcher;
        WaitProbe probe;
        const auto vanish = [&] {
            m_sim->vanish();
            probe.start();
        };
        if (moment == QLatin1String("read")) {
            // Only READ is delayed, so that the device is gone before any byte of it.
            WhenReady slowRead([&] { return received("AAFAA"); }, [&] { m_sim->setFault("delay", 300ms); });
            WhenReady gone([&] { return received("AAFA1"); }, vanish);
            m_form->btnOpen->click();
            QVERIFY(gone.done());
            QVERIFY(m_form->Timer1->isActive());
        } else {
            CHECKED(openFound());
            if (moment == QLatin1String("set")) {
                m_sim->setFault("delay", 300ms);
                WhenReady gone([&] { return m_form->link().FBusy && !m_sim->requests().empty(); }, vanish);
                m_form->btnSet->click();
                QVERIFY(gone.done());
            } else {
                vanish();
            }
        }
        QCOMPARE(watcher.texts(), boxes);

        QTRY_VERIFY_WITH_TIMEOUT(!m_form->link().IsOpen(), 8000);
        while (probe.elapsedMs() < 1500)
            QTest::qWait(50);
        QVERIFY2(probe.coreShare() < kIdleCoreShare, probe.summary());
        QVERIFY2(probe.longestStallMs() < kLongestStallMs, probe.summary());
        CHECKED(verifyClosed());
        QCOMPARE(watcher.texts(), boxes);
        QCOMPARE(m_form->EdtModel->text(), QStringLiteral("KV100"));
    }

    // A module that streams bytes without pause: every burst stops at 340
    // bytes, memory stays flat, the poll and the commands still return.
    void noiseWithoutPause()
    {
        startModule(kPort);
        CHECKED(openFound());
        ModalWatcher watcher;
        WaitProbe probe;
#ifdef Q_OS_LINUX
        const long residentBefore = residentKb();
#endif
        m_sim->setFault("noise");
        probe.start();
        QTest::qWait(4500); // two poll ticks identify against the noise
        for (int round = 0; round < 3; ++round) {
            QVERIFY(m_form->link().Transact("AAFAA"));
            QVERIFY2(m_form->link().ReplyText().size() <= 338,
                     QByteArray::number(static_cast<qulonglong>(m_form->link().ReplyText().size())));
        }
#ifdef Q_OS_LINUX
        const long growthKb = residentKb() - residentBefore;
        QVERIFY2(residentBefore > 0 && growthKb < 8 * 1024, QByteArray::number(growthKb) + " KiB more");
#endif
        QVERIFY2(probe.longestStallMs() < kLongestStallMs, probe.summary());
        QVERIFY(watcher.seen().isEmpty());
        QVERIFY(m_form->link().IsOpen());
        QCOMPARE(m_form->lblStatus->text(), QStringLiteral("Device Found!"));

        QElapsedTimer clock;
        clock.start();
        m_form->btnSet->click();
        m_form->VolSet->click();
        QCOMPARE(watcher.texts(), (QStringList{kFailed, kFailed}));
        m_form->btnRead->click(); // noise fails to convert, or decodes: either way it returns
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(m_form->btnSet->isEnabled() && m_form->VolSet->isEnabled() && m_form->btnRead->isEnabled());
        QVERIFY(m_form->link().IsOpen());
    }

    // Another process holds the port: OPEN fails quietly, and works once
    // the port is free again.
    void portHeldByAnotherProcess()
    {
        startModule(kPort);
        ModalWatcher watcher;
        {
            PortHolder holder(m_sim->devicePath());
            QVERIFY(holder.held());
            m_form->btnOpen->click();
            CHECKED(verifyClosed());
            QVERIFY(!m_form->Timer1->isActive());
            QTest::qWait(100);
            QVERIFY(watcher.seen().isEmpty());
            QVERIFY(m_sim->requests().empty());
        }
        m_form->btnOpen->click();
        QVERIFY(m_form->deviceFound());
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
        const QByteArray head = garbage(40, 1);
        const QByteArray random = head + '_' + garbage(40, 2); // payload: 79 bytes
        QTest::newRow("random bytes") << random << head << random.mid(44, 79 - 44) << false;
        QTest::newRow("NUL bytes") << QByteArray(24, '\0') << QByteArray() << QByteArray(19, '\0') << false;
        const QByteArray burst = garbage(340, 3);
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
        startModule(kPort);
        m_sim->setFault("raw-all", garbage.toStdString());
        ModalWatcher watcher;
        m_form->btnOpen->click();

        QCOMPARE(bytes(m_sim->requests().at(0)), QByteArray("AAFAA"));
        QVERIFY(m_form->deviceFound());
        QCOMPARE(m_form->lblStatus->text(), QStringLiteral("Device Found!"));
        QCOMPARE(m_form->EdtModel->text(), latin1(model));
        QCOMPARE(m_form->EdtVer->text(), latin1(version));
        QVERIFY(received("AAFA1"));
        if (decodes) {
            QVERIFY(watcher.seen().isEmpty());
            QCOMPARE(m_form->CbxSQ->currentIndex(), 1);
            QVERIFY(m_form->Timer1->isActive());
        } else {
            QCOMPARE(watcher.seen().size(), 1);
            const ModalWatcher::Seen& box = watcher.seen().first();
            QCOMPARE(box.objectName, QStringLiteral("ErrorBox"));
            QCOMPARE(box.title, QString::fromLatin1(kAppTitle));
            QVERIFY2(box.text.endsWith(QLatin1String(" is not a valid integer value")), qPrintable(box.text));
            QVERIFY(!m_form->Timer1->isActive());
        }
        QVERIFY(m_form->btnOpen->isEnabled() && m_form->btnRead->isEnabled());

        const qsizetype boxesAfterOpen = watcher.seen().size();
        m_sim->clearRequests();
        m_form->btnSet->click();
        m_form->btnDefault->click();
        m_form->VolSet->click();
        QCOMPARE(watcher.texts().mid(boxesAfterOpen), (QStringList{kFailed, kFailed, kFailed}));
        QVERIFY(!received("AAFA1")); // a refused DEFAULT reads nothing back
        QVERIFY(received("AAFA2") && received("AAFA42"));
        QVERIFY(m_form->btnSet->isEnabled() && m_form->btnDefault->isEnabled() && m_form->VolSet->isEnabled());
        QVERIFY(m_form->link().IsOpen());
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
