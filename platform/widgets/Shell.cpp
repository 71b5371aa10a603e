/*
 * Hands local documents and web addresses to the desktop through QDesktopServices, silently for
 * documents and with exceptions for addresses.
 */
#include "Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

namespace modcfg::widgets {

void shellOpenDocument(const QString& path)
{
    if (!QFileInfo::exists(path))
        return;
    // fromLocalFile keeps characters such as "#" or "%" in a file name from being read as URL
    // syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void openInBrowser(const QString& address)
{
    const QUrl url = QUrl::fromUserInput(address);
    if (!url.isValid())
        throw std::runtime_error(QStringLiteral("\"%1\" is not a valid web address.").arg(address).toStdString());
    if (!QDesktopServices::openUrl(url))
        throw std::runtime_error(
            QStringLiteral("The web address \"%1\" could not be opened in a browser.").arg(address).toStdString());
}

} // namespace modcfg::widgets
