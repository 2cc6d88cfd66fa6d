#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The icon set: small SVG drawings on pixel grids. Each drawing declares its own size; draw it with
// SvgImage (or any SVG renderer) at that size or a multiple of it.
class AppSvg : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString chevron READ chevron CONSTANT)
    Q_PROPERTY(QString refresh READ refresh CONSTANT)
    Q_PROPERTY(QString refreshDark READ refreshDark CONSTANT)
    Q_PROPERTY(QString close READ close CONSTANT)
    Q_PROPERTY(QString filter READ filter CONSTANT)
    Q_PROPERTY(QString power READ power CONSTANT)
    Q_PROPERTY(QString plus READ plus CONSTANT)
    Q_PROPERTY(QString gear READ gear CONSTANT)
    Q_PROPERTY(QString signalFull READ signalFull CONSTANT)
    Q_PROPERTY(QString search READ search CONSTANT)
    Q_PROPERTY(QString checkmark READ checkmark CONSTANT)
    Q_PROPERTY(QString radioRing READ radioRing CONSTANT)
    Q_PROPERTY(QString radioDot READ radioDot CONSTANT)
    Q_PROPERTY(QString progressRing READ progressRing CONSTANT)
public:
    using QObject::QObject;

    static QString chevron();
    static QString refresh();
    static QString refreshDark();
    static QString close();
    static QString filter();
    static QString power();
    static QString plus();
    static QString gear();
    static QString signalFull();
    static QString search();
    static QString checkmark();
    static QString radioRing();
    static QString radioDot();
    // The arc of the busy indicator of the action button (22 by 22, navy, stroke 2).
    static QString progressRing();
    // The same ring in another colour (the splash draws it white).
    Q_INVOKABLE static QString progressRingOf(const QColor &color);

    // The signal bars with the `litBars` shortest ones lit (0 = all grey, 4 or more = all lit).
    Q_INVOKABLE static QString signalLoading(int litBars);
};
