#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The arithmetic of the scrolling key title: a text wider than its space scrolls left without end,
// the text, a gap and the text again, one text-and-gap width per period.
class Marquee : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr int gap = 48;
    static constexpr int millisecondsPerPixel = 22;

    explicit Marquee(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    Q_INVOKABLE static bool scrolls(qreal textWidth, qreal available) { return textWidth > available; }
    // One period in milliseconds: (text width + gap) × 22, rounded to the nearest whole number.
    Q_INVOKABLE static int period(qreal textWidth);
    Q_INVOKABLE static int gapWidth() { return gap; }
};
