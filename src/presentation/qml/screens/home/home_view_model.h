#pragma once

#include "app_dialogs.h"
#include "domain/entities/vpn_connection_state.h"
#include "domain/entities/vpn_key.h"
#include "key_actions.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "router_bridge.h"
#include "view_model.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

// What the home screen speaks of, derived from the keys and the connection state alone.
struct HomeDisplay {
    VpnConnectionStatus status = VpnConnectionStatus::disconnected;
    // The key the screen speaks of: the connection's key, else the default key.
    std::optional<VpnKey> key;
    // The server the location bar names; none when nothing is shown.
    std::optional<VlessStatic> barServer;
    // The server the traffic goes to while connected (address and mask): serverInUse() of the key.
    std::optional<VlessStatic> trafficServer;
    bool showAuto = false;
    // The connection's session: reconnecting (the attempt, from 1), not responding, since when, speed.
    int reconnectAttempt = 0;
    bool notResponding = false;
    // Why the last connection ended without the user asking; none after his own stop or connect.
    VpnConnectionDrop drop = VpnConnectionDrop::none;
    std::optional<QDateTime> connectedAt;
    qint64 speedDown = 0;
    qint64 speedUp = 0;

    static HomeDisplay derive(const VpnKeysState &keys, const VpnConnectionState &connection);

    // "address:port" while connected; empty otherwise or without a server.
    QString serverAddress() const;
    // The masking name while connected ("—" when there is none).
    QString maskText() const;
    // The bar's picture: world_disabled without a server, the location's flag, else the country map.
    QString barFlag() const;
};

// Everything the home screen shows, in the current language; replaced whole when anything in it changes.
struct HomeScreenState {
    Q_GADGET
    QML_VALUE_TYPE(homeScreenState)
    // Connect button.
    Q_PROPERTY(bool busy MEMBER busy)
    Q_PROPERTY(bool connected MEMBER connected)
    Q_PROPERTY(QColor buttonColor MEMBER buttonColor)
    // Status line.
    Q_PROPERTY(QString statusText MEMBER statusText)
    Q_PROPERTY(QColor lampColor MEMBER lampColor)
    Q_PROPERTY(QColor statusTextColor MEMBER statusTextColor)
    // Why the connection is down when the user did not stop it (shown until the next connect); empty
    // otherwise.
    Q_PROPERTY(QString dropReason MEMBER dropReason)
    // Time connected and speed, address and mask (shown only while connected).
    Q_PROPERTY(QString connectedTime MEMBER connectedTime)
    Q_PROPERTY(QString speedText MEMBER speedText)
    Q_PROPERTY(QString serverAddress MEMBER serverAddress)
    Q_PROPERTY(QString maskLabel MEMBER maskLabel)
    Q_PROPERTY(QString maskText MEMBER maskText)
    // Location bar.
    Q_PROPERTY(QString barFlag MEMBER barFlag)
    Q_PROPERTY(QString barTags MEMBER barTags)
    Q_PROPERTY(QString barTitle MEMBER barTitle)
    Q_PROPERTY(bool showAuto MEMBER showAuto)
    Q_PROPERTY(QString autoText MEMBER autoText)
    // Update button.
    Q_PROPERTY(bool showUpdate MEMBER showUpdate)

public:
    bool busy = false;
    bool connected = false;
    QColor buttonColor;
    QString statusText;
    QColor lampColor;
    QColor statusTextColor;
    QString dropReason;
    QString connectedTime;
    QString speedText;
    QString serverAddress;
    QString maskLabel;
    QString maskText;
    QString barFlag;
    QString barTags;
    QString barTitle;
    bool showAuto = false;
    QString autoText;
    bool showUpdate = false;

    friend bool operator==(const HomeScreenState &, const HomeScreenState &) = default;
};

