/*
 * Checks the widgets' support functions: JPEG decoding, error boxes, opening documents and web
 * addresses, and font substitutes. Pictures come from resources and are also cut short to make bad
 * input. A ModalWatcher records the boxes shown, and a UrlRecorder registered as Qt's handler for
 * a scheme records the addresses opened, so tests can compare both afterwards. The application
 * name set at the start is the title the error box has to show.
 */
#include "ErrorReport.h"
#include "Fonts.h"
#include "Jpeg.h"
#include "ModalWatcher.h"
#include "Shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

using modcfg::testsupport::ModalWatcher;

using modcfg::widgets::decodeJpeg;
using modcfg::widgets::installFontSubstitutes;
using modcfg::widgets::openInBrowser;
using modcfg::widgets::runHandler;
using modcfg::widgets::shellOpenDocument;
using modcfg::widgets::showException;

namespace {

// A file that cannot be opened gives an empty array, which decodesPictures checks for before
// decoding.
QByteArray readResource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 0xFF 0xC2 is the JPEG marker that starts a progressive frame. The whole array is searched,
// without walking the segments; inside compressed scan data a 0xFF is followed by a stuffed zero
// or a restart marker, so the pair does not arise there.
bool isProgressive(const QByteArray& jpeg)
{
    return jpeg.contains("\xFF\xC2");
}

// QDesktopServices calls the handler by name through the meta-object, so Open has to be a slot
// taking a QUrl, and its name has to match the string given to setUrlHandler.
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    void Open(const QUrl& url) { opened << url; }

public:
    QList<QUrl> opened;
};

const QString kAppTitle = QStringLiteral("Dureded Izurez Uzaderovezera Vided");

} // namespace

class TestWidgetSupport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void decodesPictures_data();
    void decodesPictures();
    void badJpegGivesNullImage_data();
    void badJpegGivesNullImage();

    void errorBoxShowsMessageUnderAppTitle();
    void handlerErrorEndsInErrorBox();

    void documentOpensOnlyWhenPresent();
    void webAddressWithoutSchemeOpensAsHttp();
    void invalidWebAddressThrows();
    void unopenedWebAddressThrows();

    void windowFontsHaveSubstitutes();
};

void TestWidgetSupport::initTestCase()
{
    QCoreApplication::setApplicationName(kAppTitle);
}

// The logo is progressive and the headings are not, so both kinds go through the decoder. The flag
// is checked against the data, so replacing a picture with one of the other kind is noticed.
void TestWidgetSupport::decodesPictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("progressive");

    QTest::newRow("logo") << ":/pictures/logo.jpg" << QSize(180, 60) << true;
    QTest::newRow("TX heading") << ":/pictures/tx_channel.jpg" << QSize(154, 34) << false;
    QTest::newRow("RX heading") << ":/pictures/rx_channel.jpg" << QSize(150, 34) << false;
}

void TestWidgetSupport::decodesPictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, progressive);

    const QByteArray data = readResource(path);
    QVERIFY(!data.isEmpty());
    QCOMPARE(isProgressive(data), progressive);
    // Filled beforehand to prove that a successful decode clears the error.
    QString error = QStringLiteral("stale");
    const QImage image = decodeJpeg(data, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QVERIFY(error.isEmpty());
    QCOMPARE(image.size(), size);
    // The corner is the window background.
    const QColor corner = image.pixelColor(0, 0);
    // JPEG is lossy, so each channel may be off by up to 7: 0xF0 is 240, and 233 to 247 pass.
    QVERIFY2(qAbs(corner.red() - 0xF0) < 8 && qAbs(corner.green() - 0xF0) < 8 && qAbs(corner.blue() - 0xF0) < 8,
             qPrintable(corner.name()));
}

void TestWidgetSupport::badJpegGivesNullImage_data()
{
    QTest::addColumn<QByteArray>("data");

    const QByteArray logo = readResource(QStringLiteral(":/pictures/logo.jpg"));
    const QByteArray heading = readResource(QStringLiteral(":/pictures/tx_channel.jpg"));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a JPEG") << QByteArray("GIF89a, not a JPEG at all");
    // From here on the data starts as a real picture and just ends too early; a partly decoded
    // image must not be returned.
    QTest::newRow("header only") << heading.left(200);
    QTest::newRow("truncated baseline") << heading.left(heading.size() / 2);
    QTest::newRow("truncated progressive") << logo.left(logo.size() * 2 / 3);
}

