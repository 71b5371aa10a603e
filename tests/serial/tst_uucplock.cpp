// UUCP lock files: who holds a port by them, and the component honouring
// them, over real pseudo-terminals and the system's lock folder. Every lock
// file a test makes is removed again.
#include "LinkTestSupport.h"
#include "LiveTerminal.h"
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

using modcfg::testsupport::LiveTerminal;
using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::PtyPort;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A lock file written as another program would, removed on destruction.
class ForeignLock {
public:
    ForeignLock(std::string path, const std::string& content) : m_path(std::move(path))
    {
        std::ofstream(m_path, std::ios::binary) << content;
    }
    ~ForeignLock() { ::unlink(m_path.c_str()); }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

private:
    std::string m_path;
};

std::string textPid(long pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

std::string binaryPid(long pid)
{
    const auto value = static_cast<std::int32_t>(pid);
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A pid that no process has: one that was just reaped.
long gonePid()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForFinished();
    return static_cast<long>(process.processId() ? process.processId() : 0x3FFFFFFF);
}

} // namespace

class TestUucpLock : public QObject {
    Q_OBJECT

    QProcess m_other; // a live process of someone else
    long m_otherPid = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        if (::access(modcfg::serial::kUucpLockFolder, W_OK) != 0)
            QSKIP("the lock folder is not writable here");
        m_other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(m_other.waitForStarted());
        m_otherPid = static_cast<long>(m_other.processId());
    }
    void cleanupTestCase()
    {
        m_other.kill();
        m_other.waitForFinished();
    }

    // The lock's name comes from the device's real path, not from the link
    // that named the port.
    void namesTheRealDevice()
    {
        PtyPort pty;
        const std::string viaLink = modcfg::serial::uucpLockPath(pty.linkPath());
        QCOMPARE(viaLink, modcfg::serial::uucpLockPath(pty.devicePath()));
        const std::string pts = pty.devicePath().substr(std::string("/dev/pts/").size());
        QCOMPARE(viaLink, std::string(modcfg::serial::kUucpLockFolder) + "/LCK..pts_" + pts);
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
        const std::string lockPath = modcfg::serial::uucpLockPath(pty.devicePath());
        std::optional<ForeignLock> lock;
        if (content == QLatin1String("text"))
            lock.emplace(lockPath, textPid(m_otherPid));
        else if (content == QLatin1String("binary"))
            lock.emplace(lockPath, binaryPid(m_otherPid));
        else if (content == QLatin1String("stale"))
            lock.emplace(lockPath, textPid(gonePid()));
        else if (content == QLatin1String("garbage"))
            lock.emplace(lockPath, "not a pid\n");
        QCOMPARE(modcfg::serial::uucpLockOwner(pty.linkPath()), live ? m_otherPid : 0L);

        // The component honours a live lock and takes over any other.
        TComm comm;
        comm.setCommPort(pty.port());
        if (live) {
            QVERIFY_THROWS_EXCEPTION(ECommsError, comm.StartComm());
            QVERIFY(!comm.PortOpen());
            QCOMPARE(modcfg::serial::uucpLockOwner(pty.devicePath()), m_otherPid); // left as it was
        } else {
            comm.StartComm();
            QVERIFY(comm.PortOpen());
            QCOMPARE(readFile(lockPath), textPid(::getpid()));
            comm.StopComm();
            QVERIFY(!exists(lockPath));
        }
    }

    // Ours exists exactly while the port is open, readable by all; another
    // process sees us as the owner.
    void oursWhileOpen()
    {
        PtyPort pty;
        const std::string lockPath = modcfg::serial::uucpLockPath(pty.devicePath());
        {
            TComm comm;
            comm.setCommPort(pty.port());
            comm.StartComm();
            QVERIFY(comm.PortOpen());
            QCOMPARE(modcfg::serial::uucpLockOwner(pty.devicePath()), static_cast<long>(::getpid()));
            struct stat info {};
            QVERIFY(::stat(lockPath.c_str(), &info) == 0);
            QCOMPARE(info.st_mode & 0777, 0644u);
            QVERIFY(!modcfg::serial::UucpLock::acquire(pty.devicePath()).has_value());
        } // destroyed while open
        QVERIFY(!exists(lockPath));
        QCOMPARE(modcfg::serial::uucpLockOwner(pty.devicePath()), 0L);
    }

    // A live holder's lock refuses the port before anything of the line is
    // touched: a terminal in use keeps its settings.
    void liveLockRefusedBeforeTheLine()
    {
        LiveTerminal terminal;
        QVERIFY(terminal.isValid());
        const termios before = terminal.settings();
        ForeignLock lock(modcfg::serial::uucpLockPath(terminal.path()), textPid(m_otherPid));
        bool refused = false;
        try {
            modcfg::serial::openSerialDevicePath(terminal.path(), modcfg::serial::LineSettings{});
        } catch (const modcfg::serial::SerialOpenError& e) {
            refused = e.cause() == modcfg::serial::SerialOpenError::Cause::Busy;
        }
        QVERIFY(refused);
        QVERIFY(!terminal.lineTouched());
        QVERIFY2(LiveTerminal::sameLine(before, terminal.settings()),
                 (LiveTerminal::describe(before) + " became " + LiveTerminal::describe(terminal.settings())).c_str());
    }

private:
    PrivateRuntimeDir m_runtime;
};

QTEST_GUILESS_MAIN(TestUucpLock)
#include "tst_uucplock.moc"
