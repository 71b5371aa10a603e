// The channel table: its model (each cell checked against what the module
// holds, paste of tab-separated rows from this table, spreadsheets and
// CHIRP, fill down, undo and redo, the modified mark) and its dialog over
// the editor (one set of values, Apply, keyboard, accessibility, Write and
// Verify against the simulated module).
#include "AppTitle.h"
#include "ChannelTableDialog.h"
#include "ChannelTableModel.h"
#include "EditCombo.h"
#include "EditorPlan.h"
#include "FreqEdit.h"
#include "LinkTestSupport.h"
#include "MainWindow.h"
#include "ModalWatcher.h"
#include "ModuleSimulator.h"
#include "PlanBlock.h"
#include "PlanTools.h"
#include "UMainForm.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using modcfg::Edition;
using modcfg::Tone;
using modcfg::sim::ModuleSimulator;
using modcfg::sim::ModuleSimulatorOptions;
using modcfg::testsupport::ModalWatcher;
using modcfg::testsupport::PrivateRuntimeDir;
using modcfg::ui::ChannelTableDialog;
using modcfg::ui::ChannelTableModel;
using modcfg::ui::MainWindow;
namespace plan = modcfg::plan;

namespace {

// The simulator takes this number as its port and the window's list is set to it less one, so both
// ends must be built from the same constant.
constexpr unsigned kPort = 5;

// A full plan: channel n receives on 431.n MHz (432.6 for 16) and transmits 5 MHz below.
plan::ChannelPlan fullPlan()
{
    // Arrays start at 0, channels at 1: channel 3 is rx[2] and gets 431.0 + 0.3, stored as
    // "431.3000". The four decimals matter, as the tests compare frequencies as text.
    plan::ChannelPlan values;
    values.edition = Edition::Bandwidth;
    for (int n = 1; n <= modcfg::kChannelCount; ++n) {
        values.rx[n - 1] = QString::number(431.0 + n * 0.1, 'f', 4).toStdString();
        values.tx[n - 1] = QString::number(426.0 + n * 0.1, 'f', 4).toStdString();
    }
    values.txTone = Tone{false, 8}; // 88.5 Hz
    // A default Tone is shown as "none" in the table, as the rows in copyRoundTrip show.
    values.rxTone = Tone{};
    values.squelch = 3;
    // Position 1 reads "25k" in the table. Position 0 is the narrow one that a CHIRP row with mode
    // NFM selects in pasteChirpRows.
    values.bandwidth = 1;
    return values;
}

// Takes tenths of a hertz, so 1000 asks for 100.0 Hz. A tone missing from the list gives -1
// instead of reading an empty optional, and the comparison that uses it then reports the mismatch.
int ctcssPosition(int tenths)
{
    return plan::ctcssPositionOf(tenths).value_or(-1);
}

// CHIRP's rows as Debian 12's CHIRP writes them (18 columns).
const QString kChirpHeader18 = QStringLiteral("Location\tName\tFrequency\tDuplex\tOffset\tTone\trToneFreq\tcToneFreq\t"
                                              "DtcsCode\tDtcsPolarity\tMode\tTStep\tSkip\tComment\tURCALL\t"
                                              "RPT1CALL\tRPT2CALL\tDVCODE\n");
// Builds one row under kChirpHeader18. Twelve fields are written out and the six tabs after the
// step add six empty ones, which makes the 18 columns a row without header is recognised by. %6
// stands twice, so rToneFreq and cToneFreq carry the same tone and the tone mode alone decides
// which of them count.
QString chirpRow18(int location, const QString& frequency, const QString& duplex, const QString& offset,
                   const QString& toneMode, const QString& tone, const QString& mode = QStringLiteral("FM"))
{
    return QStringLiteral("%1\tRPT\t%2\t%3\t%4\t%5\t%6\t%6\t023\tNN\t%7\t5.00\t\t\t\t\t\t\n")
        .arg(location)
        .arg(frequency, duplex, offset, toneMode, tone, mode);
}

} // namespace

class TestChannelTable : public QObject {
    Q_OBJECT

    PrivateRuntimeDir m_runtime;
    // Holds the state and config folders named in initTestCase; it is removed with the test
    // object, after the last test.
    QTemporaryDir m_home;

    // Gives each test its own model, holding fullPlan() with no undo step and no modified mark.
    // For the standard edition the bandwidth is emptied before load(), since that edition has no
    // such column. Tests can therefore compare plan() with fullPlan() to show that nothing
    // changed.
    static std::unique_ptr<ChannelTableModel> loaded(Edition edition = Edition::Bandwidth)
    {
        auto model = std::make_unique<ChannelTableModel>(edition);
        plan::ChannelPlan values = fullPlan();
        if (edition == Edition::Standard)
            values.bandwidth.reset();
        model->load(values);
        return model;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid() && m_home.isValid());
        QApplication::setApplicationName(QString::fromLatin1(modcfg::ui::kAppTitle));
        // Set before any test builds a MainWindow, so that what is kept under the XDG state and
        // config folders goes to the temporary directory and not to the home of whoever runs the
        // tests.
        qputenv("XDG_STATE_HOME", (m_home.path() + QStringLiteral("/state")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toLocal8Bit());
    }

    // ---- the model -------------------------------------------------------

