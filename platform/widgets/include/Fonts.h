#pragma once

#include <thread>

class QFont;
class QString;

namespace modcfg::widgets {

// Where the window's Windows fonts ("MS Sans Serif", "MS Serif",
// "Times New Roman", "Tahoma") are missing, substitutes free fonts of
// similar size. Call once after the application object exists.
void installFontSubstitutes();

// The font of a design family at a pixel size, naming the family that is
// actually used (the substitute, when one stands in): Qt then need not look
// the design name up first.
QFont designFont(const QString& family, int pixels);

// Loads the font configuration (fontconfig's files and font list) on a thread
// of its own, so that the load overlaps the start of the application object
// (on X11, the display connection). Create it first thing in main(); wait()
// (or destruction) joins the thread, and must come before the first font is
// used. Where fontconfig is not in use it does nothing.
class FontConfigPreload {
public:
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

    void wait();

private:
    std::thread m_thread;
};

} // namespace modcfg::widgets
