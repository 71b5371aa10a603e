// The application style that loads the toolbar extension icons when first
// drawn: a window with a menu bar starts without the image format plugins,
// and the extension button still shows the base style's icon.
#include "DeferredIconStyle.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

using modcfg::widgets::DeferredIconStyle;
using modcfg::widgets::useDeferredIconStyle;

namespace {

// Whether an image format plugin is mapped into this process.
bool imagePluginLoaded()
{
    // The maps file lists each file mapped into the process, and Qt keeps its image format plugins
    // in a directory named imageformats. An unreadable file counts as no plugin, so initTestCase
    // checks first that it exists.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("/imageformats/");
}

// One size and one pixel format for both sides, so that a comparison depends on the picture alone.
QImage pictureOf(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Qt Test runs the slots in the order of declaration. The menu bar test has to stay ahead of those
// that draw icons, since a plugin loaded by drawing would still be mapped when it looks.
class TestDeferredIconStyle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void menuBarStartsWithoutImagePlugins();
    void extensionButtonShowsTheBaseIcon_data();
    void extensionButtonShowsTheBaseIcon();
    void otherIconsAreTheBaseStyles();
    void keepsTheApplicationsStyle();

private:
    QString m_styleName;
};

// A skip or failure here ends the whole run. The style's name is read before useDeferredIconStyle
// changes the application style, because later tests create their reference style from it.
void TestDeferredIconStyle::initTestCase()
{
    if (!QFile::exists(QStringLiteral("/proc/self/maps")))
        QSKIP("needs /proc/self/maps to see the loaded plugins");
    QVERIFY2(!imagePluginLoaded(), "an image format plugin was loaded before the test");
    m_styleName = QApplication::style()->name();
    useDeferredIconStyle();
}

// Every menu bar asks for the icon in its constructor.
void TestDeferredIconStyle::menuBarStartsWithoutImagePlugins()
{
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!imagePluginLoaded());
}

void TestDeferredIconStyle::extensionButtonShowsTheBaseIcon_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("horizontal") << int(QStyle::SP_ToolBarHorizontalExtensionButton);
    QTest::newRow("vertical") << int(QStyle::SP_ToolBarVerticalExtensionButton);
}

void TestDeferredIconStyle::extensionButtonShowsTheBaseIcon()
{
    QFETCH(int, which);
    const auto pixmap = static_cast<QStyle::StandardPixmap>(which);
    // A separate instance of the base style, made by name, supplies the expected icons without
    // going through the application style.
    std::unique_ptr<QStyle> base(QStyleFactory::create(m_styleName));
    const QIcon expected = base->standardIcon(pixmap);
    const QIcon deferred = QApplication::style()->standardIcon(pixmap);
    QVERIFY(!deferred.isNull());
    // Two null pictures would compare equal, so the expected one must hold something.
    QVERIFY(!pictureOf(expected).isNull());
    QCOMPARE(pictureOf(deferred), pictureOf(expected));
    QCOMPARE(deferred.availableSizes(), expected.availableSizes());
    QCOMPARE(QIcon(deferred).actualSize(QSize(64, 64)), expected.actualSize(QSize(64, 64)));

    // The button is found by the object name Qt gives it. A menu bar uses the horizontal icon, so
    // this part is the same for both rows.
    QMenuBar bar;
    const auto* button = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    QVERIFY(button);
    QCOMPARE(pictureOf(button->icon()), pictureOf(base->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)));
}

// Three icons other than the extension buttons must come through unchanged, in their sizes and
// their picture.
void TestDeferredIconStyle::otherIconsAreTheBaseStyles()
{
    std::unique_ptr<QStyle> base(QStyleFactory::create(m_styleName));
    for (const auto which : {QStyle::SP_DialogOkButton, QStyle::SP_ArrowUp, QStyle::SP_TitleBarCloseButton}) {
        const QIcon icon = QApplication::style()->standardIcon(which);
        QVERIFY(icon.availableSizes() == base->standardIcon(which).availableSizes());
        QCOMPARE(pictureOf(icon), pictureOf(base->standardIcon(which)));
    }
}

void TestDeferredIconStyle::keepsTheApplicationsStyle()
{
    // The cast gives null if the application style is of another type, so it is verified before
    // use. Palette and metric stand for the answers that must still be those of the base style.
    auto* style = qobject_cast<DeferredIconStyle*>(QApplication::style());
    QVERIFY(style);
    QCOMPARE(style->baseStyle()->name(), m_styleName);
    std::unique_ptr<QStyle> base(QStyleFactory::create(m_styleName));
    QCOMPARE(style->standardPalette(), base->standardPalette());
    QCOMPARE(style->pixelMetric(QStyle::PM_MenuBarItemSpacing), base->pixelMetric(QStyle::PM_MenuBarItemSpacing));
}

QTEST_MAIN(TestDeferredIconStyle)
#include "tst_deferred_icon_style.moc"
