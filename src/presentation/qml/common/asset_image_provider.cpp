#include "asset_image_provider.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <climits>

AssetImageProvider::AssetImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

namespace {

QImage readAsset(const QString &id, const QSize &requestedSize)
{
    // Only the compiled-in assets: an id never reaches outside them.
    if (!id.startsWith(QLatin1String("assets/")) || id.contains(QLatin1String("..")))
        return {};
    QFile file(QStringLiteral(":/") + id);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file, QFileInfo(id).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    // An empty request (0 by 0) asks for nothing: scaled to "keep the aspect ratio" it would be endless.
    if (requestedSize.isValid() && (requestedSize.width() > 0 || requestedSize.height() > 0)) {
        // Qt Quick's rule for a source size given in one dimension only: keep the aspect ratio.
        const QSize natural = reader.size();
        QSize scaled = requestedSize;
        if (natural.isValid() && (scaled.width() <= 0 || scaled.height() <= 0))
            scaled = natural.scaled(scaled.width() > 0 ? scaled.width() : INT_MAX,
                                    scaled.height() > 0 ? scaled.height() : INT_MAX, Qt::KeepAspectRatio);
        if (scaled.width() > 0 && scaled.height() > 0)
            reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    // The scene graph keeps premultiplied pixels. Converted here, in place, the picture is never held
    // twice: a full-window one is 1.7 MB.
    if (image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

} // namespace

QImage AssetImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QImage image = readAsset(id, requestedSize);
    if (size)
        *size = image.size();
    return image;
}
