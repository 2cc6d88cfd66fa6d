#pragma once

#include "domain/entities/app_settings.h"
#include "domain/entities/vpn_key.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

// The rows of the locations list: the servers of one key, narrowed by a tag filter and a search text,
// sorted by delay or by name with the reachable optimal servers first, and headed by the automatic
// row while nothing is searched.
//
// Keys can carry thousands of servers, the list is opened again and again and the delays change every
// few seconds while it is open, so what a server's title yields (its lower-cased form, tags, display
// title, flag, whether it is optimal or may be chosen automatically) is derived once per change of the
// key's titles and kept beyond the life of one model: opening the list again over the same titles
// derives nothing. A delay update then costs one sort of the delays, and a keystroke one filtering
// pass. Every change reaches the view as row removals, insertions, a re-sort (layout change) and data
// changes, never a reset, so the list keeps its delegates and its scroll position.
class LocationsListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A view model hands it out")
public:
    enum Role {
        IsAutoRole = Qt::UserRole, // "isAuto": the automatic row (shows the best server)
        ServerTitleRole,           // "serverTitle": the server's title as stored
        DisplayTitleRole,          // "displayTitle": the title as the list shows it
        TagsTextRole,              // "tagsText": the title's tags joined by ", "; empty without tags
        FlagRole,                  // "flagAsset": the round picture's asset path
        PingKindRole,              // "pingKind": a PingKind
        PingTextRole,              // "pingText": the delay as a plain number; empty unless measured
        SelectedRole,              // "selected": the radio mark is on
        ServerTagRole,             // "serverTag": the server's stored tag
        UnusableReasonRole,        // "unusableReason": why xray cannot use the server; empty when it can
    };
    Q_ENUM(Role)

    enum PingKind {
        Measuring,   // no delay yet: the animated bars
        Unreachable, // above 99998: the crossed bars
        Measured,    // the bars and the number
    };
    Q_ENUM(PingKind)

    explicit LocationsListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The key whose servers are listed (none: an empty list) and the chosen server (the connection's
    // current location, else the key's manual choice).
    void setKey(const std::optional<VpnKey> &key, const std::optional<VlessStatic> &chosen);
    void setSortType(VlessSortType sortType);
    // While held, new delays of the same servers change the rows' values but not their places (a list
    // under the user's pointer does not jump when a connection drops); released, the list sorts again.
    void setOrderHeld(bool held);
    void setSearchText(const QString &text);
    // Empty: no filter.
    void setTagFilter(const QString &tag);

    VlessSortType sortType() const { return m_sortType; }
    const QString &searchText() const { return m_searchText; }
    const QString &tagFilter() const { return m_tagFilter; }
    // Every tag of the key's titles, each once (exact text), in order of first appearance.
    const QStringList &allTags() const { return m_allTags; }
    const std::optional<VpnKey> &key() const { return m_key; }

    bool isAutoRow(int row) const;
    // The short reason, in the current language, a server cannot be used (xray would refuse it); empty
    // when it can.
    static QString unusableReason(const VlessStatic &server);

    // The server of a row (the best server for the automatic row); none outside the list.
    std::optional<VlessStatic> serverAt(int row) const;

    // What the list derives from a key's titles (shared by every model listing the same titles).
    struct Titles;

Q_SIGNALS:
    void allTagsChanged();

private:
    static constexpr int autoId = -1;

    // The servers of the key, by entry id (their index in the key).
    const QList<VlessStatic> &servers() const;
    // Takes the key's servers, keeping the rows' identity (by tag) and marking the rows whose shown
    // values changed; `before` is the previous key's list.
    void takeServers(const QList<VlessStatic> &before, const QList<VlessStatic> &servers);
    void takeDelays(const QList<VlessStatic> &servers);
    void sortAll();
    int bestId() const;
    void foldTitlesInListOrder();
    std::vector<int> wantedRows();
    void apply(const std::vector<int> &wanted);
    // The entry of a row, also while apply() is part-way through its rows.
    int idAt(int row) const;
    // The server a row shows: the best one for the automatic row; -1 when none.
    int shownId(int id) const { return id == autoId ? m_bestId : id; }
    void markSelectionChanges(bool wasAutomatic, const std::optional<QString> &wasChosen);
    bool isSelected(int id) const;
    void markDirty(int id);

    std::optional<VpnKey> m_key;
    std::optional<QString> m_chosenTag;
    bool m_automatic = true;
    std::shared_ptr<const Titles> m_titles;
    QStringList m_allTags;
    // Per entry: the delay as it sorts, and whether the entry sorts among the optimal servers first.
    std::vector<int> m_sortPing;
    std::vector<char> m_optimalFirst;
    int m_bestId = -1;
    // Every entry in list order: sorted, reachable optimal servers first.
    std::vector<int> m_order;
    // The lower-cased titles in list order, one after another in one buffer, and where each lies in
    // it: a keystroke reads one block of memory front to back instead of thousands of scattered
    // strings. Made again on the first search after the order changed.
    QString m_foldedTitles;
    std::vector<std::pair<qsizetype, qsizetype>> m_titleSpans;
    bool m_foldedInOrder = false;

    VlessSortType m_sortType = VlessSortType::byPing;
    bool m_orderHeld = false;
    QString m_searchText;
    QString m_foldedSearch;
    QString m_tagFilter;
    QString m_foldedTagFilter;

    // The entry of each row (autoId for the automatic row). While apply() walks the rows, the rows
    // done so far are in m_rows and the rest are m_pending from m_pendingFrom on, so that each pass
    // moves every row once, whatever the number of removed or inserted runs.
    std::vector<int> m_rows;
    std::vector<int> m_pending;
    size_t m_pendingFrom = 0;
    // Rows whose shown values changed, by entry id + 1, sent as data changes once the rows are in place.
    std::vector<char> m_dirty;
};
