#pragma once

#include "app_dialogs.h"
#include "key_actions.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "router_bridge.h"
#include "view_model.h"
#include "vpn_keys_list_model.h"

#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// The keys screen's logic. The screen creates it and hands it what it needs:
//
//     KeysViewModel {
//         keys: Providers.vpnKeys; connection: Providers.connection; keyActions: Providers.keyActions
//         dialogs: AppDialogs; router: Router
//     }
//
// It shows the keys as rows (model) with their lamps, addresses and refresh spinners, says whether they
// are still loading or the last change failed, and carries out the screen's operations. Every view model
// has this shape: what it needs as required properties (ViewModel::setHolder), read-only properties with
// change signals, Q_INVOKABLE void operations that start a private task, navigation through the router,
// and a busy flag while an operation runs.
class KeysViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VpnKeysNotifier *keys READ keys WRITE setKeys NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(ConnectionNotifier *connection READ connection WRITE setConnection NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(KeyActions *keyActions READ keyActions WRITE setKeyActions NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(VpnKeysListModel *model READ model CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit KeysViewModel(QObject *parent = nullptr);

    VpnKeysNotifier *keys() const { return m_keys; }
    void setKeys(VpnKeysNotifier *keys) { setHolder(m_keys, keys, &KeysViewModel::follow); }
    ConnectionNotifier *connection() const { return m_connection; }
    void setConnection(ConnectionNotifier *connection) { setHolder(m_connection, connection, &KeysViewModel::follow); }
    KeyActions *keyActions() const { return m_keyActions; }
    void setKeyActions(KeyActions *actions) { setHolder(m_keyActions, actions); }
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs) { setHolder(m_dialogs, dialogs); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }

    VpnKeysListModel *model() { return &m_model; }
    bool isLoading() const { return m_model.state().isLoading; }
    bool isEmpty() const { return m_model.state().isEmpty(); }
    QString error() const { return m_model.state().errorText(); }
    bool busy() const { return m_busy; }
    bool isRefreshing(const QString &keyId) const { return m_refreshing.contains(keyId); }

    // Makes the key the one connections use; a failed save is shown. Ignored while another such change runs.
    Q_INVOKABLE void makeDefault(const QString &keyId);
    // Refreshes the key from its subscription with feedback; the row shows a spinner until it is done.
    // A second tap while it runs does nothing.
    Q_INVOKABLE void refresh(const QString &keyId);
    // The card's settings button: the key's editing page.
    Q_INVOKABLE void edit(const QString &keyId);
    // "+": the ways of adding keys.
    Q_INVOKABLE void addKeys();
    Q_INVOKABLE void back();

Q_SIGNALS:
    void stateChanged();
    void busyChanged();
    // A refresh started from this screen has ended (tests, and anyone waiting for the spinner to go).
    void refreshFinished(const QString &keyId);

private:
    QCoro::Task<> doMakeDefault(QString keyId);
    QCoro::Task<> doRefresh(VpnKey key);
    void follow();
    void setBusy(bool busy);

    QPointer<VpnKeysNotifier> m_keys;
    QPointer<ConnectionNotifier> m_connection;
    QPointer<KeyActions> m_keyActions;
    QPointer<AppDialogs> m_dialogs;
    QPointer<RouterBridge> m_router;
    VpnKeysListModel m_model;
    QSet<QString> m_refreshing;
    bool m_busy = false;
};
