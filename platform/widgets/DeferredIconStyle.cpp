/*
 * Postpones loading the tool bar extension icons until something paints or measures them. The
 * style's standardIcon() returns a QIcon around an engine that remembers the request, and the
 * engine's drawing and size calls go through icon(), which asks the base style once and keeps the
 * answer. Other icons pass straight through.
 */
#include "DeferredIconStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace modcfg::widgets {

namespace {

// The base style's icon, asked for on the first use.
class DeferredIconEngine : public QIconEngine {
public:
    DeferredIconEngine(const QStyle* style, QStyle::StandardPixmap which, const QWidget* widget)
        : m_style(const_cast<QStyle*>(style)), m_which(which), m_widget(const_cast<QWidget*>(widget))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Not loaded for the question: the styles draw these buttons with an icon.
    bool isNull() override { return m_icon ? m_icon->isNull() : !m_style; }
    QString key() const override { return QStringLiteral("DeferredIconEngine"); }
    QIconEngine* clone() const override
    {
        // A clone takes over an icon that is already loaded; otherwise it loads its own on first
        // use.
        auto* copy = new DeferredIconEngine(m_style, m_which, m_widget);
        copy->m_icon = m_icon;
        return copy;
    }

private:
    const QIcon& icon()
    {
        // The answer is kept even when it is a null icon, so the style is asked once per engine.
        // If the style is destroyed before that, the result is an empty icon.
        if (!m_icon)
            m_icon = m_style ? m_style->standardIcon(m_which, nullptr, m_widget) : QIcon();
        return *m_icon;
    }

    QPointer<QStyle> m_style; // QPointer cannot watch a const object

    QStyle::StandardPixmap m_which;
    // Becomes null if the widget is destroyed before the icon is loaded.
    QPointer<QWidget> m_widget;
    std::optional<QIcon> m_icon;
};

bool isExtensionButton(QStyle::StandardPixmap which)
{
    return which == QStyle::SP_ToolBarHorizontalExtensionButton || which == QStyle::SP_ToolBarVerticalExtensionButton;
}

} // namespace

// Creates a new base style from the current style's name, because setStyle() disposes of the style
// object it replaces.
DeferredIconStyle::DeferredIconStyle() : QProxyStyle(QApplication::style()->name()) {}

QIcon DeferredIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                      const QWidget* widget) const
{
    // The engine does not keep an option, so a request with one is answered at once. It gets
    // baseStyle() because a deferred request to this style would only return another deferred
    // engine, without end.
    if (isExtensionButton(standardIcon) && !option)
        return QIcon(new DeferredIconEngine(baseStyle(), standardIcon, widget));
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

void useDeferredIconStyle()
{
    QApplication::setStyle(new DeferredIconStyle);
}

} // namespace modcfg::widgets
