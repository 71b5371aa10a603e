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
#include "WindowFixture.h"
#include "WhenReady.h"
#include "ModuleSimulator.h"
#include "ParamBlock.h"
#include "UComm.h"
#include "UMainForm.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <memory>

using modcfg::Edition;
using namespace std::chrono_literals;

namespace {

const QColor kGreen(0, 128, 0);
const QColor kGray(128, 128, 128);

std::string BlockWith(Edition edition, std::size_t offset, const char* text)
{
    modcfg::ParamBlock block(edition);
    modcfg::BuildDefaultBlock(block);
    std::memcpy(block.data() + offset, text, std::strlen(text));
    return block.bytes();
}

bool EditorEnabled(TfrmMain& form)
{
    for (QWidget* part : {static_cast<QWidget*>(form.p1), static_cast<QWidget*>(form.p2),
                          static_cast<QWidget*>(form.p3), static_cast<QWidget*>(form.P4),
                          static_cast<QWidget*>(form.btnSet), static_cast<QWidget*>(form.btnRead),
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
    explicit CloseBeforeBurst(QWidget* window) : FWindow(window) { qApp->installEventFilter(this); }
    bool done() const { return FDone; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!FDone && event->type() == QEvent::MetaCall && watched->metaObject() == &QObject::staticMetaObject) {
            FDone = true;
            FWindow->close();
        }
        return false;
    }

private:
    QWidget* FWindow;
    bool FDone = false;
};

} // namespace

class TestCommands : public QObject, protected WindowFixture {
    Q_OBJECT

    static constexpr unsigned kPort = 3;

private slots:
    void initTestCase() { InitFixture(); }
    void cleanup() { ResetFixture(); }

    void openFindsModule()
    {
        StartModule(kPort);
        FSim->SetBlock(BlockWith(Edition::Bandwidth, 2, "433.5000"));
        ModalWatcher watcher;
        FForm->btnOpen->click();

        QCOMPARE(FromBytes(FSim->Requests()), (QStringList{"AAFAA", "AAFA1"}));
        QCOMPARE(FForm->shpLight->brushColor(), kGreen);
        QCOMPARE(FForm->btnOpen->text(), QStringLiteral("CLOSE"));
        QVERIFY(FForm->btnOpen->isEnabled());
        QVERIFY(!FForm->cbxComm->isEnabled());
        QCOMPARE(FForm->EdtModel->text(), QStringLiteral("KV100"));
        QCOMPARE(FForm->EdtVer->text(), QStringLiteral("1.2"));
        QCOMPARE(FForm->lblStatus->text(), QStringLiteral("Device Found!"));
        QVERIFY(EditorEnabled(*FForm));
        QCOMPARE(FForm->MEdChannel[0]->text(), QStringLiteral("433.5000"));
        QVERIFY(FForm->Timer1->isActive());
        QVERIFY(watcher.seen().isEmpty());
    }

