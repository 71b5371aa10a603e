/*
 * Starts the window program: it reads the command line, prepares fonts and style, builds the main
 * window with its watchers, then runs the event loop. A plan named on the command line is opened
 * from inside that loop.
 */
#include "AppTitle.h"
#include "DeferredIconStyle.h"
#include "Fonts.h"
#include "MainWindow.h"
#include "NativeWindowWatch.h"
#include "QuitSignals.h"
#include "StartupProbe.h"
#include "UMsg.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

using modcfg::ui::kAppTitle;
using modcfg::ui::MainWindow;

using modcfg::app::NativeWindowWatch;
using modcfg::app::QuitSignals;
using modcfg::app::StartupProbe;

using modcfg::widgets::FontConfigPreload;
using modcfg::widgets::installFontSubstitutes;
using modcfg::widgets::useDeferredIconStyle;

namespace {

// [PLAN]: a plan file to open into the editor once the window is up.
QString planArgument(const QApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Configures a radio transceiver module over a serial port."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("PLAN"),
                                 QStringLiteral("A plan file (JSON, CSV or CHIRP CSV) to open into the editor."),
                                 QStringLiteral("[PLAN]"));
    // process() ends the program itself for help, version and unknown options, so what follows
    // sees only a valid command line.
    parser.process(app);
    const QStringList plans = parser.positionalArguments();
    if (plans.size() > 1)
        parser.showHelp(2);
    // value(0) gives an empty string when no plan was named, which main() takes as nothing to
    // open.
    return plans.value(0);
}

} // namespace

int main(int argc, char* argv[])
{
    FontConfigPreload fontConfig;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    QApplication::setApplicationVersion(QStringLiteral(MODCFG_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(MODCFG_DESKTOP_ID));
    const QString plan = planArgument(app);
    // The preload begun before QApplication must be complete before the font substitutes are
    // installed.
    fontConfig.wait();
    installFontSubstitutes();
    useDeferredIconStyle();

    MainWindow mainWindow(MODCFG_EDITION);
    TfrmMsg frmMsg; // created with the main window, never shown
    // The three helpers are declared after the window they point to, so they are destroyed before
    // it.
    QuitSignals quitSignals(&mainWindow);
    NativeWindowWatch nativeWindowWatch(&mainWindow);
    StartupProbe startupProbe(&mainWindow);

    mainWindow.show();
    // A zero timer fires only once exec() is running, after show(). The lambda holds its own copy
    // of the path, and the window as context cancels the call if it is destroyed first.
    if (!plan.isEmpty())
        QTimer::singleShot(0, &mainWindow, [&mainWindow, plan] { mainWindow.openPlan(plan); });
    return QApplication::exec();
}
