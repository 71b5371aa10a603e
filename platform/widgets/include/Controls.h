#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QWidget>

namespace modcfg::widgets {

// A filled circle with a brush and a pen colour (the lamp and its rim).
class Shape : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor)
    Q_PROPERTY(QColor penColor READ penColor WRITE setPenColor)
    Q_PROPERTY(int penWidth READ penWidth WRITE setPenWidth) // 0 draws as 1
public:
    explicit Shape(QWidget* parent = nullptr);

    QColor brushColor() const { return m_brush; }
    void setBrushColor(const QColor& color);
    QColor penColor() const { return m_pen; }
    void setPenColor(const QColor& color);
    int penWidth() const { return m_penWidth; }
    void setPenWidth(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_brush = Qt::white;
    QColor m_pen = Qt::black;
    int m_penWidth = 1;
};

// A label that reports a click of the left mouse button.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A container filled with its palette's Window colour, with an optional
// outer and inner bevel.
class Panel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(Bevel outerBevel READ outerBevel WRITE setOuterBevel)
    Q_PROPERTY(Bevel innerBevel READ innerBevel WRITE setInnerBevel)
public:
    enum Bevel { None, Lowered, Raised };
    Q_ENUM(Bevel)

    explicit Panel(QWidget* parent = nullptr);

    Bevel outerBevel() const { return m_outer; }
    void setOuterBevel(Bevel bevel);
    Bevel innerBevel() const { return m_inner; }
    void setInnerBevel(Bevel bevel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bevel m_outer = None;
    Bevel m_inner = None;
};

} // namespace modcfg::widgets
