/*
 * Checks a frequency field that holds a text of the shape 000.0000, both when code sets it and
 * when the user types, pastes, cuts or presses Escape. The window has a plain line edit in front
 * of the field, so a test can enter the field by Tab as a user would. EnterWithTab sets the start
 * text and moves the focus, MoveCaretTo then places the caret, and the test compares text and
 * caret after its keys. Positions count from 0: digits at 0 to 2, the point at 3, digits at 4 to
 * 7, and 8 is behind the last digit.
 */
#include "FreqEdit.h"
#include "KeySeq.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The explicit size keeps embedded NULs; without it the conversion would stop at the first one.
QString Latin1(const char* bytes, int size) { return QString::fromLatin1(bytes, size); }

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
    void EnterWithTab(const QString& start);
    void MoveCaretTo(int position);

    QWidget FWindow;
    QLineEdit* FBefore = nullptr;
    FreqEdit* FField = nullptr;
};

void TestFreqEdit::initTestCase()
{
    auto* layout = new QVBoxLayout(&FWindow);
    // Qt's default Tab order follows the order of creation, so FBefore must be created before
    // FField for Tab to lead from one to the other.
    FBefore = new QLineEdit(&FWindow);
    FField = new FreqEdit(&FWindow);
    layout->addWidget(FBefore);
    layout->addWidget(FField);
    FWindow.show();
    QApplication::setActiveWindow(&FWindow);
    QVERIFY(QTest::qWaitForWindowActive(&FWindow));
}

// Focus starts outside the field, so that going into it is a real focus change in each test.
void TestFreqEdit::init() { FBefore->setFocus(); }

// The text is set before the focus moves, so it is also the text that Escape returns to. Entry by
// Tab leaves the whole text selected, which the first key then acts on.
void TestFreqEdit::EnterWithTab(const QString& start)
{
    FField->setShapedText(start);
    FBefore->setFocus();
    QTest::keyClick(FBefore, Qt::Key_Tab);
    QVERIFY(FField->hasFocus());
}

// Steps until the position is reached instead of counting presses, because Right goes from 2
// straight to 4. Position 3 can therefore not be asked for. The way from 0 to 8 takes seven
// presses, so the limit of eight only ends a loop whose caret is stuck.
void TestFreqEdit::MoveCaretTo(int position)
{
    QTest::keyClick(FField, Qt::Key_Home);
    for (int steps = 0; FField->cursorPosition() < position && steps < 8; ++steps)
        QTest::keyClick(FField, Qt::Key_Right);
    QCOMPARE(FField->cursorPosition(), position);
}

void TestFreqEdit::freshFieldShowsZeros()
{
    FreqEdit field;
    QCOMPARE(field.text(), QStringLiteral("000.0000"));
    QCOMPARE(field.maxLength(), 8);
}

// Shaping splits at the first point, keeps the last three and the last four characters of the
// parts, and fills short parts with zeros at the left, the fraction too: 45.125 gives 045 and
// 0125. Blanks turn into zeros, and a NUL ends the result.
void TestFreqEdit::textFromCode_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("shown");

    QTest::newRow("complete text unchanged") << "450.1250" << "450.1250";
    QTest::newRow("design text, blanks become zeros") << "   .    " << "000.0000";
    QTest::newRow("short parts filled at the left") << "45.125" << "045.0125";
    QTest::newRow("long integer part keeps its last three") << "4501.250" << "501.0250";
    QTest::newRow("long fraction keeps its last four") << "1.123456" << "001.3456";
    QTest::newRow("blanks inside parts") << "4 0.1 5 " << "400.1050";
    // With the point added at the end, all digits belong to the integer part: its last three, 250,
    // stay and the fraction is 0000.
    QTest::newRow("no point: point added at the end") << "4501250" << "250.0000";
    QTest::newRow("empty text") << "" << "000.0000";
    QTest::newRow("letters kept in their case") << "abc.dEfg" << "abc.dEfg";
    // Only the first point splits: the fraction is 2.3, filled to 02.3.
    QTest::newRow("second point kept") << "1.2.3" << "001.02.3";
    QTest::newRow("eight NULs give an empty field") << Latin1("\0\0\0\0\0\0\0\0", 8) << "";
    QTest::newRow("NULs in the fraction end the text") << Latin1("450.12\0\0", 8) << "450.12";
    // The literal is split in two because \050 would be read as a single octal escape.
    QTest::newRow("NUL first") << Latin1("\0" "50.1250", 8) << "";
    // The integer part is 4 and a NUL, two characters, so one zero goes in front; the cut at the
    // NUL comes after that and leaves 04.
    QTest::newRow("NUL after shaping a short part") << Latin1("4\0.1250", 7) << "04";
}

