// The designed client area alone: modcfg-bw's start-up without the menu bar,
// the program icon, the records and the message box; its fonts, pictures and
// lists as the program has them. Run through bench_startup in place of
// modcfg-bw, it shows how much of the program's start-up the designed window
// takes by itself:
//   bench_startup 15 build-bench/bench/form_window
#include "Edition.h"
#include "Fonts.h"
#include "StartupProbe.h"
#include "UMainForm.h"

#include <QApplication>

using modcfg::app::StartupProbe;
using modcfg::widgets::FontConfigPreload;
using modcfg::widgets::installFontSubstitutes;

int main(int argc, char* argv[])
{
    FontConfigPreload fontConfig;
    QApplication app(argc, argv);
    fontConfig.wait();
    installFontSubstitutes();
    TfrmMain form(modcfg::Edition::Bandwidth);
    StartupProbe startupProbe(&form);
    form.show();
    return QApplication::exec();
}