void TestWidgetSupport::badJpegGivesNullImage()
{
    QFETCH(QByteArray, data);
    QString error;
    const QImage image = decodeJpeg(data, &error);
    QVERIFY(image.isNull());
    QVERIFY(error.startsWith(QStringLiteral("JPEG: ")));
    // The prefix has 6 characters, so some message has to follow it.
    QVERIFY(error.size() > 6);
}

void TestWidgetSupport::errorBoxShowsMessageUnderAppTitle()
{
    // Has to exist before the call, since the box must be on record by the time showException
    // returns.
    ModalWatcher watcher;
    showException(std::runtime_error("'4x' is not a valid integer value"));
    QVERIFY(!watcher.seen().isEmpty());
    const ModalWatcher::Seen& box = watcher.seen().first();
    QCOMPARE(box.objectName, QStringLiteral("ErrorBox"));
    QCOMPARE(box.title, kAppTitle);
    QCOMPARE(box.text, QStringLiteral("'4x' is not a valid integer value"));
}

void TestWidgetSupport::handlerErrorEndsInErrorBox()
{
    // Set by a destructor: the handler's stack unwinds before the box shows.
    struct Cleanup {
        bool& done;
        ~Cleanup() { done = true; }
    };
    ModalWatcher watcher;
    bool cleanedUp = false;
    // An exception that got out of runHandler would leave this test before its checks. The flag
    // lives outside the handler, so it can still be read after the unwinding.
    runHandler([&] {
        const Cleanup cleanup{cleanedUp};
        throw std::runtime_error("browser unavailable");
    });
    QVERIFY(cleanedUp);
    QVERIFY(!watcher.seen().isEmpty());
    QCOMPARE(watcher.seen().first().text, QStringLiteral("browser unavailable"));
}

void TestWidgetSupport::documentOpensOnlyWhenPresent()
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "Open");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("modcfg.pdf"));
    // Nothing is at the path yet. The file made next stays empty, so its presence alone has to be
    // enough.
    shellOpenDocument(path);
    QVERIFY(recorder.opened.isEmpty());

    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    shellOpenDocument(path);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
}

void TestWidgetSupport::webAddressWithoutSchemeOpensAsHttp()
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "Open");
    openInBrowser(QStringLiteral("www.example.org"));
    // Done before the comparison, because a failing QCOMPARE returns at once and would leave the
    // handler registered.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("http://www.example.org"))});
}

void TestWidgetSupport::invalidWebAddressThrows()
{
    try {
        openInBrowser(QString());
        QFAIL("no error for an empty address");
    } catch (const std::runtime_error& error) {
        // The message puts the address in quotes, so an empty one shows as two quote marks.
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("\"\"")));
    }
}

// On another platform the call could start a real browser, so the test is skipped there.
void TestWidgetSupport::unopenedWebAddressThrows()
{
    // The offscreen platform has no browser: opening any address fails there.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("needs the offscreen platform, which opens nothing");
    try {
        openInBrowser(QStringLiteral("https://shop.example.org/"));
        QFAIL("no error when no browser opened the address");
    } catch (const std::runtime_error& error) {
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("https://shop.example.org/")));
    }
}

void TestWidgetSupport::windowFontsHaveSubstitutes()
{
    installFontSubstitutes();
    const QStringList installed = QFontDatabase::families();
    const std::pair<const char*, bool> families[] = {
        {"MS Sans Serif", false}, {"Tahoma", false}, {"Times New Roman", true}, {"MS Serif", true}};
    for (const auto& [family, serif] : families) {
        const QString name = QLatin1String(family);
        // Qt uses an installed family directly, so its substitute does not matter.
        if (installed.contains(name))
            continue;
        const QString substitute = QFont::substitute(name);
        // QFont::substitute returns the name itself when none is registered; that name is not
        // installed, so a missing substitute fails here.
        QVERIFY2(installed.contains(substitute, Qt::CaseInsensitive), qPrintable(name + " -> " + substitute));
        // Keeps the style of the letters: Times New Roman needs a family ending in " serif",
        // Tahoma one that does not.
        QCOMPARE(substitute.endsWith(QStringLiteral(" serif"), Qt::CaseInsensitive), serif);
        QFont font(name);
        font.setPixelSize(13);
        // QFontInfo tells which family Qt really picked, not the one asked for, so this proves
        // that the substitute takes effect.
        QCOMPARE(QFontInfo(font).family().toLower(), substitute.toLower());
    }
}

QTEST_MAIN(TestWidgetSupport)
#include "tst_widget_support.moc"