void TestFreqEdit::textFromCode()
{
    QFETCH(QString, given);
    QFETCH(QString, shown);
    QCOMPARE(FreqEdit::shaped(given), shown);
    // The field must show what the static function returns, so both ways are held to the same
    // table.
    FField->setShapedText(given);
    QCOMPARE(FField->text(), shown);
    QCOMPARE(FField->displayText(), shown);
}

void TestFreqEdit::tabEntrySelectsWholeText()
{
    EnterWithTab(QStringLiteral("450.1250"));
    QCOMPARE(FField->selectedText(), QStringLiteral("450.1250"));
}

// Each row begins with the whole start text selected by Tab; rows that use home drop that
// selection first. The caret column is the position after the last key.
void TestFreqEdit::typing_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caret");

    // Home, then `rights` presses of Right (which jump over the point).
    auto home = [](int rights) {
        KeySeq keys;
        keys.Press(Qt::Key_Home).Press(Qt::Key_Right, rights);
        return keys;
    };
    const QString start = QStringLiteral("450.1250");

    QTest::newRow("first digit after Tab clears the field")
        << start << KeySeq().Type("7").List() << "700.0000" << 1;
    // The 0 lands at position 2 and the caret goes on to 4, so 1 and 2 become the first digits of
    // the fraction and the caret ends at 6.
    QTest::newRow("digits jump over the point")
        << start << KeySeq().Type("43012").List() << "430.1200" << 6;
    QTest::newRow("point moves to the fraction")
        << start << home(0).Type("4.5").List() << "450.5250" << 5;
    QTest::newRow("point in the fraction is refused")
        << start << home(0).Type("..").List() << start << 4;
    QTest::newRow("letter is refused") << start << home(1).Type("a").List() << start << 1;
    QTest::newRow("Delete zeroes the digit at the caret")
        << start << home(1).Press(Qt::Key_Delete).List() << "400.1250" << 1;
    QTest::newRow("Delete zeroes a selection")
        << start << KeySeq().Press(Qt::Key_Delete).List() << "000.0000" << 0;
    // From 2, two shifted steps reach 4 and 5, so 6.7 is selected. Both digits become zero, the
    // point stays, and the caret returns to the start of the selection.
    QTest::newRow("Delete over the point keeps it")
        << "456.7891"
        << home(2).Press(Qt::Key_Right, 2, Qt::ShiftModifier).Press(Qt::Key_Delete).List()
        << "450.0891" << 2;
    QTest::newRow("Backspace from the end")
        << start << KeySeq().Press(Qt::Key_End).Press(Qt::Key_Backspace, 2).List() << "450.1200"
        << 6;
    // Four steps right put the caret at 5. The first Backspace zeroes the 7 at position 4, the
    // second passes the point and zeroes the 6 at 2.
    QTest::newRow("Backspace jumps over the point")
        << "456.7891" << home(4).Press(Qt::Key_Backspace, 2).List() << "450.0891" << 2;
    QTest::newRow("Backspace at the first position does nothing")
        << start << home(0).Press(Qt::Key_Backspace).List() << start << 0;
    QTest::newRow("last digit moves the caret behind")
        << start << home(6).Type("9").List() << "450.1259" << 8;
    QTest::newRow("typing behind the eighth adds nothing")
        << start << KeySeq().Press(Qt::Key_End).Type("9").List() << start << 8;
    QTest::newRow("Up and Down are ignored")
        << start << home(1).Press(Qt::Key_Up).Press(Qt::Key_Down).Type("9").List() << "490.1250"
        << 2;
    // The selection 50.1 turns to zeros, giving 400.0250, and the 7 then goes in at its start.
    QTest::newRow("digit over a selection")
        << start << home(1).Press(Qt::Key_Right, 3, Qt::ShiftModifier).Type("7").List()
        << "470.0250" << 2;
    QTest::newRow("letters: digit replaces one")
        << "abc.defg" << home(1).Type("5").List() << "a5c.defg" << 2;
    QTest::newRow("empty field fills with zeros")
        << Latin1("\0\0\0\0\0\0\0\0", 8) << KeySeq().Type("1").List() << "100.0000" << 1;
    // The text ends at position 6; the 3 goes there and the last place is filled with a zero.
    QTest::newRow("NUL-cut field: typing behind its end")
        << Latin1("450.12\0\0", 8) << KeySeq().Press(Qt::Key_End).Type("3").List() << "450.1230"
        << 7;
}

