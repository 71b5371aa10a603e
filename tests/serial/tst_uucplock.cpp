// UUCP lock files: who holds a port by them, and the component honouring
// them, over real pseudo-terminals and the system's lock folder. Every lock
// file a test makes is removed again.
#include "LinkTestSupport.h"
#include "PtyPort.h"
#include "SPComm.h"
#include "UucpLock.h"

#include <QProcess>
#include <QTest>

#include <cstdint>
#include <fstream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A lock file written as another program would, removed on destruction.
class ForeignLock {
public:
    ForeignLock(std::string path, const std::string& content) : FPath(std::move(path))
    {
        std::ofstream(FPath, std::ios::binary) << content;
    }
    ~ForeignLock() { ::unlink(FPath.c_str()); }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

private:
    std::string FPath;
};

std::string TextPid(long pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

std::string BinaryPid(long pid)
{
    const auto value = static_cast<std::int32_t>(pid);
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A pid that no process has: one that was just reaped.
long GonePid()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForFinished();
    return static_cast<long>(process.processId() ? process.processId() : 0x3FFFFFFF);
}

} // namespace

class TestUucpLock : public QObject {
    Q_OBJECT

    QProcess FOther; // a live process of someone else
    long FOtherPid = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(FRuntime.isValid());
        if (::access(serial::kUucpLockFolder, W_OK) != 0)
            QSKIP("the lock folder is not writable here");
        FOther.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(FOther.waitForStarted());
        FOtherPid = static_cast<long>(FOther.processId());
    }
    void cleanupTestCase()
    {
        FOther.kill();
        FOther.waitForFinished();
    }

    // The lock's name comes from the device's real path, not from the link
    // that named the port.
    void namesTheRealDevice()
    {
        PtyPort pty;
        const std::string viaLink = serial::uucpLockPath(pty.LinkPath());
        QCOMPARE(viaLink, serial::uucpLockPath(pty.DevicePath()));
        const std::string pts = pty.DevicePath().substr(std::string("/dev/pts/").size());
        QCOMPARE(viaLink, std::string(serial::kUucpLockFolder) + "/LCK..pts_" + pts);
    }

    void owner_data()
    {
        QTest::addColumn<QString>("content"); // text, binary, stale, garbage, none
        QTest::addColumn<bool>("live");
        QTest::newRow("pid as text") << QStringLiteral("text") << true;
        QTest::newRow("pid as 4 bytes") << QStringLiteral("binary") << true;
        QTest::newRow("pid gone") << QStringLiteral("stale") << false;
        QTest::newRow("no pid") << QStringLiteral("garbage") << false;
        QTest::newRow("no file") << QStringLiteral("none") << false;
    }
    void owner()
    {
        QFETCH(QString, content);
        QFETCH(bool, live);
        PtyPort pty;
        const std::string lockPath = serial::uucpLockPath(pty.DevicePath());
        std::optional<ForeignLock> lock;
        if (content == QLatin1String("text"))
            lock.emplace(lockPath, TextPid(FOtherPid));
        else if (content == QLatin1String("binary"))
            lock.emplace(lockPath, BinaryPid(FOtherPid));
        else if (content == QLatin1String("stale"))
            lock.emplace(lockPath, TextPid(GonePid()));
        else if (content == QLatin1String("garbage"))
            lock.emplace(lockPath, "not a pid\n");
        QCOMPARE(serial::uucpLockOwner(pty.LinkPath()), live ? FOtherPid : 0L);

        // The component honours a live lock and takes over any other.
        TComm comm;
        comm.SetCommPort(pty.Port());
        if (live) {
            QVERIFY_THROWS_EXCEPTION(ECommsError, comm.StartComm());
            QVERIFY(!comm.PortOpen());
            QCOMPARE(serial::uucpLockOwner(pty.DevicePath()), FOtherPid); // left as it was
        } else {
            comm.StartComm();
            QVERIFY(comm.PortOpen());
            QCOMPARE(ReadFile(lockPath), TextPid(::getpid()));
            comm.StopComm();
            QVERIFY(!Exists(lockPath));
        }
    }

    // Ours exists exactly while the port is open, readable by all; another
    // process sees us as the owner.
    void oursWhileOpen()
    {
        PtyPort pty;
        const std::string lockPath = serial::uucpLockPath(pty.DevicePath());
        {
            TComm comm;
            comm.SetCommPort(pty.Port());
            comm.StartComm();
            QVERIFY(comm.PortOpen());
            QCOMPARE(serial::uucpLockOwner(pty.DevicePath()), static_cast<long>(::getpid()));
            struct stat info {};
            QVERIFY(::stat(lockPath.c_str(), &info) == 0);
            QCOMPARE(info.st_mode & 0777, 0644u);
            QVERIFY(!serial::UucpLock::acquire(pty.DevicePath()).has_value());
        } // destroyed while open
        QVERIFY(!Exists(lockPath));
        QCOMPARE(serial::uucpLockOwner(pty.DevicePath()), 0L);
    }

private:
    PrivateRuntimeDir FRuntime;
};

QTEST_GUILESS_MAIN(TestUucpLock)
#include "tst_uucplock.moc"
