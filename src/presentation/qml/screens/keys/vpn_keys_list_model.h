#pragma once

#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QAbstractListModel>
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
    };
    Q_ENUM(Role)

    explicit VpnKeysListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes a new state; rows follow it one change at a time.
    void setState(const VpnKeysState &state);
    const VpnKeysState &state() const { return m_state; }

private:
    struct Row {
        VpnKey key;
        bool isDefault = false;
        friend bool operator==(const Row &, const Row &) = default;
    };
    static QList<Row> rowsOf(const VpnKeysState &state);
    qsizetype findRow(const QString &id, qsizetype from) const;

    VpnKeysState m_state;
    QList<Row> m_rows;
};
