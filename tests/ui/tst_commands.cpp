// The window's commands and connection control against a simulated module
// over a real pseudo-terminal, through the real link.
#include "AppTitle.h"
#include "Commands.h"
#include "Controls.h"
#include "EditCombo.h"
#include "FreqEdit.h"
#include "Latin1.h"
#include "LinkTestSupport.h"
#include "ModalWatcher.h"
#include "ModuleSimulator.h"
#include "ParamBlock.h"
#include "UComm.h"
#include "UMainForm.h"
#include "WhenReady.h"
#include "WindowFixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <memory>

using modcfg::testsupport::ModalWatcher;

using modcfg::ui::fromBytes;
using modcfg::ui::kAppTitle;

using modcfg::Edition;
using namespace std::chrono_literals;

namespace {

const QColor kGreen(0, 128, 0);
const QColor kGray(128, 128, 128);

// Starts from the edition's default block and overwrites just the characters of text at the given
// offset, without a terminating zero, so the bytes after it keep their defaults. Offset plus text
// length must stay inside the block. Example: offset 2 with "433.5000" replaces bytes 2 to 9, the
// text of channel 0.
std::string blockWith(Edition edition, std::size_t offset, const char* text)
{
    modcfg::ParamBlock block(edition);
    modcfg::BuildDefaultBlock(block);
    std::memcpy(block.data() + offset, text, std::strlen(text));
    return block.bytes();
}

// True when all seven parts are enabled; one disabled part is enough for false. A negated call
// therefore shows that something is disabled, not that everything is, which is why some tests also
// check btnRead or p2 by themselves.
bool editorEnabled(TfrmMain& form)
{
    // The casts give the list one element type; the panels and buttons would otherwise not deduce
    // to a common one.
    for (QWidget* part :
         {static_cast<QWidget*>(form.p1), static_cast<QWidget*>(form.p2), static_cast<QWidget*>(form.p3),
          static_cast<QWidget*>(form.P4), static_cast<QWidget*>(form.btnSet), static_cast<QWidget*>(form.btnRead),
          static_cast<QWidget*>(form.btnDefault)}) {
        if (!part->isEnabled())
            return false;
    }
    return true;
}

// Closes the window just before the next received burst is delivered,
// in the same dispatch: a burst is a queued call to the serial component's
// plain QObject context.
class CloseBeforeBurst : public QObject {
public:
    // A filter on the application object sees each event of the GUI thread before its receiver
    // does, which is what lets the close come ahead of the burst. The window is not owned and must
    // still exist when the first burst arrives.
    explicit CloseBeforeBurst(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    bool done() const { return m_done; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The exact comparison with QObject's own meta-object leaves out queued calls to widgets
        // and other derived classes.
        if (!m_done && event->type() == QEvent::MetaCall && watched->metaObject() == &QObject::staticMetaObject) {
            // Set before close(), because close() sends events that pass through this same filter
            // while it is still running.
            m_done = true;
            m_window->close();
        }
        // The event is never swallowed: the burst still reaches its receiver, now with the window
        // already closed.
        return false;
    }

private:
    QWidget* m_window;
    bool m_done = false;
};

} // namespace

// Drives the form by clicking its buttons while a simulated module answers on the port. A typical
// test starts the module, shapes its block or its faults, opens the port, clicks a command, then
// compares the requests the module received with what the form shows. The requests seen here are
// AAFAA to identify, AAFA1 to read, AAFA2 to restore defaults, AAFA3 plus a block to write and
// AAFA4 plus a digit for the volume. Request lists checked after openFound() hold only what was
// sent after it.
class TestCommands : public QObject, protected WindowFixture {
    Q_OBJECT

    static constexpr unsigned kPort = 3;

private slots:
    void initTestCase() { initFixture(); }
    // Qt Test calls this after each test and after each data row, also when a failed check has
    // returned early from the test body.
    void cleanup() { resetFixture(); }

