/*
 * Tries the entry's own icon, then the theme's generic one, then a window drawn here, so there is
 * a picture to encode even without an icon theme. The result is brought to 32 by 32 before
 * encoding. Nothing is awaited, so the work is done on the calling thread.
 */
#include "platform/app_icon.h"

#include "platform/icon_pixels.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>

namespace {

constexpr int kSide = 32;

QIcon themeIcon(const QString &iconName)
{
    // A path to a missing file gives a null icon, which sends the caller on to the generic one.
    if (QDir::isAbsolutePath(iconName))
        return QFileInfo(iconName).isFile() ? QIcon(iconName) : QIcon();
    return iconName.isEmpty() ? QIcon() : QIcon::fromTheme(iconName);
}

// A plain window: what a desktop without an icon theme gets for an application.
QImage drawnGenericIcon()
{
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(3, 5, 26, 22, QColor(0x26, 0x26, 0x26));
    p.fillRect(4, 6, 24, 20, QColor(0xF0, 0xF0, 0xF0));
    p.fillRect(4, 6, 24, 5, QColor(0x02, 0x00, 0x7F));
    return image;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> extractAppIconPng(ResolvedApp app)
{
    QIcon icon = themeIcon(app.iconName);
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    QImage image;
    // The ratio 1.0 keeps the size in real pixels; a ratio of 2 would ask for 64 by 64.
    if (!icon.isNull())
        image = icon.pixmap(QSize(kSide, kSide), 1.0).toImage();
    // Also catches an icon that is not null but yields no pixels.
    if (image.isNull())
        image = drawnGenericIcon();
    if (image.size() != QSize(kSide, kSide)) {
        // A theme without the exact size hands out the nearest smaller one: centred on a clear square.
        QImage square(kSide, kSide, QImage::Format_ARGB32);
        square.fill(Qt::transparent);
        QPainter p(&square);
        // Shrinks but never enlarges: 48x24 becomes 32x16 drawn at (0, 8), while 22x22 keeps its
        // size at (5, 5).
        const QImage fitted = image.width() > kSide || image.height() > kSide
                                  ? image.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                  : image;
        p.drawImage((kSide - fitted.width()) / 2, (kSide - fitted.height()) / 2, fitted);
        p.end();
        image = square;
    }
    co_return icon_pixels::encodePng(image.convertToFormat(QImage::Format_ARGB32));
}
