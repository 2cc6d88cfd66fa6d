#pragma once

#include "dialog_service.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

// What a dialog's QML route calls back: a button by its index, or a tap outside the window.
class DialogBridge : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;

    Q_INVOKABLE void trigger(int index)
    {
        if (onTrigger)
            onTrigger(index);
    }
    Q_INVOKABLE void barrierTapped()
    {
        if (onBarrier)
            onBarrier();
    }

    std::function<void(int)> onTrigger;
    std::function<void()> onBarrier;
};

// Shows the dialogs as QML routes over a full-window layer (normally the window's content item).
// Each route covers the whole layer; closing removes it.
class QmlDialogService : public DialogService
{
    Q_OBJECT
public:
    QmlDialogService(QQmlEngine &engine, QQuickItem *layer, QObject *parent = nullptr);

    void setLayer(QQuickItem *layer) { m_layer = layer; }
    QQuickItem *layer() const { return m_layer; }

    QCoro::Task<std::optional<QVariant>> showPixelAlert(PixelAlertRequest request) override;
    QCoro::Task<> showPixelResultDialog(QString buttonLabel, QString message, std::function<void()> onClose,
                                        bool success) override;
    QCoro::Task<> showObfuscationDialog(QString maskedValue) override;

private:
    // Creates a route from the module's file with its properties and bridge; null when it cannot.
    QQuickItem *createRoute(const QString &file, const QVariantMap &properties, DialogBridge *bridge);

    QQmlEngine &m_engine;
    QPointer<QQuickItem> m_layer;
};