    void openFindsModule()
    {
        startModule(kPort);
        // The default for channel 0 is 450.1250, so 433.5000 in the editor can only have come from
        // the module.
        m_sim->setBlock(blockWith(Edition::Bandwidth, 2, "433.5000"));
        ModalWatcher watcher;
        m_form->btnOpen->click();

        // click() returns only when the whole opening sequence has ended, so no wait is needed.
        // The order matters: identification first, then the read that fills the editor.
        QCOMPARE(fromBytes(m_sim->requests()), (QStringList{"AAFAA", "AAFA1"}));
        QCOMPARE(m_form->shpLight->brushColor(), kGreen);
        QCOMPARE(m_form->btnOpen->text(), QStringLiteral("CLOSE"));
        QVERIFY(m_form->btnOpen->isEnabled());
        QVERIFY(!m_form->cbxComm->isEnabled());
        QCOMPARE(m_form->EdtModel->text(), QStringLiteral("KV100"));
        QCOMPARE(m_form->EdtVer->text(), QStringLiteral("1.2"));
        QCOMPARE(m_form->lblStatus->text(), QStringLiteral("Device Found!"));
        QVERIFY(editorEnabled(*m_form));
        QCOMPARE(m_form->MEdChannel[0]->text(), QStringLiteral("433.5000"));
        QVERIFY(m_form->Timer1->isActive());
        QVERIFY(watcher.seen().isEmpty());
    }

    // The port opens but nobody answers. The light and the CLOSE caption follow the port, while
    // the status text and the editor follow the module, so the two groups disagree here. Without
    // an identification no read is sent and polling does not start.
    void openSilentPort()
    {
        startModule(kPort);
        m_sim->setFault("no-reply");
        m_form->btnOpen->click();
        QCOMPARE(fromBytes(m_sim->requests()), QStringList{"AAFAA"});
        QCOMPARE(m_form->shpLight->brushColor(), kGreen);
        QCOMPARE(m_form->btnOpen->text(), QStringLiteral("CLOSE"));
        QCOMPARE(m_form->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QVERIFY(!m_form->btnRead->isEnabled() && !m_form->p2->isEnabled());
        QVERIFY(!m_form->Timer1->isActive());
    }

    void openMissingPort()
    {
        startModule(kPort);
        // Selects an entry other than the simulated module's port, one that cannot be opened. The
        // module is running all the same, so its empty request list shows that nothing went to the
        // wrong port.
        m_form->cbxComm->selectItem(29);
        m_form->btnOpen->click();
        QVERIFY(!m_form->link().IsOpen());
        QCOMPARE(m_form->shpLight->brushColor(), kGray);
        QCOMPARE(m_form->btnOpen->text(), QStringLiteral("OPEN"));
        QVERIFY(m_form->cbxComm->isEnabled() && m_form->btnOpen->isEnabled());
        QCOMPARE(m_form->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QVERIFY(m_sim->requests().empty());
    }

    // Each row names a fault and the box SET must end with. An acknowledgement in lower case
    // counts as success; silence and a different answer give the same failure text.
    void set_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("acknowledged") << QString() << QStringLiteral("Successfully set!");
        QTest::newRow("lower-case ok") << QStringLiteral("lower") << QStringLiteral("Successfully set!");
        QTest::newRow("silence") << QStringLiteral("silent") << QStringLiteral("Operation failed!");
        QTest::newRow("refusal") << QStringLiteral("refuse") << QStringLiteral("Operation failed!");
    }
    void set()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        startModule(kPort);
        openFound();
        m_form->MEdChannel[0]->setShapedText(QStringLiteral("440.0125"));
        m_form->CheckBox3->setChecked(true);
        m_form->CbxRxCT->selectItem(38);
        // The second argument switches a fault on or off, so on the plain row both calls leave the
        // module answering normally.
        m_sim->setFault("lower-ok", fault == QLatin1String("lower"));
        m_sim->setFault("no-reply", fault == QLatin1String("silent"));
        if (fault == QLatin1String("refuse"))
            m_sim->setFault("raw", "NO\r\n");

        // The box is modal and click() does not return until it is gone, so the watcher that
        // dismisses it has to exist before the click.
        ModalWatcher watcher;
        m_form->btnSet->click();
        QCOMPARE(watcher.texts(), QStringList{message});
        QCOMPARE(watcher.seen().first().title, QStringLiteral("PC_ORVEN7"));
        // Holds for the silent and refused rows too: a failed SET is not sent again.
        QCOMPARE(m_sim->requests().size(), std::size_t{1});
        const std::string request = m_sim->requests().front();
        // The form is asked for the command again after the exchange; equality shows that SET sent
        // the editor's contents and left them unchanged.
        QCOMPARE(QByteArray::fromStdString(request), QByteArray::fromStdString(m_form->BuildWriteCommand()));
        QCOMPARE(QByteArray::fromStdString(request.substr(0, 13)), QByteArray("AAFA3440.0125"));
        // 5 + 16 * 18 = 293 skips the five characters of AAFA3 and the 288 that follow, which
        // begin with channel 0. Item 38 of CbxRxCT appears as 038, padded to three digits.
        QCOMPARE(QByteArray::fromStdString(request.substr(5 + 16 * 18, 8)), QByteArray("011,038,"));
        QVERIFY(m_form->btnSet->isEnabled());
        QCOMPARE(m_form->MEdChannel[0]->text(), QStringLiteral("440.0125")); // no read-back
    }

