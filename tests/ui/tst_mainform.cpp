// The window as the user first sees it and the binding of the editor to the
// parameter block and the write request, for both editions.
#include "AppTitle.h"
#include "Commands.h"
#include "Controls.h"
#include "EditCombo.h"
#include "ErrorReport.h"
#include "FreqEdit.h"
#include "ModalWatcher.h"
#include "ParamBlock.h"
#include "ToneCode.h"
#include "UComm.h"
#include "UMainForm.h"
#include "UMsg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <memory>

using modcfg::testsupport::ModalWatcher;
using modcfg::testsupport::UnexpectedBoxes;

using modcfg::ui::kAppTitle;

using modcfg::widgets::runHandler;

using modcfg::Edition;
using modcfg::ParamBlock;

// Checks the main window without a device: each test builds its own TfrmMain, changes it through
// its controls or through DecodeBlock, and reads the result back from the controls or from
// BuildWriteCommand. The helpers start from the default parameter block and overwrite single
// fields at fixed offsets, so a test states just what differs. Message boxes are modal and would
// stall a test, so a ModalWatcher has to exist before the call that opens one; the guard made in
// initTestCase takes the rest. The metatype declaration lets an Edition travel through the data
// tables.
Q_DECLARE_METATYPE(modcfg::Edition)

