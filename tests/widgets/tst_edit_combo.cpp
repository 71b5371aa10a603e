/*
 * Tests how an editable combo box completes typed text, how calls and the popup select items, and
 * how a list without an edit field differs. Key sequences from the data tables are played into one
 * shared list, and its index, text and selection are compared afterwards. init clears that list
 * before every function and data row, so no case depends on the one before it. Tests that need
 * other items or a fixed list create their own local combo box, and the popup test sets one beside
 * a plain QComboBox as the reference.
 */
#include "EditCombo.h"
#include "KeySeq.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

using modcfg::widgets::EditCombo;

class TestEditCombo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void typing_data();
    void typing();
    void setItemIndex_data();
    void setItemIndex();
    void designTextSelectsNothing();
    void setItemIndexReplacesTypedText();
    void popupChoiceSelectsItem();
    void popupLooksLikeEditableComboBox();
    void fixedList();

private:
    QWidget m_window;
    // Created in initTestCase with the six items whose positions, 0 to 5, the tables refer to.
    EditCombo* m_list = nullptr;
};

void TestEditCombo::initTestCase()
{
    m_list = new EditCombo(true, &m_window);
    m_list->addItems({"023I", "025I", "026I", "114I", "023N", "754N"});
    m_window.show();
    QApplication::setActiveWindow(&m_window);
    // Waits because activation is up to the window system; without an active window the list would
    // not get the keyboard focus that init asks for.
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
}

// Both steps matter: the index and text are reset, and the focus returns to the list after a test
// that opened the popup.
void TestEditCombo::init()
{
    m_list->selectItem(-1);
    m_list->setFocus();
}

// Each row gives the keys, then the matched item or -1, the full text and its selected part. Only
// the completed characters are selected, so the next key typed replaces them.
void TestEditCombo::typing_data()
{
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");

    auto typed = [](const char* text) { return KeySeq().type(text); };

    QTest::newRow("first item that begins with the character") << typed("0").list() << 0 << "023I"
                                                               << "23I";
    QTest::newRow("prefix narrows to a later item") << typed("025").list() << 1 << "025I"
                                                    << "I";
    QTest::newRow("case ignored, typed case kept") << typed("023n").list() << 4 << "023n"
                                                   << "";
    // 023I at 0 and 023N at 4 share the prefix, and the i settles it for item 0. The text keeps
    // the typed small letter.
    QTest::newRow("lower case letter matches the earlier item") << typed("023i").list() << 0 << "023i"
                                                                << "";
    QTest::newRow("jump to a far item") << typed("7").list() << 5 << "754N"
                                        << "54N";
    QTest::newRow("no item begins with it") << typed("9").list() << -1 << "9"
                                            << "";
    // 023 still matches item 0, but no item begins with 0239, so the match is dropped and the
    // typed text stays alone.
    QTest::newRow("typed past every item") << typed("0239").list() << -1 << "0239"
                                           << "";
    // 02 is completed to 023I with 3I selected. Backspace deletes just that tail, and what is left
    // is not completed again.
    QTest::newRow("Backspace removes the completion") << typed("02").press(Qt::Key_Backspace).list() << -1 << "02"
                                                      << "";
    QTest::newRow("Backspace then the character before the cursor")
        << typed("114").press(Qt::Key_Backspace, 2).list() << -1 << "11"
        << "";
    // After Backspace the text is 02 without a match; the 6 makes it 026, which finds item 2 and
    // selects the added I.
    QTest::newRow("typing matches again after Backspace")
        << typed("02").press(Qt::Key_Backspace).type("6").list() << 2 << "026I"
        << "I";
}

void TestEditCombo::typing()
{
    QFETCH(QTestEventList, keys);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, selected);

    keys.simulate(m_list);
    QCOMPARE(m_list->currentIndex(), index);
    QCOMPARE(m_list->currentText(), text);
    QCOMPARE(m_list->lineEdit()->selectedText(), selected);
    QCOMPARE(m_list->count(), 6); // nothing typed is ever inserted
}

// With six items the valid positions are 0 to 5; any position outside them must give index -1 and
// an empty text.
void TestEditCombo::setItemIndex_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");

    QTest::newRow("first") << 0 << 0 << "023I";
    QTest::newRow("last") << 5 << 5 << "754N";
    QTest::newRow("negative") << -1 << -1 << "";
    QTest::newRow("one past the last") << 6 << -1 << "";
    QTest::newRow("far past the last") << 205 << -1 << "";
}