    void defaultRestoresThenReads()
    {
        startModule(kPort);
        m_sim->setBlock(blockWith(Edition::Bandwidth, 2, "433.5000"));
        openFound();
        QCOMPARE(m_form->MEdChannel[0]->text(), QStringLiteral("433.5000"));

        // Sampled inside the watcher's callback, since the button is enabled again by the time
        // click() returns. The initial false makes the test fail if no box appears at all.
        bool defaultDisabledDuringBox = false;
        ModalWatcher watcher([&](QWidget*) {
            defaultDisabledDuringBox = !m_form->btnDefault->isEnabled();
            return true;
        });
        m_form->btnDefault->click();
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Default parameters successfully!")});
        // The read follows the acknowledged restore, and it is this read that replaces 433.5000 by
        // 450.1250 in the editor.
        QCOMPARE(fromBytes(m_sim->requests()), (QStringList{"AAFA2", "AAFA1"}));
        QCOMPARE(m_form->MEdChannel[0]->text(), QStringLiteral("450.1250"));
        QVERIFY(defaultDisabledDuringBox);
        QVERIFY(m_form->btnDefault->isEnabled() && m_form->btnRead->isEnabled());
    }

    void defaultThenFailedRead()
    {
        startModule(kPort);
        openFound();
        // The callback runs while the success box is up, after AAFA2 was answered and before AAFA1
        // is sent. Only the read meets the silence, so one click yields a success box followed by
        // a failure box. The callback runs for the second box as well, where setting the fault
        // again changes nothing.
        ModalWatcher watcher([&](QWidget*) {
            m_sim->setFault("no-reply"); // the module falls silent once it has acknowledged
            return true;
        });
        m_form->btnDefault->click();
        QCOMPARE(
            watcher.texts(),
            (QStringList{QStringLiteral("Default parameters successfully!"), QStringLiteral("Operation failed!")}));
        QCOMPARE(fromBytes(m_sim->requests()), (QStringList{"AAFA2", "AAFA1"}));
        QVERIFY(m_form->btnDefault->isEnabled() && m_form->btnRead->isEnabled());
    }