    void openSilentPort()
    {
        StartModule(kPort);
        FSim->SetNoReply(true);
        FForm->btnOpen->click();
        QCOMPARE(FromBytes(FSim->Requests()), QStringList{"AAFAA"});
        QCOMPARE(FForm->shpLight->brushColor(), kGreen);
        QCOMPARE(FForm->btnOpen->text(), QStringLiteral("CLOSE"));
        QCOMPARE(FForm->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QVERIFY(!FForm->btnRead->isEnabled() && !FForm->p2->isEnabled());
        QVERIFY(!FForm->Timer1->isActive());
    }

    void openMissingPort()
    {
        StartModule(kPort);
        FForm->cbxComm->selectItem(29);
        FForm->btnOpen->click();
        QVERIFY(!FForm->Link().IsOpen());
        QCOMPARE(FForm->shpLight->brushColor(), kGray);
        QCOMPARE(FForm->btnOpen->text(), QStringLiteral("OPEN"));
        QVERIFY(FForm->cbxComm->isEnabled() && FForm->btnOpen->isEnabled());
        QCOMPARE(FForm->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QVERIFY(FSim->Requests().empty());
    }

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
        StartModule(kPort);
        OpenFound();
        FForm->MEdChannel[0]->setShapedText(QStringLiteral("440.0125"));
        FForm->CheckBox3->setChecked(true);
        FForm->CbxRxCT->selectItem(38);
        FSim->SetLowerCaseOk(fault == QLatin1String("lower"));
        FSim->SetNoReply(fault == QLatin1String("silent"));
        if (fault == QLatin1String("refuse"))
            FSim->SetRawReply("NO\r\n", RawReplyMode::Next);

        ModalWatcher watcher;
        FForm->btnSet->click();
        QCOMPARE(watcher.texts(), QStringList{message});
        QCOMPARE(watcher.seen().first().title, QStringLiteral("PC_ORVEN7"));
        QCOMPARE(FSim->Requests().size(), std::size_t{1});
        const std::string request = FSim->Requests().front();
        QCOMPARE(QByteArray::fromStdString(request), QByteArray::fromStdString(FForm->BuildWriteCommand()));
        QCOMPARE(QByteArray::fromStdString(request.substr(0, 13)), QByteArray("AAFA3440.0125"));
        QCOMPARE(QByteArray::fromStdString(request.substr(5 + 16 * 18, 8)), QByteArray("011,038,"));
        QVERIFY(FForm->btnSet->isEnabled());
        QCOMPARE(FForm->MEdChannel[0]->text(), QStringLiteral("440.0125")); // no read-back
    }

    void defaultRestoresThenReads()
    {
        StartModule(kPort);
        FSim->SetBlock(BlockWith(Edition::Bandwidth, 2, "433.5000"));
        OpenFound();
        QCOMPARE(FForm->MEdChannel[0]->text(), QStringLiteral("433.5000"));

        bool defaultDisabledDuringBox = false;
        ModalWatcher watcher([&](QWidget*) {
            defaultDisabledDuringBox = !FForm->btnDefault->isEnabled();
            return true;
        });
        FForm->btnDefault->click();
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Default parameters successfully!")});
        QCOMPARE(FromBytes(FSim->Requests()), (QStringList{"AAFA2", "AAFA1"}));
        QCOMPARE(FForm->MEdChannel[0]->text(), QStringLiteral("450.1250"));
        QVERIFY(defaultDisabledDuringBox);
        QVERIFY(FForm->btnDefault->isEnabled() && FForm->btnRead->isEnabled());
    }

    void defaultThenFailedRead()
    {
        StartModule(kPort);
        OpenFound();
        ModalWatcher watcher([&](QWidget*) {
            FSim->SetNoReply(true); // the module falls silent once it has acknowledged
            return true;
        });
        FForm->btnDefault->click();
        QCOMPARE(watcher.texts(), (QStringList{QStringLiteral("Default parameters successfully!"),
                                               QStringLiteral("Operation failed!")}));
        QCOMPARE(FromBytes(FSim->Requests()), (QStringList{"AAFA2", "AAFA1"}));
        QVERIFY(FForm->btnDefault->isEnabled() && FForm->btnRead->isEnabled());
    }

    void volumeUntouched()
    {
        StartModule(kPort);
        OpenFound();
        ModalWatcher watcher;
        FForm->VolSet->click();
        QCOMPARE(FromBytes(FSim->Requests()), QStringList{"AAFA42"});
        QCOMPARE(QString::fromStdString(FSim->Volume()), QStringLiteral("2"));
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Volume successfully set!")});
        QVERIFY(FForm->VolSet->isEnabled());
    }

    // Clicks on other commands while a READ waits send nothing, show nothing.
    void clickWhileWaiting()
    {
        StartModule(kPort);
        OpenFound();
        ModalWatcher watcher;
        WhenReady clicks([this] { return FForm->Link().FBusy && !FSim->Requests().empty(); },
                         [this] {
                             FForm->btnSet->click();
                             FForm->btnDefault->click();
                             FForm->VolSet->click();
                             FForm->btnRead->click();
                         });
        FForm->btnRead->click();
        QVERIFY(clicks.done());
        QVERIFY(!FSim->WaitForRequests(2, 200ms));
        QCOMPARE(FromBytes(FSim->Requests()), QStringList{"AAFA1"});
        QCOMPARE(watcher.texts(), QStringList());
        QVERIFY(FForm->btnRead->isEnabled() && FForm->btnSet->isEnabled());
    }

    void moduleFallsSilent()
    {
        StartModule(kPort);
        FSim->SetBlock(BlockWith(Edition::Bandwidth, 2, "433.5000"));
        OpenFound();
        FSim->SetNoReply(true);
        QTRY_VERIFY_WITH_TIMEOUT(!FForm->Link().IsOpen(), 8000);
        QCOMPARE(FForm->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QCOMPARE(FForm->shpLight->brushColor(), kGray);
        QCOMPARE(FForm->btnOpen->text(), QStringLiteral("OPEN"));
        QVERIFY(FForm->cbxComm->isEnabled());
        QVERIFY(!FForm->p2->isEnabled() && !FForm->btnRead->isEnabled());
        QCOMPARE(FForm->MEdChannel[0]->text(), QStringLiteral("433.5000"));
        QCOMPARE(FForm->EdtModel->text(), QStringLiteral("KV100"));
        QVERIFY(FForm->Timer1->isActive());
    }

    void closeWhileFound()
    {
        StartModule(kPort);
        FSim->SetBlock(BlockWith(Edition::Bandwidth, 2, "433.5000"));
        OpenFound();
        QElapsedTimer clock;
        clock.start();
        FForm->btnOpen->click();
        QVERIFY(clock.elapsed() >= TKVComm::kPolls * TKVComm::kPollSleepMs); // one full transaction wait
        QVERIFY(!FForm->Link().IsOpen());
        QCOMPARE(FForm->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QCOMPARE(FForm->btnOpen->text(), QStringLiteral("OPEN"));
        QCOMPARE(FForm->MEdChannel[0]->text(), QStringLiteral("450.1250"));
        QVERIFY(!FForm->Timer1->isActive());
        QVERIFY(!EditorEnabled(*FForm));
        QVERIFY(FSim->Requests().empty());
    }

    // CLOSE pressed while an exchange waits takes effect as soon as it has
    // ended, with the end state of a CLOSE pressed while idle: the module's
    // answer never shows the module found, nor READ's values.
    void closeWhileExchangeWaits_data()
    {
        QTest::addColumn<QString>("exchange");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("poll's identification, answered") << QStringLiteral("AAFAA") << true << QStringList();
        QTest::newRow("poll's identification, unanswered") << QStringLiteral("AAFAA") << false << QStringList();
        QTest::newRow("READ, answered") << QStringLiteral("AAFA1") << true << QStringList();
        QTest::newRow("READ, unanswered") << QStringLiteral("AAFA1") << false
                                          << QStringList{QStringLiteral("Operation failed!")};
    }
    void closeWhileExchangeWaits()
    {
        QFETCH(QString, exchange);
        QFETCH(bool, answered);
        QFETCH(QStringList, boxes);
        StartModule(kPort);
        FSim->SetBlock(BlockWith(Edition::Bandwidth, 2, "433.5000"));
        OpenFound();
        FForm->MEdChannel[0]->setShapedText(QStringLiteral("440.0000"));
        if (exchange == QLatin1String("AAFAA"))
            FSim->SetReplyDelay(100ms); // READ's own reply takes most of the wait already
        FSim->SetNoReply(!answered);
        ModalWatcher watcher;
        WhenReady close([this] { return FForm->Link().FBusy && !FSim->Requests().empty(); },
                        [this] { FForm->btnOpen->click(); });
        if (exchange == QLatin1String("AAFA1"))
            FForm->btnRead->click();
        QTRY_VERIFY_WITH_TIMEOUT(close.done(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!FForm->Link().FBusy, 3000);
        QTest::qWait(20);

        QCOMPARE(FromBytes(FSim->Requests()), QStringList{exchange});
        QVERIFY(!FForm->Link().IsOpen());
        QVERIFY(!FForm->PortOpen());
        QCOMPARE(FForm->btnOpen->text(), QStringLiteral("OPEN"));
        QCOMPARE(FForm->shpLight->brushColor(), kGray);
        QVERIFY(FForm->cbxComm->isEnabled() && FForm->btnOpen->isEnabled());
        QCOMPARE(FForm->lblStatus->text(), QStringLiteral("Device Not Found!"));
        QVERIFY(!EditorEnabled(*FForm));
        QVERIFY(!FForm->btnRead->isEnabled());
        QCOMPARE(FForm->MEdChannel[0]->text(), QStringLiteral("450.1250"));
        QVERIFY(!FForm->Timer1->isActive());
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
        StartModule(kPort);
        OpenFound();
        ModalWatcher watcher([this](QWidget*) {
            FSim->SetNoReply(true);
            return !FForm->Link().IsOpen() && !FForm->Link().FBusy; // kept up until the poll has closed the port
        });
        QPushButton* button = command == QLatin1String("SET")       ? FForm->btnSet
                              : command == QLatin1String("DEFAULT") ? FForm->btnDefault
                                                                    : FForm->btnRead;
        FSim->SetNoReply(command == QLatin1String("READ"));
        button->click();
        QCOMPARE(watcher.texts(), boxes);
        QVERIFY(!FForm->Link().IsOpen());
        QVERIFY(!button->isEnabled());
        QVERIFY(!EditorEnabled(*FForm));
        QCOMPARE(FSim->Requests().size(), std::size_t{2}); // the command and the poll's identification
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
        StartModule(kPort);
        FSim->SetBlock(BlockWith(Edition::Bandwidth, 2, "433.5000").replace(298, 1, digit.toStdString()));
        ModalWatcher watcher;
        FForm->btnOpen->click();
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().title, QString::fromLatin1(kAppTitle));
        QCOMPARE(watcher.seen().first().text,
                 QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(digit)));
        QCOMPARE(FForm->MEdChannel[0]->text(), QStringLiteral("433.5000"));
        QCOMPARE(FForm->CbxSQ->currentText(), QStringLiteral("2"));
        QVERIFY(FForm->btnRead->isEnabled() && FForm->btnOpen->isEnabled());
        QCOMPARE(FForm->lblStatus->text(), QStringLiteral("Device Found!"));
        QVERIFY(!FForm->Timer1->isActive());
    }

    void standardEditionRoundTrip()
    {
        StartModule(kPort, Edition::Standard);
        FSim->SetBlock(BlockWith(Edition::Standard, 290, "150"));
        OpenFound();
        QVERIFY(FForm->CheckBox2->isChecked());
        QCOMPARE(FForm->CbxTxCD->currentIndex(), 111);
        ModalWatcher watcher;
        FForm->btnSet->click();
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Successfully set!")});
        const std::string request = FSim->Requests().front();
        QCOMPARE(request.size(), std::size_t{306});
        QCOMPARE(QByteArray::fromStdString(request.substr(5 + 16 * 18)), QByteArray("150,125,2\\r\\n"));
    }

    // The window closed while READ waits for a reply that then fails to
    // convert: no box of any kind appears, and the program's event loop ends.
    void closeWindowThenBadReply()
    {
        StartModule(kPort);
        OpenFound();
        FSim->SetBlock(BlockWith(Edition::Bandwidth, 2, "433.5000").replace(298, 1, "x"));
        FForm->show();
        ModalWatcher watcher;
        CloseBeforeBurst close(FForm.get()); // the close and the reply in the same pass of the wait
        QTimer::singleShot(0, FForm->btnRead, &QPushButton::click);
        QTimer failsafe;
        failsafe.setSingleShot(true);
        connect(&failsafe, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
        failsafe.start(8000);
        const int exitCode = QApplication::exec();
        QVERIFY(close.done());
        QCOMPARE(FromBytes(FSim->Requests()), QStringList{"AAFA1"});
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
        StartModule(kPort);
        OpenFound();
        FForm->show();
        ModalWatcher watcher([&](QWidget*) {
            if (moment != QLatin1String("box"))
                return true;
            FForm->close();
            return false; // the window dismisses its own box
        });
        if (moment == QLatin1String("idle")) {
            FForm->close();
        } else {
            FSim->SetReplyDelay(moment == QLatin1String("waiting") ? 150ms : 0ms);
            WhenReady close([&] { return moment == QLatin1String("waiting") && FForm->Link().FBusy; },
                            [&] { FForm->close(); });
            FForm->btnSet->click();
        }
        QVERIFY(!FForm->isVisible());
        QVERIFY(watcher.seen().isEmpty());
        FForm.reset();

        TKVComm other;
        QVERIFY(other.Open(kPort)); // the port was released
    }
};

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
