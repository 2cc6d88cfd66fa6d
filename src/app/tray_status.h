#pragma once

#include "domain/entities/vpn_connection_state.h"
#include "presentation/providers/vpn/connection_provider.h"

#include <QIcon>
#include <QObject>
#include <QString>

class TrayIcon;
class VpnKeysNotifier;

// Keeps the tray's icon, tooltip and connect/disconnect entry in step with the connection, and tells the
// desktop when the connection drops, is back, or reconnecting gave up. The menu is that entry above
// "Quit" (which the window's gate handles).
class TrayStatus : public QObject
{
    Q_OBJECT
public:
    enum class Icon { connected, connecting, disconnected };
    // What the tray shows for a connection state.
    struct Look {
        Icon icon;
        QString toolTip;
        QString toggleKey; // "connect" or "disconnect"
        QString toggleLabel;
        friend bool operator==(const Look &, const Look &) = default;
    };
    static Look lookOf(const VpnConnectionState &state);
    // The notification text for a notice in this state; empty when there is nothing to say.
    static QString messageOf(ConnectionNotifier::Notice notice, const VpnConnectionState &state);

    TrayStatus(TrayIcon &tray, ConnectionNotifier &connection, VpnKeysNotifier &keys, QIcon baseIcon,
               QObject *parent = nullptr);

    // Shows the current state again (also after the language changed).
    void refresh();

private:
    void onMenuItem(const QString &key);

    TrayIcon &m_tray;
    ConnectionNotifier &m_connection;
    VpnKeysNotifier &m_keys;
    QIcon m_icons[3];
    std::optional<Icon> m_shownIcon;
};
