#pragma once

#include "locations_list_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class ConnectionNotifier;
class SettingsNotifier;
class VpnKeysNotifier;

// The locations screen's logic, created by the screen and given its three holders:
//
//     LocationsViewModel {
//         keys: Providers.vpnKeys; connection: Providers.connection; settings: Providers.settings
//     }
//
// It lists the servers of the key in use (model), keeps the search text and the tag filter, carries
// the filter sheet's working choice until "Done", and applies a chosen server or the automatic choice
// to the key and the running connection.
class LocationsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VpnKeysNotifier *keys READ keys WRITE setKeys NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(ConnectionNotifier *connection READ connection WRITE setConnection NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(SettingsNotifier *settings READ settings WRITE setSettings NOTIFY holdersChanged REQUIRED)
    Q_PROPERTY(LocationsListModel *model READ model CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString tagFilter READ tagFilter NOTIFY tagFilterChanged)
    Q_PROPERTY(QStringList allTags READ allTags NOTIFY allTagsChanged)
    Q_PROPERTY(bool sortByPing READ sortByPing NOTIFY sortTypeChanged)
    Q_PROPERTY(bool sheetSortByPing READ sheetSortByPing WRITE setSheetSortByPing NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetTag READ sheetTag WRITE setSheetTag NOTIFY sheetChanged)
public:
    explicit LocationsViewModel(QObject *parent = nullptr);

    VpnKeysNotifier *keys() const { return m_keys; }
    void setKeys(VpnKeysNotifier *keys);
    ConnectionNotifier *connection() const { return m_connection; }
    void setConnection(ConnectionNotifier *connection);
    SettingsNotifier *settings() const { return m_settings; }
    void setSettings(SettingsNotifier *settings);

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
    Q_INVOKABLE bool isSheetTag(const QString &tag) const;
    Q_INVOKABLE void openSheet();
    // "Done": stores the sort order (even when unchanged) and filters by the working tag.
    Q_INVOKABLE void applySheet();

    // A tap on a row: the automatic row goes back to automatic choice, any other chooses its server.
    Q_INVOKABLE void chooseRow(int row);
    Q_INVOKABLE void chooseAutomatic();
    void chooseServer(const VlessStatic &server);

    // The key the screen lists: the connection's key as the keys state holds it, else the connection's
    // key, else the first key.
    std::optional<VpnKey> currentKey() const;

Q_SIGNALS:
    void holdersChanged();
    void searchTextChanged();
    void tagFilterChanged();
    void allTagsChanged();
    void sortTypeChanged();
    void sheetChanged();

private:
    void follow();
    void followSettings();
    QCoro::Task<> storeKey(QPointer<VpnKeysNotifier> keys, VpnKey key);
    QCoro::Task<> storeSortType(QPointer<SettingsNotifier> settings, VlessSortType sortType);

    QPointer<VpnKeysNotifier> m_keys;
    QPointer<ConnectionNotifier> m_connection;
    QPointer<SettingsNotifier> m_settings;
    LocationsListModel m_model;
    VlessSortType m_sheetSort = VlessSortType::byPing;
    QString m_sheetTag;
};
