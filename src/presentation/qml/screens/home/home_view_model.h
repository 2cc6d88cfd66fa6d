#pragma once

#include "app_dialogs.h"
#include "domain/entities/vpn_connection_state.h"
#include "domain/entities/vpn_key.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "qml_providers.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// What the home screen shows, derived from the keys and the connection state alone (no window needed).
struct HomeDisplay {
    VpnConnectionStatus status = VpnConnectionStatus::disconnected;
    // The key the screen speaks of: the connected one as the keys state now holds it, else the
    // connection's own copy, else the default key.
    std::optional<VpnKey> key;
    // The server the location bar names; none when nothing is shown.
    std::optional<VlessStatic> barServer;
    // The server the traffic goes to while connected (address and mask): the whitelist fallback in
    // force, else the key's manual choice, else its best location.
    std::optional<VlessStatic> trafficServer;
    bool showAuto = false;

    static HomeDisplay derive(const VpnKeysState &keys, const VpnConnectionState &connection);

    // "address:port" while connected; empty otherwise or without a server.
    QString serverAddress() const;
    // The masking name while connected ("—" when there is none).
    QString maskText() const;
    // The bar's picture: world_disabled without a server, the location's flag, else the country map.
    QString barFlag() const;
};

// The trimmed, non-empty texts inside square brackets of a server title, in order.
QStringList tagsFromTitle(const QString &title);

// The home screen's logic, created by the screen and given the holders:
//
//     HomeViewModel { keys: Providers.vpnKeys; connection: Providers.connection; dialogs: AppDialogs }
//
// Every choice of what the screen shows is made here: the connect button's face, the status line, the
// address and mask, the location bar, the update button. Taps come in as the operations below. A new
// error of the connection is shown once, in the error dialog, after the holder has been told to forget it.
class HomeViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VpnKeysNotifier *keys READ keys WRITE setKeys NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(ConnectionNotifier *connection READ connection WRITE setConnection NOTIFY holdersChanged REQUIRED)
    // Optional: without dialogs, errors and the alert are not shown (the error is still cleared).
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged)
    // The refresh button's way to the keys list's refresh (refreshKeyWithFeedback); without it (and
    // without a refresher set by a test) the button does nothing.
    Q_PROPERTY(QmlProviders *providers READ providers WRITE setProviders NOTIFY holdersChanged)
    // Optional: a version holder (a StateNotifierBase that is also an AppVersionStatus); without one the
    // update button stays hidden.
    Q_PROPERTY(QObject *version READ version WRITE setVersion NOTIFY holdersChanged)
    // The application's store page, offered by the update dialog to store installs.
    Q_PROPERTY(QString storePageUrl READ storePageUrl WRITE setStorePageUrl NOTIFY holdersChanged)

    // Connect button.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QColor buttonColor READ buttonColor NOTIFY changed)
    // Status line.
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QColor lampColor READ lampColor NOTIFY changed)
    Q_PROPERTY(QColor statusTextColor READ statusTextColor NOTIFY changed)
    // Address and mask (shown only while connected).
    Q_PROPERTY(bool showDetails READ connected NOTIFY changed)
    Q_PROPERTY(QString serverAddress READ serverAddress NOTIFY changed)
    Q_PROPERTY(QString maskLabel READ maskLabel NOTIFY changed)
    Q_PROPERTY(QString maskText READ maskText NOTIFY changed)
    // Location bar.
    Q_PROPERTY(QString barFlag READ barFlag NOTIFY changed)
    Q_PROPERTY(QString barTags READ barTags NOTIFY changed)
    Q_PROPERTY(QString barTitle READ barTitle NOTIFY changed)
    Q_PROPERTY(bool showAuto READ showAuto NOTIFY changed)
    Q_PROPERTY(QString autoText READ autoText NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // Update button.
    Q_PROPERTY(bool showUpdate READ showUpdate NOTIFY changed)

public:
    static constexpr const char *connectedColor = "#0047A6";
    static constexpr const char *idleColor = "#006BD5";

    explicit HomeViewModel(QObject *parent = nullptr);
    ~HomeViewModel() override;

    VpnKeysNotifier *keys() const { return m_keys; }
    void setKeys(VpnKeysNotifier *keys);
    ConnectionNotifier *connection() const { return m_connection; }
    void setConnection(ConnectionNotifier *connection);
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs);
    QmlProviders *providers() const { return m_providers; }
    void setProviders(QmlProviders *providers);
    QObject *version() const { return m_version; }
    void setVersion(QObject *version);
    QString storePageUrl() const { return m_storePageUrl; }
    void setStorePageUrl(const QString &url);

    const HomeDisplay &display() const { return m_display; }

    bool busy() const;
    bool connected() const { return m_display.status == VpnConnectionStatus::connected; }
    QColor buttonColor() const;
    QString statusText() const;
    QColor lampColor() const;
    QColor statusTextColor() const;
    QString serverAddress() const { return m_display.serverAddress(); }
    QString maskLabel() const;
    QString maskText() const { return m_display.maskText(); }
    QString barFlag() const { return m_display.barFlag(); }
    QString barTags() const;
    QString barTitle() const;
    bool showAuto() const { return m_display.showAuto; }
    QString autoText() const;
    bool refreshing() const { return m_refreshing; }
    bool showUpdate() const;

    // The connect button: disconnects while connected, connects the default key while disconnected,
    // nothing while starting or stopping or without keys.
    Q_INVOKABLE void tapConnect();
    // The location bar: the locations list while connected (locationsRequested), the alert otherwise.
    Q_INVOKABLE void tapLocationBar();
    // The refresh button: refreshes the shown key; ignored while a refresh runs or without a key.
    Q_INVOKABLE void tapRefresh();
    // The mask line: the masking dialog with the mask.
    Q_INVOKABLE void tapMask();
    // The update button: the new-version dialog.
    Q_INVOKABLE void tapUpdate();

    // How the refresh button refreshes a key; refreshKeyWithFeedback over `providers` unless set (tests).
    using KeyRefresher = std::function<QCoro::Task<>(VpnKey)>;
    void setKeyRefresher(KeyRefresher refresher) { m_refresher = std::move(refresher); }

Q_SIGNALS:
    void holdersChanged();
    void changed();
    void refreshingChanged();
    // The bar was tapped while connected: the screen opens the locations list on top.
    void locationsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void onConnectionChanged();
    void setRefreshing(bool refreshing);
    QCoro::Task<> doRefresh(VpnKey key);
    QCoro::Task<> showError(QString message);

    QPointer<VpnKeysNotifier> m_keys;
    QPointer<ConnectionNotifier> m_connection;
    QPointer<AppDialogs> m_dialogs;
    QPointer<QmlProviders> m_providers;
    QPointer<QObject> m_version;
    QString m_storePageUrl;
    KeyRefresher m_refresher;
    HomeDisplay m_display;
    // The error of the connection state as last seen, to show each new one once.
    std::optional<QString> m_lastError;
    bool m_refreshing = false;
};