    // With no volume chosen beforehand, the command carries the digit 2, and the module ends up
    // with that same value.
    void volumeUntouched()
    {
        startModule(kPort);
        openFound();
        ModalWatcher watcher;
        m_form->VolSet->click();
        QCOMPARE(fromBytes(m_sim->requests()), QStringList{"AAFA42"});
        QCOMPARE(QString::fromStdString(m_sim->volume()), QStringLiteral("2"));
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Volume successfully set!")});
        QVERIFY(m_form->VolSet->isEnabled());
    }

    // Clicks on other commands while a READ waits send nothing, show nothing.
    void clickWhileWaiting()
    {
        startModule(kPort);
        openFound();
        ModalWatcher watcher;
        // The wait inside READ keeps dispatching events, so these clicks run nested in the click
        // on btnRead below. Both conditions are needed: the link is busy and the module has
        // already received the request, so the exchange is truly in progress.
        WhenReady clicks([this] { return m_form->link().FBusy && !m_sim->requests().empty(); },
                         [this] {
                             m_form->btnSet->click();
                             m_form->btnDefault->click();
                             m_form->VolSet->click();
                             m_form->btnRead->click();
                         });
        m_form->btnRead->click();
        // Without this check the test would also pass if the nested clicks had never happened.
        QVERIFY(clicks.done());
        // Gives a stray second request 200 ms to arrive; an immediate look at the list could miss
        // one still on its way.
        QVERIFY(!m_sim->waitForRequests(2, 200ms));
        QCOMPARE(fromBytes(m_sim->requests()), QStringList{"AAFA1"});
        QCOMPARE(watcher.texts(), QStringList());
        QVERIFY(m_form->btnRead->isEnabled() && m_form->btnSet->isEnabled());
    }

    void moduleFallsSilent()
    {
        startModule(kPort);
        m_sim->setBlock(blockWith(Edition::Bandwidth, 2, "433.5000"));
        openFound();
        m_sim->setFault("no-reply");
        // No button is clicked: the running poll must notice the silence and close the port by
        // itself. The time limit leaves room for the timer interval and the unanswered exchange.
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->link().IsOpen(), 8000);
        QCOMPARE(m_form->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QCOMPARE(m_form->shpLight->brushColor(), kGray);
        QCOMPARE(m_form->btnOpen->text(), QStringLiteral("OPEN"));
        QVERIFY(m_form->cbxComm->isEnabled());
        QVERIFY(!m_form->p2->isEnabled() && !m_form->btnRead->isEnabled());
        // Losing the module keeps the values last read, unlike a CLOSE by the user, which puts the
        // defaults back. Timer1 also stays active here and stops there.
        QCOMPARE(m_form->MEdChannel[0]->text(), QStringLiteral("433.5000"));
        QCOMPARE(m_form->EdtModel->text(), QStringLiteral("KV100"));
        QVERIFY(m_form->Timer1->isActive());
    }

