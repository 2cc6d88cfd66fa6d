/*
 * Encodes text with libqrencode into a small image of one pixel per module, then enlarges it by
 * whole factors. setText() encodes once and keeps the image, so paint() only scales it; if
 * encoding fails the image is null and nothing is drawn.
 */
#include "qr_code_item.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

QrCodeItem::QrCodeItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    m_modules = modules(text);
    Q_EMIT textChanged();
    update();
}

QImage QrCodeItem::modules(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_L),
        &QRcode_free);
    if (!code)
        return {};
    const int width = code->width;
    // The quiet zone is added on both sides: a symbol 21 modules wide gives an image of 21 + 2 × 4
    // = 29 pixels.
    const int side = width + 2 * quietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1)
                image.setPixel(x + quietZone, y + quietZone, qRgb(0, 0, 0));
    return image;
}

QImage QrCodeItem::render(const QString &text, int side)
{
    const QImage small = modules(text);
    if (small.isNull() || side < small.width())
        return small;
    const int scale = side / small.width();
    return small.scaled(small.width() * scale, small.height() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void QrCodeItem::paint(QPainter *painter)
{
    if (m_modules.isNull())
        return;
    const int available = int(qMin(width(), height()));
    // Integer division keeps modules equal in size: 300 pixels for 29 modules give scale 10, side
    // 290 and a margin of 5. The scale never drops below 1, even in a smaller item.
    const int scale = qMax(1, available / m_modules.width());
    const int side = m_modules.width() * scale;
    const QRect target((int(width()) - side) / 2, (int(height()) - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, m_modules);
}
