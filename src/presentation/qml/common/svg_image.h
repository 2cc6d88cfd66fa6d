#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Draws an SVG text (one of AppSvg's drawings) in its own size, optionally mirrored and tinted. The
// drawing keeps its proportions (its width and height): in a box of other proportions it is drawn as
// large as fits, centred on whole pixels.
class SvgImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString svg READ svg WRITE setSvg NOTIFY svgChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
public:
    explicit SvgImage(QQuickItem *parent = nullptr);

    QString svg() const { return m_svg; }
    void setSvg(const QString &svg);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);

    void paint(QPainter *painter) override;

    // The drawing rendered at the given size (what paint() puts on screen); used by tests and tools.
    static QImage render(const QString &svg, QSize size, const QColor &tint = {}, bool mirrored = false,
                         bool smooth = false);

Q_SIGNALS:
    void svgChanged();
    void tintChanged();
    void mirroredChanged();

private:
    QString m_svg;
    QColor m_tint;
    bool m_mirrored = false;
};
