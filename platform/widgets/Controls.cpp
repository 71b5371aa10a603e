#include "Controls.h"

#include <QMouseEvent>
#include <QPainter>

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrushColor(const QColor& color)
{
    FBrush = color;
    update();
}

void TShape::SetPenColor(const QColor& color)
{
    FPen = color;
    update();
}

void TShape::SetPenWidth(int width)
{
    FPenWidth = width;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int penWidth = qMax(1, FPenWidth);
    painter.setPen(QPen(FPen, penWidth));
    painter.setBrush(FBrush);
    const int side = qMin(width(), height()) - penWidth;
    const QRect circle((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawEllipse(circle);
}

TClickLabel::TClickLabel(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

TPanel::TPanel(QWidget* parent) : QFrame(parent) { setAutoFillBackground(true); }

void TPanel::setOuterBevel(Bevel bevel)
{
    FOuter = bevel;
    update();
}

void TPanel::setInnerBevel(Bevel bevel)
{
    FInner = bevel;
    update();
}

namespace {

void DrawBevel(QPainter& painter, const QRect& rect, TPanel::Bevel bevel)
{
    if (bevel == TPanel::None)
        return;
    const bool raised = bevel == TPanel::Raised;
    const QColor light(Qt::white);
    const QColor dark(128, 128, 128);
    painter.setPen(raised ? light : dark);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(raised ? dark : light);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

} // namespace

void TPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QRect edge = rect().adjusted(0, 0, -1, -1);
    DrawBevel(painter, edge, FOuter);
    if (FOuter != None)
        edge.adjust(1, 1, -1, -1);
    DrawBevel(painter, edge, FInner);
}
