#include "locations_list_model.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

// Where a server without a delay sorts: after every reachable one, before the unreachable ones.
constexpr int unmeasuredSortPing = 999999;
// Above this a delay is shown as no signal.
constexpr int lastShownPing = 99998;
// A row whose entry is not in the key any more; it is removed by the next update.
constexpr int goneId = -2;

} // namespace

LocationsListModel::LocationsListModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_dirty(1, 0)
{
}

int LocationsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size() + m_pending.size() - m_pendingFrom);
}

int LocationsListModel::idAt(int row) const
{
    const size_t r = static_cast<size_t>(row);
    return r < m_rows.size() ? m_rows[r] : m_pending[m_pendingFrom + r - m_rows.size()];
}

QVariant LocationsListModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const int id = idAt(index.row());
    const Entry *entry = entryOf(id);
    if (!entry)
        return {};
    switch (role) {
    case IsAutoRole:
        return id == autoId;
    case ServerTitleRole:
        return entry->server.title;
    case Qt::DisplayRole:
    case DisplayTitleRole:
        return entry->displayTitle;
    case TagsTextRole:
        return entry->tagsText;
    case FlagRole:
        return entry->flag;
    case PingKindRole: {
        const std::optional<int> &ping = entry->server.ping;
        return !ping ? Measuring : *ping > lastShownPing ? Unreachable : Measured;
    }
    case PingTextRole: {
        const std::optional<int> &ping = entry->server.ping;
        return ping && *ping <= lastShownPing ? QString::number(*ping) : QString();
    }
    case SelectedRole:
        return isSelected(id);
    case ServerTagRole:
        return entry->server.tag;
    default:
        return {};
    }
}

QHash<int, QByteArray> LocationsListModel::roleNames() const
{
    return {
        {IsAutoRole, "isAuto"},     {ServerTitleRole, "serverTitle"}, {DisplayTitleRole, "displayTitle"},
        {TagsTextRole, "tagsText"}, {FlagRole, "flagAsset"},          {PingKindRole, "pingKind"},
        {PingTextRole, "pingText"}, {SelectedRole, "selected"},       {ServerTagRole, "serverTag"},
    };
}

LocationsListModel::Entry LocationsListModel::entryOf(const VlessStatic &server)
{
    Entry entry;
    entry.server = server;
    entry.foldedTitle = server.title.toLower();
    const QStringList tags = server.tags();
    entry.tagsText = tags.join(QStringLiteral(", "));
    entry.foldedTags.reserve(tags.size());
    for (const QString &tag : tags)
        entry.foldedTags.append(tag.toLower());
    entry.displayTitle = server.displayTitle();
    entry.flag = server.flagAsset();
    entry.optimal = server.isOptimal();
    return entry;
}

const LocationsListModel::Entry *LocationsListModel::entryOf(int id) const
{
    if (id == autoId)
        return m_best ? &*m_best : nullptr;
    if (id < 0 || id >= m_entries.size())
        return nullptr;
    return &m_entries[id];
}

bool LocationsListModel::isSelected(int id) const
{
    if (id == autoId)
        return m_automatic;
    return !m_automatic && m_chosenTag && id >= 0 && id < m_entries.size() && m_entries[id].server.tag == *m_chosenTag;
}

void LocationsListModel::markDirty(int id) { m_dirty[static_cast<size_t>(id + 1)] = 1; }

bool LocationsListModel::isAutoRow(int row) const { return row >= 0 && row < rowCount() && idAt(row) == autoId; }

std::optional<VlessStatic> LocationsListModel::serverAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    const Entry *entry = entryOf(idAt(row));
    return entry ? std::optional<VlessStatic>(entry->server) : std::nullopt;
}

