#pragma once

#include "app_dialogs.h"
#include "data/datasources/remote/tv_auth_api.h"
#include "domain/entities/vpn_key.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class ProviderContainer;

// What several screens do with keys, each with the questions and notices it needs, so that every screen
// offering it does it the same way. The container keeps the one instance (Providers.keyActions, an
// AppKeyActions); view model tests hand in stand-ins. `context` is the screen that asked: once it is
// gone, nothing more is shown or done.
class KeyActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read Providers.keyActions")
public:
    using QObject::QObject;

    // Refreshes one key from its subscription and tells the user how it went: a key the tunnel is running
    // on is reconnected with its new servers; an expired subscription offers the renewal dialog, whose
    // "update" refreshes again within this same call; any other failure shows the error dialog.
    // Completes when the refresh, its reconnection and its dialogs are all done.
    virtual QCoro::Task<> refreshWithFeedback(QPointer<QObject> context, VpnKey key) = 0;

    // Adds a key from a link or a subscription address: a key already stored and a link that gives no key
    // are reported, a subscription from a host the service does not know is added only after the user
    // agreed, and a user who had keys before is told the keys were added. True when a key was added.
    virtual QCoro::Task<bool> addKey(QPointer<QObject> context, QString link, QString title) = 0;

    // Adds the keys an account sign-in fetched, in order, skipping those already stored, then tells the
    // user once: "Keys added" when a user who had keys got more, "Key already added" when every key was
    // already there, nothing otherwise (a first sign-in goes straight on). Completes when the notice
    // closed; true when at least one key was added.
    virtual QCoro::Task<bool> addFetchedKeys(QPointer<QObject> context, QList<TvKeyEntry> entries) = 0;

    // How adding a key that arrived from another device ended; the caller tells the user.
    enum class Received { added, duplicate, declined, invalid };
    // Adds a key received by a transfer: asks about a subscription from a host the service does not know
    // (declined when the user does not agree) and shows nothing else.
    virtual QCoro::Task<Received> addReceivedKey(QPointer<QObject> context, QString link, QString title) = 0;
};

// The key actions over the program's holders and services.
class AppKeyActions final : public KeyActions
{
    Q_OBJECT
public:
    AppKeyActions(ProviderContainer &container, AppDialogs &dialogs, QObject *parent = nullptr);

    QCoro::Task<> refreshWithFeedback(QPointer<QObject> context, VpnKey key) override;
    QCoro::Task<bool> addKey(QPointer<QObject> context, QString link, QString title) override;
    QCoro::Task<bool> addFetchedKeys(QPointer<QObject> context, QList<TvKeyEntry> entries) override;
    QCoro::Task<Received> addReceivedKey(QPointer<QObject> context, QString link, QString title) override;

private:
    // False when the user declined a subscription from a host the service does not know.
    QCoro::Task<bool> acceptsSubscription(QPointer<QObject> context, QString link);

    ProviderContainer &m_container;
    QPointer<AppDialogs> m_dialogs;
};
