/*
 * Closes the main window when the X server reports its native window destroyed. The object is a
 * filter on the application's native events: it picks destroy notices out of the raw xcb stream
 * and posts a close to the widget, consuming nothing.
 */
#include "NativeWindowWatch.h"

#include <QCoreApplication>
#include <QMetaObject>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define MODCFG_HAVE_XCB 1
#endif

namespace modcfg::app {

NativeWindowWatch::NativeWindowWatch(QWidget* mainWindow) : m_mainWindow(mainWindow)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

NativeWindowWatch::~NativeWindowWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool NativeWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#ifdef MODCFG_HAVE_XCB
    if (eventType != "xcb_generic_event_t" || !m_mainWindow)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type only marks an event sent by another client, so it is masked off
    // before comparing.
    if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    // internalWinId() reads the present id without creating a native window, as winId() could. The
    // queued call lets the close run after this filter has returned.
    if (m_mainWindow->internalWinId() == static_cast<WId>(destroyed->window))
        QMetaObject::invokeMethod(m_mainWindow, &QWidget::close, Qt::QueuedConnection);
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}

} // namespace modcfg::app
