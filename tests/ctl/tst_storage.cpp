// What modcfgctl stores, against the machine's real storage faults: backups
// on a full file system and from parallel processes, names taken by others,
// outputs that cannot be written (/dev/full, a missing folder), the batch
// report kept across runs, and the conventions for '-'.

#include "Backup.h"
#include "CtlTestSupport.h"
#include "Failure.h"
#include "LinkTestSupport.h"
#include "ModuleSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::ModuleSimulator;

namespace {

// A tmpfs of 64 KiB mounted on a temporary folder and filled to the last
// byte, or to the last `freePages` pages of 4 KiB; unmounted when it goes.
// Needs root (CAP_SYS_ADMIN).
class FullFileSystem {
public:
    // Mounts the tmpfs, fills it with a single file and then cuts that file back by `freePages`
    // pages. The outcome is read from mounted() and full(): a failed mount leaves both false and
    // the reason in error().
    explicit FullFileSystem(int freePages = 0)
    {
        if (::mount("tmpfs", m_dir.path().toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k,mode=0755")
            != 0) {
            // Taken at once, before another call can overwrite errno.
            m_error = std::strerror(errno);
            return;
        }
        m_mounted = true;
        const QByteArray filler = (m_dir.path() + QStringLiteral("/filler")).toLocal8Bit();
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string chunk(4096, 'x');
        // Whole pages first, for speed. The loop ends at the first write that returns an error or
        // nothing.
        while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {}
        const std::string byte(1, 'x');
        // Single bytes take up whatever a 4 KiB write could not. The loop ends on a failed write,
        // and the next line reads the errno of that failure, so no other call may come between
        // them.
        while (fd >= 0 && ::write(fd, byte.data(), 1) > 0) {}
        // Only ENOSPC counts as full: a filler that could not be opened, or a write that failed
        // for another reason, must not pass for a full disk.
        m_full = fd >= 0 && errno == ENOSPC;
        // A filler of 65536 bytes with freePages = 1 is cut to 61440, which frees one page. The
        // cut is tried only if the disk was really full, and a failed cut turns full() false.
        if (fd >= 0 && freePages > 0)
            m_full = m_full && ::ftruncate(fd, ::lseek(fd, 0, SEEK_END) - 4096 * freePages) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    // MNT_DETACH takes the mount away even if something still has a file open on it. This body
    // runs before m_dir is destroyed, so the temporary folder is an ordinary one again when
    // QTemporaryDir removes it.
    ~FullFileSystem()
    {
        if (m_mounted)
            ::umount2(m_dir.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    // To be checked before full(): false means that the environment does not allow the mount,
    // which is a reason to skip and not a failure.
    bool mounted() const { return m_mounted; }
    bool full() const { return m_full; }
    const std::string& error() const { return m_error; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_full = false;
    std::string m_error;
};

// A file that cannot be read, or does not hold a JSON object, gives an empty object, so the
// caller's comparison of a value fails instead of the helper.
QJsonObject jsonFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Everything in a folder, hidden files too.
QStringList entries(const QString& dir)
{
    // Hidden files are listed so that a temporary file left behind is counted. QDir::System is
    // needed for symbolic links whose target is missing, as in backupNameTaken. A folder that does
    // not exist gives an empty list.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Requests other than identify and read: what would change the module.
std::vector<std::string> changingRequests(const ModuleSimulator& module)
{
    std::vector<std::string> changing;
    for (const std::string& request : module.requests()) {
        // rfind with position 0 can only match at the start, so this is a prefix test. A request
        // with any other beginning counts as changing, including one this test does not know.
        if (request.rfind("AAFAA", 0) != 0 && request.rfind("AAFA1", 0) != 0)
            changing.push_back(request);
    }
    return changing;
}

// The simulated module's block with channel 1's TX frequency replaced.
std::string blockWithTx1(const std::string& block, const std::string& tx)
{
    // Overwrites the 8 characters from offset 2. `tx` must be 8 characters long, like "431.1000",
    // or everything behind it in the block shifts.
    std::string changed = block;
    changed.replace(2, 8, tx);
    return changed;
}

} // namespace

// Most tests run modcfgctl as a process against a simulated module and compare three things: the
// exit status and messages, the requests the module received, and the files left on disk. Modules,
// environments and folders belong to the single test; only the runtime folder is shared.
// backupNameTaken is different: it calls saveBackup directly, because it has to control the time
// from which the name is made.
class TestStorage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    // The backup cannot be stored: exit 10, nothing sent, no empty file left.
    void backupOnFullDisk_data()
    {
        QTest::addColumn<QStringList>("args");
        // "PLAN" is a placeholder: the plan's path is known only once the test has made its
        // CtlEnvironment.
        QTest::newRow("write") << QStringList{"write", "PLAN"};
        QTest::newRow("reset --yes") << QStringList{"reset", "--yes"};
    }
    void backupOnFullDisk()
    {
        QFETCH(QStringList, args);
        FullFileSystem disk;
        if (!disk.mounted())
            QSKIP(qPrintable(QStringLiteral("mounting a small tmpfs is not permitted here (%1); the test needs root")
                                 .arg(QString::fromStdString(disk.error()))));
        QVERIFY(disk.full());
        ModuleSimulator module;
        CtlEnvironment ctl;
        // Moves only the tool's state, and with it the backups, to the full disk. The plan file is
        // created through `ctl` and stays readable elsewhere.
        ctl.env().insert(QStringLiteral("XDG_STATE_HOME"), disk.path());
        args.replaceInStrings(QStringLiteral("PLAN"), ctl.file(QStringLiteral("plan.json"), R"({"squelch": 3})"));

        const CtlResult r = ctl.run(QStringList{"-p", port(module)} + args);
        QVERIFY2(r.exit == 10, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exit).arg(r.out, r.err)));
        QVERIFY2(r.err.contains("No space left on device") && r.err.contains("Nothing was sent"), qPrintable(r.err));
        QVERIFY2(!r.err.contains("Backup saved"), qPrintable(r.err));
        // Identify and read requests are allowed, since the tool needs the old settings before it
        // can try to save them.
        QVERIFY(changingRequests(module).empty());
        // Passes whether the folder was never made or is empty; a partial or temporary backup,
        // hidden or not, fails it.
        QCOMPARE(entries(disk.path() + QStringLiteral("/modcfg/backups")), QStringList());
    }

    // The trace fills the disk during a write: the write is verified, and
    // the lost trace is exit 11, not 0, in the JSON document too.
    void traceFillsTheDisk_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("text") << false;
        QTest::newRow("--json") << true;
    }
    void traceFillsTheDisk()
    {
        QFETCH(bool, json);
        FullFileSystem disk(1); // room for the heading, not for the whole write
        if (!disk.mounted())
            QSKIP(qPrintable(QStringLiteral("mounting a small tmpfs is not permitted here (%1); the test needs root")
                                 .arg(QString::fromStdString(disk.error()))));
        // With a free page asked for, full() means that the disk was filled and the page then
        // given back.
        QVERIFY(disk.full());
        ModuleSimulator module;
        CtlEnvironment ctl;
        // Only the trace goes to the small disk. The state folder is left alone, so the backup
        // succeeds and the lost trace is the one thing that goes wrong.
        const QString trace = disk.path() + QStringLiteral("/trace.txt");
        const QString plan = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 3})");

