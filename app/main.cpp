#include "AppTitle.h"
#include "Fonts.h"
#include "NativeWindowWatch.h"
#include "QuitSignals.h"
#include "StartupProbe.h"
#include "UMainForm.h"
#include "UMsg.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    FontConfigPreload fontConfig;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    QGuiApplication::setDesktopFileName(QStringLiteral(MODCFG_DESKTOP_ID));
    fontConfig.wait();
    installFontSubstitutes();

    TfrmMain frmMain(MODCFG_EDITION);
    TfrmMsg frmMsg; // created with the main window, never shown
    QuitSignals quitSignals(&frmMain);
    NativeWindowWatch nativeWindowWatch(&frmMain);
    StartupProbe startupProbe(&frmMain);

    frmMain.show();
    return QApplication::exec();
}
