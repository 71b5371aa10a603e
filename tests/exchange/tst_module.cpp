// The module's operations (exchange::Module) in process, over the blocking
// link on a pseudo-terminal, against the simulated module: what each sends,
// and how each reply is judged.
#include "Commands.h"
#include "Failure.h"
#include "LinkTestSupport.h"
#include "Module.h"
#include "ModuleLink.h"
#include "ModuleSimulator.h"
#include "OpenPort.h"
#include "ToneCode.h"

#include <QTest>

#include <functional>

using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::ModuleSimulator;
using modcfg::sim::ModuleSimulatorOptions;

using namespace modcfg;
using namespace modcfg::exchange;
using std::chrono::milliseconds;

// Test data columns need a type the metatype system knows, and both tables below carry
// std::function values. The macro has to stand outside any namespace, which is why the types are
// spelled out here before their short aliases exist.
Q_DECLARE_METATYPE(std::function<void(Module&)>)
Q_DECLARE_METATYPE(std::function<void(ModuleSimulator&)>)

namespace {

using Operation = std::function<void(Module&)>;
using Fault = std::function<void(ModuleSimulator&)>;

// All simulators in these tests are built with these options.
ModuleSimulatorOptions pacedLine()
{
    ModuleSimulatorOptions options;
    options.paceRequests = true;
    return options;
}

// With no retries, one operation makes one attempt. A second attempt could otherwise hide a bad
// first reply or upset the request counts compared below.
LinkOptions once()
{
    LinkOptions options;
    options.retries = 0;
    return options;
}

// The caller owns the link. Module is built on a reference to it, so in each test the simulator is
// declared first, then the link, then the Module, and they are destroyed in the reverse order.
std::unique_ptr<ModuleLink> linkTo(const ModuleSimulator& module)
{
    return openModuleLink("COM" + std::to_string(module.port()), once());
}

// Both the write operation and the request expected from it are built from this function, so a
// change here keeps the two in step. The index is zero-based: tx[0] is what TxFreq(1) returns when
// the block is read back.
WriteValues changedValues()
{
    WriteValues values = defaultWriteValues();
    values.tx[0] = "433.1250";
    values.txToneCode = writeToneCode(Tone{true, 10});
    return values;
}

// The exit status and message of the failure `operation` throws; Ok when none.
Failure failureOf(const Operation& operation, Module& module)
{
    // Only FailureError is turned into a value; an exception of an unrelated type leaves this
    // function and fails the test.
    try {
        operation(module);
    } catch (const FailureError& e) {
        return e.failure();
    }
    // A default Failure stands for success, which is what failure.ok() relies on in
    // operationsSendTheirRequests.
    return {};
}

const Operation identifyOp = [](Module& m) { m.identify(); };
const Operation readBlockOp = [](Module& m) { m.readBlock(); };
const Operation writeOp = [](Module& m) { m.write(changedValues(), Edition::Bandwidth); };
const Operation restoreDefaultsOp = [](Module& m) { m.restoreDefaults(); };
const Operation setVolumeOp = [](Module& m) { m.setVolume(3); };

} // namespace

