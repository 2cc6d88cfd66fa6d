#pragma once

#include "domain/entities/vpn_connection_state.h"
#include "presentation/providers/vpn/connection_provider.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>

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

    // A flapping connection would fill the desktop with balloons: at most this many drops are told within
    // the window, each with its return; the rest show only in the icon and tooltip. Giving up is always
    // told.
    static constexpr int kDropsTold = 2;
    static constexpr std::chrono::minutes kDropWindow{5};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Tests: the clock the limit reads.
    void setClock(Clock clock) { m_now = std::move(clock); }

private:
    void onMenuItem(const QString &key);
    void onNotice(ConnectionNotifier::Notice notice);

    TrayIcon &m_tray;
    ConnectionNotifier &m_connection;
    VpnKeysNotifier &m_keys;
    QIcon m_icons[3];
    std::optional<Icon> m_shownIcon;
    Clock m_now = [] { return std::chrono::steady_clock::now(); };
    std::deque<std::chrono::steady_clock::time_point> m_dropsTold;
    bool m_lastDropTold = false; // a return is told only when its drop was
};
