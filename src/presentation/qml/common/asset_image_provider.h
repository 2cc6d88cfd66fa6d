#pragma once

#include <QQuickImageProvider>

// The program's pictures (the compiled-in assets/ folder), served as "image://kelvo/assets/<file>".
// Each file is read by the one reader its suffix names: Qt Quick's own loading of a local file asks
// for every image format there is first, which loads all image plugins and their libraries. A
// requested size scales the picture (an SVG is drawn at that size); a file that cannot be read gives
// no image, which the Image element reports as an error.
class AssetImageProvider : public QQuickImageProvider
{
public:
    static constexpr const char *id = "kelvo";

    AssetImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
