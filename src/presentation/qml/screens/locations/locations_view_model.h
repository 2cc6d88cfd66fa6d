#pragma once

#include "app_dialogs.h"
#include "locations_list_model.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"
#include "router_bridge.h"
#include "view_model.h"

#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// The locations screen's logic. The screen creates it and hands it what it needs:
//
//     LocationsViewModel {
//         keys: Providers.vpnKeys; connection: Providers.connection; settings: Providers.settings
//         dialogs: AppDialogs; router: Router
//     }
//
// It lists the servers of the key in use (model), keeps the search text and the tag filter, carries
// the filter sheet's working choice and its options until "Done", and applies a chosen server or the
// automatic choice to the key and the running connection. A choice that could not be stored is shown.
class LocationsViewModel : public ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VpnKeysNotifier *keys READ keys WRITE setKeys NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(ConnectionNotifier *connection READ connection WRITE setConnection NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(SettingsNotifier *settings READ settings WRITE setSettings NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(RouterBridge *router READ router WRITE setRouter NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(LocationsListModel *model READ model CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString tagFilter READ tagFilter NOTIFY tagFilterChanged)
    Q_PROPERTY(QStringList allTags READ allTags NOTIFY allTagsChanged)
    Q_PROPERTY(bool sortByPing READ sortByPing NOTIFY sortTypeChanged)
    Q_PROPERTY(bool sheetSortByPing READ sheetSortByPing WRITE setSheetSortByPing NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetTag READ sheetTag WRITE setSheetTag NOTIFY sheetChanged)
    // The sheet's tab: false for the sort order, true for the tag filter.
    Q_PROPERTY(bool sheetFilterTab READ sheetFilterTab WRITE setSheetFilterTab NOTIFY sheetChanged)
    // The options of the sheet's tab, each {key, text, checked}: the sort orders ("alphabet", "ping"),
    // or "all" (key "") and the tags.
    Q_PROPERTY(QVariantList sheetOptions READ sheetOptions NOTIFY sheetChanged)
public:
    explicit LocationsViewModel(QObject *parent = nullptr);

    VpnKeysNotifier *keys() const { return m_keys; }
    void setKeys(VpnKeysNotifier *keys) { setHolder(m_keys, keys, &LocationsViewModel::follow); }
    ConnectionNotifier *connection() const { return m_connection; }
    void setConnection(ConnectionNotifier *connection)
    {
        setHolder(m_connection, connection, &LocationsViewModel::follow);
    }
    SettingsNotifier *settings() const { return m_settings; }
    void setSettings(SettingsNotifier *settings)
    {
        setHolder(m_settings, settings, &LocationsViewModel::followSettings);
    }
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs) { setHolder(m_dialogs, dialogs); }
    RouterBridge *router() const { return m_router; }
    void setRouter(RouterBridge *router) { setHolder(m_router, router); }

    LocationsListModel *model() { return &m_model; }
    QString searchText() const { return m_model.searchText(); }
    void setSearchText(const QString &text);
    QString tagFilter() const { return m_model.tagFilter(); }
    QStringList allTags() const { return m_model.allTags(); }
    bool sortByPing() const { return m_model.sortType() == VlessSortType::byPing; }

    // The filter sheet's working copy, taken from the screen by openSheet() and handed back by applySheet().
    bool sheetSortByPing() const { return m_sheetSort == VlessSortType::byPing; }
    void setSheetSortByPing(bool byPing);
    QString sheetTag() const { return m_sheetTag; }
    // Empty: all servers.
    void setSheetTag(const QString &tag);
    // The sheet marks the option of a tag that equals its working tag in any letter case.
    bool isSheetTag(const QString &tag) const;
    bool sheetFilterTab() const { return m_sheetFilterTab; }
    void setSheetFilterTab(bool filterTab);
    QVariantList sheetOptions() const;
    // A tap on the option at `index` of the current tab.
    Q_INVOKABLE void chooseSheetOption(int index);
    // Opens the sheet on the sort tab with the choice in force.
    Q_INVOKABLE void openSheet();
    // "Done": stores the sort order (even when unchanged) and filters by the working tag.
    Q_INVOKABLE void applySheet();

    // A tap on a row: the automatic row goes back to automatic choice, any other chooses its server.
    Q_INVOKABLE void chooseRow(int row);
    Q_INVOKABLE void chooseAutomatic();
    void chooseServer(const VlessStatic &server);
    // The close cross: back to the page below.
    Q_INVOKABLE void close();

    // The key the screen lists: the connection's key as the keys state holds it, else the connection's
    // key, else the first key.
    std::optional<VpnKey> currentKey() const;

Q_SIGNALS:
    void searchTextChanged();
    void tagFilterChanged();
    void allTagsChanged();
    void sortTypeChanged();
    void sheetChanged();

protected:
    // The sheet's option texts.
    void retranslate() override { Q_EMIT sheetChanged(); }

private:
    void follow();
    void followSettings();
    QCoro::Task<> storeKey(QPointer<VpnKeysNotifier> keys, VpnKey key);
    QCoro::Task<> storeSortType(QPointer<SettingsNotifier> settings, VlessSortType sortType);
    QCoro::Task<> showSaveError(QString message);

    QPointer<VpnKeysNotifier> m_keys;
    QPointer<ConnectionNotifier> m_connection;
    QPointer<SettingsNotifier> m_settings;
    QPointer<AppDialogs> m_dialogs;
    QPointer<RouterBridge> m_router;
    LocationsListModel m_model;
    VlessSortType m_sheetSort = VlessSortType::byPing;
    QString m_sheetTag;
    bool m_sheetFilterTab = false;
};
