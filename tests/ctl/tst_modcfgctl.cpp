// modcfgctl as a whole process against the simulated module over
// pseudo-terminals: the round trip, the safe write's refusals and faults,
// the port's failures and every exit code.

#include "CtlTestSupport.h"
#include "LinkTestSupport.h"
#include "LiveTerminal.h"
#include "ModuleSimulator.h"
#include "ParamBlock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using modcfg::testsupport::dispatchUntil;
using modcfg::testsupport::LiveTerminal;
using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::ModuleSimulator;
using modcfg::sim::ModuleSimulatorOptions;

using modcfg::Edition;
using std::chrono::milliseconds;

namespace {

// Plain ints, because the data tables carry the edition in an int column; optionsFor casts it
// back.
constexpr int kStandard = int(Edition::Standard);
constexpr int kBw = int(Edition::Bandwidth);

// Requests reach the module at 9600 baud, so that deadlines meet a real line.
ModuleSimulatorOptions optionsFor(int edition = kBw)
{
    ModuleSimulatorOptions options;
    options.edition = static_cast<Edition>(edition);
    options.paceRequests = true;
    return options;
}

// Decodes the raw block with the layout of the given edition and returns the frequency as stored
// text, such as "433.5000".
std::string txOfChannel3(const std::string& block, Edition edition)
{
    modcfg::ParamBlock b(edition);
    b.assign(block.data(), block.size());
    return b.TxFreq(3);
}

// Faults the simulated module is given by name in the tables: these, or
// one of the simulator's own by its name ("no-reply").
void applyFault(ModuleSimulator& module, const QString& fault)
{
    // The block is replaced by 100 characters, so the module still answers the read, but with a
    // reply of the wrong length.
    if (fault == QLatin1String("short-block"))
        module.setBlock(std::string(100, '0'));
    else if (fault == QLatin1String("garbled-identity"))
        module.setFault("raw-all", "HELLO\r\n");
    else if (fault == QLatin1String("slow-store")) // the OK comes long after the write's deadline
        module.setFault("store-time", milliseconds(1500));
    else if (fault == QLatin1String("slow-store-no-store")) {
        // Two faults together: the OK comes too late and the block stays as it was, so only a
        // read-back can tell this case from slow-store.
        module.setFault("store-time", milliseconds(1500));
        module.setFault("ack-no-store");
    } else if (fault == QLatin1String("late-900")) {
        // This fault changes the identity as well as the timing, so a test that uses it must not
        // expect the default model.
        module.setIdentity("RM16", "2.10");
        module.setFault("delay", milliseconds(900));
    } else if (!fault.isEmpty())
        module.setFault(fault.toStdString());
}

// Text that is not a JSON object gives an empty object, so a later lookup finds its default value
// instead of failing here.
QJsonObject jsonOf(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

// Each test builds its own simulated module or terminal and runs the built program against it,
// then checks both sides: the exit code and messages of the tool, and the requests or block of the
// module. No test depends on what another left behind, apart from the shared runtime folder.
class TestModcfgctl : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and runs no other test if it fails, so nothing starts without the
    // private runtime folder.
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    // read -> edit -> write -> verify, and the module holds the edit.
    void roundTrip_data()
    {
        QTest::addColumn<int>("edition");
        QTest::newRow("standard") << kStandard;
        QTest::newRow("bw") << kBw;
    }
    void roundTrip()
    {
        QFETCH(int, edition);
        ModuleSimulator module(optionsFor(edition));
        CtlEnvironment ctl;
        // Starts out empty; the read command fills it through -o.
        const QString original = ctl.file(QStringLiteral("original.json"), "");
        CtlResult r = ctl.run(
            {QStringLiteral("-p"), port(module), QStringLiteral("read"), QStringLiteral("-o"), original});
        QVERIFY2(r.exit == 0, qPrintable(r.err));

        QFile file(original);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject plan = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(plan.value("edition").toString(), edition == kBw ? QStringLiteral("bw") : QStringLiteral("standard"));
        QJsonArray channels = plan.value("channels").toArray();
        // Qt's JSON values are copies: the changed channel has to go back into the array, and the
        // array into the plan, or the edit is lost. Index 2 is channel 3.
        QJsonObject third = channels[2].toObject();
        third.insert("tx", "433.5");
        channels[2] = third;
        plan.insert("channels", channels);
        plan.insert("squelch", 7);
        // Picks whichever width the module does not have, so the plan really changes it. A
        // standard module gets no bandwidth, since the tool refuses such a plan with exit 3.
        if (edition == kBw)
            plan.insert("bandwidth", plan.value("bandwidth").toString() == "25k" ? "12.5k" : "25k");
        const QString edited = ctl.file(QStringLiteral("edited.json"), QJsonDocument(plan).toJson().toStdString());
        // Kept to put the module back to its old state at the end, when the backup is checked.
        const std::string before = module.block();

        r = ctl.run({QStringLiteral("-p"), port(module), QStringLiteral("write"), edited});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("Written and verified"), qPrintable(r.out));
        // Read from the simulator's memory, not from the tool's report. The plan's "433.5" is
        // stored padded to four decimals.
        QCOMPARE(txOfChannel3(module.block(), static_cast<Edition>(edition)), std::string("433.5000"));
        const QStringList backups = QDir(ctl.backupDir()).entryList(QDir::Files);
        // The read before it left no backup here; only the write did.
        QCOMPARE(backups.size(), 1);

        // The backup is the module as it was: verifying it against the old
        // block's module passes, against the new one it does not.
        const QString backup = ctl.backupDir() + "/" + backups.first();
        r = ctl.run({QStringLiteral("-p"), port(module), QStringLiteral("verify"), edited});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        // The module now holds the edit, so the backup must differ in the fields that were
        // changed, and the differences are listed on stdout.
        r = ctl.run({QStringLiteral("-p"), port(module), QStringLiteral("verify"), backup});
        QCOMPARE(r.exit, 1);
        QVERIFY2(r.out.contains("channel 3 tx") && r.out.contains("squelch"), qPrintable(r.out));
        // With the old block back in the module the same backup has to match, which shows it holds
        // the state from before the write.
        module.setBlock(before);
        r = ctl.run({QStringLiteral("-p"), port(module), QStringLiteral("verify"), backup});
        QVERIFY2(r.exit == 0, qPrintable(r.out + r.err));
    }

