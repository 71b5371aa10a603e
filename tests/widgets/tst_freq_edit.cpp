/*
 * Drives a FreqEdit with focus changes, key presses and clipboard shortcuts and checks the text
 * and caret it ends with. One window, built once, holds the field behind a plain line edit, so
 * that Tab from the plain edit enters the field as a user would. Tests put in a start text, place
 * the caret, send keys and compare. The window outlives the single tests, so they set their own
 * start text and do not rely on what an earlier one left.
 */
#include "FreqEdit.h"
#include "KeySeq.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using modcfg::widgets::FreqEdit;

namespace {

// The explicit size keeps NUL characters in the QString; without it the text would end at the
// first one and the NUL rows would lose their point.
QString latin1(const char* bytes, int size)
{
    return QString::fromLatin1(bytes, size);
}

} // namespace

class TestFreqEdit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void freshFieldShowsZeros();
    void textFromCode_data();
    void textFromCode();
    void tabEntrySelectsWholeText();
    void typing_data();
    void typing();
    void paste_data();
    void paste();
    void cutZeroesCutDigits();
    void copyLeavesText();
    void escapeRestoresTextOfFocusEntry();
    void escapeRestoresTextSetByCode();

private:
    void enterWithTab(const QString& start);
    void moveCaretTo(int position);

    // QTEST_MAIN creates the QApplication before this object, which a QWidget member depends on.
    // Both edits are children of the window and are destroyed with it.
    QWidget m_window;
    QLineEdit* m_before = nullptr;
    FreqEdit* m_field = nullptr;
};

void TestFreqEdit::initTestCase()
{
    auto* layout = new QVBoxLayout(&m_window);
    // Tab follows the order in which widgets are created, so m_before has to come first for Tab to
    // lead from it to m_field.
    m_before = new QLineEdit(&m_window);
    m_field = new FreqEdit(&m_window);
    layout->addWidget(m_before);
    layout->addWidget(m_field);
    m_window.show();
    // Widgets get keyboard focus only in an active window; without this the hasFocus() checks
    // would fail.
    QApplication::setActiveWindow(&m_window);
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
}

// Runs before each test function and each data row, so that they start with the field unfocused.
void TestFreqEdit::init()
{
    m_before->setFocus();
}

// The text is set first, so it is what the focus entry finds and selects. Focusing m_before in
// between makes the Tab an entry even if the field already had the focus.
void TestFreqEdit::enterWithTab(const QString& start)
{
    m_field->setShapedText(start);
    m_before->setFocus();
    QTest::keyClick(m_before, Qt::Key_Tab);
    QVERIFY(m_field->hasFocus());
}

// Right goes from 2 straight to 4, so position 5 takes four presses and position 3 cannot be
// reached. The limit of 8 presses ends the loop if the caret stops moving, and the comparison then
// reports it.
void TestFreqEdit::moveCaretTo(int position)
{
    QTest::keyClick(m_field, Qt::Key_Home);
    for (int steps = 0; m_field->cursorPosition() < position && steps < 8; ++steps)
        QTest::keyClick(m_field, Qt::Key_Right);
    QCOMPARE(m_field->cursorPosition(), position);
}

void TestFreqEdit::freshFieldShowsZeros()
{
    FreqEdit field;
    QCOMPARE(field.text(), QStringLiteral("000.0000"));
    QCOMPARE(field.maxLength(), 8);
}

// The text is split at its first point, then the integer part is brought to its last three
// characters and the fraction to its last four, with zeros added at the left and blanks turned to
// zeros. Only then is it cut at the first NUL. "45.125" gives "045" and "0125".
void TestFreqEdit::textFromCode_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("shown");

    QTest::newRow("complete text unchanged") << "450.1250"
                                             << "450.1250";
    QTest::newRow("design text, blanks become zeros") << "   .    "
                                                      << "000.0000";
    QTest::newRow("short parts filled at the left") << "45.125"
                                                    << "045.0125";
    QTest::newRow("long integer part keeps its last three") << "4501.250"
                                                            << "501.0250";
    QTest::newRow("long fraction keeps its last four") << "1.123456"
                                                       << "001.3456";
    QTest::newRow("blanks inside parts") << "4 0.1 5 "
                                         << "400.1050";
    QTest::newRow("no point: point added at the end") << "4501250"
                                                      << "250.0000";
    QTest::newRow("empty text") << ""
                                << "000.0000";
    QTest::newRow("letters kept in their case") << "abc.dEfg"
                                                << "abc.dEfg";
    // Only the first point splits: the fraction is "2.3", filled to "02.3".
    QTest::newRow("second point kept") << "1.2.3"
                                       << "001.02.3";
    QTest::newRow("eight NULs give an empty field") << latin1("\0\0\0\0\0\0\0\0", 8) << "";
    QTest::newRow("NULs in the fraction end the text") << latin1("450.12\0\0", 8) << "450.12";
    // The literal is in two pieces because "\050" would be read as one octal escape.
    QTest::newRow("NUL first") << latin1("\0"
                                         "50.1250",
                                         8)
                               << "";
    // The integer part, 4 and NUL, is filled to 0, 4, NUL before the cut, which leaves "04".
    // Cutting first would leave "4", shaped to "004.0000".
    QTest::newRow("NUL after shaping a short part") << latin1("4\0.1250", 7) << "04";
}

