// modcfgctl against modules behind a real ser2net on loopback: both address
// kinds, a port-directory link to an address, the faults of a network port
// (nobody listening, a server that holds its port for another client, a
// server killed during a write), the network's delay counted in every
// deadline, doctor's checks of an address and a batch of eight remote modules.

#include "CtlTestSupport.h"
#include "DelayRelay.h"
#include "LinkTestSupport.h"
#include "Module.h"
#include "ModuleSimulator.h"
#include "OpenPort.h"
#include "SPComm.h"
#include "Ser2net.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <QRegularExpression>

#include <memory>
#include <vector>

using modcfg::testsupport::dispatchUntil;
using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::ModuleSimulator;

using modcfg::testsupport::Ser2net;
using std::chrono::milliseconds;

namespace {

const char* const kPlan = R"({"squelch": 6})";

// One simulated module with ser2net in front of it.
struct RemoteModule {
    explicit RemoteModule(const QString& dir) : server({module.devicePath()}, dir.toStdString()) {}
    ModuleSimulator module;
    Ser2net server;
    QString address(const QString& kind) const
    {
        return QString::fromStdString(kind == "rfc2217" ? server.line().rfc2217() : server.line().raw());
    }
};

// The two kinds of network port a test runs against: RFC 2217 and a raw socket.
void addServerKinds()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("rfc2217") << QStringLiteral("rfc2217");
    QTest::newRow("socket") << QStringLiteral("socket");
}

} // namespace