void LocationsListModel::takeServers(const QList<VlessStatic> &servers)
{
    const bool sameTitles =
        servers.size() == m_entries.size()
        && std::equal(servers.begin(), servers.end(), m_entries.begin(), [](const VlessStatic &s, const Entry &e) {
               return s.tag == e.server.tag && s.title == e.server.title;
           });
    if (sameTitles) {
        // The usual update: new delays for the same servers.
        bool reorder = false;
        for (qsizetype i = 0; i < servers.size(); ++i) {
            Entry &entry = m_entries[i];
            if (entry.server.ping != servers[i].ping) {
                markDirty(int(i));
                reorder = true;
            }
            entry.server = servers[i];
        }
        if (reorder)
            sortAll();
        return;
    }

    QList<Entry> next;
    next.reserve(servers.size());
    QHash<QString, int> idByTag;
    idByTag.reserve(servers.size());
    for (qsizetype i = 0; i < servers.size(); ++i) {
        next.append(entryOf(servers[i]));
    }
    // The first of equal tags wins.
    for (qsizetype i = servers.size() - 1; i >= 0; --i)
        idByTag[servers[i].tag] = int(i);

    // A row keeps its place (and its delegate) when its server's tag is still there.
    std::vector<char> dirty(static_cast<size_t>(next.size() + 1), 0);
    dirty[0] = m_dirty[0];
    std::vector<char> taken(static_cast<size_t>(next.size()), 0);
    for (int &id : m_rows) {
        if (id < 0)
            continue;
        const auto found = idByTag.constFind(m_entries[id].server.tag);
        if (found == idByTag.constEnd() || taken[static_cast<size_t>(*found)]) {
            id = goneId;
            continue;
        }
        const int newId = *found;
        taken[static_cast<size_t>(newId)] = 1;
        const VlessStatic &before = m_entries[id].server;
        const VlessStatic &after = next[newId].server;
        if (before.title != after.title || before.ping != after.ping)
            dirty[static_cast<size_t>(newId + 1)] = 1;
        id = newId;
    }
    m_entries = std::move(next);
    m_dirty = std::move(dirty);

    QStringList tags;
    QSet<QString> seen;
    for (const Entry &entry : std::as_const(m_entries))
        for (const QString &tag : entry.server.tags())
            if (!seen.contains(tag)) {
                seen.insert(tag);
                tags.append(tag);
            }
    m_byTitle.resize(static_cast<size_t>(m_entries.size()));
    std::iota(m_byTitle.begin(), m_byTitle.end(), 0);
    // Code unit by code unit, upper case before lower case.
    const QList<Entry> &entries = m_entries;
    std::stable_sort(m_byTitle.begin(), m_byTitle.end(),
                     [&entries](int a, int b) { return entries[a].server.title < entries[b].server.title; });
    sortAll();
    if (tags != m_allTags) {
        m_allTags = tags;
        Q_EMIT allTagsChanged();
    }
}

void LocationsListModel::sortAll()
{
    const QList<Entry> &entries = m_entries;
    if (m_sortType == VlessSortType::byAlphabet) {
        m_order = m_byTitle;
    } else {
        m_order.resize(static_cast<size_t>(m_entries.size()));
        std::iota(m_order.begin(), m_order.end(), 0);
        std::stable_sort(m_order.begin(), m_order.end(), [&entries](int a, int b) {
            return entries[a].server.ping.value_or(unmeasuredSortPing)
                   < entries[b].server.ping.value_or(unmeasuredSortPing);
        });
    }
    std::stable_partition(m_order.begin(), m_order.end(), [&entries](int id) {
        const Entry &entry = entries[id];
        return entry.optimal && entry.server.hasMeasuredPing();
    });

    qsizetype folded = 0;
    for (const Entry &entry : entries)
        folded += entry.foldedTitle.size();
    m_foldedTitles.clear();
    m_foldedTitles.reserve(folded);
    m_titleSpans.clear();
    m_titleSpans.reserve(m_order.size());
    for (const int id : m_order) {
        const QString &title = entries[id].foldedTitle;
        m_titleSpans.emplace_back(m_foldedTitles.size(), title.size());
        m_foldedTitles += title;
    }
}

std::vector<int> LocationsListModel::wantedRows() const
{
    std::vector<int> rows;
    const bool searching = !m_searchText.isEmpty();
    const bool filtering = !m_tagFilter.isEmpty();
    rows.reserve(m_order.size() + 1);
    if (!searching && m_best)
        rows.push_back(autoId);
    const QStringView folded(m_foldedTitles);
    for (size_t i = 0; i < m_order.size(); ++i) {
        const int id = m_order[i];
        if (filtering && !m_entries[id].foldedTags.contains(m_foldedTagFilter))
            continue;
        if (searching) {
            const auto [from, length] = m_titleSpans[i];
            if (!folded.sliced(from, length).contains(m_foldedSearch))
                continue;
        }
        rows.push_back(id);
    }
    return rows;
}

