#pragma once

#include <QString>

namespace modcfg::widgets {

// Opens a document with the desktop's opener; the result is not reported.
// A missing file does nothing.
void shellOpenDocument(const QString& path);

// Opens a web address in the desktop's browser; a host name without a
// scheme opens as a web address. Throws std::runtime_error on failure.
void openInBrowser(const QString& address);

} // namespace modcfg::widgets
