#pragma once

// Where the window's Windows fonts ("MS Sans Serif", "MS Serif",
// "Times New Roman", "Tahoma") are missing, substitutes free fonts of
// similar size. Call once after the application object exists.
void InstallFontSubstitutes();

class QFont;
class QString;

// The font of a design family at a pixel size, naming the family that is
// actually used (the substitute, when one stands in): Qt then need not look
// the design name up first.
QFont DesignFont(const QString& family, int pixels);
