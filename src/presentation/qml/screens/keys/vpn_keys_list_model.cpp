/*
 * Builds the wanted rows from three inputs, the keys, the connection and the ids being refreshed,
 * and turns the current rows into them step by step. Each setter stores its input and calls
 * follow(), which emits removals, moves, insertions and changes instead of a model reset, so a
 * view can keep its delegates and scroll position. Rows are matched by key id.
 */
#include "vpn_keys_list_model.h"

#include "core/utils/display_text.h"
#include "domain/entities/connection_rules.h"

VpnKeysListModel::VpnKeysListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int VpnKeysListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant VpnKeysListModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.key.id;
    case Qt::DisplayRole:
    case TitleRole:
        return DisplayText::plain(row.key.title);
    case IsSubscriptionRole:
        return row.key.subscriptionLink.has_value();
    case ServerCountRole:
        return static_cast<int>(row.key.vlessStatics.size());
    case IsDefaultRole:
        return row.isDefault;
    case AddressRole:
        return row.address;
    case IsConnectedRole:
        return row.isConnected;
    case IsRefreshingRole:
        return row.isRefreshing;
    default:
        return {};
    }
}

QHash<int, QByteArray> VpnKeysListModel::roleNames() const
{
    return {
        {IdRole, "keyId"},
        {TitleRole, "title"},
        {IsSubscriptionRole, "isSubscription"},
        {ServerCountRole, "serverCount"},
        {IsDefaultRole, "isDefault"},
        {AddressRole, "address"},
        {IsConnectedRole, "isConnected"},
        {IsRefreshingRole, "isRefreshing"},
    };
}

// The address depends on the connection as well as the key, so it is worked out again when either
// changes; a key without a server in use shows a dash.
QString VpnKeysListModel::addressOf(const VpnKey &key, const VpnConnectionState &connection)
{
    const std::optional<VlessStatic> server = serverInUse(key, connection);
    if (!server)
        return QStringLiteral("—");
    return server->address + QLatin1Char(':') + QString::number(server->port);
}

QList<VpnKeysListModel::Row> VpnKeysListModel::nextRows() const
{
    const std::optional<VpnKey> defaultKey = m_state.defaultKey();
    // The status is checked too, because currentKey can be set without a running tunnel. Testing
    // currentKey here also keeps the dereference below valid.
    const bool connected = m_connection.status == VpnConnectionStatus::connected && m_connection.currentKey;
    QList<Row> rows;
    rows.reserve(m_state.keys.size());
    for (const VpnKey &key : m_state.keys) {
        rows.append(Row{key, defaultKey && defaultKey->id == key.id, addressOf(key, m_connection),
                        connected && m_connection.currentKey->id == key.id, m_refreshing.contains(key.id)});
    }
    return rows;
}

qsizetype VpnKeysListModel::findRow(const QString &id, qsizetype from) const
{
    for (qsizetype i = from; i < m_rows.size(); ++i)
        if (m_rows.at(i).key.id == id)
            return i;
    return -1;
}

void VpnKeysListModel::setState(const VpnKeysState &state)
{
    // Equal input returns early, which spares the views a pass over all rows.
    if (state == m_state)
        return;
    m_state = state;
    follow();
}

void VpnKeysListModel::setConnection(const VpnConnectionState &connection)
{
    if (connection == m_connection)
        return;
    m_connection = connection;
    follow();
}

void VpnKeysListModel::setRefreshing(const QSet<QString> &ids)
{
    if (ids == m_refreshing)
        return;
    m_refreshing = ids;
    follow();
}

// With rows A, B, C and wanted C, A, D: step 1 removes B, step 2 moves C above A, leaves A in
// place and inserts D at the end. Each change to m_rows must stay between its begin and end calls,
// or attached views lose track of the rows.
void VpnKeysListModel::follow()
{
    const QList<Row> next = nextRows();

    // 1. Rows whose key is gone, from the bottom so the indexes above stay valid.
    QSet<QString> nextIds;
    for (const Row &row : next)
        nextIds.insert(row.key.id);
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (nextIds.contains(m_rows.at(i).key.id))
            continue;
        beginRemoveRows({}, int(i), int(i));
        m_rows.removeAt(i);
        endRemoveRows();
    }

    // 2. Top to bottom: the row at i is made the key at i, by moving it up from below, inserting it,
    //    or changing it in place.
    for (qsizetype i = 0; i < next.size(); ++i) {
        const Row &wanted = next.at(i);
        if (i >= m_rows.size() || m_rows.at(i).key.id != wanted.key.id) {
            // Rows above i are already settled, so the search starts below i; a match therefore
            // lies below its target, and the move is upwards.
            const qsizetype from = findRow(wanted.key.id, i + 1);
            if (from < 0) {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(i, wanted);
                endInsertRows();
                continue;
            }
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            endMoveRows();
        }
        // A moved row is compared as well, since its title or flags may have changed along with
        // its place. An inserted row is already the wanted one and skips this.
        if (m_rows.at(i) != wanted) {
            m_rows[i] = wanted;
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }

    // 3. Left over below: a second row for an id the new list holds once.
    if (m_rows.size() > next.size()) {
        beginRemoveRows({}, int(next.size()), int(m_rows.size() - 1));
        m_rows.resize(next.size());
        endRemoveRows();
    }
}
