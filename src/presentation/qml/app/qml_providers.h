#pragma once

#include "bootstrap_singleton.h"

#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

class ProviderContainer;

// The one door from QML to the state holders: each holder the container owns is a constant property
// (created on its first read, like every provider). A screen hands the holders it needs to its view
// model as required properties:
//
//     KeysViewModel { id: viewModel; providers: Providers; dialogs: AppDialogs }
//
// A new holder for the screens is one property here and its QML face below; nothing else is wired.
class QmlProviders : public QObject, public BootstrapSingleton<QmlProviders>
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Providers)
    QML_SINGLETON
    Q_PROPERTY(VpnKeysNotifier *vpnKeys READ vpnKeys CONSTANT)
    Q_PROPERTY(ConnectionNotifier *connection READ connection CONSTANT)
public:
    explicit QmlProviders(ProviderContainer &container, QObject *parent = nullptr);

    VpnKeysNotifier *vpnKeys() const;
    ConnectionNotifier *connection() const;
    // The container itself, for view models that need a service rather than a holder.
    ProviderContainer &container() const { return m_container; }

private:
    template <class T> T *handOut(T &holder) const
    {
        // The container owns it; the engine must never collect it.
        QJSEngine::setObjectOwnership(&holder, QJSEngine::CppOwnership);
        return &holder;
    }

    ProviderContainer &m_container;
};

// The QML faces of the holders and their records: known to QML (and to qmllint) by these names,
// never created there.
struct VpnKeysNotifierForeign {
    Q_GADGET
    QML_FOREIGN(VpnKeysNotifier)
    QML_NAMED_ELEMENT(VpnKeysNotifier)
    QML_UNCREATABLE("Read Providers.vpnKeys")
};

struct ConnectionNotifierForeign {
    Q_GADGET
    QML_FOREIGN(ConnectionNotifier)
    QML_NAMED_ELEMENT(ConnectionNotifier)
    QML_UNCREATABLE("Read Providers.connection")
};

struct VpnKeysStateForeign {
    Q_GADGET
    QML_FOREIGN(VpnKeysState)
    QML_VALUE_TYPE(vpnKeysState)
};
