#pragma once

// Where the window's Windows fonts ("MS Sans Serif", "MS Serif",
// "Times New Roman", "Tahoma") are missing, substitutes free fonts of
// similar size. Call once after the application object exists.
void InstallFontSubstitutes();