    void closeWhileFound()
    {
        startModule(kPort);
        m_sim->setBlock(blockWith(Edition::Bandwidth, 2, "433.5000"));
        openFound();
        QElapsedTimer clock;
        clock.start();
        m_form->btnOpen->click();
        // CLOSE takes at least this long although the module receives no request, as the empty
        // list at the end confirms.
        QVERIFY(clock.elapsed() >= TKVComm::kPolls * TKVComm::kPollSleepMs); // one full transaction wait
        QVERIFY(!m_form->link().IsOpen());
        QCOMPARE(m_form->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QCOMPARE(m_form->btnOpen->text(), QStringLiteral("OPEN"));
        // The editor is back at the default, not at the 433.5000 read from the module.
        QCOMPARE(m_form->MEdChannel[0]->text(), QStringLiteral("450.1250"));
        QVERIFY(!m_form->Timer1->isActive());
        QVERIFY(!editorEnabled(*m_form));
        QVERIFY(m_sim->requests().empty());
    }

    // CLOSE pressed while an exchange waits takes effect as soon as it has
    // ended, with the end state of a CLOSE pressed while idle: the module's
    // answer never shows the module found, nor READ's values. The next OPEN
    // is an OPEN like any other.
    void closeWhileExchangeWaits_data()
    {
        QTest::addColumn<QString>("exchange");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("poll's identification, answered") << QStringLiteral("AAFAA") << true << QStringList();
        QTest::newRow("poll's identification, unanswered") << QStringLiteral("AAFAA") << false << QStringList();
        QTest::newRow("READ, answered") << QStringLiteral("AAFA1") << true << QStringList();
        QTest::newRow("READ, unanswered")
            << QStringLiteral("AAFA1") << false << QStringList{QStringLiteral("Operation failed!")};
    }
    void closeWhileExchangeWaits()
    {
        QFETCH(QString, exchange);
        QFETCH(bool, answered);
        QFETCH(QStringList, boxes);
        startModule(kPort);
        m_sim->setBlock(blockWith(Edition::Bandwidth, 2, "433.5000"));
        openFound();
        // Three distinct values tell the outcomes apart: 433.5000 is the module's, 440.0000 is
        // typed, 450.1250 is the default. Finding 450.1250 at the end means that neither the typed
        // value nor a late READ reply survived the close.
        m_form->MEdChannel[0]->setShapedText(QStringLiteral("440.0000"));
        // The slower answer keeps the short identification exchange open long enough for the CLOSE
        // click to land inside it.
        if (exchange == QLatin1String("AAFAA"))
            m_sim->setFault("delay", 100ms); // READ's own reply takes most of the wait already
        m_sim->setFault("no-reply", !answered);
        ModalWatcher watcher;
        // Pressed only once the request has reached the module, so the close is deferred by a real
        // exchange and not handled as an idle one.
        WhenReady close([this] { return m_form->link().FBusy && !m_sim->requests().empty(); },
                        [this] { m_form->btnOpen->click(); });
        // The AAFAA rows click nothing, since the form's own poll starts that exchange. In the
        // READ rows the click blocks until the exchange is over.
        if (exchange == QLatin1String("AAFA1"))
            m_form->btnRead->click();
        QTRY_VERIFY_WITH_TIMEOUT(close.done(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->link().FBusy, 3000);
        // Lets events still queued when the link stops being busy run before the end state is
        // checked.
        QTest::qWait(20);

        // The one request is the interrupted exchange itself; closing adds none.
        QCOMPARE(fromBytes(m_sim->requests()), QStringList{exchange});
        QVERIFY(!m_form->link().IsOpen());
        QVERIFY(!m_form->portOpen());
        QCOMPARE(m_form->btnOpen->text(), QStringLiteral("OPEN"));
        QCOMPARE(m_form->shpLight->brushColor(), kGray);
        QVERIFY(m_form->cbxComm->isEnabled() && m_form->btnOpen->isEnabled());
        QCOMPARE(m_form->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QVERIFY(!editorEnabled(*m_form));
        QVERIFY(!m_form->btnRead->isEnabled());
        QCOMPARE(m_form->MEdChannel[0]->text(), QStringLiteral("450.1250"));
        QVERIFY(!m_form->Timer1->isActive());
        QCOMPARE(watcher.texts(), boxes);

        // The deferred CLOSE is spent: the next OPEN finds the module again.
        m_sim->clearFault("no-reply");
        // Both faults must be gone before reopening, or the slow or silent module would decide the
        // result instead of the state left by the close.
        m_sim->setFault("delay", 0ms);
        openFound();
        QVERIFY(m_form->link().IsOpen());
        QCOMPARE(m_form->lblStatus->text(), QStringLiteral("Device Found!"));
        QCOMPARE(m_form->btnOpen->text(), QStringLiteral("CLOSE"));
        QCOMPARE(m_form->MEdChannel[0]->text(), QStringLiteral("433.5000"));
        QVERIFY(editorEnabled(*m_form));
        // Same list as before: reopening has shown no further box.
        QCOMPARE(watcher.texts(), boxes);
    }

    // A poll that loses the module while a command's box is shown closes the
    // port; dismissing the box then leaves the command's button disabled,
    // and DEFAULT does not read from the closed port.
    void commandBoxOutlivesPort_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("SET") << QStringLiteral("SET") << QStringList{QStringLiteral("Successfully set!")};
        QTest::newRow("DEFAULT") << QStringLiteral("DEFAULT")
                                 << QStringList{QStringLiteral("Default parameters successfully!")};
        QTest::newRow("READ") << QStringLiteral("READ") << QStringList{QStringLiteral("Operation failed!")};
    }
    void commandBoxOutlivesPort()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, boxes);
        startModule(kPort);
        openFound();
        // Returning false leaves the box up and the callback is asked again later. Events keep
        // running under the box, so the poll can go out, meet the silence and close the port.
        // Waiting for FBusy to clear as well makes sure that the exchange is over before the box
        // is dismissed.
        ModalWatcher watcher([this](QWidget*) {
            m_sim->setFault("no-reply");
            return !m_form->link().IsOpen() && !m_form->link().FBusy; // kept up until the poll has closed the port
        });
        QPushButton* button = command == QLatin1String("SET") ? m_form->btnSet
            : command == QLatin1String("DEFAULT")             ? m_form->btnDefault
                                                              : m_form->btnRead;
        // READ needs the silence from the start, because only its failure shows a box. SET and
        // DEFAULT must first be acknowledged, and their silence begins in the callback.
        m_sim->setFault("no-reply", command == QLatin1String("READ"));
        button->click();
        QCOMPARE(watcher.texts(), boxes);
        QVERIFY(!m_form->link().IsOpen());
        QVERIFY(!button->isEnabled());
        QVERIFY(!editorEnabled(*m_form));
        // For DEFAULT, a third request would be the follow-up read that must not happen.
        QCOMPARE(m_sim->requests().size(), std::size_t{2}); // the command and the poll's identification
    }

