#pragma once

#include "vpn_keys_list_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class VpnKeysNotifier;

// The keys screen's logic, created by the screen and given the keys holder:
//
//     KeysViewModel { id: viewModel; keys: Providers.vpnKeys }
//
// It shows the keys as rows (model), says whether they are still loading or the last change failed,
// and carries out the screen's operations. Every later view model follows the same shape: holders as
// required properties, read-only properties with change signals, Q_INVOKABLE void operations that
// start a private task, and a busy flag while one runs.
class KeysViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VpnKeysNotifier *keys READ keys WRITE setKeys NOTIFY keysChanged REQUIRED)
    Q_PROPERTY(VpnKeysListModel *model READ model CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit KeysViewModel(QObject *parent = nullptr);

    VpnKeysNotifier *keys() const { return m_keys; }
    void setKeys(VpnKeysNotifier *keys);

    VpnKeysListModel *model() { return &m_model; }
    bool isLoading() const { return m_model.state().isLoading; }
    bool isEmpty() const { return m_model.state().isEmpty(); }
    QString error() const { return m_model.state().errorText(); }
    bool busy() const { return m_busy; }

    // Makes the key the one connections use. Ignored while another operation runs.
    Q_INVOKABLE void makeDefault(const QString &keyId);

Q_SIGNALS:
    void keysChanged();
    void stateChanged();
    void busyChanged();

private:
    QCoro::Task<> doMakeDefault(QString keyId);
    void follow();
    void setBusy(bool busy);

    QPointer<VpnKeysNotifier> m_keys;
    VpnKeysListModel m_model;
    bool m_busy = false;
};
