#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A QR code (error correction L, the smallest version that holds the text), drawn dark on a white plate
// with a quiet zone of four modules, so that a camera finds it on the dark page. The modules are whole
// pixels: the plate is the largest multiple of the symbol's size that fits, centred.
class QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    static constexpr int quietZone = 4;

    explicit QrCodeItem(QQuickItem *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);

    // The code of `text`, quiet zone included, one pixel per module; a null image when it cannot be made.
    static QImage modules(const QString &text);
    // The same scaled to at most `side` pixels with whole-pixel modules, on white.
    static QImage render(const QString &text, int side);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    QImage m_modules;
};