void TestEditCombo::setItemIndex()
{
    QFETCH(int, position);
    QFETCH(int, index);
    QFETCH(QString, text);

    // A selection made beforehand proves that a position outside the list clears it, and does not
    // just leave the state of init.
    m_list->selectItem(2);
    m_list->selectItem(position);
    QCOMPARE(m_list->currentIndex(), index);
    QCOMPARE(m_list->currentText(), text);
}

void TestEditCombo::designTextSelectsNothing()
{
    m_list->selectItem(1);
    // 0 would be completed to 023I if it were typed; set by showText, it stays as given and drops
    // the selection of item 1.
    m_list->showText(QStringLiteral("0"));
    QCOMPARE(m_list->currentIndex(), -1);
    QCOMPARE(m_list->currentText(), QStringLiteral("0"));
    // The index is -1 before and after this call, so the text has to be cleared without relying on
    // a change of index.
    m_list->selectItem(9); // out of the list while nothing is selected yet
    QCOMPARE(m_list->currentText(), QString());
}

// Typing in small letters already selects item 0. Selecting it again must put the item's own
// spelling, 023I, in place of the typed text.
void TestEditCombo::setItemIndexReplacesTypedText()
{
    QTest::keyClicks(m_list, QStringLiteral("023i"));
    QCOMPARE(m_list->currentIndex(), 0);
    m_list->selectItem(0);
    QCOMPARE(m_list->currentText(), QStringLiteral("023I"));
}

void TestEditCombo::popupChoiceSelectsItem()
{
    QTest::keyClicks(m_list, QStringLiteral("9"));
    QCOMPARE(m_list->currentIndex(), -1);
    m_list->showPopup();
    QAbstractItemView* view = m_list->view();
    QTRY_VERIFY(view->isVisible());
    // Moves the highlight only; Return then makes the choice and closes the popup.
    view->setCurrentIndex(m_list->model()->index(3, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(m_list->currentIndex(), 3);
    QCOMPARE(m_list->currentText(), QStringLiteral("114I"));
}

namespace {

// The drop-down list as shown, opened and closed again.
QImage openedPopup(QComboBox& list)
{
    list.showPopup();
    QAbstractItemView* view = list.view();
    // The popup is its own window and must be exposed before it is grabbed; on a time-out the
    // result is a null image.
    if (!QTest::qWaitForWindowExposed(view->window()))
        return {};
    const QImage shown = view->window()->grab().toImage();
    list.hidePopup();
    return shown;
}

} // namespace

// The list builds its drop-down list only when first needed, not when it
// becomes editable: built then, it must be the one QComboBox::setEditable
// gives.
void TestEditCombo::popupLooksLikeEditableComboBox()
{
    QWidget window;
    // The window's font passes to both boxes, and with the same items, index and size nothing but
    // the popup itself can differ.
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(13);
    window.setFont(font);
    QComboBox reference(&window);
    reference.setEditable(true);
    EditCombo list(true, &window);
    for (QComboBox* box : {static_cast<QComboBox*>(&reference), static_cast<QComboBox*>(&list)}) {
        box->addItems({"023I", "025I", "026I", "114I", "023N", "754N", "755N", "756N", "757N", "758N", "759N"});
        box->setCurrentIndex(2);
        box->resize(61, 23);
    }
    // Places the list below the reference, whose height of 23 ends above 40, so that the two do
    // not overlap.
    list.move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage expected = openedPopup(reference);
    QVERIFY(!expected.isNull());
    QCOMPARE(openedPopup(list), expected);
    const auto* listView = static_cast<QAbstractScrollArea*>(list.view());
    const auto* referenceView = static_cast<QAbstractScrollArea*>(reference.view());
    QCOMPARE(listView->verticalScrollBarPolicy(), referenceView->verticalScrollBarPolicy());
    // The delegates are separate objects, so their class names are compared; the delegate decides
    // how the rows are drawn.
    QCOMPARE(list.view()->itemDelegate()->metaObject()->className(),
             reference.view()->itemDelegate()->metaObject()->className());
}

// A list made with false has no edit field. showText then acts as a selection by text: COM2 is
// found at 1, where the editable list would keep the text and select nothing.
void TestEditCombo::fixedList()
{
    EditCombo list(false);
    list.addItems({"COM1", "COM2", "Com20"});
    QVERIFY(!list.isEditable());
    list.selectItem(2);
    QCOMPARE(list.currentText(), QStringLiteral("Com20"));
    list.selectItem(3);
    QCOMPARE(list.currentIndex(), -1);
    QCOMPARE(list.currentText(), QString());
    list.showText(QStringLiteral("COM2"));
    QCOMPARE(list.currentIndex(), 1);
}

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestEditCombo)
#include "tst_edit_combo.moc"
