#include "locations_list_model.h"

#include "core/utils/display_text.h"
#include "core/utils/xray_server_check.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace {

// Where a server without a delay sorts: after every reachable one, before the unreachable ones.
constexpr int unmeasuredSortPing = 999999;
// Above this a delay is shown as no signal.
constexpr int lastShownPing = 99998;
// A row whose entry is not in the key any more; it is removed by the next update.
constexpr int goneId = -2;

bool measured(const std::optional<int> &ping) { return ping && *ping < kUnreachablePing; }

} // namespace

struct LocationsListModel::Titles {
    // What the list shows of one server that follows from its title alone.
    struct Row {
        QString foldedTitle;
        QStringList foldedTags;
        QString tagsText;
        QString displayTitle;
        QString flag;
        bool optimal = false;
        // Neither excluded from the automatic choice nor a whitelist bypass (see VpnKey::bestLocation).
        bool autoCandidate = false;
    };

    // The titles the rows were derived from, in the key's order.
    QStringList titles;
    std::vector<Row> rows;
    // Entries in title order (code unit by code unit, upper case before lower case; stable).
    std::vector<int> byTitle;
    QStringList allTags;
    bool anyAutoCandidate = false;

    bool describes(const QList<VlessStatic> &servers) const
    {
        return servers.size() == titles.size()
               && std::equal(servers.begin(), servers.end(), titles.begin(),
                             [](const VlessStatic &s, const QString &title) { return s.title == title; });
    }

    static std::shared_ptr<const Titles> of(const QList<VlessStatic> &servers)
    {
        auto t = std::make_shared<Titles>();
        const qsizetype n = servers.size();
        t->titles.reserve(n);
        t->rows.resize(static_cast<size_t>(n));
        // A handful of pictures and tag lists serve thousands of rows: one copy of each.
        QSet<QString> shared;
        const auto sharedCopy = [&shared](const QString &text) { return *shared.insert(text); };
        QSet<QString> seenTags;
        for (qsizetype i = 0; i < n; ++i) {
            const VlessStatic &server = servers[i];
            Row &row = t->rows[static_cast<size_t>(i)];
            t->titles.append(server.title);
            row.foldedTitle = server.title.toLower();
            const QStringList tags = server.tags();
            row.foldedTags.reserve(tags.size());
            for (const QString &tag : tags) {
                row.foldedTags.append(tag.toLower());
                if (!seenTags.contains(tag)) {
                    seenTags.insert(tag);
                    t->allTags.append(tag);
                }
            }
            row.tagsText = sharedCopy(DisplayText::plain(tags.join(QStringLiteral(", "))));
            row.displayTitle = server.displayTitle();
            row.flag = sharedCopy(server.flagAsset());
            row.optimal = server.isOptimal();
            row.autoCandidate = !server.isExcludedFromAutoLocation() && !server.isWhitelistBypass();
            t->anyAutoCandidate = t->anyAutoCandidate || row.autoCandidate;
        }
        t->byTitle.resize(static_cast<size_t>(n));
        std::iota(t->byTitle.begin(), t->byTitle.end(), 0);
        const QStringList &titles = t->titles;
        std::stable_sort(t->byTitle.begin(), t->byTitle.end(),
                         [&titles](int a, int b) { return titles[a] < titles[b]; });
        return t;
    }
};

namespace {

// The titles derived for `servers`: those of `current` or of the key listed last when they describe
// the same titles, else derived now and kept as the last ones. They outlive the models: the list is
// opened again and again over the same key, and deriving thousands of titles costs more than a frame.
std::shared_ptr<const LocationsListModel::Titles>
titlesFor(const QList<VlessStatic> &servers, const std::shared_ptr<const LocationsListModel::Titles> &current)
{
    if (current && current->describes(servers))
        return current;
    if (servers.isEmpty()) {
        static const auto none = std::make_shared<const LocationsListModel::Titles>();
        return none;
    }
    static std::shared_ptr<const LocationsListModel::Titles> last;
    if (!last || !last->describes(servers))
        last = LocationsListModel::Titles::of(servers);
    return last;
}

} // namespace

LocationsListModel::LocationsListModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_titles(titlesFor({}, nullptr))
    , m_dirty(1, 0)
{
}

const QList<VlessStatic> &LocationsListModel::servers() const
{
    static const QList<VlessStatic> none;
    return m_key ? m_key->vlessStatics : none;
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
    const int shown = shownId(id);
    if (shown < 0 || shown >= servers().size())
        return {};
    const VlessStatic &server = servers()[shown];
    const Titles::Row &row = m_titles->rows[static_cast<size_t>(shown)];
    switch (role) {
    case IsAutoRole:
        return id == autoId;
    case ServerTitleRole:
        return DisplayText::plain(server.title);
    case Qt::DisplayRole:
    case DisplayTitleRole:
        return row.displayTitle;
    case TagsTextRole:
        return row.tagsText;
    case FlagRole:
        return row.flag;
    case PingKindRole:
        return !server.ping ? Measuring : *server.ping > lastShownPing ? Unreachable : Measured;
    case PingTextRole:
        return server.ping && *server.ping <= lastShownPing ? QString::number(*server.ping) : QString();
    case SelectedRole:
        return isSelected(id);
    case ServerTagRole:
        return server.tag;
    case UnusableReasonRole:
        // Checked for the rows on screen only: a key of thousands of servers costs nothing more.
        return id == autoId ? QString() : unusableReason(server);
    default:
        return {};
    }
}