    void cellChecked_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown"); // empty: refused
        QTest::addColumn<QString>("reason");
        // The reason is a part of the refusal to look for, not its whole text. Rows that are taken
        // leave it empty, because cellChecked reads it only after a refusal.
        const auto row = [](const char* name, int column, const char* typed, const char* shown, const char* reason) {
            QTest::newRow(name) << column << QString::fromUtf8(typed) << QString::fromUtf8(shown)
                                << QString::fromUtf8(reason);
        };
        // Blanks around the number are dropped and the value is filled up to four decimals.
        row("rx short", ChannelTableModel::Receive, " 145.5 ", "145.5000", "");
        row("rx above range", ChannelTableModel::Receive, "1000", "",
            "Channel 2, RX frequency (MHz): \"1000\" is not a frequency the module holds");
        row("rx five decimals", ChannelTableModel::Receive, "431.12345", "", "at most four decimals");
        row("rx empty", ChannelTableModel::Receive, "", "", "is not a frequency");
        row("tx words", ChannelTableModel::Transmit, "abc", "", "Channel 2, TX frequency (MHz): \"abc\"");
        // The highest frequency with four decimals below 1000, which the receive row above shows
        // to be refused.
        row("tx top", ChannelTableModel::Transmit, "999.9999", "999.9999", "");
        row("offset plus", ChannelTableModel::Offset, "+5", "+5.0000", "");
        row("offset minus", ChannelTableModel::Offset, "-0.6", "-0.6000", "");
        row("offset simplex", ChannelTableModel::Offset, "Simplex", "simplex", "");
        // cellChecked types into channel 2, which receives on 431.2 MHz. The offset is judged by
        // the TX frequency it leads to: 431.2 - 500 = -68.8 here and 431.2 + 600 = 1031.2 in the
        // next row, both refused.
        row("offset below zero", ChannelTableModel::Offset, "-500", "", "the TX frequency would be -68.8000 MHz");
        row("offset above range", ChannelTableModel::Offset, "+600", "", "the TX frequency would be 1031.2000 MHz");
        row("offset words", ChannelTableModel::Offset, "up", "", "is not an offset");
        row("tone hertz", ChannelTableModel::TransmitTone, "100.0 Hz", "100.0 Hz", "");
        row("tone number", ChannelTableModel::TransmitTone, "97.4", "97.4 Hz", "");
        // The spelling with the "CTCSS" prefix is taken too, but the cell shows its own form in
        // hertz.
        row("tone plan text", ChannelTableModel::ReceiveTone, "CTCSS 67.0", "67.0 Hz", "");
        // 97.5 lies between two tones of the list, and the refusal names both neighbours instead
        // of rounding to 97.4.
        row("tone off list", ChannelTableModel::TransmitTone, "97.5 Hz", "",
            "97.5 Hz is not one of the module's 38 CTCSS tones; nearest: 97.4 or 100.0 Hz");
        row("dcs", ChannelTableModel::ReceiveTone, "DCS 023N", "DCS 023N", "");
        // A bare code with a lower-case polarity letter is completed to the form the list shows.
        row("dcs code alone", ChannelTableModel::ReceiveTone, "754i", "DCS 754I", "");
        row("dcs off list", ChannelTableModel::TransmitTone, "DCS 024N", "",
            "024 is not one of the module's DCS codes");
        row("no tone", ChannelTableModel::TransmitTone, "none", "none", "");
        // An empty cell is not read as "none": removing a tone has to be said in words.
        row("tone empty", ChannelTableModel::TransmitTone, "", "", "choose a tone");
        row("squelch", ChannelTableModel::Squelch, "8", "8", "");
        row("squelch above", ChannelTableModel::Squelch, "9", "", "\"9\" is no squelch level: the module holds 0 to 8");
        row("bandwidth", ChannelTableModel::Bandwidth, "12.5K", "12.5k", "");
        row("bandwidth other", ChannelTableModel::Bandwidth, "20k", "", "the module holds 12.5k to 25k");
    }
    void cellChecked()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, reason);
        const auto model = loaded();
        // Kept to show that a refused text changes no part of the plan, not just that the edited
        // cell looks the same.
        const plan::ChannelPlan before = model->plan();
        QSignalSpy refusals(model.get(), &ChannelTableModel::refused);
        // Row 1 is channel 2, the channel named in the expected messages.
        const QModelIndex cell = model->index(1, column);
        const bool taken = model->setData(cell, typed);
        QCOMPARE(taken, shown.size() > 0);
        if (taken) {
            QCOMPARE(cell.data().toString(), shown);
            QCOMPARE(refusals.count(), 0);
            QVERIFY(model->isModified());
            // problemWith() has to agree with setData() on the same text: no problem for a value
            // that was taken, and some text for one that was refused.
            QVERIFY(model->problemWith(cell, typed).isEmpty());
        } else {
            QVERIFY(model->plan() == before); // never written as typed
            // One refusal gives one signal, and its text is the one lastRefusal() keeps for
            // callers that did not listen.
            QCOMPARE(refusals.count(), 1);
            const QString said = refusals.at(0).at(0).toString();
            QVERIFY2(said.contains(reason), qPrintable(said));
            QCOMPARE(model->lastRefusal(), said);
            QVERIFY(!model->isModified());
            // A refused edit must leave no step behind, or Undo would appear to do nothing and the
            // modified mark would be wrong.
            QCOMPARE(model->undoStack().count(), 0);
            QVERIFY(!model->problemWith(cell, typed).isEmpty());
        }
    }

    // Each entry of a cell's list is a value the cell takes as it stands, and
    // no entry is there twice: the tone lists hold none, the 38 CTCSS tones
    // and every DCS code in both polarities.
    void choicesTaken_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("among");
        // One entry for none, 38 CTCSS tones and 83 DCS codes in two polarities: 1 + 38 + 166 =
        // 205.
        QTest::newRow("tx tone") << int(ChannelTableModel::TransmitTone) << 1 + 38 + 2 * 83 << "DCS 023N";
        QTest::newRow("rx tone") << int(ChannelTableModel::ReceiveTone) << 1 + 38 + 2 * 83 << "DCS 754I";
        // Levels 0 to 8, both ends included, make nine.
        QTest::newRow("squelch") << int(ChannelTableModel::Squelch) << 9 << "8";
        QTest::newRow("bandwidth") << int(ChannelTableModel::Bandwidth) << 2 << "12.5k";
    }
    void choicesTaken()
    {
        QFETCH(int, column);
        QFETCH(int, size);
        QFETCH(QString, among);
        const auto model = loaded();
        const QStringList choices = model->choices(column);
        QCOMPARE(choices.size(), size);
        // A set drops repeated entries, so an equal size proves that no entry occurs twice.
        QCOMPARE(QSet<QString>(choices.begin(), choices.end()).size(), size);
        QVERIFY2(choices.contains(among), qPrintable(choices.join(QLatin1Char('|'))));
        const QModelIndex cell = model->index(6, column);
        // The text put in has to come back unchanged. An entry spelled differently from the cell's
        // own display would be taken but fail the second check, and a list that looks up the
        // cell's text would not find it.
        for (const QString& choice : choices) {
            QVERIFY2(model->setData(cell, choice), qPrintable(choice + QStringLiteral(": ") + model->lastRefusal()));
            QCOMPARE(cell.data().toString(), choice);
        }
    }

    // The tones, squelch and bandwidth are the module's one setting: an
    // edit on any row shows on every row.
    void settingIsOneForAllRows()
    {
        const auto model = loaded();
        QVERIFY(model->setData(model->index(9, ChannelTableModel::TransmitTone), QStringLiteral("100.0 Hz")));
        for (int row = 0; row < model->rowCount(); ++row)
            QCOMPARE(model->index(row, ChannelTableModel::TransmitTone).data().toString(), QStringLiteral("100.0 Hz"));
        // 100 * 10 is 100.0 Hz in tenths. Besides the sixteen cells, the one tone stored in the
        // plan has to carry the change.
        QCOMPARE(*model->plan().txTone, (Tone{false, ctcssPosition(100 * 10)}));
        // Sixteen rows show the new tone, yet one Undo must take it back.
        QCOMPARE(model->undoStack().count(), 1);
    }

    // The standard edition has no bandwidth column.
    void columnsFollowEdition()
    {
        // Bandwidth is the last column, so leaving it out moves none of the others: Squelch stays
        // at 5 in both editions.
        QCOMPARE(loaded(Edition::Bandwidth)->columnCount(), 7);
        const auto standard = loaded(Edition::Standard);
        QCOMPARE(standard->columnCount(), 6);
        QCOMPARE(standard->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Squelch"));
        // The row header shows a bare number counted from 1, while the accessible text says
        // "Channel 3", because a number alone tells a screen reader's user little.
        QCOMPARE(standard->headerData(2, Qt::Vertical, Qt::AccessibleTextRole).toString(), QStringLiteral("Channel 3"));
        QCOMPARE(standard->headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
        QCOMPARE(standard->headerData(15, Qt::Vertical).toString(), QStringLiteral("16"));
    }

    // Three rows of this table's columns, pasted from channel 2 on, are one
    // step: undone and redone whole.
    void pasteOwnRows()
    {
        const auto model = loaded();
        // Each row carries both TX and an offset, and the two must agree: 145.0 - 145.6 = -0.6 and
        // 430.5 - 438.1 = -7.6. The second row ends in CR LF, as text from other programs may, and
        // the CR must not become part of its last cell.
        const QString rows = QStringLiteral("145.5000\t145.5000\tsimplex\t100.0 Hz\tnone\t3\t25k\n"
                                            "145.6000\t145.0000\t-0.6000\t100.0 Hz\tnone\t3\t25k\r\n"
                                            "438.1000\t430.5000\t-7.6000\t100.0 Hz\tnone\t3\t25k\n");
        // The current cell is in column 3, yet rows as wide as the table are laid from the first
        // column on. Only the row of the current cell counts for them.
        QVERIFY(model->paste(rows, model->index(1, 3)));
        const plan::ChannelPlan after = model->plan();
        QCOMPARE(*after.rx[1], std::string("145.5000"));
        QCOMPARE(*after.tx[2], std::string("145.0000"));
        QCOMPARE(*after.rx[3], std::string("438.1000"));
        QCOMPARE(*after.tx[3], std::string("430.5000"));
        // The three rows fill channels 2 to 4, so channel 5 keeps its value.
        QCOMPARE(*after.rx[4], *fullPlan().rx[4]);
        QCOMPARE(*after.txTone, (Tone{false, ctcssPosition(1000)}));
        QCOMPARE(model->undoStack().count(), 1);
        // One undo takes back all three rows and the shared tone and returns to the loaded state,
        // which also clears the modified mark.
        model->undoStack().undo();
        QVERIFY(model->plan() == fullPlan());
        QVERIFY(!model->isModified());
        model->undoStack().redo();
        QVERIFY(model->plan() == after);
        QVERIFY(model->isModified());
        // A header row copied with them is left out.
        QStringList titles;
        for (int column = 0; column < model->columnCount(); ++column)
            titles << ChannelTableModel::columnTitle(column);
        // If the header line counted as a row, 145.5000 would land in row 11 instead of row 10.
        QVERIFY(model->paste(titles.join(QLatin1Char('\t')) + QLatin1Char('\n') + rows, model->index(10, 0)));
        QCOMPARE(*model->plan().rx[10], std::string("145.5000"));
        QCOMPARE(*model->plan().rx[12], std::string("438.1000"));
    }

    // A block narrower than a row goes in from the current cell.
    void pasteBlockAtCell()
    {
        const auto model = loaded();
        // Both lines hold one cell, so the current column decides where they go: TX of channels 6
        // and 7. RX beside them stays as loaded.
        QVERIFY(model->paste(QStringLiteral("440.0000\n441.0000\n"), model->index(5, ChannelTableModel::Transmit)));
        QCOMPARE(*model->plan().tx[5], std::string("440.0000"));
        QCOMPARE(*model->plan().tx[6], std::string("441.0000"));
        QCOMPARE(*model->plan().rx[5], *fullPlan().rx[5]);
        // An offset is stored as a TX frequency. Channel 1 receives on 431.1 MHz, so +1 gives a TX
        // of 432.1000.
        QVERIFY(model->paste(QStringLiteral("+1\n"), model->index(0, ChannelTableModel::Offset)));
        QCOMPARE(*model->plan().tx[0], std::string("432.1000"));
    }

    // Any cell that does not fit refuses the whole paste, with its row and column.
    void pasteRefused_data()
    {
        QTest::addColumn<QString>("text");
        // row and column give the current cell at which the paste starts, not the place of the
        // fault.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("reason");
        // The first two rows would fit. They must not be taken either, and the message counts rows
        // of the pasted text from 1 and adds the channel each would have gone to.
        QTest::newRow("third row bad") << QStringLiteral("145.5\t145.5\n145.6\t145.6\n145.7\t1450.7\n") << 0 << 0
                                       << QStringLiteral("Row 3 (channel 3), TX frequency (MHz): \"1450.7\"");
        // The module has one TX tone for all channels, so a block with two of them cannot be
        // stored. Taking the last one would silently change channel 1.
        QTest::newRow("tones differ")
            << QStringLiteral("145.5\t145.5\tsimplex\t88.5 Hz\n145.6\t145.6\tsimplex\t100.0 Hz\n") << 0 << 0
            << QStringLiteral("100.0 Hz differs from 88.5 Hz on channel 1; the module holds one tx tone");
        // TX equals RX here, so the true offset is 0 and +0.6 contradicts it.
        QTest::newRow("offset against tx") << QStringLiteral("145.5\t145.5\t+0.6\n") << 0 << 0
                                           << QStringLiteral("offset +0.6 does not match the TX frequency");
        // The block starts at TX and brings no RX, so the offset is checked against the RX the
        // channel already holds: 440.0 - 431.1 = 8.9, not 0.6.
        QTest::newRow("offset against tx from tx")
            << QStringLiteral("440.0\t+0.6\n") << 0 << int(ChannelTableModel::Transmit)
            << QStringLiteral("offset +0.6 does not match the TX frequency");
        // Row 14 is channel 15, which leaves room for two rows. The third is not cut off; the
        // whole block is refused.
        QTest::newRow("beyond channel 16") << QStringLiteral("145.5\n145.6\n145.7\n") << 14 << 0
                                           << QStringLiteral("3 rows do not fit from channel 15 on");
        // Squelch and Bandwidth are the last two columns, so a third cell has nowhere to go.
        QTest::newRow("too wide") << QStringLiteral("3\t25k\textra\n") << 0 << int(ChannelTableModel::Squelch)
                                  << QStringLiteral(
                                         "Row 1 has 3 cells; from the Squelch column on there is room for 2");
        // Ten columns match neither the table's seven nor CHIRP's 18 or 21, so there is no way to
        // tell which cell is which.
        QTest::newRow("neither") << QStringLiteral("a\tb\tc\td\te\tf\tg\th\ti\tj\n") << 0 << 0
                                 << QStringLiteral("These 10 columns are neither");
        QTest::newRow("empty") << QStringLiteral("\n\n") << 0 << 0 << QStringLiteral("Nothing to paste");
        // The first row is sound and the second differs in its mode, so the message must name the
        // second, both by its CHIRP Location and by the channel it would fill.
        QTest::newRow("chirp mode") << kChirpHeader18
                + chirpRow18(1, QStringLiteral("145.500000"), {}, QStringLiteral("0.000000"), {},
                             QStringLiteral("88.5"))
                + chirpRow18(2, QStringLiteral("145.600000"), {}, QStringLiteral("0.000000"), {},
                             QStringLiteral("88.5"), QStringLiteral("AM"))
                                    << 0 << 0
                                    << QStringLiteral("Row 2 (CHIRP Location 2, channel 2): Mode AM cannot be held");
        // 145.512340 MHz lies 40 Hz above the nearest 100 Hz step. Pasting refuses such a row and
        // does not store the rounded value. Location 7 also shows that the target is counted from
        // the current row: channel 1.
        QTest::newRow("chirp off step") << kChirpHeader18
                + chirpRow18(7, QStringLiteral("145.512340"), {}, QStringLiteral("0.000000"), {},
                             QStringLiteral("88.5"))
                                        << 0 << 0
                                        << QStringLiteral("Row 1 (CHIRP Location 7, channel 1): Frequency 145.512340 "
                                                          "MHz rounded to 145.5123 MHz (-40 Hz): the module holds "
                                                          "100 Hz steps.");
        // With the mode "Tone" the rToneFreq column counts, and 69.3 is not among the module's 38
        // tones.
        QTest::newRow("chirp tone") << kChirpHeader18
                + chirpRow18(1, QStringLiteral("145.500000"), {}, QStringLiteral("0.000000"), QStringLiteral("Tone"),
                             QStringLiteral("69.3"))
                                    << 0 << 0 << QStringLiteral("rToneFreq 69.3 is not one of the module's 38");
        // "Tone" sends a tone and expects none on receive, hence "RX none" in the message. Both
        // tones are single settings of the module, so the second row cannot differ from the first.
        QTest::newRow("chirp tones differ")
            << kChirpHeader18
                + chirpRow18(1, QStringLiteral("145.500000"), {}, QStringLiteral("0.000000"), QStringLiteral("Tone"),
                             QStringLiteral("88.5"))
                + chirpRow18(2, QStringLiteral("145.600000"), {}, QStringLiteral("0.000000"), QStringLiteral("Tone"),
                             QStringLiteral("100.0"))
            << 0 << 0 << QStringLiteral("its tones (TX 100.0 Hz, RX none) differ from the first row's");
    }
    void pasteRefused()
    {
        QFETCH(QString, text);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, reason);
        const auto model = loaded();
        QSignalSpy refusals(model.get(), &ChannelTableModel::refused);
        QVERIFY(!model->paste(text, model->index(row, column)));
        // The plan, the undo count and the single signal together show that the paste was judged
        // in full before anything was written.
        QVERIFY(model->plan() == fullPlan());
        QCOMPARE(model->undoStack().count(), 0);
        QCOMPARE(refusals.count(), 1);
        const QString said = refusals.at(0).at(0).toString();
        QVERIFY2(said.contains(reason), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("--")), qPrintable(said)); // no command-line words
    }

    // CHIRP's rows: by its header row, or by their 18 or 21 columns; placed
    // from the current row on, whatever their Location.
    void pasteChirpRows()
    {
        const auto model = loaded();
        // Locations 40 and 41 lie beyond the sixteen channels and still do not matter. Duplex "-"
        // with 0.6 puts TX at 145.5 - 0.6 = 144.9 MHz, and TSQL sets the tone on both transmit and
        // receive.
        const QString rows = chirpRow18(40, QStringLiteral("145.500000"), QStringLiteral("-"),
                                        QStringLiteral("0.600000"), QStringLiteral("TSQL"), QStringLiteral("100.0"))
            + chirpRow18(41, QStringLiteral("446.006250"), {}, QStringLiteral("0.000000"), QStringLiteral("TSQL"),
                         QStringLiteral("100.0"));
        QVERIFY2(!model->paste(rows, model->index(0, 0)), "446.00625 MHz is off the module's steps");
        // The same two rows with 446.0062, which is on a 100 Hz step, and with the mode NFM in
        // place of FM, so that the bandwidth has to change as well.
        const QString held = chirpRow18(40, QStringLiteral("145.500000"), QStringLiteral("-"),
                                        QStringLiteral("0.600000"), QStringLiteral("TSQL"), QStringLiteral("100.0"),
                                        QStringLiteral("NFM"))
            + chirpRow18(41, QStringLiteral("446.006200"), {}, QStringLiteral("0.000000"), QStringLiteral("TSQL"),
                         QStringLiteral("100.0"), QStringLiteral("NFM"));
        // Current column 2 makes no difference: CHIRP rows fill whole channels, here 5 and 6.
        QVERIFY2(model->paste(kChirpHeader18 + held, model->index(4, 2)), qPrintable(model->lastRefusal()));
        plan::ChannelPlan values = model->plan();
        QCOMPARE(*values.rx[4], std::string("145.5000"));
        QCOMPARE(*values.tx[4], std::string("144.9000"));
        QCOMPARE(*values.rx[5], std::string("446.0062"));
        // An empty Duplex means simplex, so TX equals RX.
        QCOMPARE(*values.tx[5], std::string("446.0062"));
        QCOMPARE(*values.txTone, (Tone{false, ctcssPosition(1000)}));
        QCOMPARE(*values.rxTone, (Tone{false, ctcssPosition(1000)}));
        // fullPlan() starts at 1, so 0 can only come from the NFM in the rows.
        QCOMPARE(*values.bandwidth, 0);
        QCOMPARE(model->undoStack().count(), 1);
        // The header line is not counted in the step's name.
        QCOMPARE(model->undoStack().undoText(), QStringLiteral("Paste 2 rows"));
        // Without the header: told by the column count.
        model->undoStack().undo();
        // Starts again from the loaded plan, since the paste with the header was undone. Otherwise
        // the values left by that paste would make this check pass by themselves.
        QVERIFY(model->paste(held, model->index(4, 0)));
        QVERIFY(model->plan() == values);
    }

    // Copied rows paste back the same, in this table's columns and in CHIRP's.
    void copyRoundTrip()
    {
        const auto model = loaded();
        // Both rows are included, so 2 to 4 means channels 3, 4 and 5, each line closed by a line
        // break.
        const QString own = model->copyText(2, 4);
        QCOMPARE(own.count(QLatin1Char('\n')), 3);
        QCOMPARE(own.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("431.3000\t426.3000\t-5.0000\t88.5 Hz\tnone\t3\t25k"));
        // The longer form takes first row, first column... in the order rows 2 to 3, then columns
        // 3 to 4, which are the two tones.
        QCOMPARE(model->copyText(2, 3, 3, 4), QStringLiteral("88.5 Hz\tnone\n88.5 Hz\tnone\n"));
        const QString chirp = model->copyChirpText(2, 4);
        QCOMPARE(chirp.count(QLatin1Char('\n')), 3);
        // Copying writes the form with 21 columns, while chirpRow18 covers the one with 18.
        // Location is the channel number, and TX 5 MHz below RX becomes Duplex "-" with offset
        // 5.000000.
        QCOMPARE(chirp.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char('\t')).size(), 21);
        QVERIFY(chirp.startsWith(QStringLiteral("3\t\t431.300000\t-\t5.000000\tTone\t88.5\t")));

        const auto other = std::make_unique<ChannelTableModel>(Edition::Bandwidth);
        // The target differs in RX, TX tone and bandwidth, so equal text afterwards must come from
        // the paste. Squelch is left at 3 on purpose: CHIRP's header above has no column for it,
        // so it cannot travel that way.
        plan::ChannelPlan blank = fullPlan();
        blank.txTone = Tone{true, 3};
        blank.bandwidth = 0;
        for (auto& f : blank.rx)
            f = "100.0000";
        other->load(blank);
        QVERIFY(other->paste(own, other->index(10, 0)));
        QCOMPARE(other->copyText(10, 12), own);
        // Loading again wipes the result of the first paste. Without it the CHIRP paste would be
        // compared with values that were already right.
        other->load(blank);
        QVERIFY2(other->paste(chirp, other->index(10, 0)), qPrintable(other->lastRefusal()));
        QCOMPARE(other->copyText(10, 12), own);
    }

    void fillDown()
    {
        const auto model = loaded();
        // Two full columns over channels 3 to 6 and one lone tone cell. Each column is filled from
        // its topmost selected cell, and a column with a single cell does not stop the others.
        QModelIndexList cells;
        for (int row = 2; row <= 5; ++row)
            cells << model->index(row, ChannelTableModel::Receive) << model->index(row, ChannelTableModel::Offset);
        cells << model->index(7, ChannelTableModel::TransmitTone);
        QVERIFY(model->fillDown(cells));
        for (int row = 2; row <= 5; ++row) {
            QCOMPARE(*model->plan().rx[row], std::string("431.3000"));
            QCOMPARE(model->index(row, ChannelTableModel::Offset).data().toString(), QStringLiteral("-5.0000"));
            // TX was not selected; it follows from the filled RX and offset: 431.3 - 5.0 = 426.3
            // on all four rows.
            QCOMPARE(*model->plan().tx[row], std::string("426.3000"));
        }
        // The row just below the selection stays as loaded.
        QCOMPARE(*model->plan().rx[6], *fullPlan().rx[6]);
        QCOMPARE(model->undoStack().undoText(), QStringLiteral("Fill down"));
        model->undoStack().undo();
        QVERIFY(model->plan() == fullPlan());

        // One cell: nothing below it to fill.
        QVERIFY(!model->fillDown({model->index(3, 0)}));
        QVERIFY(model->lastRefusal().contains(QStringLiteral("select more than one row")));
        // An offset that takes a lower channel's TX below 0 refuses the whole fill.
        QVERIFY(model->setData(model->index(0, ChannelTableModel::Receive), QStringLiteral("900")));
        // Works only once RX is at 900: 900 - 500 = 400 MHz fits, while 431.1 - 500 would be
        // refused. Channel 2 still receives on 431.2 MHz, so filling the same offset down gives
        // -68.8 there.
        QVERIFY(model->setData(model->index(0, ChannelTableModel::Offset), QStringLiteral("-500")));
        const plan::ChannelPlan before = model->plan();
        // The plan is compared with the state after the two edits above, so they must survive the
        // refused fill.
        QVERIFY(!model->fillDown({model->index(0, 2), model->index(1, 2), model->index(2, 2)}));
        QVERIFY2(model->lastRefusal().startsWith(QStringLiteral("Nothing was filled. Channel 2, Offset (MHz): the TX "
                                                                "frequency would be -68.8000 MHz")),
                 qPrintable(model->lastRefusal()));
        QVERIFY(model->plan() == before);
    }

    // The modified mark is the undo stack away from the state last loaded or applied.
    void modifiedMark()
    {
        const auto model = loaded();
        QVERIFY(!model->isModified());
        QVERIFY(model->setData(model->index(0, 0), QStringLiteral("145.5")));
        QVERIFY(model->setData(model->index(0, 0), QStringLiteral("145.5000"))); // the same value: no step
        // Setting the same value again reports success but adds no step, as Undo would otherwise
        // have a step with no visible effect.
        QCOMPARE(model->undoStack().count(), 1);
        QVERIFY(model->isModified());
        model->undoStack().undo();
        QVERIFY(!model->isModified());
        model->undoStack().redo();
        // Moves the unmodified state to the present step and keeps the steps before it. Undoing
        // past that point therefore sets the mark again, although the values are then those first
        // loaded.
        model->markApplied();
        QVERIFY(!model->isModified());
        model->undoStack().undo();
        QVERIFY(model->isModified());
        model->load(fullPlan());
        QVERIFY(!model->isModified());
        // Loading drops the history too: its steps belong to the values that were replaced.
        QCOMPARE(model->undoStack().count(), 0);
    }

    // ---- the dialog over the editor --------------------------------------

    // Built when first asked for; shows the editor's values; Apply puts the
    // table's into the editor; an editor change shows in the table.
    void dialogFollowsEditor()
    {
        MainWindow window(Edition::Bandwidth);
        TfrmMain& form = window.form();
        // No dialog may exist before the action is triggered.
        QVERIFY(!window.findChild<ChannelTableDialog*>());
        plan::ChannelPlan values = fullPlan();
        values.model.reset();
        modcfg::ui::showPlanInEditor(form, values);
        QAction* item = window.findChild<QAction*>(QStringLiteral("actionChannelTable"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("&Channel Table…"));
        item->trigger();
        // Delivers the calls queued for the window, so that the dialog can be looked up on the
        // next line without running the event loop.
        QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
        auto* dialog = window.findChild<ChannelTableDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        // The [*] is Qt's placeholder for the modified mark. windowTitle() returns it as set, and
        // isWindowModified() tells whether the mark is shown.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Channel Table[*]"));
        QVERIFY(!dialog->isWindowModified());
        ChannelTableModel& model = dialog->model();
        QCOMPARE(model.index(4, 0).data().toString(), QStringLiteral("431.5000"));

        QVERIFY(model.setData(model.index(4, 0), QStringLiteral("145.1250")));
        // Edited on channel 1 while the frequency was edited on channel 5: one Apply has to carry
        // both a channel's value and a setting shared by all.
        QVERIFY(model.setData(model.index(0, ChannelTableModel::TransmitTone), QStringLiteral("DCS 023N")));
        QVERIFY(dialog->isWindowModified());
        QCOMPARE(form.MEDRChannel[4]->text(), QStringLiteral("431.5000")); // not before Apply
        dialog->findChild<QPushButton*>(QStringLiteral("applyButton"))->click();
        QCOMPARE(form.MEDRChannel[4]->text(), QStringLiteral("145.1250"));
        // A DCS tone reaches the editor in two controls: CheckBox2 is ticked and the code is
        // chosen in CbxTxCD.
        QVERIFY(form.CheckBox2->isChecked());
        QCOMPARE(form.CbxTxCD->currentText(), QStringLiteral("023N"));
        QVERIFY(!dialog->isWindowModified());
        QVERIFY2(dialog->message().isEmpty(), qPrintable(dialog->message()));
        QCOMPARE(model.undoStack().count(), 2); // applied edits can still be undone
        // Comparing the whole plans also catches a field that Apply changed without being asked
        // to.
        QVERIFY(modcfg::ui::planFromEditor(form) == model.plan());

        // The editor changes (a plan opened, READ, typing): the table follows.
        form.MEdChannel[7]->setShapedText(QStringLiteral("440.0000"));
        // The table follows the editor through the event loop, so the value is waited for and not
        // read at once.
        QTRY_COMPARE(model.index(7, ChannelTableModel::Transmit).data().toString(), QStringLiteral("440.0000"));
        form.CbxSQ->selectItem(6);
        QTRY_COMPARE(model.index(0, ChannelTableModel::Squelch).data().toString(), QStringLiteral("6"));
        QVERIFY(!dialog->isWindowModified());

        // Edits not applied make way for the editor's values, with a note.
        QVERIFY(model.setData(model.index(1, 0), QStringLiteral("145.0")));
        form.MEdChannel[8]->setShapedText(QStringLiteral("441.0000"));
        QTRY_COMPARE(model.index(8, ChannelTableModel::Transmit).data().toString(), QStringLiteral("441.0000"));
        // The value from before the edit, 431.2000, shows that the edit was dropped and not
        // merged.
        QCOMPARE(model.index(1, 0).data().toString(), QString::fromStdString(*values.rx[1]));
        QVERIFY(dialog->message().contains(QStringLiteral("edits that were not applied are gone")));
        QVERIFY(!dialog->isWindowModified());
        QVERIFY(modcfg::ui::planFromEditor(form) == model.plan());
    }

    // Keyboard: Ctrl+V pastes at the current cell, Ctrl+Z undoes, Ctrl+D
    // fills down; a refusal is shown under the table. The table is a table
    // to a screen reader, with named headers.
    void dialogKeyboardAndAccessibility()
    {
        MainWindow window(Edition::Bandwidth);
        modcfg::ui::showPlanInEditor(window.form(), fullPlan());
        window.findChild<QAction*>(QStringLiteral("actionChannelTable"))->trigger();
        QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
        auto* dialog = window.findChild<ChannelTableDialog*>();
        QVERIFY(dialog);
        // Keys sent by QTest reach the view's shortcuts only when the window is shown and active,
        // so both are waited for before the first key.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTableView& view = dialog->view();
        view.setFocus();
        ChannelTableModel& model = dialog->model();
        view.setCurrentIndex(model.index(2, 0));
        // Two columns from channel 3 on: the second line goes to channel 4, whose TX becomes
        // 145.0000.
        QApplication::clipboard()->setText(QStringLiteral("145.5\t145.5\n145.6\t145.0\n"));
        QTest::keySequence(&view, QKeySequence::Paste);
        QCOMPARE(model.index(3, 1).data().toString(), QStringLiteral("145.0000"));
        QVERIFY(dialog->isWindowModified());
        QTest::keySequence(&view, QKeySequence::Undo);
        QCOMPARE(model.index(3, 1).data().toString(), QString::fromStdString(*fullPlan().tx[3]));
        QVERIFY(!dialog->isWindowModified());

        // Selects RX of channels 3 to 5. The paste was undone, so channel 3 is back at 431.3000
        // and Ctrl+D has to carry that down to channel 5.
        view.selectionModel()->select(QItemSelection(model.index(2, 0), model.index(4, 0)),
                                      QItemSelectionModel::ClearAndSelect);
        QTest::keySequence(&view, QKeySequence(QStringLiteral("Ctrl+D")));
        QCOMPARE(model.index(4, 0).data().toString(), QStringLiteral("431.3000"));

        // 1450 MHz is out of range. The refusal has to show in the dialog's own message and not in
        // a box, which would halt the test here.
        QApplication::clipboard()->setText(QStringLiteral("1450\n"));
        view.setCurrentIndex(model.index(0, 0));
        QTest::keySequence(&view, QKeySequence::Paste);
        QVERIFY(dialog->message().contains(QStringLiteral("Row 1 (channel 1), RX frequency (MHz): \"1450\"")));

        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(table);
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Channels"));
        QAccessibleTableInterface* cells = table->tableInterface();
        QVERIFY(cells);
        // The accessible table has to name its columns, so that a reader moving between cells
        // hears which setting it is on and not just the value.
        QCOMPARE(cells->columnDescription(ChannelTableModel::TransmitTone), QStringLiteral("TX tone"));
        QCOMPARE(cells->rowCount(), 16);
        QAccessibleInterface* cell = cells->cellAt(0, ChannelTableModel::TransmitTone);
        QVERIFY(cell && cell->tableCellInterface());
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("88.5 Hz"));
        const auto headers = cell->tableCellInterface()->columnHeaderCells();
        QCOMPARE(headers.size(), 1);
        // Qt 6.4 makes a new header cell on each call and keeps no hold of
        // it: its cache takes it over, as a screen reader's bridge would.
        QAccessible::registerAccessibleInterface(headers.at(0));
        QCOMPARE(headers.at(0)->text(QAccessible::Name), QStringLiteral("TX tone"));

        // Closing with edits not applied asks; Discard puts the editor's values back.
        QVERIFY(model.setData(model.index(0, 0), QStringLiteral("145.5")));
        int asked = 0;
        // Counts only a message box that offers Discard. The count is compared right after
        // reject(), so the question has to be asked and answered within that call.
        ModalWatcher boxes([&asked](QWidget* box) {
            if (auto* question = qobject_cast<QMessageBox*>(box); question && question->button(QMessageBox::Discard)) {
                ++asked;
                question->button(QMessageBox::Discard)->click();
            }
            return false;
        });
        dialog->reject();
        QCOMPARE(asked, 1);
        QVERIFY(!dialog->isVisible());
        // Discard must not act like Apply: the editor still holds 431.1000, the value from before
        // the edits. The model is back at that state too, so it is unmodified.
        QCOMPARE(window.form().MEDRChannel[0]->text(), QString::fromStdString(*fullPlan().rx[0]));
        QVERIFY(!model.isModified());
    }

    // Write and Verify from the table: the table's values reach the module
    // (through the safe write) and the editor.
    void writeAndVerifyFromTable()
    {
        // The simulator is declared before the window, so it is destroyed after it and the window
        // does not outlive the port it has open.
        ModuleSimulatorOptions options;
        options.edition = Edition::Bandwidth;
        options.portDirectory = m_runtime.portDirectory();
        options.port = kPort;
        ModuleSimulator sim(options);
        sim.setIdentity("KV100", "1.2");
        MainWindow window(Edition::Bandwidth);
        TfrmMain& form = window.form();
        form.cbxComm->selectItem(static_cast<int>(kPort) - 1);
        window.findChild<QAction*>(QStringLiteral("actionChannelTable"))->trigger();
        QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
        auto* dialog = window.findChild<ChannelTableDialog*>();
        QVERIFY(dialog);
        // Called before OPEN: it must return false and explain itself in the dialog's message
        // instead of attempting a write.
        QVERIFY(!dialog->writeAndVerify());
        QVERIFY(dialog->message().contains(QStringLiteral("No module is found")));
        {
            // Watches for boxes during OPEN and READ only. The scope ends it before the write
            // attempts, which use watchers of their own.
            ModalWatcher boxes;
            form.btnOpen->click();
            QVERIFY(form.deviceFound());
            // OPEN may already have read the block, so the size is checked before the first click.
            // A read that brought nothing is repeated up to three times, and the check after the
            // loop decides.
            for (int attempt = 0; attempt < 3 && !form.readBlockSize(); ++attempt)
                form.btnRead->click();
            QVERIFY(form.readBlockSize());
        }
        ChannelTableModel& model = dialog->model();
        // The values just read reach the table through the event loop. Editing before they arrive
        // would lose the edits, since the editor's values replace what was not applied. On failure
        // the message lists the fields that differ.
        QTRY_VERIFY2(model.plan() == modcfg::ui::planFromEditor(form),
                     plan::differencesText(plan::diffPlans(model.plan(), modcfg::ui::planFromEditor(form))).c_str());
        QVERIFY(model.paste(QStringLiteral("145.5\t145.5\n145.6\t145.0\n438.1\t430.5\n"), model.index(0, 0)));
        QVERIFY(model.setData(model.index(3, ChannelTableModel::TransmitTone), QStringLiteral("100.0 Hz")));
        // Taken before the write, so the module is later compared with what was asked for and not
        // with what the table shows afterwards.
        const plan::ChannelPlan wanted = model.plan();
        QString said;
        // Only a result that says "No reply" is tried again, up to three times in all; another
        // text ends the loop and is judged below. Each attempt has a new watcher, so value(0) is
        // that attempt's first box, or an empty string if none was shown.
        for (int attempt = 0; attempt < 3; ++attempt) {
            ModalWatcher boxes;
            dialog->findChild<QPushButton*>(QStringLiteral("writeAndVerifyButton"))->click();
            said = boxes.texts().value(0);
            if (!said.contains(QStringLiteral("No reply")))
                break;
        }
        QVERIFY2(said.startsWith(QStringLiteral("Written and verified")), qPrintable(said));
        // Reads the block out of the simulator itself and decodes it afresh, so the check does not
        // rest on the window's own claim of having verified.
        modcfg::ParamBlock block(Edition::Bandwidth);
        const std::string bytes = sim.block();
        block.assign(bytes.data(), bytes.size());
        plan::Diagnostics problems;
        const plan::ChannelPlan held = plan::planFromBlock(block, problems);
        // An empty list of differences means that the module holds the wanted plan. The two checks
        // after it spell out one shared setting and one channel, so that they do not depend on
        // comparePlans().
        QVERIFY(plan::comparePlans(held, wanted).empty());
        QCOMPARE(*held.txTone, (Tone{false, ctcssPosition(1000)}));
        QCOMPARE(*held.tx[1], std::string("145.0000"));
        // A successful write counts as applied, so the modified mark is gone.
        QVERIFY(!dialog->isWindowModified());
        // Closes the port while both the window and the simulator still exist.
        form.ClosePort();
    }
};

// The widgets, the clipboard and the key events need a full QApplication, which this macro
// creates.
QTEST_MAIN(TestChannelTable)
#include "tst_channeltable.moc"
