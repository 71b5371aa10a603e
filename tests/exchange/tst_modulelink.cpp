// The blocking link and the module's operations in process, against the
// simulated module: replies that come after their exchange gave up.
#include "Failure.h"
#include "LinkTestSupport.h"
#include "Module.h"
#include "ModuleLink.h"
#include "ModuleSimulator.h"
#include "OpenPort.h"

#include <QTest>

#include <algorithm>
#include <mutex>

using modcfg::testsupport::PrivateRuntimeDir;

using modcfg::sim::ModuleSimulator;
using modcfg::sim::ModuleSimulatorOptions;

using namespace modcfg::exchange;
using std::chrono::milliseconds;

namespace {

// What went over the line, in order: "TX <request>", "RX <burst>", "NOTE <text>".
class RecordingTrace final : public TraceSink {
public:
    void sent(std::chrono::microseconds, const std::string& bytes) override { add("TX " + bytes); }
    void received(std::chrono::microseconds, const std::string& bytes) override { add("RX " + bytes); }
    void note(std::chrono::microseconds, const std::string& text) override { add("NOTE " + text); }

    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // The position of the first event that is `text`, or -1.
    int indexOf(const std::string& text) const
    {
        const auto all = events();
        const auto it = std::find(all.begin(), all.end(), text);
        return it == all.end() ? -1 : static_cast<int>(it - all.begin());
    }

private:
    void add(std::string event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

ModuleSimulatorOptions pacedLine()
{
    ModuleSimulatorOptions options;
    options.paceRequests = true;
    return options;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace

class TestModuleLink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    // The identity comes 0.9 s late, after the exchange gave up: it is
    // discarded before the read request goes out, and the read gets the block.
    void lateReplyNeverTakenForAnotherRequest()
    {
        ModuleSimulator module(pacedLine());
        module.setFault("delay-next", milliseconds(900));
        RecordingTrace trace;
        LinkOptions options;
        options.retries = 0;
        options.trace = &trace;
        const auto link = openModuleLink("COM" + std::to_string(module.port()), options);
        Module operations(*link);

        ExitCode exit = ExitCode::Ok;
        try {
            operations.identify();
        } catch (const FailureError& e) {
            exit = e.failure().exit;
        }
        QCOMPARE(int(exit), int(ExitCode::NoReply));
        const modcfg::ParamBlock block = operations.readBlock();
        QCOMPARE(block.bytes(), module.block());

        const int late = trace.indexOf("RX " + module.identityText() + "\r\n");
        const int read = trace.indexOf("TX AAFA1");
        QVERIFY2(late >= 0 && read > late, joined(trace.events()).c_str());
        QCOMPARE(module.requests(), (std::vector<std::string>{"AAFAA", "AAFA1"}));
    }

    // The identity comes late, just as the question is asked again, and the
    // module answers the second question at once: both replies come in one
    // burst. The first answers the question; the second is the late one,
    // never taken for the read that follows.
    void lateReplyAndRetryReplyInOneBurst()
    {
        ModuleSimulator module(pacedLine());
        module.setFault("delay-next", milliseconds(900));
        LinkOptions options;
        options.retries = 1;
        const auto link = openModuleLink("COM" + std::to_string(module.port()), options);
        Module operations(*link);
        QCOMPARE(operations.identify().model, std::string("MR450"));
        QCOMPARE(operations.readBlock().bytes(), module.block());
        QCOMPARE(module.requests(), (std::vector<std::string>{"AAFAA", "AAFAA", "AAFA1"}));
    }

    // A reply that never comes does not cost the next exchange its reply.
    void lostReplyForgotten()
    {
        ModuleSimulator module(pacedLine());
        module.setFault("silent-after", std::size_t{0});
        LinkOptions options;
        options.retries = 0;
        const auto link = openModuleLink("COM" + std::to_string(module.port()), options);
        Module operations(*link);
        QVERIFY_THROWS_EXCEPTION(FailureError, operations.identify());
        module.clearFault("silent-after");
        QCOMPARE(operations.identify().model, std::string("MR450"));
    }

    // A cancel ends the wait for a reply still owed at once: it does not
    // wait out the time a late reply is given.
    void cancelEndsTheWaitForALateReply()
    {
        ModuleSimulator module(pacedLine());
        module.setFault("silent-after", std::size_t{0});
        LinkOptions options;
        options.retries = 0;
        const auto link = openModuleLink("COM" + std::to_string(module.port()), options);
        Module operations(*link);
        QVERIFY_THROWS_EXCEPTION(FailureError, operations.identify());
        link->cancel();
        const auto started = std::chrono::steady_clock::now();
        QVERIFY_THROWS_EXCEPTION(CancelledError, operations.identify());
        const auto waited = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
        QVERIFY2(waited < kLateReplyWindow / 2, qPrintable(QString::number(waited.count()) + " ms"));
        QCOMPARE(module.requests().size(), std::size_t(1));
    }

private:
    PrivateRuntimeDir m_runtime;
};

QTEST_GUILESS_MAIN(TestModuleLink)
#include "tst_modulelink.moc"
