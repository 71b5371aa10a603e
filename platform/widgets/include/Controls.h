#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QWidget>

// A filled circle with a brush and a pen colour (the lamp and its rim).
class TShape : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor brushColor READ BrushColor WRITE SetBrushColor)
    Q_PROPERTY(QColor penColor READ PenColor WRITE SetPenColor)
    Q_PROPERTY(int penWidth READ PenWidth WRITE SetPenWidth) // 0 draws as 1
public:
    explicit TShape(QWidget* parent = nullptr);

    QColor BrushColor() const { return FBrush; }
    void SetBrushColor(const QColor& color);
    QColor PenColor() const { return FPen; }
    void SetPenColor(const QColor& color);
    int PenWidth() const { return FPenWidth; }
    void SetPenWidth(int width);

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

// A container filled with its palette's Window colour, with an optional
// outer and inner bevel.
class TPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(Bevel outerBevel READ outerBevel WRITE setOuterBevel)
    Q_PROPERTY(Bevel innerBevel READ innerBevel WRITE setInnerBevel)
public:
    enum Bevel { None, Lowered, Raised };
    Q_ENUM(Bevel)

    explicit TPanel(QWidget* parent = nullptr);

    Bevel outerBevel() const { return FOuter; }
    void setOuterBevel(Bevel bevel);
    Bevel innerBevel() const { return FInner; }
    void setInnerBevel(Bevel bevel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bevel FOuter = None;
    Bevel FInner = None;
};