    // The error box quotes the field's bytes as Latin-1, like every other
    // text from the module.
    void badDigitInReadReply_data()
    {
        QTest::addColumn<QByteArray>("digit");
        QTest::newRow("letter") << QByteArray("x");
        QTest::newRow("byte above 0x7F") << QByteArray("\xE9");
    }
    void badDigitInReadReply()
    {
        QFETCH(QByteArray, digit);
        startModule(kPort);
        // Block byte 298 is the single digit after two three-digit codes with their commas: 290 +
        // 8 = 298. Swapping one byte for one keeps the length, so the reply is well formed except
        // for this digit.
        m_sim->setBlock(blockWith(Edition::Bandwidth, 2, "433.5000").replace(298, 1, digit.toStdString()));
        ModalWatcher watcher;
        m_form->btnOpen->click();
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().title, QString::fromLatin1(kAppTitle));
        // Byte 0xE9 must be shown as the one Latin-1 character é; taken as UTF-8 it would be an
        // incomplete sequence.
        QCOMPARE(watcher.seen().first().text,
                 QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(digit)));
        // The failure does not undo what the reply already set: channel 0 shows the module's
        // value, while CbxSQ keeps the text it had.
        QCOMPARE(m_form->MEdChannel[0]->text(), QStringLiteral("433.5000"));
        QCOMPARE(m_form->CbxSQ->currentText(), QStringLiteral("2"));
        QVERIFY(m_form->btnRead->isEnabled() && m_form->btnOpen->isEnabled());
        QCOMPARE(m_form->lblStatus->text(), QStringLiteral("Device Found!"));
        QVERIFY(!m_form->Timer1->isActive());
    }

    void standardEditionRoundTrip()
    {
        startModule(kPort, Edition::Standard);
        // In the block the codes start at 290, in the request at 293, because the request has its
        // five-character prefix in place of the block's first two bytes.
        m_sim->setBlock(blockWith(Edition::Standard, 290, "150"));
        openFound();
        QVERIFY(m_form->CheckBox2->isChecked());
        QCOMPARE(m_form->CbxTxCD->currentIndex(), 111);
        ModalWatcher watcher;
        m_form->btnSet->click();
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Successfully set!")});
        const std::string request = m_sim->requests().front();
        QCOMPARE(request.size(), std::size_t{306});
        // The code 150 set in the module comes back unchanged. The doubled backslashes make the
        // tail four visible characters, not a carriage return and line feed: 293 + 9 + 4 gives the
        // 306 checked above.
        QCOMPARE(QByteArray::fromStdString(request.substr(5 + 16 * 18)), QByteArray("150,125,2\\r\\n"));
    }

    // The window closed while READ waits for a reply that then fails to
    // convert: no box of any kind appears, and the program's event loop ends.
    void closeWindowThenBadReply()
    {
        startModule(kPort);
        openFound();
        // Changed only after opening, so the opening read succeeds and the READ below is the first
        // to meet the letter.
        m_sim->setBlock(blockWith(Edition::Bandwidth, 2, "433.5000").replace(298, 1, "x"));
        // The event loop ends when the last visible window closes, so the form has to be shown for
        // its closing to count.
        m_form->show();
        ModalWatcher watcher;
        CloseBeforeBurst close(m_form.get()); // the close and the reply in the same pass of the wait
        // Queued so that the click happens inside exec(), with the wait for the reply nested in
        // the running event loop.
        QTimer::singleShot(0, m_form->btnRead, &QPushButton::click);
        QTimer failsafe;
        failsafe.setSingleShot(true);
        // A loop that fails to end is stopped with code 1, which the final comparison tells apart
        // from the normal 0.
        connect(&failsafe, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
        failsafe.start(8000);
        const int exitCode = QApplication::exec();
        QVERIFY(close.done());
        QCOMPARE(fromBytes(m_sim->requests()), QStringList{"AAFA1"});
        QCOMPARE(watcher.texts(), QStringList());
        QCOMPARE(exitCode, 0);
    }

    // Closing the window at any moment ends without a hang and frees the port.
    void closeWindow_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("port open") << QStringLiteral("idle");
        QTest::newRow("transaction waiting") << QStringLiteral("waiting");
        QTest::newRow("message box shown") << QStringLiteral("box");
    }
    void closeWindow()
    {
        QFETCH(QString, moment);
        startModule(kPort);
        openFound();
        m_form->show();
        // Any box that appears on the idle and waiting rows is dismissed and recorded, which fails
        // the check for an empty list. On the box row the callback closes the window and declines
        // to dismiss the box, so it is not recorded.
        ModalWatcher watcher([&](QWidget*) {
            if (moment != QLatin1String("box"))
                return true;
            m_form->close();
            return false; // the window dismisses its own box
        });
        if (moment == QLatin1String("idle")) {
            m_form->close();
        } else {
            // 150 ms keeps SET waiting long enough to be closed in the middle; without a delay the
            // answer comes and the box is reached.
            m_sim->setFault("delay", moment == QLatin1String("waiting") ? 150ms : 0ms);
            // On the box row this condition stays false, which leaves the closing to the watcher's
            // callback.
            WhenReady close([&] { return moment == QLatin1String("waiting") && m_form->link().FBusy; },
                            [&] { m_form->close(); });
            m_form->btnSet->click();
        }
        QVERIFY(!m_form->isVisible());
        QVERIFY(watcher.seen().isEmpty());
        // The form is destroyed before the port is tried again, so the second link tests what
        // remains held after the window is gone.
        m_form.reset();

        TKVComm other;
        QVERIFY(other.Open(kPort)); // the port was released
    }
};

// Creates the application object that the event filter and exec() above depend on, then runs the
// tests.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
