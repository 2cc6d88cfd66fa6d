#include "app/icon_file.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPixmap>
#include <QtEndian>

namespace {

// PNG is built into Qt. A reader left to detect the format probes every image plugin first, even when
// given one or a file name ending in ".png", loading each plugin with its libraries.
QImage decodePng(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The images of an ICO file when every one of them is a PNG; an empty list otherwise.
QList<QPixmap> pngImagesOfIco(const QByteArray &file)
{
    // ICONDIR: reserved 0, type 1 (icon), count; then 16-byte entries with the image's size at 8 and
    // its offset at 12.
    constexpr qsizetype headerSize = 6, entrySize = 16;
    if (file.size() < headerSize || qFromLittleEndian<quint16>(file.constData()) != 0
        || qFromLittleEndian<quint16>(file.constData() + 2) != 1)
        return {};
    const int count = qFromLittleEndian<quint16>(file.constData() + 4);
    if (count == 0 || file.size() < headerSize + count * entrySize)
        return {};
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    QList<QPixmap> images;
    for (int i = 0; i < count; ++i) {
        const char *entry = file.constData() + headerSize + i * entrySize;
        const quint32 size = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        if (offset > quint64(file.size()) || size > quint64(file.size()) - offset)
            return {};
        const QByteArray image = QByteArray::fromRawData(file.constData() + offset, qsizetype(size));
        if (!image.startsWith(pngSignature))
            return {};
        const QImage decoded = decodePng(image);
        if (decoded.isNull())
            return {};
        images.append(QPixmap::fromImage(decoded));
    }
    return images;
}

} // namespace

QIcon loadIconFile(const QString &path)
{
    if (path.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QPixmap> images = pngImagesOfIco(file.readAll());
            if (!images.isEmpty()) {
                QIcon icon;
                for (const QPixmap &image : images)
                    icon.addPixmap(image);
                return icon;
            }
        }
    }
    return QIcon(path);
}

QPixmap loadPngFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QPixmap::fromImage(decodePng(file.readAll()));
}
