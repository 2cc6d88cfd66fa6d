#include "locations_view_model.h"

#include "core/utils/logger.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

LocationsViewModel::LocationsViewModel(QObject *parent)
    : QObject(parent)
{
    connect(&m_model, &LocationsListModel::allTagsChanged, this, &LocationsViewModel::allTagsChanged);
}

void LocationsViewModel::setKeys(VpnKeysNotifier *keys)
{
    if (!followHolder(this, m_keys, keys, &LocationsViewModel::follow))
        return;
    follow();
    Q_EMIT holdersChanged();
}

void LocationsViewModel::setConnection(ConnectionNotifier *connection)
{
    if (!followHolder(this, m_connection, connection, &LocationsViewModel::follow))
        return;
    follow();
    Q_EMIT holdersChanged();
}

void LocationsViewModel::setSettings(SettingsNotifier *settings)
{
    if (!followHolder(this, m_settings, settings, &LocationsViewModel::followSettings))
        return;
    followSettings();
    Q_EMIT holdersChanged();
}

std::optional<VpnKey> LocationsViewModel::currentKey() const
{
    const std::optional<VpnKey> connected = m_connection ? m_connection->state().currentKey : std::nullopt;
    if (m_keys) {
        const QList<VpnKey> &keys = m_keys->state().keys;
        if (connected)
            for (const VpnKey &key : keys)
                if (key.id == connected->id)
                    return key;
        if (connected)
            return connected;
        if (!keys.isEmpty())
            return keys.first();
        return std::nullopt;
    }
    return connected;
}

void LocationsViewModel::follow()
{
    const std::optional<VpnKey> key = currentKey();
    std::optional<VlessStatic> chosen = m_connection ? m_connection->state().currentLocation : std::nullopt;
    if (!chosen && key)
        chosen = key->currentVlessStatic;
    m_model.setKey(key, chosen);
}

void LocationsViewModel::followSettings()
{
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
    const VlessSortType sort = byPing ? VlessSortType::byPing : VlessSortType::byAlphabet;
    if (sort == m_sheetSort)
        return;
    m_sheetSort = sort;
    Q_EMIT sheetChanged();
}

void LocationsViewModel::setSheetTag(const QString &tag)
{
    if (tag == m_sheetTag)
        return;
    m_sheetTag = tag;
    Q_EMIT sheetChanged();
}

bool LocationsViewModel::isSheetTag(const QString &tag) const
{
    return !m_sheetTag.isEmpty() && tag.compare(m_sheetTag, Qt::CaseInsensitive) == 0;
}

void LocationsViewModel::openSheet()
{
    m_sheetSort = m_settings ? m_settings->state().sortType : m_model.sortType();
    m_sheetTag = m_model.tagFilter();
    Q_EMIT sheetChanged();
}

void LocationsViewModel::applySheet()
{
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
    if (const std::optional<VlessStatic> server = m_model.serverAt(row))
        chooseServer(*server);
}

void LocationsViewModel::chooseServer(const VlessStatic &server)
{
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
        automatic.currentVlessStatic = std::optional<VlessStatic>();
        storeKey(m_keys, key->copyWith(automatic));
    }
    if (m_connection)
        m_connection->resetLocationToAuto();
}

QCoro::Task<> LocationsViewModel::storeKey(QPointer<VpnKeysNotifier> keys, VpnKey key)
{
    if (!keys)
        co_return;
    try {
        co_await keys->updateKey(std::move(key));
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Не удалось сохранить выбор локации"), QStringLiteral("Locations"),
                         QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> LocationsViewModel::storeSortType(QPointer<SettingsNotifier> settings, VlessSortType sortType)
{
    try {
        co_await settings->setSortType(sortType);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Не удалось сохранить порядок сортировки"), QStringLiteral("Locations"),
                         QString::fromUtf8(e.what()));
    }
}