// The home screen's logic. The screen creates it and hands it what it needs:
//
//     HomeViewModel {
//         keys: Providers.vpnKeys; connection: Providers.connection; keyActions: Providers.keyActions
//         dialogs: AppDialogs; router: Router
//     }
//
// Every choice of what the screen shows is made here (state): the connect button's face, the status
// line, the address and mask, the location bar, the update button. Taps come in as the operations below.
// A new error of the connection is shown once, in the error dialog, after the holder forgot it.
class HomeViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VpnKeysNotifier *keys READ keys WRITE setKeys NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(ConnectionNotifier *connection READ connection WRITE setConnection NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(KeyActions *keyActions READ keyActions WRITE setKeyActions NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    // Optional: a version holder (a StateNotifierBase that is also an AppVersionStatus); without one the
    // update button stays hidden.
    Q_PROPERTY(QObject *version READ version WRITE setVersion NOTIFY holdersChanged)
    // The application's store page, offered by the update dialog to store installs.
    Q_PROPERTY(QString storePageUrl READ storePageUrl WRITE setStorePageUrl NOTIFY holdersChanged)
    Q_PROPERTY(HomeScreenState state READ state NOTIFY stateChanged)
    // The refresh button's spinner.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    // "h:mm:ss" of a span; "1:02:03".
    static QString formatDuration(qint64 seconds);
    // A speed in bytes per second as "0 B/s", "12 KB/s", "1.5 MB/s" (in the current language).
    static QString formatSpeed(qint64 bytesPerSecond);
    // Why the connection is down, in the current language; empty for none.
    static QString dropReasonText(VpnConnectionDrop drop);

    static constexpr const char *connectedColor = "#0047A6";
    static constexpr const char *idleColor = "#006BD5";

    explicit HomeViewModel(QObject *parent = nullptr);
    ~HomeViewModel() override;

    VpnKeysNotifier *keys() const { return m_keys; }
    void setKeys(VpnKeysNotifier *keys) { setHolder(m_keys, keys, &HomeViewModel::follow); }
    ConnectionNotifier *connection() const { return m_connection; }
    void setConnection(ConnectionNotifier *connection);
    KeyActions *keyActions() const { return m_keyActions; }
    void setKeyActions(KeyActions *actions) { setHolder(m_keyActions, actions); }
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs) { setHolder(m_dialogs, dialogs); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }
    QObject *version() const { return m_version; }
    void setVersion(QObject *version);
    QString storePageUrl() const { return m_storePageUrl; }
    void setStorePageUrl(const QString &url);

    const HomeDisplay &display() const { return m_display; }
    const HomeScreenState &state() const { return m_state; }
    bool refreshing() const { return m_refreshing; }

    // The connect button: disconnects while connected, connects the default key while disconnected,
    // nothing while starting or stopping or without keys.
    Q_INVOKABLE void tapConnect();
    // The location bar: the locations list while connected, the alert otherwise.
    Q_INVOKABLE void tapLocationBar();
    // The refresh button: refreshes the shown key; ignored while a refresh runs or without a key.
    Q_INVOKABLE void tapRefresh();
    // The mask line: the masking dialog with the mask.
    Q_INVOKABLE void tapMask();
    // The update button: the new-version dialog.
    Q_INVOKABLE void tapUpdate();

Q_SIGNALS:
    void stateChanged();
    void refreshingChanged();

protected:
    void retranslate() override { present(); }

private:
    void follow();
    void onConnectionChanged();
    // Makes the screen's state from the display in the current language.
    void present();
    void setRefreshing(bool refreshing);
    QCoro::Task<> doRefresh(VpnKey key);
    QCoro::Task<> showError(QString message);

    QPointer<VpnKeysNotifier> m_keys;
    QPointer<ConnectionNotifier> m_connection;
    QPointer<KeyActions> m_keyActions;
    QPointer<AppDialogs> m_dialogs;
    QPointer<RouterBridge> m_router;
    QPointer<QObject> m_version;
    QString m_storePageUrl;
    HomeDisplay m_display;
    HomeScreenState m_state;
    // The error of the connection state as last seen, to show each new one once.
    std::optional<ConnectionError> m_lastError;
    bool m_refreshing = false;
    // Ticks once a second while connected, for the time connected.
    QTimer m_clock;
};
