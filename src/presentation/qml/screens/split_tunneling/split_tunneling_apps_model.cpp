/*
 * Turns application names into rows for the view and brings the shown rows to a new list in small
 * steps. setApps builds the wanted rows from scratch; setRows compares them with m_rows by name,
 * removes what left, checks that the rest kept its order, then updates changed rows and inserts
 * new ones. Duplicate names or a changed order end in a model reset instead.
 */
#include "split_tunneling_apps_model.h"

SplitTunnelingAppsModel::SplitTunnelingAppsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int SplitTunnelingAppsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SplitTunnelingAppsModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case NameRole:
        return row.name;
    case LabelRole:
        return row.label;
    case IconRole:
        return row.iconSource;
    case InitialRole:
        return row.label.isEmpty() ? QStringLiteral("?") : row.label.left(1).toUpper();
    case TickedRole:
        return row.ticked;
    default:
        return {};
    }
}

QHash<int, QByteArray> SplitTunnelingAppsModel::roleNames() const
{
    return {{NameRole, "name"},
            {LabelRole, "label"},
            {IconRole, "iconSource"},
            {InitialRole, "initial"},
            {TickedRole, "ticked"}};
}

void SplitTunnelingAppsModel::setApps(const QStringList &apps, const QMap<QString, QString> &labels,
                                      const QMap<QString, QString> &icons, const QSet<QString> &ticked)
{
    QList<Row> rows;
    rows.reserve(apps.size());
    for (const QString &name : apps) {
        const QString icon = icons.value(name);
        rows.append({name, labels.value(name, name),
                     icon.isEmpty() ? QString() : QStringLiteral("data:image/png;base64,") + icon,
                     ticked.contains(name)});
    }
    setRows(std::move(rows));
}

void SplitTunnelingAppsModel::setRows(QList<Row> rows)
{
    // An equal list sends no signal, so calling setApps again with the same input leaves the view
    // alone.
    if (rows == m_rows)
        return;
    // Rows are matched by name; a list holding a name twice (never made here) is simply reset.
    QSet<QString> newNames, oldNames;
    for (const Row &row : rows)
        newNames.insert(row.name);
    for (const Row &row : m_rows)
        oldNames.insert(row.name);
    if (newNames.size() != rows.size() || oldNames.size() != m_rows.size()) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // Going from the end keeps the indexes still to be visited valid after each removal.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (!newNames.contains(m_rows.at(i).name)) {
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    // What stays keeps its order here; a list reordered otherwise is reset.
    QList<Row> staying;
    for (const Row &row : rows)
        if (oldNames.contains(row.name))
            staying.append(row);
    // Both lists now hold the same unique names, so their lengths agree and staying.at(i) is in
    // range.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).name != staying.at(i).name) {
            beginResetModel();
            m_rows = std::move(rows);
            endResetModel();
            return;
        }
    }
    // Rows before i already match. With A, C shown and A, X, Y, C wanted, A matches, then at i = 1
    // end runs from 1 to 3, where C stands; X and Y go in as rows 1 to 2, and C matches at i = 3.
    int i = 0;
    while (i < rows.size()) {
        if (i < m_rows.size() && m_rows.at(i).name == rows.at(i).name) {
            if (m_rows.at(i) != rows.at(i)) {
                m_rows[i] = rows.at(i);
                const QModelIndex at = index(i);
                Q_EMIT dataChanged(at, at);
            }
            ++i;
            continue;
        }
        // The new rows up to the next one already shown go in at once.
        int end = i;
        while (end < rows.size() && (i >= m_rows.size() || rows.at(end).name != m_rows.at(i).name))
            ++end;
        // The last index is inclusive, and end is at least i + 1, as a match at i was handled
        // above.
        beginInsertRows({}, i, end - 1);
        for (int k = i; k < end; ++k)
            m_rows.insert(k, rows.at(k));
        endInsertRows();
        i = end;
    }
}