    // The safe write against plans it must refuse and modules that fail it.
    void safeWrite_data()
    {
        QTest::addColumn<int>("edition");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exit");
        // Whether a write request reached the simulated module, whatever the tool says about it.
        QTest::addColumn<bool>("writeSent");
        QTest::addColumn<QString>("stderrHas");

        // Changes one field only. The module starts with 452.1250 there, so a lost write shows as
        // "433.5000 | 452.1250", the planned value and then the one held.
        const QByteArray change = R"({"channels": [{"channel": 3, "tx": "433.5"}]})";
        QTest::newRow("acknowledged but not stored")
            << kBw << "ack-no-store" << change << QStringList() << 9 << true << "channel 3 tx: 433.5000 | 452.1250";
        // The missing OK alone does not decide the result: the tool reads the block back, finds
        // the plan in it and exits 0.
        QTest::newRow("OK lost, the module holds the plan")
            << kBw << "slow-store" << change << QStringList() << 0 << true << "Reading back";
        // Same silence as the row above, but the read-back finds the old frequency, so the exit is
        // 9.
        QTest::newRow("OK lost, the module does not hold the plan")
            << kBw << "slow-store-no-store" << change << QStringList() << 9 << true
            << "channel 3 tx: 433.5000 | 452.1250";
        // ERR is an answer, so this is 8, the module's refusal, and not 9 as when the state of the
        // module is in doubt.
        QTest::newRow("write answered ERR")
            << kBw << "refuse-writes" << change << QStringList() << 8 << true << "refused the write request";
        QTest::newRow("falls silent mid-write")
            << kBw << "fall-silent-on-write" << change << QStringList() << 9 << true << "may hold a partial write";
        // The plan names no edition; the bandwidth field alone is enough to have it refused for a
        // standard module.
        QTest::newRow("bandwidth for a standard module")
            << kStandard << "" << QByteArray(R"({"bandwidth": "25k"})") << QStringList() << 3 << false << "bandwidth";
        QTest::newRow("bw plan for a standard module")
            << kStandard << "" << QByteArray(R"({"edition": "bw", "squelch": 3})") << QStringList() << 3 << false
            << "the module is standard";
        QTest::newRow("standard plan for a bw module")
            << kBw << "" << QByteArray(R"({"edition": "standard", "squelch": 3})") << QStringList() << 3 << false
            << "the module is bw";
        // A plan made for another model is exit 8, not 3: the plan is valid in itself and only the
        // module's identity speaks against it.
        QTest::newRow("another model") << kBw << "" << QByteArray(R"({"module": {"model": "RM16"}, "squelch": 3})")
                                       << QStringList() << 8 << false << "RM16";
        // The same plan goes out with --force, and stderr still mentions the option.
        QTest::newRow("another model, forced")
            << kBw << "" << QByteArray(R"({"module": {"model": "RM16"}, "squelch": 3})") << QStringList{"--force"} << 0
            << true << "--force";
        QTest::newRow("frequency out of range")
            << kBw << "" << QByteArray(R"({"channels": [{"channel": 1, "tx": "1000.5"}]})") << QStringList() << 3
            << false << "channels[0].tx";
        // An empty stderrHas matches any text, so this row checks only the exit code and that no
        // write was sent.
        QTest::newRow("dry run") << kBw << "" << change << QStringList{"--dry-run"} << 0 << false << "";
        // Without the read-back the module's OK is taken at its word: exit 0, although the block
        // is unchanged.
        QTest::newRow("without verify, acknowledged but not stored")
            << kBw << "ack-no-store" << change << QStringList{"--no-verify"} << 0 << true << "";
    }
    void safeWrite()
    {
        QFETCH(int, edition);
        QFETCH(QString, fault);
        QFETCH(QByteArray, plan);
        QFETCH(QStringList, options);
        QFETCH(int, exit);
        QFETCH(bool, writeSent);
        QFETCH(QString, stderrHas);
        ModuleSimulator module(optionsFor(edition));
        applyFault(module, fault);
        CtlEnvironment ctl;
        const QString file = ctl.file(QStringLiteral("plan.json"), plan.toStdString());

        // The options follow the command and its file, so this also covers --force, --dry-run and
        // --no-verify given last.
        const CtlResult r = ctl.run(QStringList{QStringLiteral("-p"), port(module), QStringLiteral("write"), file}
                                    + options);
        QVERIFY2(r.exit == exit, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exit).arg(r.out, r.err)));
        QCOMPARE(receivedWrite(module), writeSent);
        QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
        const QStringList backups = QDir(ctl.backupDir()).entryList(QDir::Files);
        // Rows without a write make no claim about backups.
        if (writeSent) {
            QCOMPARE(backups.size(), 1); // saved before the write went out
            // After exit 9 the module may hold neither the old block nor the plan, so the message
            // has to give the path of the file to restore from.
            if (exit == 9)
                QVERIFY2(r.err.contains(ctl.backupDir() + "/" + backups.first()), qPrintable(r.err));
        }
    }

    // 308 bytes at 9600 baud and 350 ms to store them: the OK comes within
    // the write's deadline, which counts the request's time on the line.
    void writeAnsweredWithinItsDeadline()
    {
        // At ten bits a byte, 308 bytes take about 321 ms on the line; with 350 ms of storing, the
        // OK comes some 671 ms after the request starts. A deadline that ignored the line time
        // would have to cover both.
        ModuleSimulator module(optionsFor());
        module.setFault("store-time", milliseconds(350));
        CtlEnvironment ctl;
        const QString file = ctl.file(QStringLiteral("plan.json"), R"({"channels": [{"channel": 3, "tx": "433.5"}]})");
        const CtlResult r = ctl.run({"-p", port(module), "write", file});
        QVERIFY2(r.exit == 0, qPrintable(QStringLiteral("exit %1\n%2").arg(r.exit).arg(r.err)));
        // The exit code is not enough: a late OK followed by a good read-back also ends in 0, as
        // the slow-store row of safeWrite shows. The missing message proves the OK itself came in
        // time.
        QVERIFY2(!r.err.contains("No reply"), qPrintable(r.err));
        QCOMPARE(txOfChannel3(module.block(), Edition::Bandwidth), std::string("433.5000"));
    }

    // A CHIRP file whose rows carry different tones: refused naming the row,
    // nothing sent; --tones-from takes the named Location's tones for all.
    void chirpRowsWithDifferentTones()
    {
        ModuleSimulator module(optionsFor());
        CtlEnvironment ctl;
        // The rows differ only in tone, 88.5 against 100.0, and the second is the one that departs
        // from the first, so the refusal has to name Location 2.
        const QString file = ctl.file(
            QStringLiteral("repeaters.csv"),
            "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,Mode\r\n"
            "1,A,439.975000,-,7.600000,Tone,88.5,88.5,023,NN,NFM\r\n"
            "2,B,438.650000,-,7.600000,Tone,100.0,88.5,023,NN,NFM\r\n");

        CtlResult r = ctl.run({QStringLiteral("-p"), port(module), QStringLiteral("write"), file});
        QVERIFY2(r.exit == 3, qPrintable(QStringLiteral("exit %1\n%2").arg(r.exit).arg(r.err)));
        QVERIFY2(r.err.contains("Location 2"), qPrintable(r.err));
        QVERIFY(!receivedWrite(module));

        r = ctl.run({QStringLiteral("-p"), port(module), QStringLiteral("--tones-from"), QStringLiteral("2"),
                     QStringLiteral("write"), file});
        QVERIFY2(r.exit == 0, qPrintable(r.err));
        // The offsets are positions in the raw block: channel 1 has TX in 2 to 9 and RX in 11 to
        // 18, with one character between them. The same gap lies between the tones at 290 and 294.
        const std::string block = module.block();
        QCOMPARE(block.substr(290, 3), std::string("012"));     // 100.0 Hz: the 12th standard tone
        QCOMPARE(block.substr(294, 3), std::string("000"));     // Tone mode: no receive tone
        // 439.975 - 7.600 = 432.375, from the row's minus duplex and its offset.
        QCOMPARE(block.substr(2, 8), std::string("432.3750"));  // TX: 7.6 MHz below
        QCOMPARE(block.substr(11, 8), std::string("439.9750")); // RX: Frequency
    }

    // A backup that cannot be saved stops the write before anything is sent.
    void backupFolderNotWritable()
    {
        ModuleSimulator module(optionsFor());
        CtlEnvironment ctl;
        // A path below a regular file cannot be created by anyone, root included. A folder without
        // write permission would not stop a test run as root.
        const QString blocker = ctl.file(QStringLiteral("not-a-folder"), "a file where the state folder should be");
        ctl.env().insert(QStringLiteral("XDG_STATE_HOME"), blocker + QStringLiteral("/state"));
        const QString file = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 3})");

        const CtlResult r = ctl.run({QStringLiteral("-p"), port(module), QStringLiteral("write"), file});
        // Exit 10 is for the local file problem; the port and the module are fine here.
        QCOMPARE(r.exit, 10);
        QVERIFY2(r.err.contains("Cannot save the backup") && r.err.contains("Nothing was sent"), qPrintable(r.err));
        QVERIFY(!receivedWrite(module));
    }

    // Every other exit code, with what the module was asked.
    void exitCodes_data()
    {
        QTest::addColumn<QString>("fault");
        // PLAN and BADPLAN are placeholders too; exitCodes() writes those files and puts in their
        // paths.
        QTest::addColumn<QStringList>("args"); // "PORT" stands for the module's port
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("stderrHas");
        // Counts requests as the simulator received them, so retries show up, and 0 proves the
        // tool stopped before it asked the module anything.
        QTest::addColumn<int>("requests"); // how many the module got

        QTest::newRow("0 identify") << "" << QStringList{"-p", "PORT", "identify"} << 0 << "" << 1;
        // One request: the volume is set without asking for the identity first.
        QTest::newRow("0 volume") << "" << QStringList{"-p", "PORT", "volume", "3"} << 0 << "" << 1;
        QTest::newRow("0 volume, the top level") << "" << QStringList{"-p", "PORT", "volume", "4"} << 0 << "" << 1;
        // A read takes two requests, first the identity and then the block; the other counts in
        // this table build on that.
        QTest::newRow("0 read, the module's edition named")
            << "" << QStringList{"-p", "PORT", "--edition", "bw", "read"} << 0 << "" << 2;
        // The mismatch is found only once the block is in, hence two requests and exit 8.
        QTest::newRow("8 read, the other edition named")
            << "" << QStringList{"-p", "PORT", "--edition", "standard", "read"} << 8 << "standard edition" << 2;
        QTest::newRow("1 verify, differences")
            << "" << QStringList{"-p", "PORT", "verify", "PLAN"} << 1 << "differs" << 2;
        // Refused from the command line alone. The port is valid, so the 0 requests show that the
        // check comes before any traffic.
        QTest::newRow("2 reset without --yes") << "" << QStringList{"-p", "PORT", "reset"} << 2 << "--yes" << 0;
        // One above the top level of the row "0 volume, the top level", so the two rows together
        // fix the upper limit.
        QTest::newRow("2 volume out of range") << "" << QStringList{"-p", "PORT", "volume", "5"} << 2 << "" << 0;
        QTest::newRow("2 no port") << "" << QStringList{"identify"} << 2 << "No port given" << 0;
        QTest::newRow("2 unknown option") << "" << QStringList{"-p", "PORT", "read", "--bogus"} << 2 << "bogus" << 0;
        QTest::newRow("3 lint, invalid plan") << "" << QStringList{"lint", "BADPLAN"} << 3 << "" << 0;
        QTest::newRow("4 no such device")
            << "" << QStringList{"-p", "/dev/modcfg-no-such-port", "identify"} << 4 << "not found" << 0;
        QTest::newRow("4 no such port number") << "" << QStringList{"-p", "COM97", "identify"} << 4 << "COM97" << 0;
        // The path exists and can be opened, but it is no terminal, which needs another message
        // than a missing device.
        QTest::newRow("4 not a terminal")
            << "" << QStringList{"-p", "/dev/null", "identify"} << 4 << "not a serial port" << 0;
        // By default an unanswered request is sent once more, so the module sees two; the next row
        // turns that off and sees one.
        QTest::newRow("7 no reply, asked twice")
            << "no-reply" << QStringList{"-p", "PORT", "identify"} << 7 << "No reply" << 2;
        QTest::newRow("7 no reply, no retries")
            << "no-reply" << QStringList{"-p", "PORT", "--retries", "0", "identify"} << 7 << "No reply" << 1;
        // Both requests are answered; the second reply has the wrong length, and the message gives
        // the length received.
        QTest::newRow("8 block of 100 bytes")
            << "short-block" << QStringList{"-p", "PORT", "read"} << 8 << "100 bytes" << 2;
        // The bytes are "HELLO" in hex: the message shows what came in. A wrong reply is not asked
        // for again, so there is one request.
        QTest::newRow("8 garbled identity")
            << "garbled-identity" << QStringList{"-p", "PORT", "identify"} << 8 << "48 45 4c 4c 4f" << 1;
        // The whole burst has to be one identity; two run together are refused, and the first is
        // not taken on its own.
        QTest::newRow("8 identity twice in one burst")
            << "doubled" << QStringList{"-p", "PORT", "identify"} << 8 << "expected MODEL_VERversion" << 1;
        // Twice the two requests of a normal read: each wait ends before the reply comes, yet the
        // late replies do not spoil the result.
        QTest::newRow("0 read, every reply 0.9 s late")
            << "late-900" << QStringList{"-p", "PORT", "read"} << 0 << "" << 4;
        QTest::newRow("0 reset --yes") << "" << QStringList{"-p", "PORT", "reset", "--yes"} << 0 << "Backup saved" << 4;
        QTest::newRow("0 doctor") << "" << QStringList{"-p", "PORT", "doctor"} << 0 << "" << 1;
        // An unanswered doctor follows the same retry rule as identify: two requests, exit 7.
        QTest::newRow("7 doctor, no reply") << "no-reply" << QStringList{"-p", "PORT", "doctor"} << 7 << "" << 2;
    }
    void exitCodes()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, args);
        QFETCH(int, exit);
        QFETCH(QString, stderrHas);
        QFETCH(int, requests);
        ModuleSimulator module(optionsFor());
        applyFault(module, fault);
        CtlEnvironment ctl;
        // replaceInStrings changes every match inside an argument and heeds case, so
        // "/dev/modcfg-no-such-port" stays as it is.
        args.replaceInStrings(QStringLiteral("PORT"), port(module));
        // BADPLAN has to be replaced before PLAN, which is part of it; the other way round the
        // argument would become "BAD" followed by a path. A squelch of 12 is invalid, while the 8
        // below is valid but not what the module holds.
        args.replaceInStrings(QStringLiteral("BADPLAN"), ctl.file("bad.json", R"({"squelch": 12})"));
        args.replaceInStrings(QStringLiteral("PLAN"), ctl.file("plan.json", R"({"squelch": 8})"));

        const CtlResult r = ctl.run(args);
        // The message carries both output streams, since a bare exit code would say little about a
        // failed row.
        QVERIFY2(r.exit == exit, qPrintable(QStringLiteral("exit %1\n%2%3").arg(r.exit).arg(r.out, r.err)));
        QVERIFY2(r.err.contains(stderrHas), qPrintable(r.err));
        QCOMPARE(module.requests().size(), std::size_t(requests));
    }

    // Another process holds the port: 6, naming it; in JSON too.
    void portHeldByAnotherProcess()
    {
        ModuleSimulator module(optionsFor());
        QProcess holder;
        // A separate program, because the tool has to name a process other than this one. It
        // prints "held" once it has the port, and the tool may not start before that line.
        holder.start(QStringLiteral(PORT_HOLDER_PROGRAM), {QString::fromStdString(module.linkPath())});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
        CtlEnvironment ctl;

        CtlResult r = ctl.run({QStringLiteral("-p"), port(module), QStringLiteral("identify")});
        QCOMPARE(r.exit, 6);
        QVERIFY2(r.err.contains(QStringLiteral("pid %1").arg(holder.processId())), qPrintable(r.err));
        r = ctl.run({QStringLiteral("--json"), QStringLiteral("-p"), port(module), QStringLiteral("identify")});
        QCOMPARE(r.exit, 6);
        const QJsonObject json = jsonOf(r.out);
        // The default of true makes a missing "ok" fail as well as a wrong one.
        QCOMPARE(json.value("ok").toBool(true), false);
        QCOMPARE(json.value("error").toObject().value("code").toString(), QStringLiteral("port_busy"));
        QVERIFY(json.value("error").toObject().value("hint").toString().contains(QString::number(holder.processId())));
        // doctor reports the holder on stdout as a failed check and still ends with the same exit
        // code as the other commands.
        r = ctl.run({QStringLiteral("-p"), port(module), QStringLiteral("doctor")});
        QCOMPARE(r.exit, 6);
        QVERIFY2(
            r.out.contains(QStringLiteral("FAIL  %1 holder: held by pid %2").arg(port(module)).arg(holder.processId())),
            qPrintable(r.out));
        // Covers all three runs above: a busy port is left without a single request to the module.
        QVERIFY(module.requests().empty());
        // The end of its input tells the holder to finish; waiting for it keeps the process from
        // outliving the test.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }

    // The device goes away while the tool waits for the block: 4, not 7.
    void portVanishesDuringRead()
    {
        ModuleSimulator module(optionsFor());
        // The delay leaves 300 ms between the arrival of a request and its reply, time enough to
        // remove the device in between.
        module.setFault("delay", milliseconds(300));
        CtlEnvironment ctl;
        // Started by hand rather than through ctl.run, since the test has to act while the tool is
        // still running.
        QProcess process;
        process.setProcessEnvironment(ctl.env());
        process.start(QStringLiteral(MODCFGCTL_PROGRAM), {"-p", port(module), "read"});
        QVERIFY(process.waitForStarted());
        // The first request asks for the identity, the second for the block, so after two the tool
        // is waiting for the block.
        QVERIFY(module.waitForRequests(2, milliseconds(20000)));
        module.vanish();
        QVERIFY(process.waitForFinished(20000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 4);
        QVERIFY2(err.contains("went away during the read request"), qPrintable(err));
    }

    // Root may open anything; the tool runs as nobody on a device for its owner only.
    void permissionDenied()
    {
        // Only root can switch to another user, so an ordinary run skips the test.
        if (geteuid() != 0)
            QSKIP("needs root to run the tool as another user");
        DialoutModule dialout;
        // A system without the group is skipped, but where the group exists, failing to hand the
        // device over to it is an error.
        if (!dialout.hasGroup)
            QSKIP("no group dialout here");
        QVERIFY(dialout.handedOver);
        const std::string& device = dialout.device;
        const ModuleSimulator& module = dialout.module;
        CtlResult r;
        // False means the tool could not be started as nobody, which says nothing about the tool
        // itself, so the test is skipped.
        if (!runAsNobody({"-p", QString::fromStdString(device), "identify"}, &r))
            QSKIP("setpriv is missing or nobody may not run the built program here");
        QCOMPARE(r.exit, 5);
        // Owner, group and mode in the message are those of the device itself, and the advice that
        // follows names that group.
        QVERIFY2(r.err.contains(
                     QStringLiteral("Permission denied on %1 (root:dialout 0660)").arg(QString::fromStdString(device))),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains("add your user to the group dialout (sudo usermod -aG dialout $USER) and log in again"),
                 qPrintable(r.err));
        QVERIFY(module.requests().empty());
    }

    // doctor as a user who may not look at root's processes: the test holds
    // the module's device open, and doctor says it could not check, not that
    // no one holds it.
    void doctorSaysWhatItCouldNotCheck()
    {
        if (geteuid() != 0)
            QSKIP("needs root to run the tool as another user");
        ModuleSimulator module(optionsFor());
        CtlResult r;
        const QString device = QString::fromStdString(module.devicePath());
        if (!runAsNobody({"-p", device, "doctor"}, &r))
            QSKIP("setpriv is missing or nobody may not run the built program here");
        const QString holder = QStringLiteral("%1 holder: ").arg(device);
        // A PASS would claim that no one holds the device, which an unprivileged user cannot know;
        // the check has to end in a warning.
        QVERIFY2(!r.out.contains("PASS  " + holder), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("WARN  %1no lock on it; could not check").arg(holder)),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("run 'sudo modcfgctl -p %1 doctor'").arg(device)), qPrintable(r.out));

        CtlEnvironment ctl;
        // The simulator runs inside this test, so the process root finds at the device is the
        // test's own, hence getpid().
        r = ctl.run({"-p", device, "doctor"}); // root sees the simulator's own end
        QVERIFY2(r.out.contains("WARN  " + holder + "not locked, but open in pid " + QString::number(::getpid())),
                 qPrintable(r.out));
    }

    // A terminal in use gets its line settings back when the tool is done.
    void liveTerminalLeftAsItWas()
    {
        LiveTerminal terminal;
        QVERIFY(terminal.isValid());
        // Taken before the tool runs, as the state to compare with afterwards.
        const termios before = terminal.settings();
        CtlEnvironment ctl;
        const CtlResult r = ctl.run({"-p", QString::fromStdString(terminal.path()), "--retries", "0", "identify"});
        // Nothing answers on this terminal. Exit 7 shows that the tool got as far as opening it
        // and asking, so there were settings to put back.
        QCOMPARE(r.exit, 7);
        QVERIFY2(LiveTerminal::sameLine(before, terminal.settings()),
                 (LiveTerminal::describe(before) + " became " + LiveTerminal::describe(terminal.settings())).c_str());
    }

    // -q silences the messages, -v adds each step; either may follow the command.
    void quietAndVerbose_data()
    {
        // "message" stands for the text "Read the " on stderr and "step" for "Opened ". The two
        // are independent: with both flags the step appears without the message.
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<bool>("message");
        QTest::addColumn<bool>("step");
        QTest::newRow("neither") << QStringList{} << true << false;
        QTest::newRow("-q") << QStringList{"-q"} << false << false;
        QTest::newRow("-v") << QStringList{"-v"} << true << true;
        QTest::newRow("-q -v after the command") << QStringList{"--quiet", "--verbose"} << false << true;
    }
    void quietAndVerbose()
    {
        QFETCH(QStringList, flags);
        QFETCH(bool, message);
        QFETCH(bool, step);
        ModuleSimulator module(optionsFor());
        CtlEnvironment ctl;
        const QString saved = ctl.file(QStringLiteral("module.json"), "");
        // The flags come last, after the command and its own option.
        const CtlResult r = ctl.run(QStringList{"-p", port(module), "read", "-o", saved} + flags);
        QCOMPARE(r.exit, 0);
        // Comparing with the expected bool checks absence as strictly as presence.
        QVERIFY2(r.err.contains(QStringLiteral("Read the ")) == message, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Opened ")) == step, qPrintable(r.err));
    }

    // One exchange in the trace: the request and the reply, hex and text, timed.
    void traceOfOneExchange()
    {
        ModuleSimulator module(optionsFor());
        CtlEnvironment ctl;
        const QString trace = ctl.file(QStringLiteral("trace.txt"), "");
        const CtlResult r = ctl.run({"-p", port(module), "--trace", trace, "identify"});
        QCOMPARE(r.exit, 0);
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // The request is the five characters AAFAA, whose hex and text are checked below.
        const QRegularExpression tx(QStringLiteral(R"(^ +\d+\.\d{3} TX request 1, 5 bytes$)"));
        // The group captures the time in milliseconds. MR450_VER1.07 with CR and LF is 15 bytes,
        // about 15.6 ms at ten bits each, so with the 100 ms of silence the burst cannot be logged
        // before 115 ms.
        const QRegularExpression rx(QStringLiteral(R"(^ +(\d+\.\d{3}) RX burst 1, 15 bytes$)"));
        int txLine = -1;
        int rxLine = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (tx.match(lines[i]).hasMatch())
                txLine = i;
            if (rx.match(lines[i]).hasMatch())
                rxLine = i;
        }
        // The reply must come after its request; the hex dump of each is read from the line right
        // below.
        QVERIFY2(txLine >= 0 && rxLine > txLine, qPrintable(lines.join('\n')));
        QVERIFY(lines[txLine + 1].contains(QRegularExpression(R"(0000 +41 41 46 41 41 +AAFAA$)")));
        // CR and LF, 0d 0a, have no visible form and appear as dots in the text column.
        QVERIFY(lines[rxLine + 1].contains(
            QRegularExpression(R"(0000 +4d 52 34 35 30 5f 56 45 52 31 2e 30 37 0d 0a +MR450_VER1\.07\.\.$)")));
        // The reply burst ends with 100 ms of silence after 15 bytes at 9600 baud.
        QVERIFY(rx.match(lines[rxLine]).captured(1).toDouble() >= 100 + 15);
    }

    // Ctrl-C during a write: the request on the line is completed, then the
    // tool stops with the backup's path.
    void interruptDuringWrite()
    {
        ModuleSimulator module(optionsFor());
        // Holds back the OK for 400 ms, so the signal arrives while the tool is waiting for it and
        // not after it has finished.
        module.setFault("delay", milliseconds(400));
        CtlEnvironment ctl;
        const QString file = ctl.file(QStringLiteral("plan.json"), R"({"squelch": 6})");
        QProcess process;
        process.setProcessEnvironment(ctl.env());
        process.start(QStringLiteral(MODCFGCTL_PROGRAM), {"-p", port(module), "write", file});
        QVERIFY(process.waitForStarted());
        // Waits until the simulator has the write request; a signal sent earlier would test an
        // interrupt before the write instead.
        QVERIFY(dispatchUntil([&] { return receivedWrite(module); }, 20000));
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(20000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The request went out but nothing was read back, so the module's state is unknown: 9, as
        // for a write that failed.
        QCOMPARE(process.exitCode(), 9);
        QVERIFY2(err.contains("Interrupted after the write request was sent"), qPrintable(err));
        const QStringList backups = QDir(ctl.backupDir()).entryList(QDir::Files);
        QCOMPARE(backups.size(), 1);
        QVERIFY2(err.contains(ctl.backupDir() + "/" + backups.first()), qPrintable(err));
        // AAFA3 opens the write request. As it is still the last one, the tool sent nothing more
        // once it was interrupted.
        QCOMPARE(module.requests().back().substr(0, 5), std::string("AAFA3")); // no read-back after the signal
    }

private:
    // A member, so that the folder exists before the first test and stays until the last has
    // ended.
    PrivateRuntimeDir m_runtime;
};

QTEST_GUILESS_MAIN(TestModcfgctl)
#include "tst_modcfgctl.moc"
