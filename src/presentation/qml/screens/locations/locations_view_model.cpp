/*
 * Brings the keys, connection and settings holders together in one list model and sends the user's
 * choices back through them. follow() handles the keys and the connection, followSettings() the
 * sort order; both push state into the model. The filter sheet edits working copies that reach the
 * screen only through applySheet(), so openSheet() has to load them first. Choices are saved by
 * coroutines whose callers do not wait, so these take their arguments by value and deal with
 * failures themselves.
 */
#include "locations_view_model.h"

#include "app_dialogs.h"
#include "core/utils/logger.h"
#include "core/utils/xray_server_check.h"
#include "domain/entities/connection_rules.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "router_bridge.h"

LocationsViewModel::LocationsViewModel(QObject *parent)
    : ViewModel(parent)
{
    connect(&m_model, &LocationsListModel::allTagsChanged, this, &LocationsViewModel::allTagsChanged);
    // The filter tab lists the tags.
    connect(&m_model, &LocationsListModel::allTagsChanged, this, &LocationsViewModel::sheetChanged);
}

std::optional<VpnKey> LocationsViewModel::currentKey() const
{
    // A holder that is unset or already destroyed counts as an empty state, so this works before
    // QML has assigned the properties.
    const QList<VpnKey> keys = m_keys ? m_keys->state().keys : QList<VpnKey>();
    if (std::optional<VpnKey> key = keyOfConnection(keys, m_connection ? m_connection->state() : VpnConnectionState{}))
        return key;
    // Nothing is returned only when the connection yields no key and the list is empty.
    if (!keys.isEmpty())
        return keys.first();
    return std::nullopt;
}

void LocationsViewModel::follow()
{
    // This is a copy, so clearing the delays below does not touch the key in the holder.
    std::optional<VpnKey> key = currentKey();
    const bool live = m_connection && m_connection->state().status == VpnConnectionStatus::connected;
    // Without a connection the delays of the last one are no longer true, and a choice waits for the next
    // connection: the key's own choice is the one marked.
    std::optional<VlessStatic> chosen = live ? m_connection->state().currentLocation : std::nullopt;
    if (key && !live) {
        for (VlessStatic &server : key->vlessStatics)
            server.ping.reset();
    }
    // Also covers a live connection that reports no location. If the key has no choice either,
    // `chosen` stays empty.
    if (!chosen && key)
        chosen = key->currentVlessStatic;
    // Delays that vanish with the connection leave the rows where they were; new ones sort them again.
    m_model.setOrderHeld(!live);
    // Comes after setOrderHeld(), so the hold is already set or lifted when the new rows arrive.
    m_model.setKey(key, chosen);
}

void LocationsViewModel::followSettings()
{
    // sortByPing() reads the model, so it has to be sampled before setSortType(). Other settings
    // can change too, and the signal goes out only when the order really flips.
    const bool before = sortByPing();
    m_model.setSortType(m_settings ? m_settings->state().sortType : VlessSortType::byPing);
    if (before != sortByPing())
        Q_EMIT sortTypeChanged();
}

void LocationsViewModel::setSearchText(const QString &text)
{
    if (text == m_model.searchText())
        return;
    m_model.setSearchText(text);
    Q_EMIT searchTextChanged();
}

void LocationsViewModel::setSheetSortByPing(bool byPing)
{
    // Changes the sheet's copy only; the list keeps its order until the choice is applied and
    // comes back through the settings.
    const VlessSortType sort = byPing ? VlessSortType::byPing : VlessSortType::byAlphabet;
    if (sort == m_sheetSort)
        return;
    m_sheetSort = sort;
    Q_EMIT sheetChanged();
}

void LocationsViewModel::setSheetTag(const QString &tag)
{
    // An exact comparison, unlike isSheetTag(): going from "eu" to "EU" is a change here, although
    // the same option stays marked.
    if (tag == m_sheetTag)
        return;
    m_sheetTag = tag;
    Q_EMIT sheetChanged();
}

bool LocationsViewModel::isSheetTag(const QString &tag) const
{
    // An empty working tag means all servers, so it matches no tag; sheetOptions() checks the
    // "all" entry instead.
    return !m_sheetTag.isEmpty() && tag.compare(m_sheetTag, Qt::CaseInsensitive) == 0;
}

void LocationsViewModel::setSheetFilterTab(bool filterTab)
{
    if (filterTab == m_sheetFilterTab)
        return;
    m_sheetFilterTab = filterTab;
    Q_EMIT sheetChanged();
}

