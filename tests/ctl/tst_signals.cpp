// Ctrl-C against modcfgctl at the moments where the exit status must tell
// what happened on the line: after the backup, before the write went out
// (130, nothing sent), and after the write was verified (0).
//
// The tool is held at such a moment without timing: its stdout or stderr is
// a pipe the test filled before it started, so the tool's first write there
// blocks until the test drains it. /proc shows which threads are blocked
// writing to that descriptor.

#include "CtlTestSupport.h"
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::ModuleSimulator;

extern char** environ;

namespace {

// modcfgctl with stdout and stderr on pipes of one page each; `heldFd`
// (1 or 2) starts full.
class HeldProcess {
public:
    HeldProcess(const QProcessEnvironment& env, const QStringList& args, int heldFd)
    {
        if (::pipe2(m_pipes[0], O_CLOEXEC) != 0 || ::pipe2(m_pipes[1], O_CLOEXEC) != 0)
            return;
        m_held = heldFd == 1 ? 0 : 1;
        int* held = m_pipes[m_held];
        ::fcntl(held[1], F_SETPIPE_SZ, 4096);
        ::fcntl(held[1], F_SETFL, O_NONBLOCK);
        const std::string chunk(512, '#');
        for (;;) {
            const ssize_t n = ::write(held[1], chunk.data(), chunk.size());
            if (n <= 0)
                break;
            m_filler[heldFd == 1 ? 0 : 1] += static_cast<std::size_t>(n);
        }
        ::fcntl(held[1], F_SETFL, 0);

        std::vector<std::string> argv{MODCFGCTL_PROGRAM};
        for (const QString& a : args)
            argv.push_back(a.toStdString());
        std::vector<std::string> envp;
        for (const QString& e : env.toStringList())
            envp.push_back(e.toStdString());
        std::vector<char*> argvp;
        std::vector<char*> envpp;
        for (std::string& a : argv)
            argvp.push_back(a.data());
        argvp.push_back(nullptr);
        for (std::string& e : envp)
            envpp.push_back(e.data());
        envpp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, m_pipes[0][1], 1);
        posix_spawn_file_actions_adddup2(&actions, m_pipes[1][1], 2);
        if (posix_spawn(&m_pid, argvp[0], &actions, nullptr, argvp.data(), envpp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int* p : m_pipes) {
            ::close(p[1]);
            p[1] = -1;
            ::fcntl(p[0], F_SETFL, O_NONBLOCK);
        }
    }
    ~HeldProcess()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int* p : m_pipes) {
            if (p[0] >= 0)
                ::close(p[0]);
        }
    }

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // How many of its threads are blocked writing to `fd`.
    int threadsWritingTo(int fd) const
    {
        int writing = 0;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(m_pid);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(tasks + "/" + task + "/syscall");
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
            bool number = false;
            const long call = fields.value(0).toLong(&number);
            bool hex = false;
            const long first = fields.value(1).toLong(&hex, 16);
            if (number && hex && (call == SYS_write || call == SYS_writev) && first == fd)
                ++writing;
        }
        return writing;
    }

    // Until `done` holds or the process ends, at most `ms`; reads what comes
    // meanwhile on the pipe that is not held.
    template <class Predicate> bool waitFor(Predicate done, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!done()) {
            for (int i = 0; i < 2; ++i) {
                if (i != m_held)
                    drain(i);
            }
            if (exited() || deadline.hasExpired())
                return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Drains both pipes until the process ends; its exit status, -1 when it
    // did not end within `ms` or was killed by a signal.
    int finish(int ms)
    {
        m_held = -1;
        waitFor([] { return false; }, ms);
        drain(0);
        drain(1);
        return m_status && WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : -1;
    }

    bool exited()
    {
        if (m_status)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = status;
        return m_status.has_value();
    }

    // What the tool wrote, without the filler.
    QString out() const { return QString::fromUtf8(m_text[0].mid(static_cast<int>(m_filler[0]))); }
    QString err() const { return QString::fromUtf8(m_text[1].mid(static_cast<int>(m_filler[1]))); }

private:
    void drain(int i)
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_pipes[i][0], buffer, sizeof buffer)) > 0)
            m_text[i].append(buffer, static_cast<int>(n));
    }

    int m_pipes[2][2] = {{-1, -1}, {-1, -1}}; // stdout, stderr: read and write ends
    std::size_t m_filler[2] = {0, 0};
    int m_held = -1; // the pipe not read until finish(): 0 stdout, 1 stderr
    QByteArray m_text[2];
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

bool procReadable()
{
    QFile file(QStringLiteral("/proc/self/syscall"));
    return file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty();
}

} // namespace

class TestSignals : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        if (!procReadable())
            QSKIP("/proc/PID/syscall cannot be read here; the test needs it to see where the tool waits");
    }

    // Ctrl-C once the backup is saved and before the write goes out: 130,
    // nothing sent, the backup kept.
    void interruptBeforeTheWrite()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 6})");
        HeldProcess tool(ctl.env(), {"-p", port(module), "write", plan}, 2);
        QVERIFY(tool.started());
        // Held at "Backup saved: ...", its first line on stderr.
        QVERIFY2(tool.waitFor([&] { return tool.threadsWritingTo(2) == 1; }, 30000), qPrintable(tool.err()));
        QCOMPARE(QDir(ctl.backupDir()).entryList(QDir::Files).size(), 1);
        QVERIFY(!receivedWrite(module));

        ::kill(tool.pid(), SIGINT);
        // The signal's thread is held too, on its own line.
        QVERIFY(tool.waitFor([&] { return tool.threadsWritingTo(2) == 2; }, 10000));
        const int exit = tool.finish(30000);
        QVERIFY2(exit == 130, qPrintable(QStringLiteral("exit %1\n%2").arg(exit).arg(tool.err())));
        QVERIFY2(tool.err().contains("Interrupted; nothing was written to the module."), qPrintable(tool.err()));
        // Nothing to put back: no restore hint for a write that never went out.
        QVERIFY2(!tool.err().contains("to put them back"), qPrintable(tool.err()));
        QVERIFY(!receivedWrite(module));
        QCOMPARE(QDir(ctl.backupDir()).entryList(QDir::Files).size(), 1);
    }

    // Ctrl-C while "Written and verified" is being printed: 0, the outcome printed.
    void interruptAfterVerified()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 6})");
        HeldProcess tool(ctl.env(), {"-p", port(module), "write", plan}, 1);
        QVERIFY(tool.started());
        QVERIFY2(tool.waitFor([&] { return tool.threadsWritingTo(1) == 1; }, 30000), qPrintable(tool.err()));
        QVERIFY(receivedWrite(module));

        ::kill(tool.pid(), SIGINT);
        // The signal is taken once its thread says so (or ends the process).
        QVERIFY(tool.waitFor([&] { return tool.err().contains("modcfgctl: "); }, 10000) || tool.exited());
        const int exit = tool.finish(30000);
        QVERIFY2(exit == 0, qPrintable(QStringLiteral("exit %1\n%2").arg(exit).arg(tool.err())));
        QVERIFY2(tool.out().contains("Written and verified"), qPrintable(tool.out()));
    }

private:
    PrivateRuntimeDir m_runtime;
};

QTEST_GUILESS_MAIN(TestSignals)
#include "tst_signals.moc"
