#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

namespace modcfg::app {

// Closes the main window, the same way as its close box, when its native
// window is destroyed from outside (another X client destroying it): the
// program then ends and releases the port instead of running on with no
// window. Only the X11 platform reports this; elsewhere it does nothing.
class NativeWindowWatch : public QAbstractNativeEventFilter {
public:
    explicit NativeWindowWatch(QWidget* mainWindow);
    ~NativeWindowWatch() override;
    NativeWindowWatch(const NativeWindowWatch&) = delete;
    NativeWindowWatch& operator=(const NativeWindowWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> m_mainWindow;
};

} // namespace modcfg::app