QVariantList LocationsViewModel::sheetOptions() const
{
    const auto option = [](const QString &key, const QString &text, bool checked) {
        return QVariantMap{
            {QStringLiteral("key"), key}, {QStringLiteral("text"), text}, {QStringLiteral("checked"), checked}};
    };
    if (!m_sheetFilterTab)
        return {option(QStringLiteral("alphabet"), tr("alphabetically"), !sheetSortByPing()),
                option(QStringLiteral("ping"), tr("by ping"), sheetSortByPing())};
    // "all" carries the empty key because setSheetTag() takes an empty tag as no filter. With the
    // tags "a" and "b" the indexes are 0 for all, 1 for "a" and 2 for "b".
    QVariantList options{option(QString(), tr("all"), m_sheetTag.isEmpty())};
    for (const QString &tag : m_model.allTags())
        options.append(option(tag, tag, isSheetTag(tag)));
    return options;
}

void LocationsViewModel::chooseSheetOption(int index)
{
    // Rebuilt to turn the index into a key, so the index must refer to the tab and tags as they
    // are now. An index outside the list is ignored.
    const QVariantList options = sheetOptions();
    if (index < 0 || index >= options.size())
        return;
    const QString key = options.at(index).toMap().value(QStringLiteral("key")).toString();
    if (m_sheetFilterTab)
        setSheetTag(key);
    else
        setSheetSortByPing(key == QLatin1String("ping"));
}

void LocationsViewModel::openSheet()
{
    // The sort order comes from the settings, where applySheet() stores it; the tag comes from the
    // model, which holds the filter in force.
    m_sheetSort = m_settings ? m_settings->state().sortType : m_model.sortType();
    m_sheetTag = m_model.tagFilter();
    m_sheetFilterTab = false;
    Q_EMIT sheetChanged();
}

void LocationsViewModel::applySheet()
{
    // storeSortType() uses the pointer unchecked, so this test must stay. The list is not sorted
    // here: followSettings() passes the new order to the model.
    if (m_settings)
        storeSortType(m_settings, m_sheetSort);
    if (m_sheetTag != m_model.tagFilter()) {
        m_model.setTagFilter(m_sheetTag);
        Q_EMIT tagFilterChanged();
    }
}

void LocationsViewModel::chooseRow(int row)
{
    if (m_model.isAutoRow(row)) {
        chooseAutomatic();
        return;
    }
    // A server xray would refuse is not in the configuration: choosing it could never carry traffic.
    if (const std::optional<VlessStatic> server = m_model.serverAt(row); server && XrayServerCheck::isUsable(*server))
        chooseServer(*server);
}

void LocationsViewModel::chooseServer(const VlessStatic &server)
{
    // The choice is written to the key so that it outlasts this connection; the running connection
    // is then switched without waiting for the store.
    if (const std::optional<VpnKey> key = currentKey()) {
        VpnKey::Changes choice;
        choice.currentVlessStatic = server;
        storeKey(m_keys, key->copyWith(choice));
    }
    if (m_connection)
        m_connection->changeLocation(server);
}

void LocationsViewModel::chooseAutomatic()
{
    if (const std::optional<VpnKey> key = currentKey()) {
        VpnKey::Changes automatic;
        // An empty optional in place of a server: the key is stored without a chosen location.
        automatic.currentVlessStatic = std::optional<VlessStatic>();
        storeKey(m_keys, key->copyWith(automatic));
    }
    if (m_connection)
        m_connection->resetLocationToAuto();
}

void LocationsViewModel::close()
{
    if (m_router)
        m_router->back();
}

QCoro::Task<> LocationsViewModel::storeKey(QPointer<VpnKeysNotifier> keys, VpnKey key)
{
    // The screen may close during the wait. The coroutine then goes on without its view model, so
    // `self` is checked before any member is used.
    QPointer<LocationsViewModel> self(this);
    if (!keys)
        co_return;
    // C++ forbids co_await inside a catch block, so the flag carries the failure out to where the
    // dialog can be awaited.
    bool stored = true;
    try {
        co_await keys->updateKey(std::move(key));
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Не удалось сохранить выбор локации"), QStringLiteral("Locations"),
                         QString::fromUtf8(e.what()));
        stored = false;
    }
    if (!stored && self)
        co_await showSaveError(tr("Couldn't save the chosen location."));
}

QCoro::Task<> LocationsViewModel::storeSortType(QPointer<SettingsNotifier> settings, VlessSortType sortType)
{
    QPointer<LocationsViewModel> self(this);
    bool stored = true;
    try {
        // The caller guarantees a non-null pointer; a QCoro task starts running at the call, so
        // nothing can come between that check and this use.
        co_await settings->setSortType(sortType);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Не удалось сохранить порядок сортировки"), QStringLiteral("Locations"),
                         QString::fromUtf8(e.what()));
        stored = false;
    }
    if (!stored && self)
        co_await showSaveError(tr("Couldn't save the sort order."));
}

QCoro::Task<> LocationsViewModel::showSaveError(QString message)
{
    // Without dialogs the failure is only logged by the caller.
    if (QPointer<AppDialogs> dialogs = m_dialogs)
        co_await dialogs->showAppErrorDialog(std::move(message));
}