void TestFreqEdit::textFromCode()
{
    QFETCH(QString, given);
    QFETCH(QString, shown);
    QCOMPARE(FreqEdit::shaped(given), shown);
    m_field->setShapedText(given);
    QCOMPARE(m_field->text(), shown);
    QCOMPARE(m_field->displayText(), shown);
}

void TestFreqEdit::tabEntrySelectsWholeText()
{
    enterWithTab(QStringLiteral("450.1250"));
    QCOMPARE(m_field->selectedText(), QStringLiteral("450.1250"));
}

void TestFreqEdit::typing_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caret");

    // Home, then `rights` presses of Right (which jump over the point).
    auto home = [](int rights) {
        // Home also drops the selection made by the Tab entry. The caret stops at 0, 1, 2, 4, 5,
        // 6, 7 and 8, so home(4) gives 5 and home(6) gives 7.
        KeySeq keys;
        keys.press(Qt::Key_Home).press(Qt::Key_Right, rights);
        return keys;
    };
    const QString start = QStringLiteral("450.1250");

    QTest::newRow("first digit after Tab clears the field") << start << KeySeq().type("7").list() << "700.0000" << 1;
    // 4, 3 and 0 fill positions 0 to 2, then 1 and 2 go to 4 and 5, past the point at 3.
    QTest::newRow("digits jump over the point") << start << KeySeq().type("43012").list() << "430.1200" << 6;
    QTest::newRow("point moves to the fraction") << start << home(0).type("4.5").list() << "450.5250" << 5;
    QTest::newRow("point in the fraction is refused") << start << home(0).type("..").list() << start << 4;
    QTest::newRow("letter is refused") << start << home(1).type("a").list() << start << 1;
    QTest::newRow("Delete zeroes the digit at the caret")
        << start << home(1).press(Qt::Key_Delete).list() << "400.1250" << 1;
    QTest::newRow("Delete zeroes a selection") << start << KeySeq().press(Qt::Key_Delete).list() << "000.0000" << 0;
    // Shift+Right goes from 2 to 4 and on to 5, selecting "6.7"; both digits become zeros and the
    // caret returns to the start of the selection.
    QTest::newRow("Delete over the point keeps it")
        << "456.7891" << home(2).press(Qt::Key_Right, 2, Qt::ShiftModifier).press(Qt::Key_Delete).list() << "450.0891"
        << 2;
    QTest::newRow("Backspace from the end")
        << start << KeySeq().press(Qt::Key_End).press(Qt::Key_Backspace, 2).list() << "450.1200" << 6;
    // From 5, the first Backspace zeroes the 7 at 4; the second passes the point and zeroes the 6
    // at 2.
    QTest::newRow("Backspace jumps over the point")
        << "456.7891" << home(4).press(Qt::Key_Backspace, 2).list() << "450.0891" << 2;
    QTest::newRow("Backspace at the first position does nothing")
        << start << home(0).press(Qt::Key_Backspace).list() << start << 0;
    QTest::newRow("last digit moves the caret behind") << start << home(6).type("9").list() << "450.1259" << 8;
    QTest::newRow("typing behind the eighth adds nothing")
        << start << KeySeq().press(Qt::Key_End).type("9").list() << start << 8;
    QTest::newRow("Up and Down are ignored")
        << start << home(1).press(Qt::Key_Up).press(Qt::Key_Down).type("9").list() << "490.1250" << 2;
    // "50.1" is selected; zeroing it gives "400.0250" before the 7 lands at 1.
    QTest::newRow("digit over a selection")
        << start << home(1).press(Qt::Key_Right, 3, Qt::ShiftModifier).type("7").list() << "470.0250" << 2;
    QTest::newRow("letters: digit replaces one") << "abc.defg" << home(1).type("5").list() << "a5c.defg" << 2;
    QTest::newRow("empty field fills with zeros")
        << latin1("\0\0\0\0\0\0\0\0", 8) << KeySeq().type("1").list() << "100.0000" << 1;
    QTest::newRow("NUL-cut field: typing behind its end")
        << latin1("450.12\0\0", 8) << KeySeq().press(Qt::Key_End).type("3").list() << "450.1230" << 7;
}