class TestNetPorts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    void readWriteIdentify_data() { addServerKinds(); }

    // Identify, read, and a write with its backup and read-back, as on a
    // local port.
    void readWriteIdentify()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        const QString address = remote.address(kind);
        CtlEnvironment ctl;

        CtlResult r = ctl.run({"-p", address, "identify"});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QCOMPARE(r.out.trimmed(), QStringLiteral("MR450 1.07"));

        const QString original = ctl.file("read.json", "");
        r = ctl.run({"-p", address, "read", "-o", original});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QFile file(original);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("channels").toArray().size(), 16);

        const std::string before = remote.module.block();
        r = ctl.run({"-p", address, "write", ctl.file("plan.json", kPlan)});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("Written and verified"), qPrintable(r.out));
        QVERIFY(remote.module.block() != before);
        const QStringList backups = QDir(ctl.backupDir()).entryList(QDir::Files);
        QCOMPARE(backups.size(), 1);
        // The backup holds the module as it was.
        remote.module.setBlock(before);
        r = ctl.run({"-p", address, "verify", ctl.backupDir() + "/" + backups.first()});
        QVERIFY2(r.exit == 0, qPrintable(r.out + r.err));
    }

    // COMn in the port directory may lead to an address; `ports` shows it.
    void portLinkToAddress()
    {
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        const std::string portDir = m_runtime.portDirectory();
        const std::string link = portDir + "/COM42";
        QVERIFY(::symlink(remote.address("rfc2217").toStdString().c_str(), link.c_str()) == 0);
        CtlEnvironment ctl;

        CtlResult r = ctl.run({"-p", "COM42", "identify"});
        ::unlink(link.c_str()); // before any check can return
        QVERIFY(::symlink(remote.address("rfc2217").toStdString().c_str(), link.c_str()) == 0);
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QCOMPARE(r.out.trimmed(), QStringLiteral("MR450 1.07"));

        r = ctl.run({"--json", "ports"});
        ::unlink(link.c_str());
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        bool listed = false;
        for (const QJsonValue& p : QJsonDocument::fromJson(r.out.toUtf8()).object().value("ports").toArray()) {
            const QJsonObject o = p.toObject();
            if (o.value("name").toString() == "COM42") {
                listed = true;
                QCOMPARE(o.value("device").toString(), remote.address("rfc2217"));
            }
        }
        QVERIFY2(listed, qPrintable(r.out));
    }

    // The window's serial component reaches the same link: COMn, a burst
    // delivered on this thread.
    void windowComponentThroughLink()
    {
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        const std::string link = m_runtime.portDirectory() + "/COM43";
        QVERIFY(::symlink(remote.address("socket").toStdString().c_str(), link.c_str()) == 0);
        std::string received;
        {
            TComm comm;
            comm.setCommPort(43);
            comm.setInputLen(TComm::InBufferSize);
            comm.setOnReceiveData([&](void*, const void* buffer, std::uint16_t length) {
                received.append(static_cast<const char*>(buffer), length);
            });
            comm.StartComm();
            ::unlink(link.c_str());
            QVERIFY(comm.PortOpen());
            comm.Output("AAFAA");
            QVERIFY(dispatchUntil([&] { return !received.empty(); }, 10000));
        }
        QCOMPARE(received, std::string("MR450_VER1.07\r\n"));
    }

    // Behind a slow network (each chunk held 350 ms each way) the module's
    // replies come at least 700 ms later than on a local line: past the
    // sized deadline of the identification (639 ms) and of the block (about
    // 920 ms). The round trip measured while the line is set (at least 700
    // ms) is added to each deadline, so the replies still count, with about
    // half a second to spare; without it the first exchange times out, with
    // more than 150 ms to spare. No repetition that could take a late reply.
    void networkDelayCounted()
    {
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        modcfg::testsupport::DelayRelay relay(remote.server.line().rfc2217Port, milliseconds(350));
        const QString address = "rfc2217://127.0.0.1:" + QString::number(relay.port());
        CtlEnvironment ctl;

        // The premise: with only the identification's local deadline, the reply is late.
        CtlResult r = ctl.run({"--retries", "0", "--timeout", "639", "-p", address, "identify"});
        QVERIFY2(r.exit == 7, qPrintable(QString::number(r.exit) + "\n" + r.err));

        const QString output = ctl.file("read.json", "");
        r = ctl.run({"--retries", "0", "-p", address, "read", "-o", output});
        QVERIFY2(r.exit == 0, qPrintable(QString::number(r.exit) + "\n" + r.err));
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("channels").toArray().size(), 16);
    }

    void replyPausedOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<int>("afterBytes");
        for (const QString kind : {"rfc2217", "socket"}) {
            const QByteArray k = kind.toLatin1();
            QTest::newRow(k + " identity") << kind << "identify"
                                           << "AAFAA" << 1 << 5;
            QTest::newRow(k + " block") << kind << "read"
                                        << "AAFA1" << 1 << 85;
            QTest::newRow(k + " write's OK") << kind << "write"
                                             << "AAFA3" << 1 << 1;
            QTest::newRow(k + " read-back") << kind << "write"
                                            << "AAFA1" << 2 << 85;
        }
    }

    // The network holds the server's bytes 250 ms once, inside a reply (one
    // retransmission): more than the 100 ms that end a reply on a serial
    // line, well within the exchange's deadline. The reply is whole once it
    // ends with CR LF, so the operation succeeds without asking again.
    void replyPausedOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        QFETCH(QString, request);
        QFETCH(int, occurrence);
        QFETCH(int, afterBytes);
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        modcfg::testsupport::DelayRelay relay(
            kind == "rfc2217" ? remote.server.line().rfc2217Port : remote.server.line().rawPort, milliseconds(0));
        relay.pauseInReply(request.toStdString(), occurrence, static_cast<std::size_t>(afterBytes), milliseconds(250));
        const QString address = kind + "://127.0.0.1:" + QString::number(relay.port());
        CtlEnvironment ctl;
        QStringList arguments{"--retries", "0", "-p", address, command};
        if (command == "read")
            arguments << "-o" << ctl.file("read.json", "");
        if (command == "write")
            arguments << ctl.file("plan.json", kPlan);
        const CtlResult r = ctl.run(arguments);
        QVERIFY2(r.exit == 0, qPrintable(QString::number(r.exit) + "\n" + r.out + r.err));
        if (command == "write")
            QVERIFY2(r.out.contains("Written and verified"), qPrintable(r.out));
        int asked = 0;
        for (const std::string& seen : remote.module.requests())
            asked += QString::fromStdString(seen).startsWith(request) ? 1 : 0;
        QCOMPARE(asked, occurrence);
    }

    void connectionDropsInReply_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("afterBytes");
        QTest::addColumn<int>("exit");
        for (const QString kind : {"rfc2217", "socket"}) {
            const QByteArray k = kind.toLatin1();
            QTest::newRow(k + " identity") << kind << "identify"
                                           << "AAFAA" << 5 << 4;
            QTest::newRow(k + " block") << kind << "read"
                                        << "AAFA1" << 85 << 4;
            QTest::newRow(k + " write's OK") << kind << "write"
                                             << "AAFA3" << 1 << 9;
        }
    }

    // The connection drops after a few bytes of a reply: the port went away
    // (4), not an unexpected reply; once the write went out, not verified
    // (9), with the backup to put it back.
    void connectionDropsInReply()
    {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        QFETCH(QString, request);
        QFETCH(int, afterBytes);
        QFETCH(int, exit);
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        modcfg::testsupport::DelayRelay relay(
            kind == "rfc2217" ? remote.server.line().rfc2217Port : remote.server.line().rawPort, milliseconds(0));
        relay.closeInReply(request.toStdString(), 1, static_cast<std::size_t>(afterBytes));
        const QString address = kind + "://127.0.0.1:" + QString::number(relay.port());
        CtlEnvironment ctl;
        QStringList arguments{"-p", address, command};
        if (command == "read")
            arguments << "-o" << ctl.file("read.json", "");
        if (command == "write")
            arguments << ctl.file("plan.json", kPlan);
        const CtlResult r = ctl.run(arguments);
        const QString report = QString::number(r.exit) + "\n" + r.out + r.err;
        QVERIFY2(r.exit == exit, qPrintable(report));
        QVERIFY2(r.err.contains("went away"), qPrintable(report));
        QVERIFY2(!r.err.contains("Unexpected reply"), qPrintable(report));
        if (command == "write") {
            const QStringList backups = QDir(ctl.backupDir()).entryList(QDir::Files);
            QCOMPARE(backups.size(), 1);
            QVERIFY2(r.err.contains(ctl.backupDir() + "/" + backups.first()), qPrintable(report));
        }
    }

    void partialReplyAskedAgain_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("exit");
        QTest::addColumn<int>("reads");
        for (const QString kind : {"rfc2217", "socket"}) {
            QTest::newRow(qPrintable(kind + " asked again")) << kind << 1 << 0 << 2;
            QTest::newRow(qPrintable(kind + " no retries")) << kind << 0 << 8 << 1;
        }
    }

    // The block stops after 85 bytes for longer than its deadline (about
    // 0.9 s): the read is asked again, as when nothing came, and the rest
    // of the first answer completes it. Without a retry the cut block is an
    // unexpected reply.
    void partialReplyAskedAgain()
    {
        QFETCH(QString, kind);
        QFETCH(int, retries);
        QFETCH(int, exit);
        QFETCH(int, reads);
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        modcfg::testsupport::DelayRelay relay(
            kind == "rfc2217" ? remote.server.line().rfc2217Port : remote.server.line().rawPort, milliseconds(0));
        relay.pauseInReply("AAFA1", 1, 85, milliseconds(1100));
        const QString address = kind + "://127.0.0.1:" + QString::number(relay.port());
        CtlEnvironment ctl;
        const CtlResult r = ctl.run(
            {"--retries", QString::number(retries), "-p", address, "read", "-o", ctl.file("read.json", "")});
        const QString report = QString::number(r.exit) + "\n" + r.out + r.err;
        QVERIFY2(r.exit == exit, qPrintable(report));
        if (exit != 0)
            QVERIFY2(r.err.contains("no CR LF at its end"), qPrintable(report));
        int asked = 0;
        for (const std::string& seen : remote.module.requests())
            asked += seen == "AAFA1" ? 1 : 0;
        QCOMPARE(asked, reads);
    }

    // The module sends each reply twice and the network parts the copies:
    // the copy of the identity comes between two exchanges, before the read
    // request, and is noise to it, not its reply.
    void strayBytesBeforeRequest()
    {
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        remote.module.setFault("doubled");
        modcfg::testsupport::DelayRelay relay(remote.server.line().rawPort, milliseconds(0));
        relay.pauseInReply("AAFAA", 1, 15, milliseconds(300));
        modcfg::exchange::LinkOptions options;
        options.retries = 0;
        const auto link = modcfg::exchange::openModuleLink("socket://127.0.0.1:" + std::to_string(relay.port()),
                                                           options);
        modcfg::exchange::Module module(*link);
        QCOMPARE(module.identify().model, std::string("MR450"));
        remote.module.clearFault("doubled");
        QTest::qWait(800); // the copy has come and ended
        QCOMPARE(module.readBlock().bytes(), remote.module.block());
    }

    void staleTailDropped_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("command");
        for (const QString kind : {"rfc2217", "socket"}) {
            QTest::newRow(qPrintable(kind + " identify")) << kind << "identify";
            QTest::newRow(qPrintable(kind + " read")) << kind << "read";
        }
    }

    // The server still holds the end of the block an earlier session asked
    // for, and the network brings it after the connection is up: it is not
    // the reply to this session's first request.
    void staleTailDropped()
    {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        modcfg::testsupport::DelayRelay relay(
            kind == "rfc2217" ? remote.server.line().rfc2217Port : remote.server.line().rawPort, milliseconds(150));
        const std::string block = remote.module.block();
        relay.queueStaleTail(block.substr(block.size() - 60) + "\r\n");
        const QString address = kind + "://127.0.0.1:" + QString::number(relay.port());
        CtlEnvironment ctl;
        QStringList arguments{"-p", address, command};
        if (command == "read")
            arguments << "-o" << ctl.file("read.json", "");
        const CtlResult r = ctl.run(arguments);
        QVERIFY2(r.exit == 0, qPrintable(QString::number(r.exit) + "\n" + r.out + r.err));
        if (command == "identify")
            QCOMPARE(r.out.trimmed(), QStringLiteral("MR450 1.07"));
        // The identification asked again is still owed its own reply, which
        // is awaited and dropped: the read never takes it for the block.
        int reads = 0;
        for (const std::string& seen : remote.module.requests())
            reads += seen == "AAFA1" ? 1 : 0;
        QCOMPARE(reads, command == "read" ? 1 : 0);
    }

    // A write that got no reply is never sent again, whatever --retries
    // says: the module may have stored it.
    void writeNeverRepeated()
    {
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        remote.module.setFault("silent-after", std::size_t{2}); // the identification and the block are answered
        CtlEnvironment ctl;
        const CtlResult r = ctl.run(
            {"--retries", "3", "-p", remote.address("socket"), "write", "--no-verify", ctl.file("plan.json", kPlan)});
        QVERIFY2(r.exit == 9, qPrintable(QString::number(r.exit) + "\n" + r.out + r.err));
        int writes = 0;
        for (const std::string& seen : remote.module.requests())
            writes += QString::fromStdString(seen).startsWith("AAFA3") ? 1 : 0;
        QCOMPARE(writes, 1);
    }

    void addressShownAsWritten_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("shown");
        const QString port = QString::number(modcfg::testsupport::freeLoopbackPort());
        QTest::newRow("link-local IPv6 on lo")
            << "rfc2217://[fe80::1%lo]:" + port << 4 << "rfc2217://[fe80::1%lo]:" + port;
        QTest::newRow("newline in the host")
            << "rfc2217://127.0.0.1\n:" + port << 2 << "rfc2217://127.0.0.1\\n:" + port;
        QTest::newRow("newline in the port") << "socket://127.0.0.1:1\n2" << 2 << "socket://127.0.0.1:1\\n2";
    }

    // What the system said is named, and the address is shown as written,
    // its control characters escaped.
    void addressShownAsWritten()
    {
        QFETCH(QString, address);
        QFETCH(int, exit);
        QFETCH(QString, shown);
        CtlEnvironment ctl;
        const CtlResult r = ctl.run({"--retries", "0", "-p", address, "identify"});
        const QString report = QString::number(r.exit) + "\n" + r.err;
        QVERIFY2(r.exit == exit, qPrintable(report));
        QVERIFY2(r.err.contains(shown), qPrintable(report));
        QVERIFY2(!r.err.contains("see logs"), qPrintable(report));
        QVERIFY2(r.err.count('\n') <= 2, qPrintable(report));
    }

    void doctorAddress_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QStringList>("checks");
        const QStringList reached{"PASS address", "PASS name", "PASS server"};
        QTest::newRow("rfc2217") << "rfc2217" << 0 << reached + QStringList{"PASS line", "PASS holder", "PASS module"};
        QTest::newRow("socket") << "socket" << 0 << reached + QStringList{"PASS holder", "PASS module"};
        QTest::newRow("COMn link") << "link" << 0 << reached + QStringList{"PASS line", "PASS holder", "PASS module"};
        QTest::newRow("nobody listening") << "refused" << 4 << QStringList{"PASS address", "PASS name", "FAIL server"};
        QTest::newRow("unknown name") << "unknown" << 4 << QStringList{"PASS address", "FAIL name"};
        QTest::newRow("malformed") << "malformed" << 2 << QStringList{"FAIL address"};
        QTest::newRow("rfc2217 held") << "rfc2217 held" << 6
                                      << QStringList{"PASS address", "PASS name", "PASS server", "FAIL holder"};
        QTest::newRow("socket held") << "socket held" << 6
                                     << QStringList{"PASS address", "PASS name", "PASS server", "FAIL holder"};
        QTest::newRow("rfc2217 at a raw port") << "rfc2217 raw" << 4 << reached + QStringList{"FAIL line"};
        QTest::newRow("module silent") << "silent" << 7
                                       << reached + QStringList{"PASS line", "PASS holder", "FAIL module"};
    }

    // doctor checks an address step by step: each check that applies, in
    // order, up to the first that fails, each failure with what to do.
    void doctorAddress()
    {
        QFETCH(QString, target);
        QFETCH(int, exit);
        QFETCH(QStringList, checks);
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        const QString free = QString::number(modcfg::testsupport::freeLoopbackPort());
        const QString rawPort = QString::number(remote.server.line().rawPort);
        const QMap<QString, QString> addresses{
            {"rfc2217", remote.address("rfc2217")},
            {"socket", remote.address("socket")},
            {"link", "COM44"},
            {"refused", "socket://127.0.0.1:" + free},
            {"unknown", "rfc2217://no-such-host.invalid:4001"},
            {"malformed", "rfc2217://127.0.0.1"},
            {"rfc2217 held", remote.address("rfc2217")},
            {"socket held", remote.address("socket")},
            {"rfc2217 raw", "rfc2217://127.0.0.1:" + rawPort},
            {"silent", remote.address("rfc2217")},
        };
        const QString address = addresses.value(target);
        const std::string link = m_runtime.portDirectory() + "/COM44";
        if (target == "link")
            QVERIFY(::symlink(remote.address("rfc2217").toStdString().c_str(), link.c_str()) == 0);
        int holder = -1;
        if (target.endsWith(" held")) {
            holder = modcfg::testsupport::connectLoopback(
                target.startsWith("rfc2217") ? remote.server.line().rfc2217Port : remote.server.line().rawPort);
            QVERIFY(holder >= 0);
            QTest::qWait(200); // ser2net has opened the line for the holder
        }
        if (target == "silent")
            remote.module.setFault("no-reply");
        CtlEnvironment ctl;
        const CtlResult r = ctl.run({"--retries", "0", "-p", address, "doctor"});
        if (holder >= 0)
            ::close(holder);
        ::unlink(link.c_str());

        const QString report = QString::number(r.exit) + "\n" + r.out + r.err;
        QVERIFY2(r.exit == exit, qPrintable(report));
        QStringList seen;
        const QRegularExpression line("^(PASS|FAIL|WARN)  " + QRegularExpression::escape(address) + " (\\w+): .+$",
                                      QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(r.out); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            seen << m.captured(1) + " " + m.captured(2);
        }
        QVERIFY2(seen == checks, qPrintable(seen.join(", ") + "\n" + report));
        if (exit != 0) {
            const QString failLine = r.out.mid(r.out.indexOf("FAIL  " + address));
            QVERIFY2(failLine.section('\n', 1, 1).startsWith("      fix: "), qPrintable(report));
        }
    }

    void nobodyListening_data()
    {
        QTest::addColumn<QString>("address");
        const QString port = QString::number(modcfg::testsupport::freeLoopbackPort());
        QTest::newRow("rfc2217 refused") << "rfc2217://127.0.0.1:" + port;
        QTest::newRow("socket refused") << "socket://127.0.0.1:" + port;
        QTest::newRow("ipv6 refused") << "rfc2217://[::1]:" + port;
        QTest::newRow("unknown name") << QStringLiteral("rfc2217://no-such-host.invalid:4001");
    }

    // Nobody there: exit 4 at once, with the address in the message.
    void nobodyListening()
    {
        QFETCH(QString, address);
        CtlEnvironment ctl;
        QElapsedTimer timer;
        timer.start();
        const CtlResult r = ctl.run({"-p", address, "identify"});
        QCOMPARE(r.exit, 4);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(r.err.contains(address), qPrintable(r.err));
    }

    void malformedAddress()
    {
        CtlEnvironment ctl;
        const CtlResult r = ctl.run({"-p", "rfc2217://127.0.0.1", "identify"});
        QCOMPARE(r.exit, 2);
        QVERIFY2(r.err.contains("no port number"), qPrintable(r.err));
    }

    void serverHoldsPortForAnother_data() { addServerKinds(); }

    // ser2net refuses a second client of a port that is in use: exit 6.
    void serverHoldsPortForAnother()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        const int holder = modcfg::testsupport::connectLoopback(kind == "rfc2217" ? remote.server.line().rfc2217Port
                                                                                  : remote.server.line().rawPort);
        QVERIFY(holder >= 0);
        QTest::qWait(200); // ser2net has opened the line for the holder
        CtlEnvironment ctl;
        const CtlResult r = ctl.run({"-p", remote.address(kind), "identify"});
        ::close(holder);
        QVERIFY2(r.exit == 6, qPrintable(QStringLiteral("exit %1: %2").arg(r.exit).arg(r.err)));
        QVERIFY2(r.err.contains(remote.address(kind)), qPrintable(r.err));
    }

    void refusedOverSlowNetwork_data() { addServerKinds(); }

    // Over a network whose round trip is about a second (the connection is
    // made by a retransmission, and every chunk is held 600 ms), ser2net's
    // refusal comes long after 100 ms: it is still seen as the refusal (6),
    // not as a connection that went away later (4).
    void refusedOverSlowNetwork()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        const std::uint16_t target = kind == "rfc2217" ? remote.server.line().rfc2217Port
                                                       : remote.server.line().rawPort;
        const int holder = modcfg::testsupport::connectLoopback(target);
        QVERIFY(holder >= 0);
        QTest::qWait(200); // ser2net has opened the line for the holder
        modcfg::testsupport::DelayRelay relay(target, milliseconds(600));
        relay.loseFirstConnect();
        CtlEnvironment ctl;
        const CtlResult r = ctl.run({"-p", kind + "://127.0.0.1:" + QString::number(relay.port()), "identify"});
        ::close(holder);
        QVERIFY2(r.exit == 6, qPrintable(QStringLiteral("exit %1: %2").arg(r.exit).arg(r.err)));
    }

    // The server dies while the module answers the write request: never
    // success; the write was sent, so it is not verified (9) and the backup
    // is named.
    void serverKilledDuringWrite()
    {
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        remote.module.setFault("delay", milliseconds(400));
        CtlEnvironment ctl;
        QProcess process;
        process.setProcessEnvironment(ctl.env());
        process.start(QStringLiteral(MODCFGCTL_PROGRAM),
                      {"-p", remote.address("rfc2217"), "write", ctl.file("plan.json", kPlan)});
        QVERIFY(process.waitForStarted());
        QVERIFY(dispatchUntil([&] { return receivedWrite(remote.module); }, 20000));
        remote.server.kill();
        QVERIFY(process.waitForFinished(20000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 9);
        QVERIFY2(err.contains("went away"), qPrintable(err));
        const QStringList backups = QDir(ctl.backupDir()).entryList(QDir::Files);
        QCOMPARE(backups.size(), 1);
        QVERIFY2(err.contains(ctl.backupDir() + "/" + backups.first()), qPrintable(err));
    }

    // Dropped before the write request: nothing was sent, the port went away (4).
    void serverKilledBeforeWrite()
    {
        QTemporaryDir dir;
        RemoteModule remote(dir.path());
        remote.module.setFault("delay", milliseconds(400));
        CtlEnvironment ctl;
        QProcess process;
        process.setProcessEnvironment(ctl.env());
        process.start(QStringLiteral(MODCFGCTL_PROGRAM), {"-p", remote.address("socket"), "identify"});
        QVERIFY(process.waitForStarted());
        QVERIFY(dispatchUntil([&] { return !remote.module.requests().empty(); }, 20000));
        remote.server.kill();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 4);
        QVERIFY2(QString::fromUtf8(process.readAllStandardError()).contains("went away"),
                 qPrintable(process.readAllStandardError()));
    }

    // Eight remote modules in one batch, one ser2net in front of them all:
    // each connection ends on its own, while the others go on.
    void batchOfEight()
    {
        std::vector<std::unique_ptr<ModuleSimulator>> modules;
        std::vector<std::string> devices;
        for (int i = 0; i < 8; ++i) {
            modules.push_back(std::make_unique<ModuleSimulator>());
            devices.push_back(modules.back()->devicePath());
        }
        const std::string before = modules.front()->block();
        QTemporaryDir dir;
        Ser2net server(devices, dir.path().toStdString());
        QStringList ports;
        for (const auto& line : server.lines())
            ports << QString::fromStdString(line.rfc2217());
        CtlEnvironment ctl;
        // Memory is scrambled as it is freed, so that one connection's use
        // of what another's end released fails at once.
        ctl.env().insert("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0:glibc.malloc.perturb=165");
        const QString report = ctl.file("day.jsonl", "");
        const CtlResult r = ctl.run(
            {"batch", ctl.file("plan.json", kPlan), "--ports", ports.join(','), "--report", report}, 120000);
        QVERIFY2(r.exit == 0, qPrintable(QString::number(r.exit) + "\n" + r.out + r.err));
        QVERIFY2(r.out.contains("8 verified, 0 failed, 0 skipped."), qPrintable(r.out));
        for (const auto& module : modules)
            QVERIFY(module->block() != before);
    }

private:
    PrivateRuntimeDir m_runtime;
};

QTEST_GUILESS_MAIN(TestNetPorts)
#include "tst_netports.moc"
