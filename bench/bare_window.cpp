// The floor the start-up benchmark compares with: a bare Qt program showing
// one window of the main window's size with a label, reporting its first
// paint through the same probe as the window programs.
#include "StartupProbe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

using modcfg::app::StartupProbe;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(969, 596);
    QLabel label(QStringLiteral("Device Not Found !"), &window);
    label.move(16, 560);
    StartupProbe startupProbe(&window);
    window.show();
    return QApplication::exec();
}