void TestFreqEdit::typing()
{
    QFETCH(QString, start);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, expected);
    QFETCH(int, caret);

    enterWithTab(start);
    keys.simulate(m_field);
    QCOMPARE(m_field->text(), expected);
    QCOMPARE(m_field->cursorPosition(), caret);
}

// Unlike a typed character, a refused one in a pasted text uses up its place and leaves a zero
// there.
void TestFreqEdit::paste_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("caret"); // -1: the whole text selected by Tab entry
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caretAfter");

    QTest::newRow("complete frequency") << "000.0000" << 0 << "123.4567"
                                        << "123.4567" << 8;
    // 4 and 5 land at 0 and 1, the point falls on position 2 and becomes 0, then 1, 2 and 5 go to
    // 4, 5 and 6. The 9 at 7 is not reached and stays.
    QTest::newRow("point refused in a digit position, digit moves past the point") << "999.9999" << 0 << "45.125"
                                                                                   << "450.1259" << 7;
    QTest::newRow("nothing past the eighth") << "000.0000" << 5 << "12345678"
                                             << "000.0123" << 8;
    QTest::newRow("refused character becomes zero") << "555.5555" << 2 << "7x"
                                                    << "557.0555" << 5;
    QTest::newRow("selection turns to zeros first") << "450.1250" << -1 << "12"
                                                    << "120.0000" << 2;
}

void TestFreqEdit::paste()
{
    QFETCH(QString, start);
    QFETCH(int, caret);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);
    QFETCH(int, caretAfter);

    enterWithTab(start);
    // At -1 the caret must not move, as that would drop the selection.
    if (caret >= 0)
        moveCaretTo(caret);
    QGuiApplication::clipboard()->setText(clipboard);
    QTest::keySequence(m_field, QKeySequence(QKeySequence::Paste));
    QCOMPARE(m_field->text(), expected);
    QCOMPARE(m_field->cursorPosition(), caretAfter);
}

// Two Shift+Right from 1 select "56.". The clipboard gets the point too, while in the field only
// the digits change.
void TestFreqEdit::cutZeroesCutDigits()
{
    enterWithTab(QStringLiteral("456.1250"));
    moveCaretTo(1);
    QTest::keyClick(m_field, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(m_field, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keySequence(m_field, QKeySequence(QKeySequence::Cut));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("56."));
    QCOMPARE(m_field->text(), QStringLiteral("400.1250"));
}

void TestFreqEdit::copyLeavesText()
{
    // A leftover "450.1250" from an earlier copy would let this test pass without any copying.
    QGuiApplication::clipboard()->clear();
    enterWithTab(QStringLiteral("450.1250"));
    QTest::keySequence(m_field, QKeySequence(QKeySequence::Copy));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("450.1250"));
    QCOMPARE(m_field->text(), QStringLiteral("450.1250"));
}

void TestFreqEdit::escapeRestoresTextOfFocusEntry()
{
    enterWithTab(QStringLiteral("450.1250"));
    QTest::keyClicks(m_field, QStringLiteral("12"));
    QTest::keyClick(m_field, Qt::Key_Tab, Qt::ShiftModifier); // leave, keeping the edit
    QVERIFY(m_before->hasFocus());
    // enterWithTab would set the text anew and lose the edit. A bare Tab makes "120.0000" the text
    // that Escape returns to.
    QTest::keyClick(m_before, Qt::Key_Tab);
    QTest::keyClicks(m_field, QStringLiteral("99"));
    QCOMPARE(m_field->text(), QStringLiteral("990.0000"));
    QTest::keyClick(m_field, Qt::Key_Escape);
    QCOMPARE(m_field->text(), QStringLiteral("120.0000"));
}

// Text set while the field has the focus becomes what Escape restores. "993.4567" also shows that
// setting it leaves the caret at 0 with nothing selected: typing over a full selection would give
// "990.0000".
void TestFreqEdit::escapeRestoresTextSetByCode()
{
    enterWithTab(QStringLiteral("450.1250"));
    QTest::keyClicks(m_field, QStringLiteral("3"));
    m_field->setShapedText(QStringLiteral("123.4567"));
    QTest::keyClicks(m_field, QStringLiteral("99"));
    QCOMPARE(m_field->text(), QStringLiteral("993.4567"));
    QTest::keyClick(m_field, Qt::Key_Escape);
    QCOMPARE(m_field->text(), QStringLiteral("123.4567"));
}

QTEST_MAIN(TestFreqEdit)
#include "tst_freq_edit.moc"
