#pragma once

#include "app_dialogs.h"
#include "qml_providers.h"
#include "vpn_keys_list_model.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// The keys screen's logic, created by the screen and given the holders and the dialogs:
//
//     KeysViewModel { id: viewModel; providers: Providers; dialogs: AppDialogs }
//
// It shows the keys as rows (model) with their lamps, addresses and refresh spinners, says whether they
// are still loading or the last change failed, and carries out the screen's operations. Every view model
// has the same shape: holders as required properties, read-only properties with change signals,
// Q_INVOKABLE void operations that start a private task, and a busy flag while one runs.
class KeysViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QmlProviders *providers READ providers WRITE setProviders NOTIFY providersChanged REQUIRED)
    Q_PROPERTY(AppDialogs *dialogs READ dialogs WRITE setDialogs NOTIFY dialogsChanged REQUIRED)
    Q_PROPERTY(VpnKeysListModel *model READ model CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit KeysViewModel(QObject *parent = nullptr);

    QmlProviders *providers() const { return m_providers; }
    void setProviders(QmlProviders *providers);
    AppDialogs *dialogs() const { return m_dialogs; }
    void setDialogs(AppDialogs *dialogs);

    VpnKeysListModel *model() { return &m_model; }
    bool isLoading() const { return m_model.state().isLoading; }
    bool isEmpty() const { return m_model.state().isEmpty(); }
    QString error() const { return m_model.state().errorText(); }
    bool busy() const { return m_busy; }
    bool isRefreshing(const QString &keyId) const { return m_refreshing.contains(keyId); }

    // Makes the key the one connections use. Ignored while another such change runs.
    Q_INVOKABLE void makeDefault(const QString &keyId);
    // Refreshes the key from its subscription with feedback; the row shows a spinner until it is done.
    // A second tap while it runs does nothing.
    Q_INVOKABLE void refresh(const QString &keyId);
    // Where the card's settings button leads: the editing page of the key.
    Q_INVOKABLE QString editLocation(const QString &keyId) const;

Q_SIGNALS:
    void providersChanged();
    void dialogsChanged();
    void stateChanged();
    void busyChanged();
    // A refresh started from this screen has ended (tests, and anyone waiting for the spinner to go).
    void refreshFinished(const QString &keyId);

private:
    QCoro::Task<> doMakeDefault(QString keyId);
    QCoro::Task<> doRefresh(VpnKey key);
    VpnKeysNotifier *keys() const;
    ConnectionNotifier *connection() const;
    void follow();
    void setBusy(bool busy);

    QPointer<QmlProviders> m_providers;
    QPointer<AppDialogs> m_dialogs;
    VpnKeysListModel m_model;
    QSet<QString> m_refreshing;
    bool m_busy = false;
};