QHash<int, QByteArray> LocationsListModel::roleNames() const
{
    return {
        {IsAutoRole, "isAuto"},
        {ServerTitleRole, "serverTitle"},
        {DisplayTitleRole, "displayTitle"},
        {TagsTextRole, "tagsText"},
        {FlagRole, "flagAsset"},
        {PingKindRole, "pingKind"},
        {PingTextRole, "pingText"},
        {SelectedRole, "selected"},
        {ServerTagRole, "serverTag"},
        {UnusableReasonRole, "unusableReason"},
    };
}

QString LocationsListModel::unusableReason(const VlessStatic &server)
{
    const std::optional<XrayServerCheck::Refusal> refusal = XrayServerCheck::check(server);
    if (!refusal)
        return {};
    switch (refusal->reason) {
    case XrayServerCheck::Reason::security:
        return tr("unsupported security");
    case XrayServerCheck::Reason::transport:
        return tr("unsupported transport");
    case XrayServerCheck::Reason::realityOver:
        return tr("REALITY over this transport");
    case XrayServerCheck::Reason::publicKey:
        return tr("invalid REALITY key");
    case XrayServerCheck::Reason::shortId:
        return tr("invalid REALITY short ID");
    case XrayServerCheck::Reason::fingerprint:
        return tr("unknown TLS fingerprint");
    case XrayServerCheck::Reason::xhttpMode:
        return tr("unknown xhttp mode");
    case XrayServerCheck::Reason::flow:
        return tr("unsupported flow");
    case XrayServerCheck::Reason::userId:
        return tr("invalid user ID");
    case XrayServerCheck::Reason::mux:
        return tr("invalid mux value");
    }
    return tr("not usable");
}

bool LocationsListModel::isSelected(int id) const
{
    if (id == autoId)
        return m_automatic;
    return !m_automatic && m_chosenTag && id >= 0 && id < servers().size() && servers()[id].tag == *m_chosenTag;
}

void LocationsListModel::markDirty(int id) { m_dirty[static_cast<size_t>(id + 1)] = 1; }

bool LocationsListModel::isAutoRow(int row) const { return row >= 0 && row < rowCount() && idAt(row) == autoId; }

std::optional<VlessStatic> LocationsListModel::serverAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    const int shown = shownId(idAt(row));
    return shown >= 0 && shown < servers().size() ? std::optional<VlessStatic>(servers()[shown]) : std::nullopt;
}

void LocationsListModel::takeServers(const QList<VlessStatic> &before, const QList<VlessStatic> &servers)
{
    const bool sameServers =
        before.size() == servers.size()
        && std::equal(servers.begin(), servers.end(), before.begin(),
                      [](const VlessStatic &s, const VlessStatic &b) { return s.tag == b.tag && s.title == b.title; });
    if (sameServers) {
        // The usual update: new delays for the same servers.
        bool reorder = false;
        for (qsizetype i = 0; i < servers.size(); ++i) {
            if (servers[i].ping != before[i].ping) {
                markDirty(int(i));
                reorder = true;
            }
        }
        if (reorder) {
            takeDelays(servers);
            if (!m_orderHeld)
                sortAll();
        }
        return;
    }

    const qsizetype n = servers.size();
    std::vector<char> dirty(static_cast<size_t>(n + 1), 0);
    dirty[0] = m_dirty[0];
    // A row keeps its place (and its delegate) when its server's tag is still there.
    if (std::any_of(m_rows.begin(), m_rows.end(), [](int id) { return id >= 0; })) {
        QHash<QString, int> idByTag;
        idByTag.reserve(n);
        // The first of equal tags wins.
        for (qsizetype i = n - 1; i >= 0; --i)
            idByTag[servers[i].tag] = int(i);
        std::vector<char> taken(static_cast<size_t>(n), 0);
        for (int &id : m_rows) {
            if (id < 0)
                continue;
            const auto found = idByTag.constFind(before[id].tag);
            if (found == idByTag.constEnd() || taken[static_cast<size_t>(*found)]) {
                id = goneId;
                continue;
            }
            const int newId = *found;
            taken[static_cast<size_t>(newId)] = 1;
            if (before[id].title != servers[newId].title || before[id].ping != servers[newId].ping)
                dirty[static_cast<size_t>(newId + 1)] = 1;
            id = newId;
        }
    }
    m_dirty = std::move(dirty);
    m_titles = titlesFor(servers, m_titles);
    takeDelays(servers);
    sortAll();
    if (m_titles->allTags != m_allTags) {
        m_allTags = m_titles->allTags;
        Q_EMIT allTagsChanged();
    }
}

