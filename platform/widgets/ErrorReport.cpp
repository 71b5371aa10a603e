#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QtGlobal>

namespace modcfg::widgets {

void showException(const std::exception& error, QWidget* parent) noexcept
{
    try {
        showErrorText(QString::fromUtf8(error.what()), parent);
    } catch (...) {
        // Converting the message failed (out of memory): nothing left to show.
    }
}

void showErrorText(const QString& text, QWidget* parent) noexcept
{
    try {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            qCritical("%s", qUtf8Printable(text));
            return;
        }
        QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                        parent ? parent : QApplication::activeWindow());
        box.setObjectName(QStringLiteral("ErrorBox"));
        box.exec();
    } catch (...) {
        // The report itself must never become a second error.
    }
}

} // namespace modcfg::widgets
