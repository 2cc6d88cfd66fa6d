/*
 * Draws a dashed rectangle whose size and colour come from the setters. A setter that sees a real
 * change stores it, emits its signal and requests a repaint; paint() then strokes path(), which
 * joins the segments computed by dashes().
 */
#include "dashed_border_painter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

DashedBorderPainter::DashedBorderPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void DashedBorderPainter::setBoxWidth(qreal w)
{
    // qFuzzyCompare() is of no use when a value is 0, so both sides are shifted by 1.
    if (qFuzzyCompare(w + 1, m_width + 1))
        return;
    m_width = w;
    Q_EMIT boxChanged();
    update();
}

void DashedBorderPainter::setBoxHeight(qreal h)
{
    if (qFuzzyCompare(h + 1, m_height + 1))
        return;
    m_height = h;
    Q_EMIT boxChanged();
    update();
}

void DashedBorderPainter::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

QList<QLineF> DashedBorderPainter::dashes(qreal w, qreal h)
{
    QList<QLineF> lines;
    // Dashes are 2 long and start every 5, leaving gaps of 3. For w = 11 they are 0 to 2, 5 to 7
    // and 10 to 11, the last cut at the corner. A size of 0 or less adds none along that
    // direction.
    for (qreal x = 0; x < w; x += 5) {
        const qreal e = std::clamp(x + 2, qreal(0), w);
        lines << QLineF(x, 0, e, 0) << QLineF(x, h, e, h);
    }
    for (qreal y = 0; y < h; y += 5) {
        const qreal e = std::clamp(y + 2, qreal(0), h);
        lines << QLineF(0, y, 0, e) << QLineF(w, y, w, e);
    }
    return lines;
}

QPainterPath DashedBorderPainter::path(qreal w, qreal h)
{
    QPainterPath p;
    for (const QLineF &l : dashes(w, h)) {
        p.moveTo(l.p1());
        p.lineTo(l.p2());
    }
    return p;
}

void DashedBorderPainter::paint(QPainter *painter)
{
    QPen pen(m_color, 1);
    // A square cap would lengthen each dash by half the pen width at both ends, from 2 to 3.
    pen.setCapStyle(Qt::FlatCap);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path(m_width, m_height));
}
