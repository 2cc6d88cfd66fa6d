#pragma once

#include "presentation/providers/split_tunneling/split_tunneling_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "router_bridge.h"
#include "view_model.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// What the split tunnelling screens share: the holders they read, and the notice that a change made
// while connected applies from the next connection, with its "reconnect now". The notice shows while the
// connection is up and the choice differs from the one it was started with (a change taken back hides it
// again); the reconnect starts the connection's key again, and with it the choice as it is now.
class SplitTunnelingViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The split tunnelling screens' view models are built on it")
    Q_PROPERTY(SplitTunnelingNotifier *splitTunneling READ splitTunneling WRITE setSplitTunneling NOTIFY holdersChanged
                   REQUIRED)
    Q_PROPERTY(ConnectionNotifier *connection READ connection WRITE setConnection NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(VpnKeysNotifier *keys READ keys WRITE setKeys NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(bool changesPending READ changesPending NOTIFY changesPendingChanged)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY changesPendingChanged)
public:
    explicit SplitTunnelingViewModel(QObject *parent = nullptr);

    SplitTunnelingNotifier *splitTunneling() const { return m_split; }
    void setSplitTunneling(SplitTunnelingNotifier *split)
    {
        setHolder(m_split, split, &SplitTunnelingViewModel::follow);
    }
    ConnectionNotifier *connection() const { return m_connection; }
    void setConnection(ConnectionNotifier *connection)
    {
        setHolder(m_connection, connection, &SplitTunnelingViewModel::follow);
    }
    VpnKeysNotifier *keys() const { return m_keys; }
    void setKeys(VpnKeysNotifier *keys) { setHolder(m_keys, keys); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }

    bool changesPending() const { return m_changesPending; }
    bool reconnecting() const { return m_reconnecting; }

    // The split tunnelling state as it is now (the initial one without a holder).
    SplitTunnelingState splitState() const { return m_split ? m_split->state() : SplitTunnelingState{}; }

    // Disconnects and connects the connection's key again. Ignored while one runs or nothing is connected.
    Q_INVOKABLE void reconnect();
    Q_INVOKABLE void back();

Q_SIGNALS:
    void changesPendingChanged();
    // A reconnect started here has ended (tests).
    void reconnectFinished();

protected:
    // A holder's state changed: the screen's own values first, then the notice.
    virtual void present() {}

private:
    void follow();
    QCoro::Task<> doReconnect(VpnKey key);

    QPointer<SplitTunnelingNotifier> m_split;
    QPointer<ConnectionNotifier> m_connection;
    QPointer<VpnKeysNotifier> m_keys;
    QPointer<RouterBridge> m_router;
    bool m_changesPending = false;
    bool m_reconnecting = false;
};
