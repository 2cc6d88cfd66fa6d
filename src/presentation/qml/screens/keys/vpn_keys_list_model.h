#pragma once

#include "domain/entities/vpn_connection_state.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

// The user's keys as rows, for every list that shows them. It is handed each new keys state and turns
// the difference into row insertions, removals, moves and changes, never a reset, so a list keeps its
// scroll position and its delegates while a subscription refresh or a delay measurement lands.
//
// The pattern every list model of the program follows:
// - a documented role enum starting at Qt::UserRole, and roleNames() giving QML its names;
// - Q_ASSERT(checkIndex(index)) in data();
// - a setter that does nothing when the value is unchanged.
class VpnKeysListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A view model hands it out")
public:
    enum Role {
        IdRole = Qt::UserRole, // "keyId": the stored key's id
        TitleRole,             // "title": the key's title as stored
        IsSubscriptionRole,    // "isSubscription": the key has a subscription address to refresh from
        ServerCountRole,       // "serverCount": how many servers the key offers
        IsDefaultRole,         // "isDefault": the key a connection uses (the state's defaultKey())
        AddressRole,           // "address": "host:port" of the server this key would connect to, or "—"
        IsConnectedRole,       // "isConnected": the tunnel is up and runs on this key
        IsRefreshingRole,      // "isRefreshing": a refresh of this key runs
    };
    Q_ENUM(Role)

    explicit VpnKeysListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes a new state; rows follow it one change at a time.
    void setState(const VpnKeysState &state);
    const VpnKeysState &state() const { return m_state; }
    // The connection decides which row's lamp is lit.
    void setConnection(const VpnConnectionState &connection);
    // The keys whose refresh runs.
    void setRefreshing(const QSet<QString> &ids);

    // "address:port" of the server the key is using (serverInUse); "—" without one.
    static QString addressOf(const VpnKey &key, const VpnConnectionState &connection);

private:
    struct Row {
        VpnKey key;
        bool isDefault = false;
        QString address;
        bool isConnected = false;
        bool isRefreshing = false;
        friend bool operator==(const Row &, const Row &) = default;
    };
    QList<Row> nextRows() const;
    void follow();
    qsizetype findRow(const QString &id, qsizetype from) const;

    VpnKeysState m_state;
    VpnConnectionState m_connection;
    QSet<QString> m_refreshing;
    QList<Row> m_rows;
};