void LocationsListModel::apply(const std::vector<int> &wanted)
{
    // The wanted position of each entry (slot id + 1; the automatic row in slot 0).
    std::vector<int> position(static_cast<size_t>(m_entries.size() + 1), -1);
    for (size_t i = 0; i < wanted.size(); ++i)
        position[static_cast<size_t>(wanted[i] + 1)] = int(i);
    const auto positionOf = [&](int id) { return id == goneId ? -1 : position[static_cast<size_t>(id + 1)]; };

    // 1. Rows that go, in runs, top to bottom.
    m_pending = std::move(m_rows);
    m_pendingFrom = 0;
    m_rows.clear();
    m_rows.reserve(m_pending.size());
    while (m_pendingFrom < m_pending.size()) {
        if (positionOf(m_pending[m_pendingFrom]) >= 0) {
            m_rows.push_back(m_pending[m_pendingFrom++]);
            continue;
        }
        size_t end = m_pendingFrom;
        while (end < m_pending.size() && positionOf(m_pending[end]) < 0)
            ++end;
        const int first = int(m_rows.size());
        beginRemoveRows({}, first, first + int(end - m_pendingFrom) - 1);
        m_pendingFrom = end;
        endRemoveRows();
    }
    m_pending.clear();
    m_pendingFrom = 0;

    // 2. The rows that stay, put in their new order at once (a sort of the rows, as a proxy does).
    const bool inOrder =
        std::is_sorted(m_rows.begin(), m_rows.end(), [&](int a, int b) { return positionOf(a) < positionOf(b); });
    if (!inOrder) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> byNewOrder(m_rows.size());
        std::iota(byNewOrder.begin(), byNewOrder.end(), 0);
        std::sort(byNewOrder.begin(), byNewOrder.end(),
                  [&](int a, int b) { return positionOf(m_rows[size_t(a)]) < positionOf(m_rows[size_t(b)]); });
        std::vector<int> newRowOf(m_rows.size());
        std::vector<int> sorted(m_rows.size());
        for (size_t r = 0; r < byNewOrder.size(); ++r) {
            newRowOf[static_cast<size_t>(byNewOrder[r])] = int(r);
            sorted[r] = m_rows[static_cast<size_t>(byNewOrder[r])];
        }
        m_rows = std::move(sorted);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from)
            to.append(this->index(newRowOf[static_cast<size_t>(index.row())], index.column()));
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // 3. Rows that come, in runs; the rows in place are now a subsequence of the wanted ones.
    m_pending = std::move(m_rows);
    m_pendingFrom = 0;
    m_rows.clear();
    m_rows.reserve(wanted.size());
    for (size_t i = 0; i < wanted.size();) {
        if (m_pendingFrom < m_pending.size() && m_pending[m_pendingFrom] == wanted[i]) {
            m_rows.push_back(m_pending[m_pendingFrom++]);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < wanted.size() && (m_pendingFrom >= m_pending.size() || m_pending[m_pendingFrom] != wanted[end]))
            ++end;
        const int first = int(m_rows.size());
        beginInsertRows({}, first, first + int(end - i) - 1);
        m_rows.insert(m_rows.end(), wanted.begin() + qsizetype(i), wanted.begin() + qsizetype(end));
        endInsertRows();
        i = end;
    }
    m_pending.clear();
    m_pendingFrom = 0;

    // 4. Rows whose values changed, in runs.
    for (size_t r = 0; r < m_rows.size();) {
        if (!m_dirty[static_cast<size_t>(m_rows[r] + 1)]) {
            ++r;
            continue;
        }
        const size_t first = r;
        while (r < m_rows.size() && m_dirty[static_cast<size_t>(m_rows[r] + 1)])
            ++r;
        Q_EMIT dataChanged(index(int(first)), index(int(r - 1)));
    }
    std::fill(m_dirty.begin(), m_dirty.end(), 0);
}

void LocationsListModel::markSelectionChanges(bool wasAutomatic, const std::optional<QString> &wasChosen)
{
    if (wasAutomatic != m_automatic)
        markDirty(autoId);
    const std::optional<QString> before = wasAutomatic ? std::nullopt : wasChosen;
    const std::optional<QString> after = m_automatic ? std::nullopt : m_chosenTag;
    if (before == after)
        return;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const QString &tag = m_entries[i].server.tag;
        if ((before && tag == *before) || (after && tag == *after))
            markDirty(int(i));
    }
}

void LocationsListModel::setKey(const std::optional<VpnKey> &key, const std::optional<VlessStatic> &chosen)
{
    if (key == m_key && (chosen ? std::optional<QString>(chosen->tag) : std::nullopt) == m_chosenTag)
        return;
    const bool wasAutomatic = m_automatic;
    const std::optional<QString> wasChosen = m_chosenTag;
    m_key = key;
    takeServers(key ? key->vlessStatics : QList<VlessStatic>());

    const std::optional<VlessStatic> best = key ? key->bestLocation() : std::nullopt;
    if (best.has_value() != m_best.has_value() || (best && best != m_best->server)) {
        m_best = best ? std::optional<Entry>(entryOf(*best)) : std::nullopt;
        markDirty(autoId);
    }
    m_automatic = !key || !key->currentVlessStatic;
    m_chosenTag = chosen ? std::optional<QString>(chosen->tag) : std::nullopt;
    markSelectionChanges(wasAutomatic, wasChosen);
    apply(wantedRows());
}

void LocationsListModel::setSortType(VlessSortType sortType)
{
    if (sortType == m_sortType)
        return;
    m_sortType = sortType;
    sortAll();
    apply(wantedRows());
}

void LocationsListModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    m_foldedSearch = text.toLower();
    apply(wantedRows());
}

void LocationsListModel::setTagFilter(const QString &tag)
{
    if (tag == m_tagFilter)
        return;
    m_tagFilter = tag;
    m_foldedTagFilter = tag.toLower();
    apply(wantedRows());
}