void LocationsListModel::takeDelays(const QList<VlessStatic> &servers)
{
    const size_t n = static_cast<size_t>(servers.size());
    m_sortPing.resize(n);
    m_optimalFirst.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const std::optional<int> &ping = servers[qsizetype(i)].ping;
        m_sortPing[i] = ping.value_or(unmeasuredSortPing);
        m_optimalFirst[i] = m_titles->rows[i].optimal && measured(ping);
    }
}

void LocationsListModel::sortAll()
{
    const size_t n = m_sortPing.size();
    if (m_sortType == VlessSortType::byAlphabet) {
        m_order = m_titles->byTitle;
        std::stable_partition(m_order.begin(), m_order.end(), [this](int id) { return m_optimalFirst[size_t(id)]; });
    } else {
        // One key per entry, unique because it ends in the entry's index: the optimal ones first, then
        // the delay, then the key's order. A plain sort of these is the stable sort by delay.
        std::vector<std::uint64_t> keys(n);
        for (size_t i = 0; i < n; ++i) {
            const std::uint32_t ping = std::uint32_t(m_sortPing[i]) ^ 0x80000000u; // signed order
            keys[i] = (std::uint64_t(!m_optimalFirst[i]) << 63) | (std::uint64_t(ping) << 31) | std::uint64_t(i);
        }
        std::sort(keys.begin(), keys.end());
        m_order.resize(n);
        for (size_t i = 0; i < n; ++i)
            m_order[i] = int(keys[i] & 0x7fffffffu);
    }
    m_foldedInOrder = false;
}

int LocationsListModel::bestId() const
{
    // VpnKey::bestLocation() on the derived flags: the first server with the smallest measured delay
    // among those that may be chosen automatically (all of them when none may), else the first of those.
    const QList<VlessStatic> &list = servers();
    const bool anyCandidate = m_titles->anyAutoCandidate;
    int best = -1;
    int first = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (anyCandidate && !m_titles->rows[size_t(i)].autoCandidate)
            continue;
        if (first < 0)
            first = int(i);
        const std::optional<int> &ping = list[i].ping;
        if (measured(ping) && (best < 0 || *ping < *list[best].ping))
            best = int(i);
    }
    return best >= 0 ? best : first;
}

void LocationsListModel::foldTitlesInListOrder()
{
    qsizetype folded = 0;
    for (const Titles::Row &row : m_titles->rows)
        folded += row.foldedTitle.size();
    m_foldedTitles.clear();
    m_foldedTitles.reserve(folded);
    m_titleSpans.clear();
    m_titleSpans.reserve(m_order.size());
    for (const int id : m_order) {
        const QString &title = m_titles->rows[size_t(id)].foldedTitle;
        m_titleSpans.emplace_back(m_foldedTitles.size(), title.size());
        m_foldedTitles += title;
    }
    m_foldedInOrder = true;
}

std::vector<int> LocationsListModel::wantedRows()
{
    std::vector<int> rows;
    const bool searching = !m_searchText.isEmpty();
    const bool filtering = !m_tagFilter.isEmpty();
    if (searching && !m_foldedInOrder)
        foldTitlesInListOrder();
    rows.reserve(m_order.size() + 1);
    if (!searching && m_bestId >= 0)
        rows.push_back(autoId);
    const QStringView folded(m_foldedTitles);
    for (size_t i = 0; i < m_order.size(); ++i) {
        const int id = m_order[i];
        if (filtering && !m_titles->rows[size_t(id)].foldedTags.contains(m_foldedTagFilter))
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
    std::vector<int> position(static_cast<size_t>(servers().size() + 1), -1);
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
        // Every row that stays has a wanted position of its own: placing them is one pass.
        std::vector<int> rowAt(wanted.size(), -1);
        for (size_t r = 0; r < m_rows.size(); ++r)
            rowAt[static_cast<size_t>(positionOf(m_rows[r]))] = int(r);
        std::vector<int> newRowOf(m_rows.size());
        std::vector<int> sorted;
        sorted.reserve(m_rows.size());
        for (const int r : rowAt) {
            if (r < 0)
                continue;
            newRowOf[static_cast<size_t>(r)] = int(sorted.size());
            sorted.push_back(m_rows[static_cast<size_t>(r)]);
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
    const QList<VlessStatic> &list = servers();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &tag = list[i].tag;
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
    // The previous list stays alive (shared) for the comparisons below.
    const QList<VlessStatic> before = servers();
    const int bestBefore = m_bestId;
    m_key = key;
    takeServers(before, servers());

    // The automatic row shows the best server: it changes with another server or with that one's values.
    m_bestId = bestId();
    const VlessStatic *was = bestBefore >= 0 ? &before[bestBefore] : nullptr;
    const VlessStatic *now = m_bestId >= 0 ? &servers()[m_bestId] : nullptr;
    if (bool(was) != bool(now) || (was && (was->tag != now->tag || was->title != now->title || was->ping != now->ping)))
        markDirty(autoId);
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

void LocationsListModel::setOrderHeld(bool held)
{
    if (held == m_orderHeld)
        return;
    m_orderHeld = held;
    if (held)
        return;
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
