/*
 * Turns the connection's state into what the tray shows and says. lookOf() and messageOf() map a
 * state to a look and to a notification text, and the object applies them to the notifier's
 * current state. State changes go through refresh(), which updates just the parts of the tray that
 * differ, while notices go through onNotice(), which limits how many drops are told. A menu click
 * asks the notifier to connect or disconnect and does not touch the tray itself.
 */
#include "app/tray_status.h"

#include "app/tray_icon.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {

// The title shown for the connection: the server carrying the traffic when the fallback forces one.
QString locationTitle(const VpnConnectionState &state)
{
    if (state.fallbackLocation)
        return state.fallbackLocation->title;
    // With neither location set the title is empty, and the callers switch to wording without a
    // name.
    return state.currentLocation ? state.currentLocation->title : QString();
}

// Works through the sizes the icon lists; an icon that lists none gives a null result, which
// refresh() does not pass to the tray.
QIcon grey(const QIcon &icon)
{
    QIcon out;
    for (const QSize &size : icon.availableSizes())
        out.addPixmap(QPixmap::fromImage(icon.pixmap(size).toImage().convertToFormat(QImage::Format_Grayscale8)));
    return out;
}

QIcon faded(const QIcon &icon)
{
    QIcon out;
    for (const QSize &size : icon.availableSizes()) {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setOpacity(0.5);
        painter.drawPixmap(0, 0, icon.pixmap(size));
        // Painting has to end before the pixmap is copied into the icon.
        painter.end();
        out.addPixmap(pixmap);
    }
    return out;
}

} // namespace

TrayStatus::Look TrayStatus::lookOf(const VpnConnectionState &state)
{
    const QString connect = tr("Connect");
    const QString disconnect = tr("Disconnect");
    // Tested before the status, so a reconnect looks the same whatever status it passes through:
    // at attempt 2 with status disconnected, the tooltip still says reconnecting and the menu
    // still offers Disconnect.
    if (state.reconnectAttempt > 0)
        return {Icon::connecting, tr("Kelvo VPN — reconnecting… (attempt %1)").arg(state.reconnectAttempt),
                QStringLiteral("disconnect"), disconnect};
    switch (state.status) {
    case VpnConnectionStatus::connected: {
        if (state.notResponding)
            return {Icon::connecting, tr("Kelvo VPN — not responding"), QStringLiteral("disconnect"), disconnect};
        const QString title = locationTitle(state);
        return {Icon::connected,
                title.isEmpty() ? tr("Kelvo VPN — connected") : tr("Kelvo VPN — connected: %1").arg(title),
                QStringLiteral("disconnect"), disconnect};
    }
    case VpnConnectionStatus::connecting:
        return {Icon::connecting, tr("Kelvo VPN — connecting…"), QStringLiteral("disconnect"), disconnect};
    case VpnConnectionStatus::disconnecting:
        return {Icon::connecting, tr("Kelvo VPN — disconnecting…"), QStringLiteral("disconnect"), disconnect};
    case VpnConnectionStatus::disconnected:
        break;
    }
    return {Icon::disconnected, tr("Kelvo VPN — disconnected"), QStringLiteral("connect"), connect};
}

QString TrayStatus::messageOf(ConnectionNotifier::Notice notice, const VpnConnectionState &state)
{
    const bool reconnecting = state.reconnectAttempt > 0;
    switch (notice) {
    case ConnectionNotifier::Notice::dropped:
        switch (state.drop) {
        case VpnConnectionDrop::adapterLost:
            return reconnecting ? tr("The VPN adapter was lost. Reconnecting…") : tr("The VPN adapter was lost.");
        case VpnConnectionDrop::notResponding:
            return reconnecting ? tr("The connection does not respond. Reconnecting…")
                                : tr("The connection does not respond.");
        default:
            return reconnecting ? tr("Connection lost. Reconnecting…") : tr("Connection lost.");
        }
    case ConnectionNotifier::Notice::restored: {
        const QString title = locationTitle(state);
        return title.isEmpty() ? tr("Connection restored") : tr("Connection restored: %1").arg(title);
    }
    case ConnectionNotifier::Notice::gaveUp:
        return tr("Could not reconnect. Connect again from the menu or the window.");
    }
    return {};
}