void TestFreqEdit::typing()
{
    QFETCH(QString, start);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, expected);
    QFETCH(int, caret);

    EnterWithTab(start);
    keys.simulate(FField);
    QCOMPARE(FField->text(), expected);
    QCOMPARE(FField->cursorPosition(), caret);
}

// Pasted characters overwrite from the caret on, and a character that does not fit its place
// leaves a zero there.
void TestFreqEdit::paste_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("caret"); // -1: the whole text selected by Tab entry
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("caretAfter");

    QTest::newRow("complete frequency") << "000.0000" << 0 << "123.4567" << "123.4567" << 8;
    // 4 and 5 fill positions 0 and 1, the pasted point becomes a zero at 2, and 125 goes to 4 to
    // 6. The last 9 is untouched.
    QTest::newRow("point refused in a digit position, digit moves past the point")
        << "999.9999" << 0 << "45.125" << "450.1259" << 7;
    QTest::newRow("nothing past the eighth") << "000.0000" << 5 << "12345678" << "000.0123" << 8;
    // The 7 goes to position 2; the x is carried past the point and zeroes position 4.
    QTest::newRow("refused character becomes zero") << "555.5555" << 2 << "7x" << "557.0555" << 5;
    QTest::newRow("selection turns to zeros first") << "450.1250" << -1 << "12" << "120.0000" << 2;
}

void TestFreqEdit::paste()
{
    QFETCH(QString, start);
    QFETCH(int, caret);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);
    QFETCH(int, caretAfter);

    EnterWithTab(start);
    if (caret >= 0)
        MoveCaretTo(caret);
    QGuiApplication::clipboard()->setText(clipboard);
    QTest::keySequence(FField, QKeySequence(QKeySequence::Paste));
    QCOMPARE(FField->text(), expected);
    QCOMPARE(FField->cursorPosition(), caretAfter);
}

// The clipboard gets the point along with the digits, but the field keeps its own point and has
// zeros for the 5 and the 6.
void TestFreqEdit::cutZeroesCutDigits()
{
    EnterWithTab(QStringLiteral("456.1250"));
    MoveCaretTo(1);
    QTest::keyClick(FField, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(FField, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keySequence(FField, QKeySequence(QKeySequence::Cut));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("56."));
    QCOMPARE(FField->text(), QStringLiteral("400.1250"));
}

void TestFreqEdit::copyLeavesText()
{
    // Without this, text left by an earlier test could make the comparison pass.
    QGuiApplication::clipboard()->clear();
    EnterWithTab(QStringLiteral("450.1250"));
    QTest::keySequence(FField, QKeySequence(QKeySequence::Copy));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("450.1250"));
    QCOMPARE(FField->text(), QStringLiteral("450.1250"));
}

// Typing 12 gives 120.0000, and entering again makes that the text to return to, so Escape does
// not go back to 450.1250.
void TestFreqEdit::escapeRestoresTextOfFocusEntry()
{
    EnterWithTab(QStringLiteral("450.1250"));
    QTest::keyClicks(FField, QStringLiteral("12"));
    QTest::keyClick(FField, Qt::Key_Tab, Qt::ShiftModifier); // leave, keeping the edit
    QVERIFY(FBefore->hasFocus());
    QTest::keyClick(FBefore, Qt::Key_Tab);
    QTest::keyClicks(FField, QStringLiteral("99"));
    QCOMPARE(FField->text(), QStringLiteral("990.0000"));
    QTest::keyClick(FField, Qt::Key_Escape);
    QCOMPARE(FField->text(), QStringLiteral("120.0000"));
}

// Text set while the field has the focus replaces the one Escape returns to. The 99 overwrites
// only two digits, which shows that the new text is not selected and the caret is at 0.
void TestFreqEdit::escapeRestoresTextSetByCode()
{
    EnterWithTab(QStringLiteral("450.1250"));
    QTest::keyClicks(FField, QStringLiteral("3"));
    FField->setShapedText(QStringLiteral("123.4567"));
    QTest::keyClicks(FField, QStringLiteral("99"));
    QCOMPARE(FField->text(), QStringLiteral("993.4567"));
    QTest::keyClick(FField, Qt::Key_Escape);
    QCOMPARE(FField->text(), QStringLiteral("123.4567"));
}

QTEST_MAIN(TestFreqEdit)
#include "test_freq_edit.moc"
