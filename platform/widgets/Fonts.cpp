/*
 * Substitutes free fonts for design families that are not installed, builds fonts by pixel size,
 * and can initialise Fontconfig on a background thread. Call installFontSubstitutes() before
 * designFont(), which reads the substitution table it fills.
 */
#include "Fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#ifdef MODCFG_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace modcfg::widgets {

namespace {

struct Substitute {
    const char* family;     // the window's design font
    QStringList candidates; // free fonts of similar size, best first
};

void install(const Substitute& substitute, const QStringList& installed)
{
    const QString family = QLatin1String(substitute.family);
    // An installed design font is used as it is.
    if (installed.contains(family, Qt::CaseInsensitive))
        return;
    for (const QString& candidate : substitute.candidates) {
        // The first installed candidate wins: without Liberation Sans but with DejaVu Sans, Tahoma
        // becomes DejaVu Sans. If none is installed, no substitution is recorded.
        if (installed.contains(candidate, Qt::CaseInsensitive)) {
            QFont::insertSubstitution(family, candidate);
            return;
        }
    }
}

} // namespace

void installFontSubstitutes()
{
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    const QStringList serif{QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")};
    const Substitute substitutes[] = {
        {"MS Sans Serif", sans},
        {"Tahoma", sans},
        {"Times New Roman", serif},
        {"MS Serif", serif},
    };
    const QStringList installed = QFontDatabase::families();
    for (const Substitute& substitute : substitutes)
        install(substitute, installed);
}

QFont designFont(const QString& family, int pixels)
{
    // substitute() returns the family itself when no substitution is recorded for it.
    QFont font(QFont::substitute(family));
    font.setPixelSize(pixels);
    return font;
}

FontConfigPreload::FontConfigPreload()
{
#ifdef MODCFG_HAVE_FONTCONFIG
    // Qt's first font asks FcInit() again, which then finds it done.
    m_thread = std::thread([] { FcInit(); });
#endif
}

FontConfigPreload::~FontConfigPreload()
{
    // Destroying a std::thread that is still joinable would terminate the program.
    wait();
}

void FontConfigPreload::wait()
{
    // Makes repeated calls harmless and covers builds that start no thread.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace modcfg::widgets