namespace {

// Copies the characters without their terminating NUL, so the neighbouring fields and separators
// stay as they were. Nothing checks the length: the text must fit both its field and the block,
// and a shorter text leaves the old tail of the field in place.
void put(ParamBlock& block, std::size_t offset, const char* text)
{
    std::memcpy(block.data() + offset, text, std::strlen(text));
}

// Gives a complete, decodable block in the edition's layout, on which the tests then overwrite
// single fields with put().
ParamBlock defaultBlock(Edition edition)
{
    ParamBlock block(edition);
    modcfg::BuildDefaultBlock(block);
    return block;
}

// The next control that the Tab key reaches.
QWidget* nextTabStop(QWidget* widget)
{
    // Follows Qt's focus chain, which also holds widgets that Tab skips. Neither visibility nor
    // the enabled state is looked at, so the order can be checked on a form that was never shown
    // and whose editor is still disabled.
    QWidget* next = widget->nextInFocusChain();
    auto isStop = [](QWidget* w) {
        // The line edit inside an editable combo box is a link of the chain too. Skipping children
        // of a combo box makes each box count as one stop.
        return (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QComboBox*>(w->parentWidget());
    };
    // The chain is a ring, so coming back to the start ends the search; the widget itself is then
    // returned.
    while (next != widget && !isStop(next))
        next = next->nextInFocusChain();
    return next;
}

// The parts that are disabled at first and that SetEditorEnabled(true) enables. VolSet is not in
// the list, so the tests check it separately.
QList<QWidget*> editorParts(TfrmMain& form)
{
    return {form.p1, form.p2, form.p3, form.P4, form.btnSet, form.btnRead, form.btnDefault};
}

} // namespace

// No editor state passes from one test to the next; the only thing they share is the guard against
// unexpected boxes.
class TestMainForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
        m_unexpectedBoxes = std::make_unique<UnexpectedBoxes>();
    }

    // A box that no watcher of the test expects is closed and named in a
    // failure, instead of waiting for a click; a test's own watcher takes
    // the boxes while it lives.
    void unexpectedBoxFailsWithItsText()
    {
        QStringList failures;
        // The callback collects the failure text in the list, where the test can inspect it as an
        // expected result.
        UnexpectedBoxes guard([&](const QString& failure) { failures << failure; });
        TfrmMain form(Edition::Bandwidth);
        {
            // The inner scope matters: the watcher takes the first box and is destroyed at the
            // closing brace, so the second ShowMsg below falls to the guard.
            ModalWatcher expected;
            form.ShowMsg(QStringLiteral("Successfully set!")); // returns once closed
            QCOMPARE(expected.texts(), QStringList{QStringLiteral("Successfully set!")});
        }
        QVERIFY(failures.isEmpty());
        form.ShowMsg(QStringLiteral("Operation failed!"));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QStringLiteral("unexpected modal box \"PC_ORVEN7\"")),
                 qPrintable(failures.first()));
        QVERIFY2(failures.first().endsWith(QStringLiteral("\"Operation failed!\"")), qPrintable(failures.first()));
    }

    // A box a test's watcher keeps open is closed at the watcher's limit, and said.
    void boxKeptOpenIsClosedAtLimit()
    {
        struct Keeper : ModalWatcher {
            // The callback returns false to leave the box open, so only the limit of 300 can end
            // the modal wait. Without it ShowMsg would not return.
            Keeper() : ModalWatcher([](QWidget*) { return false; }, 300) {}
            // Overrides the watcher's report so that the overdue box is recorded and can be
            // compared below.
            void keptTooLong(const Seen& box) override { overdue << box.text; }
            QStringList overdue;
        } keeper;
        TfrmMain form(Edition::Bandwidth);
        form.ShowMsg(QStringLiteral("Successfully set!")); // returns once closed
        QCOMPARE(keeper.overdue, QStringList{QStringLiteral("Successfully set!")});
        QCOMPARE(keeper.texts(), QStringList{QStringLiteral("Successfully set!")});
    }

    // Shared rows for the tests that run once per edition; their own _data slots call it. Qt Test
    // does not run a slot ending in _data as a test, so it needs no matching test function.
    void editions_data()
    {
        QTest::addColumn<Edition>("edition");
        QTest::newRow("modcfg") << Edition::Standard;
        QTest::newRow("modcfg-bw") << Edition::Bandwidth;
    }

    void firstState_data() { editions_data(); }
    void firstState()
    {
        QFETCH(Edition, edition);
        TfrmMain form(edition);

        QCOMPARE(form.size(), QSize(969, 596));
        // This first text has a blank before the exclamation mark. The text that tst_faults.cpp
        // expects once the port is closed has none, so the two must not be merged.
        QCOMPARE(form.lblStatus->text(), QStringLiteral("Device Not Found !"));
        QCOMPARE(form.shpLight->brushColor(), QColor(128, 128, 128));
        QCOMPARE(form.btnOpen->text(), QStringLiteral("OPEN"));
        QVERIFY(form.btnOpen->isEnabled());
        QCOMPARE(form.cbxComm->currentText(), QStringLiteral("COM1"));
        QVERIFY(form.cbxComm->isEnabled());
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(form.Timer1->interval(), 2000);
        QVERIFY(!form.link().IsOpen());
        QVERIFY(form.EdtModel->text().isEmpty() && form.EdtVer->text().isEmpty());
        for (QWidget* part : editorParts(form))
            QVERIFY2(!part->isEnabled(), qPrintable(part->objectName()));
        QVERIFY(!form.VolSet->isEnabled());
        QVERIFY(!form.CbxVol->isEnabled());

        // The default image, greyed.
        QCOMPARE(form.MEdChannel[0]->text(), QStringLiteral("450.1250"));
        // The arrays count from 0, so index 9 is the tenth channel and index 15 the last of the
        // sixteen.
        QCOMPARE(form.MEDRChannel[9]->text(), QStringLiteral("459.1250"));
        QCOMPARE(form.MEdChannel[15]->text(), QStringLiteral("455.5250"));
        QVERIFY(form.CheckBox1->isChecked() && !form.CheckBox2->isChecked());
        QCOMPARE(form.CbxTxCT->currentIndex(), 11);
        QVERIFY(!form.CheckBox3->isChecked() && form.CheckBox4->isChecked());
        QCOMPARE(form.CbxRxCD->currentText(), QStringLiteral("031N"));
        QCOMPARE(form.CbxTxCD->currentIndex(), 0);
        QCOMPARE(form.CbxRxCT->currentIndex(), 0);
        QCOMPARE(form.CbxSQ->currentText(), QStringLiteral("2"));
        QCOMPARE(form.CbxVol->currentText(), QStringLiteral("2"));
        QCOMPARE(form.CbxVol->currentIndex(), 2);
        // The standard edition leaves cbxBW null, so it may be used only behind this test.
        if (edition == Edition::Bandwidth)
            QCOMPARE(form.cbxBW->currentText(), QStringLiteral("12.5k"));
    }

    void layoutDiffers_data() { editions_data(); }
    void layoutDiffers()
    {
        QFETCH(Edition, edition);
        TfrmMain form(edition);
        const bool bandwidth = edition == Edition::Bandwidth;
        QCOMPARE(form.cbxBW != nullptr, bandwidth);
        QCOMPARE(form.Label44 != nullptr, bandwidth);
        // Searching by object name as well as testing the pointer shows that the standard edition
        // has no such control at all, not even an unassigned one.
        QCOMPARE(form.findChild<QWidget*>(QStringLiteral("cbxBW")) != nullptr, bandwidth);
        QCOMPARE(form.p3->geometry(), QRect(792, 192, 169, bandwidth ? 225 : 201));
        QCOMPARE(form.VolSet->geometry(), QRect(8, bandwidth ? 264 : 200, 75, 25));
        QCOMPARE(form.CbxVol->pos(), QPoint(96, bandwidth ? 265 : 201));
        QCOMPARE(form.btnSet->geometry(), QRect(840, bandwidth ? 424 : 408, 89, 33));
        QCOMPARE(form.btnRead->geometry(), QRect(840, bandwidth ? 466 : 458, 89, 33));
        QCOMPARE(form.btnDefault->geometry(), QRect(840, 509, 89, 33));
        QCOMPARE(form.MEdChannel[8]->geometry(), QRect(278, 11, 58, 21));
        QCOMPARE(form.MEDRChannel[7]->geometry(), QRect(80, 299, 58, 21));
        // Object names count from 1 while the arrays count from 0: index 3 is named MEdChannel4.
        QCOMPARE(form.MEdChannel[3]->objectName(), QStringLiteral("MEdChannel4"));
        QCOMPARE(form.MEDRChannel[15]->objectName(), QStringLiteral("MEDRChannel16"));
        // The form is never shown here, so isVisible() would be false for every child.
        // isVisibleTo() tells whether the control would appear if the form were shown.
        QVERIFY(!form.btnHelp->isVisibleTo(&form));
        QVERIFY(!form.Label23->isVisibleTo(&form));
    }

    void listItems()
    {
        TfrmMain form(Edition::Bandwidth);
        QCOMPARE(form.cbxComm->count(), 30);
        QCOMPARE(form.cbxComm->itemText(18), QStringLiteral("COM19"));
        QCOMPARE(form.cbxComm->itemText(24), QStringLiteral("Com25"));
        // Entry 0 plus tones 1 to 38, so the position in this list equals the tone code.
        QCOMPARE(form.CbxTxCT->count(), 39);
        QCOMPARE(form.CbxTxCT->itemText(38), QStringLiteral("38"));
        // The blank after 38 belongs to this list's text; the transmit list above has none.
        QCOMPARE(form.CbxRxCT->itemText(38), QStringLiteral("38 "));
        // The codes of this list follow on from the 39 entries above: position 0 is code 39 and
        // position 165 is code 204.
        QCOMPARE(form.CbxTxCD->count(), 166);
        QCOMPARE(form.CbxRxCD->itemText(165), QStringLiteral("754N"));
        QCOMPARE(form.CbxSQ->count(), 9);
        QCOMPARE(form.CbxVol->count(), 5);
        QCOMPARE(form.cbxBW->itemText(0), QStringLiteral("12.5k"));
    }

    void tabOrderVisitsRows()
    {
        TfrmMain form(Edition::Bandwidth);
        QCOMPARE(nextTabStop(form.btnOpen), form.btnSet);
        // The channel edits stand in two columns of eight and Tab goes across the rows: indexes 0,
        // 8, 1, 9 and so on up to 15.
        QCOMPARE(nextTabStop(form.MEdChannel[0]), form.MEdChannel[8]);
        QCOMPARE(nextTabStop(form.MEdChannel[8]), form.MEdChannel[1]);
        QCOMPARE(nextTabStop(form.MEdChannel[15]), form.CheckBox1);
        QCOMPARE(nextTabStop(form.CheckBox2), form.CheckBox3);
        QCOMPARE(nextTabStop(form.CbxVol), form.cbxBW);
        QCOMPARE(nextTabStop(form.cbxBW), form.MEDRChannel[0]);
    }

    // Clicking a box of a tone pair moves the tick to its partner; both lists
    // keep their selections and the write request follows the tick.
    void tonePairsAfterClicks()
    {
        TfrmMain form(Edition::Bandwidth);
        form.SetEditorEnabled(true);
        form.CbxTxCD->selectItem(5);
        // CheckBox1 is ticked at the start, so this click unticks it and must tick CheckBox2. The
        // click on CheckBox3 below covers the other direction, ticking an empty box.
        form.CheckBox1->click();
        QVERIFY(!form.CheckBox1->isChecked() && form.CheckBox2->isChecked());
        QCOMPARE(form.CbxTxCT->currentIndex(), 11);
        QCOMPARE(form.CbxTxCD->currentIndex(), 5);
        // Skips a prefix of 5 characters and 16 channels of 18 characters each, which leads to
        // position 293 and the two tone fields. Position 5 in the DCS list gives 39 + 5 = 044; the
        // receive tone is still the default 125, position 86.
        QCOMPARE(QByteArray::fromStdString(form.BuildWriteCommand()).mid(5 + 16 * 18, 8), QByteArray("044,125,"));

        form.CheckBox2->click();
        QVERIFY(form.CheckBox1->isChecked() && !form.CheckBox2->isChecked());
        form.CheckBox3->click();
        QVERIFY(form.CheckBox3->isChecked() && !form.CheckBox4->isChecked());
        // Transmit is back on its untouched CTCSS position 11. Receive now takes its code from the
        // CTCSS list, which still stands at 0, hence 000.
        QCOMPARE(QByteArray::fromStdString(form.BuildWriteCommand()).mid(5 + 16 * 18, 8), QByteArray("011,000,"));
    }

    // Codes up to 38 tick the CTCSS box and are the list position itself; from 39 on they tick the
    // DCS box and the position is the code less 39. So 121 gives 82 and 204 gives 165, the last
    // entry. Code 205 would be 166, past the end, and leaves no selection (-1), as does squelch 9
    // in a list that ends at 8.
    void decodedTones_data()
    {
        QTest::addColumn<QByteArray>("txTone");
        QTest::addColumn<QByteArray>("rxTone");
        QTest::addColumn<QByteArray>("squelch");
        QTest::addColumn<bool>("txDcs");
        QTest::addColumn<int>("txIndex");
        QTest::addColumn<bool>("rxDcs");
        QTest::addColumn<int>("rxIndex");
        QTest::addColumn<int>("squelchIndex");
        QTest::newRow("last CTCSS, first DCS")
            << QByteArray("038") << QByteArray("039") << QByteArray("0") << false << 38 << true << 0 << 0;
        QTest::newRow("754I, 023N") << QByteArray("121") << QByteArray("122") << QByteArray("8") << true << 82 << true
                                    << 83 << 8;
        QTest::newRow("past the DCS list")
            << QByteArray("204") << QByteArray("205") << QByteArray("9") << true << 165 << true << -1 << -1;
        // A sign and leading blanks convert: -01 becomes -1, which counts as CTCSS but selects
        // nothing, and " 12" becomes 12. A trailing blank does not convert, as badToneStopsDecode
        // shows.
        QTest::newRow("signed and blank")
            << QByteArray("-01") << QByteArray(" 12") << QByteArray("3") << false << -1 << false << 12 << 3;
    }
    void decodedTones()
    {
        QFETCH(QByteArray, txTone);
        QFETCH(QByteArray, rxTone);
        QFETCH(QByteArray, squelch);
        QFETCH(bool, txDcs);
        QFETCH(int, txIndex);
        QFETCH(bool, rxDcs);
        QFETCH(int, rxIndex);
        QFETCH(int, squelchIndex);

        TfrmMain form(Edition::Bandwidth);
        ParamBlock block = defaultBlock(Edition::Bandwidth);
        // The tones start at 290, after 2 leading bytes and 16 channels of 18 bytes. Each has
        // three digits and a separator, which puts the receive tone at 294 and the squelch at 298.
        put(block, 290, txTone.constData());
        put(block, 294, rxTone.constData());
        put(block, 298, squelch.constData());
        form.DecodeBlock(block);

        QCOMPARE(form.CheckBox2->isChecked(), txDcs);
        QCOMPARE(form.CheckBox1->isChecked(), !txDcs);
        // Only the list of the ticked kind is checked, since the code selects a position in that
        // one.
        QCOMPARE((txDcs ? form.CbxTxCD : form.CbxTxCT)->currentIndex(), txIndex);
        QCOMPARE(form.CheckBox4->isChecked(), rxDcs);
        QCOMPARE(form.CheckBox3->isChecked(), !rxDcs);
        QCOMPARE((rxDcs ? form.CbxRxCD : form.CbxRxCT)->currentIndex(), rxIndex);
        QCOMPARE(form.CbxSQ->currentIndex(), squelchIndex);
        if (squelchIndex < 0)
            QVERIFY(form.CbxSQ->currentText().isEmpty());
    }

    // A block decoded into the editor comes back unchanged in the write request.
    void decodeThenWrite_data() { editions_data(); }
    // Every channel gets its own pair of frequencies, so swapped channels or swapped directions
    // would show up in the comparison.
    void decodeThenWrite()
    {
        QFETCH(Edition, edition);
        TfrmMain form(edition);
        ParamBlock block = defaultBlock(edition);
        modcfg::WriteValues expected = modcfg::defaultWriteValues();
        for (int channel = 1; channel <= modcfg::kChannelCount; ++channel) {
            // The fraction is padded to four digits to keep the fixed width of 8: channel 1 gives
            // 401.0125 and channel 16 gives 416.2000.
            const std::string tx
                = QStringLiteral("%1.%2").arg(400 + channel).arg(channel * 125, 4, 10, QLatin1Char('0')).toStdString();
            // Runs the other way, from 469.9001 for channel 1 to 454.9016 for channel 16, so no
            // value equals a transmit one.
            const std::string rx
                = QStringLiteral("%1.%2").arg(470 - channel).arg(9000 + channel, 4, 10, QLatin1Char('0')).toStdString();
            put(block, modcfg::txFreqOffset(channel), tx.c_str());
            put(block, modcfg::rxFreqOffset(channel), rx.c_str());
            expected.tx[static_cast<std::size_t>(channel - 1)] = tx;
            expected.rx[static_cast<std::size_t>(channel - 1)] = rx;
        }
        put(block, 290, "204");
        put(block, 294, "007");
        put(block, 298, "5");
        expected.txToneCode = "204";
        expected.rxToneCode = "007";
        expected.squelch = "5";
        // Offset 300 exists only in the bandwidth layout; the standard block ends before it, so
        // writing there would overrun the field area.
        if (edition == Edition::Bandwidth) {
            put(block, 300, "1");
            expected.bandwidthPosition = 1;
        }
        form.DecodeBlock(block);
        QCOMPARE(QByteArray::fromStdString(form.BuildWriteCommand()),
                 QByteArray::fromStdString(modcfg::buildWriteRequest(edition, expected)));

        // Loading the defaults after a full decode shows that every value sent is reset, not just
        // those a fresh form starts with.
        form.LoadDefaults();
        QCOMPARE(QByteArray::fromStdString(form.BuildWriteCommand()),
                 QByteArray::fromStdString(modcfg::buildWriteRequest(edition, modcfg::defaultWriteValues())));
    }

    void noBandwidthSelectedWritesZero()
    {
        TfrmMain form(Edition::Bandwidth);
        form.cbxBW->selectItem(-1);
        const std::string request = form.BuildWriteCommand();
        // The request ends in four printable characters, backslash r backslash n, not in control
        // characters. With the squelch 2, the comma and the bandwidth 0 that makes the 7
        // characters cut off here.
        QCOMPARE(QByteArray::fromStdString(request.substr(request.size() - 7)), QByteArray("2,0\\r\\n"));
    }

    // The bandwidth edition reading the shorter layout: everything up to the
    // squelch is taken, then the bandwidth byte fails and the error box shows it.
    void partialDecodeShowsError()
    {
        TfrmMain form(Edition::Bandwidth);
        // Selects something other than the default position 0, so that the last check can tell an
        // untouched list from one that was reset.
        form.cbxBW->selectItem(1);
        ParamBlock shortBlock(Edition::Bandwidth);
        ParamBlock standard = defaultBlock(Edition::Standard);
        put(standard, 2, "401.0000");
        put(standard, 290, "045");
        put(standard, 298, "7");
        // The block keeps the bandwidth edition but holds the shorter content, so the field behind
        // the squelch reads as empty. That is the '' in the message.
        shortBlock.assign(standard.data(), standard.size());

        ModalWatcher watcher;
        // DecodeBlock reports a bad field by throwing ConversionError. runHandler turns it into
        // the error box and returns, so the checks below still run.
        runHandler([&] { form.DecodeBlock(shortBlock); }, &form);
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().title, QString::fromLatin1(kAppTitle));
        QCOMPARE(watcher.seen().first().text, QStringLiteral("'' is not a valid integer value"));
        QCOMPARE(form.MEdChannel[0]->text(), QStringLiteral("401.0000"));
        QVERIFY(form.CheckBox2->isChecked());
        // Code 045 is position 6 of the DCS list (45 - 39).
        QCOMPARE(form.CbxTxCD->currentIndex(), 6);
        QCOMPARE(form.CbxSQ->currentText(), QStringLiteral("7"));
        QCOMPARE(form.cbxBW->currentIndex(), 1);
    }

    void badToneStopsDecode()
    {
        TfrmMain form(Edition::Standard);
        ParamBlock block = defaultBlock(Edition::Standard);
        put(block, 2, "123.4567");
        // The trailing blank makes the receive tone invalid. Fields are taken in order, so the
        // frequency before it is already in the editor while the squelch behind it keeps the old
        // 2, not 7. Nothing is rolled back.
        put(block, 294, "11 ");
        put(block, 298, "7");
        QVERIFY_THROWS_EXCEPTION(modcfg::ConversionError, form.DecodeBlock(block));
        QCOMPARE(form.MEdChannel[0]->text(), QStringLiteral("123.4567"));
        QCOMPARE(form.CbxTxCT->currentIndex(), 11);
        QCOMPARE(form.CbxSQ->currentText(), QStringLiteral("2"));
        // Decodes once more to read the message. The check above has already proved that this call
        // throws, so the handler is sure to run.
        try {
            form.DecodeBlock(block);
        } catch (const modcfg::ConversionError& error) {
            QCOMPARE(QString::fromLatin1(error.what()), QStringLiteral("'11 ' is not a valid integer value"));
        }
    }

    void editorSwitchLeavesPortControls()
    {
        TfrmMain form(Edition::Bandwidth);
        // The port controls are set opposite to each switch of the editor, here and again below,
        // so a SetEditorEnabled that touched them would be noticed.
        form.btnOpen->setEnabled(false);
        form.SetEditorEnabled(true);
        QVERIFY(!form.btnOpen->isEnabled());
        QVERIFY(form.cbxComm->isEnabled());
        for (QWidget* part : editorParts(form))
            QVERIFY(part->isEnabled());
        QVERIFY(form.VolSet->isEnabled() && form.EdtModel->isEnabled() && form.cbxBW->isEnabled());

        form.btnOpen->setEnabled(true);
        form.cbxComm->setEnabled(false);
        form.SetEditorEnabled(false);
        QVERIFY(form.btnOpen->isEnabled());
        QVERIFY(!form.cbxComm->isEnabled());
        QVERIFY(!form.VolSet->isEnabled() && !form.MEDRChannel[4]->isEnabled());
    }

    void messageBox()
    {
        TfrmMain form(Edition::Bandwidth);
        form.show();
        QSize boxSize;
        // Returning true lets the watcher close the box. The size is taken while the box is still
        // open and is overwritten by each box, so the last one is compared.
        ModalWatcher watcher([&boxSize](QWidget* box) {
            boxSize = box->size();
            return true;
        });
        form.ShowMsg(QStringLiteral("Successfully set!"));
        form.ShowFailed();
        QCOMPARE(watcher.seen().size(), 2);
        QCOMPARE(watcher.seen()[0].title, QStringLiteral("PC_ORVEN7"));
        QCOMPARE(watcher.seen()[0].text, QStringLiteral("Successfully set!"));
        QCOMPARE(watcher.seen()[1].text, QStringLiteral("Operation failed!"));
        QCOMPARE(boxSize, QSize(362, 142));
        QVERIFY(form.findChildren<TfrmMsg*>().isEmpty()); // each box is freed once closed
    }

    // Where no browser can be reached, a click on the web address shows the
    // error in the error box and the window carries on.
    void webLinkFailureShowsErrorBox()
    {
        // The offscreen platform has no browser to hand the address to, which makes the failure
        // certain.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QSKIP("a real desktop would open a browser");
        TfrmMain form(Edition::Bandwidth);
        form.show();
        ModalWatcher watcher;
        QTest::mouseClick(form.Label14, Qt::LeftButton);
        QCOMPARE(watcher.seen().size(), 1);
        QCOMPARE(watcher.seen().first().title, QString::fromLatin1(kAppTitle));
        QVERIFY(watcher.seen().first().text.contains(QStringLiteral("www.example.com")));
        QVERIFY(form.isVisible());
    }

    // With the ticked kind's list showing no entry, SET refuses to send and
    // names the tone to choose.
    void setRefusesWithoutTone()
    {
        TfrmMain form(Edition::Bandwidth);
        // CheckBox4 is ticked by default, so the receive tone comes from this list; clearing
        // CbxRxCT instead would not stop SET.
        form.CbxRxCD->selectItem(-1);
        ModalWatcher watcher;
        // Calls the handler directly because btnSet is still disabled on a new form, and click()
        // does nothing on a disabled button. The port is closed too, so the single box shows that
        // the tone is checked before anything is sent.
        form.btnSetClick(form.btnSet);
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Please choose a RX CDCS tone from the list.")});
        QVERIFY(form.btnSet->isEnabled());
    }

private:
    // Lives as long as the test object, so it also covers tests that create no watcher of their
    // own.
    std::unique_ptr<UnexpectedBoxes> m_unexpectedBoxes;
};

// Supplies main() and the application object that widgets need. The moc output is included below
// because a class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