        const CtlResult r = ctl.run(QStringList{"-p", port(module), "--trace", trace}
                                    + (json ? QStringList{"--json"} : QStringList{}) + QStringList{"write", plan});
        QVERIFY2(r.exit == 11, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exit).arg(r.out, r.err)));
        if (json) {
            const QJsonObject result = QJsonDocument::fromJson(r.out.toUtf8()).object();
            // The document has to carry both facts: "ok" is false with the file error, while
            // "verified" and "backup" still tell that the module was written and its old settings
            // kept.
            QVERIFY2(result.value("ok") == false, qPrintable(r.out));
            QCOMPARE(result.value("error").toObject().value("code").toString(), QStringLiteral("file_error"));
            QVERIFY2(result.value("error").toObject().value("message").toString().contains(trace), qPrintable(r.out));
            QVERIFY2(result.value("verified") == true && !result.value("backup").toString().isEmpty(),
                     qPrintable(r.out));
        } else {
            QVERIFY2(r.out.contains("Written and verified"), qPrintable(r.out));
            QVERIFY2(r.err.contains(QStringLiteral("Cannot write %1: No space left on device").arg(trace)),
                     qPrintable(r.err));
        }
        QVERIFY(receivedWrite(module));
        // The beginning of the trace that fitted on the free page is kept.
        QVERIFY(QFile(trace).size() > 0);
    }

    // 16 processes writing 16 modules at once: 16 backups, each the old
    // settings of the module its process wrote.
    void parallelBackups()
    {
        constexpr int kModules = 16;
        CtlEnvironment ctl;
        const QString plan = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 7})");
        std::vector<std::unique_ptr<ModuleSimulator>> modules;
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < kModules; ++i) {
            modules.push_back(std::make_unique<ModuleSimulator>());
            // Each module gets a frequency of its own, from "431.1000" for i = 0 to "431.2875" for
            // i = 15. Four decimals throughout keep the text at the 8 characters blockWithTx1
            // needs.
            const std::string tx = "431." + std::to_string(1000 + 125 * i);
            modules.back()->setBlock(blockWithTx1(modules.back()->block(), tx));
        }
        // The processes start in a loop of their own, once all modules are ready, and share one
        // environment, so they compete for names in the same backup folder.
        for (int i = 0; i < kModules; ++i) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->setProcessEnvironment(ctl.env());
            // Generous deadlines: 16 processes and 16 simulated lines share a busy machine.
            processes.back()->start(QStringLiteral(MODCFGCTL_PROGRAM),
                                    {"-p", port(*modules[i]), "--timeout", "5000", "write", plan});
        }
        // Collects the printed paths; insert() reports false for a path that is there already,
        // which would mean two processes claimed the same backup.
        std::set<QString> paths;
        for (int i = 0; i < kModules; ++i) {
            QProcess& p = *processes[i];
            QVERIFY(p.waitForFinished(120000));
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(p.exitCode() == 0, qPrintable(out + err));
            // The multiline option lets ^ and $ match at line ends, so the message is found among
            // other lines on stderr.
            const QRegularExpressionMatch backup = QRegularExpression(QStringLiteral("^Backup saved: (.+)$"),
                                                                      QRegularExpression::MultilineOption)
                                                       .match(err);
            QVERIFY2(backup.hasMatch(), qPrintable(err));
            const QString path = backup.captured(1);
            QVERIFY2(paths.insert(path).second, qPrintable(QStringLiteral("%1 printed twice").arg(path)));
            const QJsonObject saved = jsonFile(path);
            const QString tx = QString::fromStdString("431." + std::to_string(1000 + 125 * i));
            // Ties the file to its process: the backup printed by process 3 must hold "431.1375",
            // not the frequency of a neighbour that saved at the same moment.
            QCOMPARE(saved.value("channels").toArray().at(0).toObject().value("tx").toString(), tx);
            // 7 is what the plan writes, so any other value shows that the backup was taken before
            // the write.
            QVERIFY(saved.value("squelch").toInt() != 7);
        }
        // Hidden files count as well, so a leftover temporary file would make this more than 16.
        QCOMPARE(entries(ctl.backupDir()).size(), kModules);
    }

    // Whatever has the backup's name already stays as it is, and a symbolic
    // link there is not followed.
    void backupNameTaken()
    {
        QTemporaryDir dir;
        modcfg::plan::ChannelPlan plan;
        plan.model = "MR450";
        plan.version = "1.07";
        plan.edition = modcfg::Edition::Bandwidth;
        plan.squelch = 2;
        // One time for both calls below, so that both start from the same file name.
        const auto when = std::chrono::system_clock::now();
        // A first save into a separate folder reveals the name that saveBackup picks for this plan
        // and time; the test then occupies that name in the real folder.
        const std::string first = modcfg::exchange::saveBackup(plan, dir.path().toStdString() + "/probe", when);
        const QString name = QFileInfo(QString::fromStdString(first)).fileName();
        const QString folder = dir.path() + QStringLiteral("/backups");
        QVERIFY(QDir().mkpath(folder));
        const QString victim = dir.path() + QStringLiteral("/victim.json");
        // The link lies at the backup's name and points to victim.json. Opening it in the ordinary
        // way to create a file would create victim.json, which is what the check further down
        // looks for.
        QVERIFY(QFile::link(victim, folder + "/" + name)); // dangling: its target does not exist
        // The second candidate is taken by a regular file. With NAME.json and NAME-2.json
        // occupied, the backup has to end up as NAME-3.json.
        const QString taken = QString(name).replace(QStringLiteral(".json"), QStringLiteral("-2.json"));
        QFile other(folder + "/" + taken);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("someone else's");
        other.close();

        const QString saved = QString::fromStdString(modcfg::exchange::saveBackup(plan, folder.toStdString(), when));
        QCOMPARE(QFileInfo(saved).fileName(),
                 QString(name).replace(QStringLiteral(".json"), QStringLiteral("-3.json")));
        QVERIFY2(!QFileInfo::exists(victim), "the symbolic link was followed");
        QCOMPARE(QFileInfo(folder + "/" + name).symLinkTarget(), victim);
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("someone else's"));
        QCOMPARE(jsonFile(saved).value("squelch").toInt(), 2);
        // The link, the other file and the new backup; the dangling link is counted because
        // entries() asks for system files.
        QCOMPARE(entries(folder).size(), 3);
    }

    // Outputs and inputs that cannot be written or read: exit 11 with the
    // system's reason, never 0; checked before the module is asked where
    // the file is known first.
    void fileErrors_data()
    {
        QTest::addColumn<QStringList>("args"); // PORT, PLAN: the module's port, a plan file
        QTest::addColumn<bool>("stdoutToFull");
        QTest::addColumn<QString>("stderrHas");
        QTest::addColumn<int>("requests"); // what the module was asked; -1: any

        const QString full = QStringLiteral("Cannot write /dev/full: No space left on device");
        const QString stdoutFull = QStringLiteral("Cannot write standard output: No space left on device");
        // /dev/full opens normally and fails only when written to. The read has therefore
        // finished, with its 2 requests, before the error shows.
        QTest::newRow("read > /dev/full") << QStringList{"-p", "PORT", "read"} << true << stdoutFull << 2;
        QTest::newRow("read --json > /dev/full")
            << QStringList{"--json", "-p", "PORT", "read"} << true << stdoutFull << 2;
        QTest::newRow("read -o /dev/full")
            << QStringList{"-p", "PORT", "read", "-o", "/dev/full"} << false << full << 2;
        // A missing folder shows when the output is opened, so the tool gives up before it asks
        // the module anything: 0 requests, against 2 for /dev/full above.
        QTest::newRow("read -o in a missing folder")
            << QStringList{"-p", "PORT", "read", "-o", "/nonexistent/x.json"} << false
            << "Cannot write /nonexistent/x.json: No such file or directory" << 0;
        // No request goes out although the trace file can be opened: the tool finds that it cannot
        // be written before it speaks to the module.
        QTest::newRow("--trace /dev/full")
            << QStringList{"-p", "PORT", "--trace", "/dev/full", "identify"} << false << full << 0;
        QTest::newRow("convert to /dev/full") << QStringList{"convert", "PLAN", "/dev/full"} << false << full << 0;
        QTest::newRow("convert to - > /dev/full") << QStringList{"convert", "PLAN", "-"} << true << stdoutFull << 0;
        QTest::newRow("batch --report /dev/full")
            << QStringList{"batch", "PLAN", "--ports", "PORT", "--report", "/dev/full"} << false << full << -1;
        QTest::newRow("--help > /dev/full") << QStringList{"--help"} << true << "Cannot write standard output" << 0;
        QTest::newRow("lint of a missing plan") << QStringList{"lint", "/nonexistent/plan.json"} << false
                                                << "Cannot read /nonexistent/plan.json: No such file or directory" << 0;
        QTest::newRow("write of a missing plan")
            << QStringList{"-p", "PORT", "write", "/nonexistent/plan.json"} << false
            << "Cannot read /nonexistent/plan.json: No such file or directory" << 0;
    }
    void fileErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, stdoutToFull);
        QFETCH(QString, stderrHas);
        QFETCH(int, requests);
        ModuleSimulator module;
        CtlEnvironment ctl;
        // The match is case-sensitive, so options such as --ports and --report are left alone.
        args.replaceInStrings(QStringLiteral("PORT"), port(module));
        args.replaceInStrings(QStringLiteral("PLAN"), ctl.file(QStringLiteral("plan.json"), R"({"squelch": 4})"));
        // Started by hand and not through ctl.run(), because stdout has to be redirected to
        // /dev/full before the start.
        QProcess process;
        process.setProcessEnvironment(ctl.env());
        if (stdoutToFull)
            process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(QStringLiteral(MODCFGCTL_PROGRAM), args);
        QVERIFY(process.waitForFinished(60000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The exit code means something only after a normal end, so a crash is ruled out first.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 11,
                 qPrintable(QStringLiteral("exit %1\n%2").arg(process.exitCode()).arg(err)));
        QVERIFY2(err.contains(stderrHas), qPrintable(err));
        // The guard also keeps -1 away from the cast, which would turn it into a huge unsigned
        // number.
        if (requests >= 0)
            QCOMPARE(module.requests().size(), std::size_t(requests));
    }

    // A converted file replaces the old one whole; a file the user may write
    // in a folder it may not is written in place.
    void replaceOutput()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("plan.json"));
        const QString out = dir.filePath(QStringLiteral("out.json"));
        {
            QFile file(in);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(R"({"squelch": 4})");
            QFile old(out);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(5000, ' '));
        }
        CtlResult r = runProcess(QStringLiteral(MODCFGCTL_PROGRAM), {"convert", in, out});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QCOMPARE(jsonFile(out).value("squelch").toInt(), 4);
        QCOMPARE(entries(dir.path()).size(), 2); // nothing left aside

        // The first half has been checked by now; only the part that needs another user is
        // skipped.
        if (geteuid() != 0)
            QSKIP("needs root to run the tool as another user");
        // Others may list and enter the folder but not create or rename files in it. The tool, run
        // as nobody, therefore cannot put a new file in place of the old one.
        QVERIFY(QFile::setPermissions(
            dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(in, QFile::ReadOwner | QFile::ReadOther));
        // 65534 is the usual id of nobody. Owning the file lets that user write it even though the
        // folder is closed to it.
        QVERIFY(::chown(out.toLocal8Bit().constData(), 65534, 65534) == 0);
        if (!runAsNobody({"convert", in, out, "--format", "csv"}, &r))
            QSKIP("setpriv is missing or nobody may not run the built program here");
        QVERIFY2(r.exit == 0, qPrintable(QStringLiteral("exit %1\n%2").arg(r.exit).arg(r.err)));
        QFile converted(out);
        QVERIFY(converted.open(QIODevice::ReadOnly));
        // CSV is asked for although the name ends in .json, so the JSON left by the first
        // conversion cannot pass for the new result.
        QVERIFY(converted.readAll().startsWith("Channel,TX MHz,RX MHz"));
    }

    // '-' is stdout for read -o and convert, stderr for --trace.
    void dashConventions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("read -o -") << QStringList{"-p", "PORT", "read", "-o", "-"} << "\"format\": \"modcfg-plan\""
                                   << "";
        QTest::newRow("read -o - --format csv")
            << QStringList{"-p", "PORT", "read", "-o", "-", "--format", "csv"} << "Channel,TX MHz,RX MHz"
            << "";
        QTest::newRow("convert IN -") << QStringList{"convert", "PLAN", "-"} << "\"squelch\": 4"
                                      << "";
        QTest::newRow("--trace -") << QStringList{"-p", "PORT", "--trace", "-", "identify"} << "MR450 1.07"
                                   << "TX request 1, 5 bytes";
    }
    void dashConventions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        ModuleSimulator module;
        CtlEnvironment ctl;
        args.replaceInStrings(QStringLiteral("PORT"), port(module));
        args.replaceInStrings(QStringLiteral("PLAN"), ctl.file(QStringLiteral("plan.json"), R"({"squelch": 4})"));
        const CtlResult r = ctl.run(args);
        QVERIFY2(r.exit == 0, qPrintable(QStringLiteral("exit %1\n%2").arg(r.exit).arg(r.err)));
        QVERIFY2(r.out.contains(stdoutHas), qPrintable(r.out));
        QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
        // A tool that took '-' for a file name would leave such a file in the working directory.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("-"))));
    }

    // A plan the module holds already: nothing sent, no backup; --always writes.
    void planHeldAlready()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString plan = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 5})");
        CtlResult r = ctl.run({"-p", port(module), "write", plan});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        // The module starts with another squelch, so the first run sends one write and saves one
        // backup. The later counts build on this.
        QCOMPARE(changingRequests(module).size(), std::size_t(1));
        QCOMPARE(entries(ctl.backupDir()).size(), 1);

        // Forgets the first write, so the counts below cover only the runs that follow.
        module.clearRequests();
        r = ctl.run({"-p", port(module), "write", plan});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("holds the plan already; nothing was sent"), qPrintable(r.out));
        QVERIFY(changingRequests(module).empty());
        QCOMPARE(entries(ctl.backupDir()).size(), 1);

        r = ctl.run({"--json", "-p", port(module), "write", plan});
        QCOMPARE(r.exit, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object().value("unchanged").toBool(), true);

        r = ctl.run({"-p", port(module), "write", plan, "--always"});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("Written and verified"), qPrintable(r.out));
        // The requests were last cleared before the two runs that changed nothing, so this single
        // one comes from --always.
        QCOMPARE(changingRequests(module).size(), std::size_t(1));
        // A forced write saves a backup of its own, even though the settings stay the same.
        QCOMPARE(entries(ctl.backupDir()).size(), 2);
    }

    // A second batch with the same report adds to it.
    void batchReportAppends()
    {
        ModuleSimulator module;
        CtlEnvironment ctl;
        const QString report = ctl.file(QStringLiteral("day.jsonl"), "");
        // The plans differ so that the second batch has something to write; the same plan again
        // would find the module holding it already. Both runs use the same plan file, rewritten in
        // between, and the same report.
        for (const char* plan : {R"({"squelch": 5})", R"({"squelch": 6})"}) {
            const QString file = ctl.file(QStringLiteral("plan.json"), plan);
            const CtlResult r = ctl.run({"batch", file, "--ports", port(module), "--report", report}, 60000);
            QVERIFY2(r.exit == 0, qPrintable(r.err));
        }
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 5); // two runs of a unit line and a summary, and the last newline
        QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value("result").toString(), QStringLiteral("verified"));
        QVERIFY(QJsonDocument::fromJson(lines[1]).object().contains("summary"));
        QCOMPARE(QJsonDocument::fromJson(lines[2]).object().value("result").toString(), QStringLiteral("verified"));
        QVERIFY(QJsonDocument::fromJson(lines[3]).object().contains("summary"));
    }

private:
    PrivateRuntimeDir m_runtime;
};

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