// Each test builds its own simulator, link and Module, so a fault or a changed block never carries
// over to the next row. Only the runtime directory is shared.
class TestModule : public QObject {
    Q_OBJECT

private slots:
    // When this check fails, QtTest runs none of the test functions.
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    // Each operation sends its request once and takes the module's answer.
    void operationsSendTheirRequests_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<std::string>("request");
        QTest::newRow("identify") << identifyOp << std::string("AAFAA");
        QTest::newRow("read") << readBlockOp << std::string("AAFA1");
        // The expected bytes come from buildWriteRequest itself, so this row shows that write()
        // sends that request unaltered, not that its format is right. The other rows compare with
        // literals.
        QTest::newRow("write") << writeOp << buildWriteRequest(Edition::Bandwidth, changedValues());
        QTest::newRow("restore") << restoreDefaultsOp << std::string("AAFA2");
        // The level is the last character of the request: setVolume(3) gives AAFA4 followed by 3.
        QTest::newRow("volume") << setVolumeOp << std::string("AAFA43");
    }
    void operationsSendTheirRequests()
    {
        QFETCH(Operation, operation);
        QFETCH(std::string, request);
        ModuleSimulator module(pacedLine());
        const auto link = linkTo(module);
        Module operations(*link);
        const Failure failure = failureOf(operation, operations);
        QVERIFY2(failure.ok(), failure.message.c_str());
        // The simulator's list shows what arrived and in what form, the link's counter how often
        // it sent. Together they rule out a repeated or an additional request.
        QCOMPARE(module.requests(), std::vector<std::string>{request});
        QCOMPARE(link->requestsSent(), std::size_t(1));
    }

    // What the replies carry: the identity, the block with its edition, and
    // what the changes leave in the module.
    void repliesAreRead()
    {
        ModuleSimulator module(pacedLine());
        module.setIdentity("MR450", "1.07");
        const auto link = linkTo(module);
        Module operations(*link);
        // The inner parentheses keep the comma between the braces from splitting the macro's
        // arguments.
        QCOMPARE(operations.identify(), (Identity{"MR450", "1.07"}));
        // query() hands back the reply as text, where identify() splits the same reply into model
        // and version.
        QCOMPARE(operations.query(identifyRequest()), module.identityText());

        // This block is the reference for the restore further down. It has to be read before the
        // write, while the module still holds its initial contents.
        const ParamBlock before = operations.readBlock(Edition::Bandwidth);
        QCOMPARE(before.edition(), Edition::Bandwidth);
        QCOMPARE(before.bytes(), module.block());

        operations.write(changedValues(), Edition::Bandwidth);
        QCOMPARE(operations.readBlock().TxFreq(1), std::string("433.1250"));
        operations.restoreDefaults();
        QCOMPARE(operations.readBlock().bytes(), before.bytes());
        operations.setVolume(4);
        QCOMPARE(module.volume(), std::string("4"));

        // The fault is set last so that the operations above get the normal acknowledgement.
        module.setFault("lower-ok");
        operations.setVolume(0); // "ok" is an acknowledgement too
        QCOMPARE(module.volume(), std::string("0"));
    }

    // Every reply the module should not have given is unexpected (8), the
    // silence of a module is no reply (7), a refused change is told apart.
    void badRepliesAreJudged_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("exit");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("message");
        // The text is a proper acknowledgement and only its line end is missing, so these rows
        // show that the ending is checked even where the words are right.
        const Fault withoutCrLf = [](ModuleSimulator& m) { m.setFault("raw-all", "OK"); };
        const Fault silent = [](ModuleSimulator& m) { m.setFault("no-reply"); };
        const Fault err = [](ModuleSimulator& m) { m.setFault("raw-all", "ERR\r\n"); };
        const int unexpected = int(ExitCode::UnexpectedReply);
        const int noReply = int(ExitCode::NoReply);
        QTest::newRow("identify without CR LF")
            << identifyOp << withoutCrLf << unexpected << false << "no CR LF at its end";
        QTest::newRow("read without CR LF")
            << readBlockOp << withoutCrLf << unexpected << false << "no CR LF at its end";
        QTest::newRow("write without CR LF") << writeOp << withoutCrLf << unexpected << false << "no CR LF at its end";
        QTest::newRow("restore without CR LF")
            << restoreDefaultsOp << withoutCrLf << unexpected << false << "no CR LF at its end";
        QTest::newRow("volume without CR LF")
            << setVolumeOp << withoutCrLf << unexpected << false << "no CR LF at its end";
        QTest::newRow("identify silent") << identifyOp << silent << noReply << false << "No reply from the module";
        QTest::newRow("read silent") << readBlockOp << silent << noReply << false << "to the read request";
        QTest::newRow("restore silent") << restoreDefaultsOp << silent << noReply << false << "to the restore request";
        // A refusal has the same exit status as any other unexpected reply; what sets it apart is
        // the exception type, recorded in the refused column.
        QTest::newRow("write refused") << writeOp << Fault([](ModuleSimulator& m) { m.setFault("refuse-writes"); })
                                       << unexpected << true << "refused the write request";
        QTest::newRow("restore ERR") << restoreDefaultsOp << err << unexpected << true << "did not carry it out";
        QTest::newRow("volume ERR") << setVolumeOp << err << unexpected << true << "refused the volume request";
        // The message is the same as for ERR, yet refused is false: OKAY is neither an
        // acknowledgement nor the module's ERR, so it must not arrive as a RefusedError.
        QTest::newRow("volume something else")
            << setVolumeOp << Fault([](ModuleSimulator& m) { m.setFault("raw-all", "OKAY\r\n"); }) << unexpected
            << false << "refused the volume request";
        // Each line would pass as an identity by itself; it is the second one that makes the reply
        // wrong.
        QTest::newRow("identify two lines") << identifyOp << Fault([](ModuleSimulator& m) {
            m.setFault("raw-all", "MR450_VER1.07\r\nMR450_VER1.07\r\n");
        }) << unexpected << false << "expected MODEL_VERversion";
        QTest::newRow("identify without model")
            << identifyOp << Fault([](ModuleSimulator& m) { m.setFault("raw-all", "VER1.07\r\n"); }) << unexpected
            << false << "expected MODEL_VERversion";
        QTest::newRow("query, an identity without model")
            << Operation([](Module& m) { m.query(identifyRequest()); })
            << Fault([](ModuleSimulator& m) { m.setFault("raw-all", "VER1.07\r\n"); }) << unexpected << false
            << "Unexpected reply to the identify request";
        // 300 bytes is one short of the bw edition's 301. query() has to reject the length too,
        // although it returns text and no ParamBlock.
        QTest::newRow("query, a block of 300 bytes")
            << Operation([](Module& m) { m.query(readRequest()); })
            << Fault([](ModuleSimulator& m) { m.setBlock(std::string(300, '0')); }) << unexpected << false
            << "Unexpected reply to the read request";
        QTest::newRow("block of 300 bytes")
            << readBlockOp << Fault([](ModuleSimulator& m) { m.setBlock(std::string(300, '0')); }) << unexpected
            << false << "sent a block of 300 bytes";
        // The simulator's own block is cut to the standard size, so its length is valid for an
        // edition, just not for the one asked for.
        QTest::newRow("standard block where bw expected")
            << Operation([](Module& m) { m.readBlock(Edition::Bandwidth); })
            << Fault([](ModuleSimulator& m) { m.setBlock(m.block().substr(0, blockSize(Edition::Standard))); })
            << unexpected << false << "(standard edition), not the bw edition's 301 bytes";
    }
    void badRepliesAreJudged()
    {
        QFETCH(Operation, operation);
        QFETCH(Fault, fault);
        QFETCH(int, exit);
        QFETCH(bool, refused);
        QFETCH(QString, message);
        ModuleSimulator module(pacedLine());
        // The fault is in place before the link opens, so it already affects the first exchange.
        fault(module);
        const auto link = linkTo(module);
        Module operations(*link);
        bool wasRefused = false;
        Failure failure;
        // RefusedError is caught ahead of FailureError because a general handler that also matched
        // it would leave wasRefused false. If nothing is thrown, failure keeps its default and the
        // exit comparison below fails.
        try {
            operation(operations);
        } catch (const RefusedError& e) {
            wasRefused = true;
            failure = e.failure();
        } catch (const FailureError& e) {
            failure = e.failure();
        }
        QCOMPARE(int(failure.exit), exit);
        QCOMPARE(wasRefused, refused);
        QVERIFY2(QString::fromStdString(failure.message).contains(message), failure.message.c_str());
        // The user has to be able to tell which port failed, so the message must contain either
        // the device path or the link's name.
        QVERIFY2(failure.message.find(module.devicePath()) != std::string::npos
                     || failure.message.find(link->name()) != std::string::npos,
                 failure.message.c_str());
    }

    // A level off the volume list is the caller's mistake: nothing is sent.
    void volumeOutOfRangeSendsNothing()
    {
        ModuleSimulator module(pacedLine());
        const auto link = linkTo(module);
        Module operations(*link);
        // These are the nearest values on either side of the range 0 to kMaxVolume.
        for (const int level : {-1, kMaxVolume + 1}) {
            const Failure failure = failureOf([level](Module& m) { m.setVolume(level); }, operations);
            QCOMPARE(int(failure.exit), int(ExitCode::Usage));
        }
        // The link's counter shows that nothing was sent at all; the simulator's empty list alone
        // could miss a request still on its way.
        QCOMPARE(link->requestsSent(), std::size_t(0));
        QVERIFY(module.requests().empty());
    }

private:
    // As a member it exists before initTestCase runs and lasts until the last test is done.
    PrivateRuntimeDir m_runtime;
};

// The guiless main creates a QCoreApplication, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestModule)
#include "tst_module.moc"
