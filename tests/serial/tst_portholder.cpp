// The process named as a port's holder: the owner of a lock on that very
// device, found in /proc/locks by the filesystem's device number and the
// inode, never a lock on another file.
#include "LinkTestSupport.h"
#include "PortHolder.h"
#include "PtyPort.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::PtyPort;

using OptionalPid = std::optional<long>;
Q_DECLARE_METATYPE(OptionalPid)

namespace {

// A device number as /proc/locks writes it: 0x19 on major 0 is "00:19".
constexpr unsigned long long kFileSystem = (0ULL << 8) | 0x19; // makedev(0, 0x19) for small numbers
constexpr unsigned long long kInode = 87;

} // namespace

class TestPortHolder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        QCOMPARE(makedev(0, 0x19), static_cast<dev_t>(kFileSystem));
    }

    void lockTable_data()
    {
        QTest::addColumn<QString>("locks");
        QTest::addColumn<OptionalPid>("holder");
        QTest::newRow("flock on the device") << "1: FLOCK  ADVISORY  WRITE 4242 00:19:87 0 EOF\n" << OptionalPid(4242);
        QTest::newRow("POSIX lock on the device") << "7: POSIX  ADVISORY  WRITE 31 00:19:87 0 EOF\n" << OptionalPid(31);
        QTest::newRow("another inode, same filesystem") << "1: FLOCK  ADVISORY  WRITE 4242 00:19:88 0 EOF\n"
                                                        << OptionalPid();
        QTest::newRow("same inode, another minor") << "1: FLOCK  ADVISORY  WRITE 4242 00:1a:87 0 EOF\n"
                                                   << OptionalPid();
        QTest::newRow("same inode, another major") << "1: FLOCK  ADVISORY  WRITE 4242 08:19:87 0 EOF\n"
                                                   << OptionalPid();
        QTest::newRow("inode whose digits begin the same") << "1: FLOCK  ADVISORY  WRITE 4242 00:19:870 0 EOF\n"
                                                           << OptionalPid();
        QTest::newRow("waiting, not holding") << "1: -> FLOCK  ADVISORY  WRITE 4243 00:19:87 0 EOF\n" << OptionalPid();
        QTest::newRow("the holder after another node's lock")
            << "1: FLOCK  ADVISORY  WRITE 11 00:19:86 0 EOF\n2: FLOCK  ADVISORY  WRITE 12 00:19:87 0 EOF\n"
            << OptionalPid(12);
        QTest::newRow("ours is not a holder")
            << QStringLiteral("1: FLOCK  ADVISORY  WRITE %1 00:19:87 0 EOF\n").arg(::getpid()) << OptionalPid();
        QTest::newRow("empty") << "" << OptionalPid();
    }
    void lockTable()
    {
        QFETCH(QString, locks);
        QFETCH(OptionalPid, holder);
        QCOMPARE(modcfg::serial::lockHolderIn(locks.toStdString(), kFileSystem, kInode), holder);
    }

    // A flock on another pseudo-terminal (the same filesystem) names no
    // holder for this one; the lock's own device names it.
    void lockOnAnotherNodeOfTheFileSystem()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
            QSKIP("flock(1) is missing");
        PtyPort target;
        PtyPort other;
        struct stat a {};
        struct stat b {};
        QVERIFY(::stat(target.devicePath().c_str(), &a) == 0 && ::stat(other.devicePath().c_str(), &b) == 0);
        QCOMPARE(a.st_dev, b.st_dev);
        QProcess locker;
        locker.start(QStringLiteral("flock"),
                     {QStringLiteral("--no-fork"), QString::fromStdString(other.devicePath()), QStringLiteral("-c"),
                      QStringLiteral("echo held; exec sleep 60")});
        QVERIFY(locker.waitForReadyRead(10000));
        QCOMPARE(locker.readLine().trimmed(), QByteArray("held"));
        const long pid = static_cast<long>(locker.processId());

        QCOMPARE(modcfg::serial::portLockHolderPid(other.devicePath()), OptionalPid(pid));
        QCOMPARE(modcfg::serial::portLockHolderPid(target.devicePath()), OptionalPid());
        locker.kill();
        locker.waitForFinished(10000);
    }

    // A lock whose taker has ended is named by the process that inherited
    // its descriptor of this device, never by one holding a lock on another
    // terminal (started earlier, so found first among the processes).
    void lockLeftToAnHeir()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
            QSKIP("flock(1) is missing");
        PtyPort target;
        PtyPort other;
        QProcess otherLocker;
        otherLocker.start(QStringLiteral("flock"),
                          {QStringLiteral("--no-fork"), QString::fromStdString(other.devicePath()),
                           QStringLiteral("-c"), QStringLiteral("echo held; exec sleep 60")});
        QVERIFY(otherLocker.waitForReadyRead(10000));
        QCOMPARE(otherLocker.readLine().trimmed(), QByteArray("held"));

        // flock(1) forks the command, which inherits the locked descriptor.
        QProcess taker;
        taker.start(QStringLiteral("flock"),
                    {QString::fromStdString(target.devicePath()), QStringLiteral("-c"),
                     QStringLiteral("echo $$; exec sleep 60")});
        QVERIFY(taker.waitForReadyRead(10000));
        const long heir = taker.readLine().trimmed().toLong();
        QVERIFY(heir > 0);
        const auto killHeir = qScopeGuard([heir] { ::kill(static_cast<pid_t>(heir), SIGKILL); });
        QCOMPARE(modcfg::serial::portLockHolderPid(target.devicePath()), OptionalPid(taker.processId()));
        taker.kill();
        QVERIFY(taker.waitForFinished(10000));

        QCOMPARE(modcfg::serial::portLockHolderPid(target.devicePath()), OptionalPid(heir));
        otherLocker.kill();
        otherLocker.waitForFinished(10000);
    }

private:
    PrivateRuntimeDir m_runtime;
};

QTEST_GUILESS_MAIN(TestPortHolder)
#include "tst_portholder.moc"
