#pragma once

#include <QColor>
#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The dotted focus outline: 2-pixel dashes (black unless given another colour) with 3-pixel gaps along all four edges
// of a box of boxWidth by boxHeight. The right and bottom dashes lie on x = W and y = H, so the item is one pixel wider
// and taller than the box it outlines.
class DashedBorderPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal boxWidth READ boxWidth WRITE setBoxWidth NOTIFY boxChanged)
    Q_PROPERTY(qreal boxHeight READ boxHeight WRITE setBoxHeight NOTIFY boxChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit DashedBorderPainter(QQuickItem *parent = nullptr);

    qreal boxWidth() const { return m_width; }
    void setBoxWidth(qreal w);
    qreal boxHeight() const { return m_height; }
    void setBoxHeight(qreal h);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

    // Every dash of the outline of a W by H box, top and bottom first, then left and right.
    static QList<QLineF> dashes(qreal w, qreal h);
    static QPainterPath path(qreal w, qreal h);

Q_SIGNALS:
    void boxChanged();
    void colorChanged();

private:
    qreal m_width = 0;
    qreal m_height = 0;
    QColor m_color = Qt::black;
};
