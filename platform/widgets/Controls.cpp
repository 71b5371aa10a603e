/*
 * Draws three small widgets with plain Qt painting: a circle centred in its widget, a label that
 * reports clicks, and a frame with up to two nested bevels. The circle's and frame's setters only
 * store a value and call update(), so a change shows at the next paint event, which reads the
 * stored members afresh.
 */
#include "Controls.h"

#include <QMouseEvent>
#include <QPainter>

namespace modcfg::widgets {

Shape::Shape(QWidget* parent) : QWidget(parent) {}

void Shape::setBrushColor(const QColor& color)
{
    m_brush = color;
    update();
}

void Shape::setPenColor(const QColor& color)
{
    m_pen = color;
    update();
}

void Shape::setPenWidth(int width)
{
    m_penWidth = width;
    update();
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int lineWidth = qMax(1, m_penWidth);
    painter.setPen(QPen(m_pen, lineWidth));
    painter.setBrush(m_brush);
    // The pen is centred on the outline, so half its width falls outside the circle. In a 20 by 30
    // widget with a pen of 2, side is 18 and the circle starts at (1, 6), which leaves room for
    // the stroke.
    const int side = qMin(width(), height()) - lineWidth;
    const QRect circle((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawEllipse(circle);
}

ClickLabel::ClickLabel(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the label cancels the click, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

Panel::Panel(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(true);
}

void Panel::setOuterBevel(Bevel bevel)
{
    m_outer = bevel;
    update();
}

void Panel::setInnerBevel(Bevel bevel)
{
    m_inner = bevel;
    update();
}

namespace {

void drawBevel(QPainter& painter, const QRect& rect, Panel::Bevel bevel)
{
    if (bevel == Panel::None)
        return;
    const bool raised = bevel == Panel::Raised;
    const QColor light(Qt::white);
    const QColor dark(128, 128, 128);
    painter.setPen(raised ? light : dark);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    // The second pair of lines is drawn over the first, so the top right and bottom left corners
    // take this colour.
    painter.setPen(raised ? dark : light);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

} // namespace

void Panel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QRect edge = rect().adjusted(0, 0, -1, -1);
    drawBevel(painter, edge, m_outer);
    // Without an outer bevel the inner one takes its place at the edge.
    if (m_outer != None)
        edge.adjust(1, 1, -1, -1);
    drawBevel(painter, edge, m_inner);
}

} // namespace modcfg::widgets
