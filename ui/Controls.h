#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QWidget>

// A filled circle with a brush and a pen colour (the lamp and its rim).
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);

    QColor BrushColor() const { return FBrush; }
    void SetBrushColor(const QColor& color);
    void SetPen(const QColor& color, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FBrush = Qt::white;
    QColor FPen = Qt::black;
    int FPenWidth = 1;
};

// A label that reports a click of the left mouse button.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit TClickLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A coloured container with an optional outer and inner bevel.
class TPanel : public QFrame {
    Q_OBJECT
public:
    enum class Bevel { None, Lowered, Raised };

    TPanel(QWidget* parent, const QColor& color, Bevel outer, Bevel inner);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bevel FOuter;
    Bevel FInner;
};
