#pragma once

#include "bootstrap_singleton.h"
#include "key_actions.h"
#include "key_transfer.h"
#include "update_actions.h"

#include "presentation/providers/account/account_provider.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/links/links_provider.h"
#include "presentation/providers/settings/settings_provider.h"
#include "presentation/providers/split_tunneling/split_tunneling_provider.h"
#include "presentation/providers/version/app_version_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

class AppDialogs;

// The one door from QML to what the container holds: each screen holder (KELVO_SCREEN_HOLDERS) is a
// constant property, and so are the screens' shared actions. A screen hands what it needs to its view
// model as required properties:
//
//     KeysViewModel {
//         keys: Providers.vpnKeys; connection: Providers.connection; keyActions: Providers.keyActions
//         dialogs: AppDialogs; router: Router
//     }
class QmlProviders : public QObject, public BootstrapSingleton<QmlProviders>
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Providers)
    QML_SINGLETON
#define KELVO_QML_HOLDER_PROPERTY(Type, name, accessor) Q_PROPERTY(Type *name READ name CONSTANT)
    KELVO_SCREEN_HOLDERS(KELVO_QML_HOLDER_PROPERTY)
#undef KELVO_QML_HOLDER_PROPERTY
    Q_PROPERTY(KeyActions *keyActions READ keyActions CONSTANT)
    // The version of this program, as it names itself to the service.
    Q_PROPERTY(QString programVersion READ programVersion CONSTANT)
    // The service's web dashboard: "/ru" on the site named in the program's settings.
    Q_PROPERTY(QString dashboardAddress READ dashboardAddress CONSTANT)
    Q_PROPERTY(KeyTransfer *keyTransfer READ keyTransfer CONSTANT)
    // The update dialog and the forbidden-version overlay (UpdateActions).
    Q_PROPERTY(UpdateActions *updates READ updates CONSTANT)
public:
    // The shared actions show their questions and notices through `dialogs`.
    QmlProviders(ProviderContainer &container, AppDialogs &dialogs, QObject *parent = nullptr);

#define KELVO_QML_HOLDER_READ(Type, name, accessor)                                                                    \
    Type *name() const { return handOut(m_container.holder<Type>()); }
    KELVO_SCREEN_HOLDERS(KELVO_QML_HOLDER_READ)
#undef KELVO_QML_HOLDER_READ

    // Refreshing and adding keys with their dialogs, for every screen that offers them.
    KeyActions *keyActions() const;
    static QString programVersion();
    QString dashboardAddress() const;
    // The QR key transfer, for its two screens.
    KeyTransfer *keyTransfer() const;
    UpdateActions *updates() const;

private:
    template <class T> T *handOut(T &object) const
    {
        // The container owns it; the engine must never collect it.
        QJSEngine::setObjectOwnership(&object, QJSEngine::CppOwnership);
        return &object;
    }

    ProviderContainer &m_container;
    QPointer<AppDialogs> m_dialogs;
};

// The QML faces of the holders: known to QML (and to qmllint) by their type names, never created there.
#define KELVO_QML_HOLDER_FACE(Type, name, accessor)                                                                    \
    struct Type##Foreign {                                                                                             \
        Q_GADGET                                                                                                       \
        QML_FOREIGN(Type)                                                                                              \
        QML_NAMED_ELEMENT(Type)                                                                                        \
        QML_UNCREATABLE("Read Providers." #name)                                                                       \
    };
KELVO_SCREEN_HOLDERS(KELVO_QML_HOLDER_FACE)
#undef KELVO_QML_HOLDER_FACE

// The records the holders hand out, as QML value types (read-only there).
struct VpnKeysStateForeign {
    Q_GADGET
    QML_FOREIGN(VpnKeysState)
    QML_VALUE_TYPE(vpnKeysState)
};

struct VpnConnectionStateForeign {
    Q_GADGET
    QML_FOREIGN(VpnConnectionState)
    QML_VALUE_TYPE(vpnConnectionState)
};

struct AppSettingsForeign {
    Q_GADGET
    QML_FOREIGN(AppSettings)
    QML_VALUE_TYPE(appSettings)
};

struct SplitTunnelingStateForeign {
    Q_GADGET
    QML_FOREIGN(SplitTunnelingState)
    QML_VALUE_TYPE(splitTunnelingState)
};

struct AppLinksForeign {
    Q_GADGET
    QML_FOREIGN(AppLinks)
    QML_VALUE_TYPE(appLinks)
};

struct AccountStateForeign {
    Q_GADGET
    QML_FOREIGN(AccountState)
    QML_VALUE_TYPE(accountState)
};

struct AppVersionStateForeign {
    Q_GADGET
    QML_FOREIGN(AppVersionState)
    QML_VALUE_TYPE(appVersionState)
};

struct AppVersionForeign {
    Q_GADGET
    QML_FOREIGN(AppVersion)
    QML_VALUE_TYPE(appVersion)
};
