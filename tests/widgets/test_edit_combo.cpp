/*
 * Drives an editable drop-down list with key events and calls, then reads back its index, text and
 * selected text. The typing, selection and popup choice tests share one six-item list that
 * initTestCase builds once. Qt Test calls init before each test function and each data row, so
 * every case starts from no selection with the focus on the list. A method ending in _data fills
 * the table that the method without that ending plays row by row. The popup comparison and the
 * fixed list build widgets of their own.
 */
#include "EditCombo.h"
#include "KeySeq.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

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
    QWidget FWindow;
    // Null until initTestCase has run; the tests change its selection and text but never its
    // items.
    EditCombo* FList = nullptr;
};

void TestEditCombo::initTestCase()
{
    FList = new EditCombo(true, &FWindow);
    FList->addItems({"023I", "025I", "026I", "114I", "023N", "754N"});
    FWindow.show();
    // Keyboard focus needs an active window. If activation times out, QVERIFY fails here and Qt
    // Test runs none of the tests.
    QApplication::setActiveWindow(&FWindow);
    QVERIFY(QTest::qWaitForWindowActive(&FWindow));
}

// Text typed by the case before may match no item, so the index can already be -1; selectItem(-1)
// has to clear that text as well.
void TestEditCombo::init()
{
    FList->selectItem(-1);
    FList->setFocus();
}

// An index of -1 means no item is matched. The selected column is the completed tail behind the
// typed characters: typing 0 shows 023I with 23I selected.
void TestEditCombo::typing_data()
{
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");

    auto typed = [](const char* text) { return KeySeq().Type(text); };

    QTest::newRow("first item that begins with the character")
        << typed("0").List() << 0 << "023I" << "23I";
    QTest::newRow("prefix narrows to a later item") << typed("025").List() << 1 << "025I" << "I";
    // 023 still matches item 0; the n moves the match to item 4, 023N, while the text keeps the
    // small n.
    QTest::newRow("case ignored, typed case kept") << typed("023n").List() << 4 << "023n" << "";
    QTest::newRow("lower case letter matches the earlier item")
        << typed("023i").List() << 0 << "023i" << "";
    QTest::newRow("jump to a far item") << typed("7").List() << 5 << "754N" << "54N";
    QTest::newRow("no item begins with it") << typed("9").List() << -1 << "9" << "";
    QTest::newRow("typed past every item") << typed("0239").List() << -1 << "0239" << "";
    QTest::newRow("Backspace removes the completion")
        << typed("02").Press(Qt::Key_Backspace).List() << -1 << "02" << "";
    QTest::newRow("Backspace then the character before the cursor")
        << typed("114").Press(Qt::Key_Backspace, 2).List() << -1 << "11" << "";
    QTest::newRow("typing matches again after Backspace")
        << typed("02").Press(Qt::Key_Backspace).Type("6").List() << 2 << "026I" << "I";
}

void TestEditCombo::typing()
{
    QFETCH(QTestEventList, keys);
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QString, selected);

    keys.simulate(FList);
    QCOMPARE(FList->currentIndex(), index);
    QCOMPARE(FList->currentText(), text);
    QCOMPARE(FList->lineEdit()->selectedText(), selected);
    QCOMPARE(FList->count(), 6); // nothing typed is ever inserted
}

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

    // Starting from item 2 makes an expected -1 the work of the second call and not a leftover
    // from init.
    FList->selectItem(2);
    FList->selectItem(position);
    QCOMPARE(FList->currentIndex(), index);
    QCOMPARE(FList->currentText(), text);
}

// Text set by showText is not completed as typed text is: 0 begins four items, yet none is
// selected.
void TestEditCombo::designTextSelectsNothing()
{
    FList->selectItem(1);
    FList->showText(QStringLiteral("0"));
    QCOMPARE(FList->currentIndex(), -1);
    QCOMPARE(FList->currentText(), QStringLiteral("0"));
    FList->selectItem(9); // out of the list while nothing is selected yet
    QCOMPARE(FList->currentText(), QString());
}

void TestEditCombo::setItemIndexReplacesTypedText()
{
    QTest::keyClicks(FList, QStringLiteral("023i"));
    QCOMPARE(FList->currentIndex(), 0);
    // The index is 0 already, so the call has to rewrite the text even though the index does not
    // change.
    FList->selectItem(0);
    QCOMPARE(FList->currentText(), QStringLiteral("023I"));
}

void TestEditCombo::popupChoiceSelectsItem()
{
    // An unmatched 9 leaves the index at -1, so the later 3 can only come from the popup.
    QTest::keyClicks(FList, QStringLiteral("9"));
    QCOMPARE(FList->currentIndex(), -1);
    FList->showPopup();
    QAbstractItemView* view = FList->view();
    QTRY_VERIFY(view->isVisible());
    view->setCurrentIndex(FList->model()->index(3, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(FList->currentIndex(), 3);
    QCOMPARE(FList->currentText(), QStringLiteral("114I"));
}

namespace {

// The drop-down list as shown, opened and closed again.
QImage OpenedPopup(QComboBox& list)
{
    list.showPopup();
    QAbstractItemView* view = list.view();
    // A popup that is not exposed in time gives a null image, which the caller must check for.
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
    QFont font(QStringLiteral("Liberation Serif"));
    font.setPixelSize(13);
    window.setFont(font);
    QComboBox reference(&window);
    reference.setEditable(true);
    EditCombo list(true, &window);
    for (QComboBox* box : {static_cast<QComboBox*>(&reference), static_cast<QComboBox*>(&list)}) {
        // Eleven items are one more than the ten a QComboBox shows by default, so the popup has to
        // scroll.
        box->addItems({"023I", "025I", "026I", "114I", "023N", "754N", "755N", "756N", "757N", "758N", "759N"});
        box->setCurrentIndex(2);
        box->resize(61, 23);
    }
    list.move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage expected = OpenedPopup(reference);
    // Two null images would compare equal, so the reference picture is checked first.
    QVERIFY(!expected.isNull());
    QCOMPARE(OpenedPopup(list), expected);
    const auto* listView = static_cast<QAbstractScrollArea*>(list.view());
    const auto* referenceView = static_cast<QAbstractScrollArea*>(reference.view());
    QCOMPARE(listView->verticalScrollBarPolicy(), referenceView->verticalScrollBarPolicy());
    QCOMPARE(list.view()->itemDelegate()->metaObject()->className(),
             reference.view()->itemDelegate()->metaObject()->className());
}

// Without an edit field the text can only be that of an item: showText with COM2 selects item 1,
// and position 3, one past the last, leaves index -1 and no text.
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

QTEST_MAIN(TestEditCombo)
#include "test_edit_combo.moc"
