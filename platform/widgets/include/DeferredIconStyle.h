#pragma once

#include <QProxyStyle>

namespace modcfg::widgets {

// The application's style with the icons of toolbar extension buttons
// loaded when first drawn. Every menu bar makes such a button in its
// constructor and keeps it hidden while its menus fit; the style's icon is
// read from PNG files through an image reader that first loads every image
// format plugin, which a window starting with a menu bar does not need.
// Everything else is the base style's.
class DeferredIconStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over the style the application would use (QApplication::style()).
    DeferredIconStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// Makes a DeferredIconStyle the application's style; before any widget.
void useDeferredIconStyle();

} // namespace modcfg::widgets
