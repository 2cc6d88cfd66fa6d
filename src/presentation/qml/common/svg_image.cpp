/*
 * Paints an SVG text into an item. The setters skip unchanged values, then announce the change and
 * schedule a repaint; paint() passes the stored state to the static render(), which parses the
 * text anew for each image and needs no item.
 */
#include "svg_image.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

SvgImage::SvgImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    // Items are smooth by default, so antialiasing is the switch that decides how paint() draws.
    setAntialiasing(false);
}

void SvgImage::setSvg(const QString &svg)
{
    if (svg == m_svg)
        return;
    m_svg = svg;
    // Parsed here just for its natural size, which becomes the item's implicit size before the
    // change is announced.
    QSvgRenderer probe(m_svg.toUtf8());
    const QSize natural = probe.defaultSize();
    setImplicitSize(natural.width(), natural.height());
    Q_EMIT svgChanged();
    update();
}

void SvgImage::setTint(const QColor &tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    Q_EMIT tintChanged();
    update();
}

void SvgImage::setMirrored(bool mirrored)
{
    if (mirrored == m_mirrored)
        return;
    m_mirrored = mirrored;
    Q_EMIT mirroredChanged();
    update();
}

QImage SvgImage::render(const QString &svg, QSize size, const QColor &tint, bool mirrored, bool smooth)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (size.isEmpty() || svg.isEmpty())
        return image;
    QSvgRenderer renderer(svg.toUtf8());
    // The target below already has the drawing's proportions, so the renderer may fill it exactly.
    renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
    QRect target(QPoint(0, 0), size);
    if (const QSize natural = renderer.defaultSize(); !natural.isEmpty()) {
        // A 20 by 10 drawing in a 50 by 50 box becomes 50 by 25 at (0, 12). A very flat one, 100
        // by 1 in 10 by 10, would round to height 0 and is kept at 1.
        const QSize fitted = natural.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        target = QRect(QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, smooth);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    if (mirrored) {
        // Maps x to width - x: in a width of 50, x = 10 lands on 40.
        p.translate(size.width(), 0);
        p.scale(-1, 1);
    }
    renderer.render(&p, QRectF(target));
    if (tint.isValid() && tint.alpha() > 0) {
        p.resetTransform();
        // Replaces the drawing's colours with the tint but keeps its transparency. An invalid or
        // fully transparent tint leaves the colours alone.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), tint);
    }
    return image;
}

void SvgImage::paint(QPainter *painter)
{
    const QSize size = boundingRect().size().toSize();
    // Pixel drawings stay crisp: no smoothing unless the item asks for it.
    painter->drawImage(QPoint(0, 0), render(m_svg, size, m_tint, m_mirrored, smooth() && antialiasing()));
}