TrayStatus::TrayStatus(TrayIcon &tray, ConnectionNotifier &connection, VpnKeysNotifier &keys, QIcon baseIcon,
                       QObject *parent)
    : QObject(parent)
    , m_tray(tray)
    , m_connection(connection)
    , m_keys(keys)
{
    m_icons[int(Icon::connected)] = baseIcon;
    m_icons[int(Icon::connecting)] = faded(baseIcon);
    m_icons[int(Icon::disconnected)] = grey(baseIcon);
    const Look look = lookOf(connection.state());
    // Installed before refresh() runs, because setMenuItem() ignores an index beyond the existing
    // entries. The toggle has to stay first: refresh() rewrites entry 0.
    m_tray.setMenu({{look.toggleKey, look.toggleLabel}, {QStringLiteral("quit"), QStringLiteral("Quit")}});
    connect(&m_tray, &TrayIcon::menuItemClicked, this, &TrayStatus::onMenuItem);
    connect(&connection, &StateNotifierBase::stateChanged, this, &TrayStatus::refresh);
    connect(&connection, &ConnectionNotifier::notice, this, &TrayStatus::onNotice);
    // m_shownIcon is still empty here, so this call sets the icon for whatever state the
    // connection is in, provided that icon is not null.
    refresh();
}

void TrayStatus::onNotice(ConnectionNotifier::Notice notice)
{
    if (notice == ConnectionNotifier::Notice::dropped) {
        const auto now = m_now();
        // Only told drops are kept, so silent ones do not prolong the silence. With drops at
        // minutes 0, 1, 2 and 5, the first two are told and the third is not; at minute 5 the
        // entry from 0 has aged out, so the fourth is told.
        while (!m_dropsTold.empty() && now - m_dropsTold.front() >= kDropWindow)
            m_dropsTold.pop_front();
        m_lastDropTold = int(m_dropsTold.size()) < kDropsTold;
        if (!m_lastDropTold)
            return;
        m_dropsTold.push_back(now);
    } else if (notice == ConnectionNotifier::Notice::restored && !std::exchange(m_lastDropTold, false)) {
        // The exchange has cleared the flag, so one told drop allows one return message, and
        // another return before the next told drop stays silent.
        return;
    }
    const QString text = messageOf(notice, m_connection.state());
    if (!text.isEmpty())
        m_tray.showMessage(QStringLiteral("Kelvo VPN"), text);
}

void TrayStatus::refresh()
{
    const Look look = lookOf(m_connection.state());
    // The icon is recorded only once it is set, so a null one leaves the previous icon up and is
    // tried again at the next refresh.
    if (m_shownIcon != look.icon && !m_icons[int(look.icon)].isNull()) {
        m_tray.setIcon(m_icons[int(look.icon)]);
        m_shownIcon = look.icon;
    }
    if (m_tray.toolTip() != look.toolTip)
        m_tray.setToolTip(look.toolTip);
    const auto &items = m_tray.menuItems();
    if (items.empty() || items.front().key != look.toggleKey || items.front().label != look.toggleLabel)
        m_tray.setMenuItem(0, {look.toggleKey, look.toggleLabel});
}

void TrayStatus::onMenuItem(const QString &key)
{
    // The action follows the clicked entry's key, not the state; "quit" matches neither branch and
    // passes through.
    if (key == QLatin1String("disconnect")) {
        m_connection.disconnectFor(QStringLiteral("меню трея"));
    } else if (key == QLatin1String("connect")) {
        // Without a default key the click does nothing.
        if (const std::optional<VpnKey> key = m_keys.state().defaultKey())
            m_connection.connect(*key);
    }
}
