#include "key_refresh.h"

#include "app_dialogs.h"
#include "core/utils/logger.h"
#include "presentation/providers/di/providers.h"
#include "presentation/providers/links/links_provider.h"
#include "presentation/providers/vpn/connection_provider.h"
#include "presentation/providers/vpn/vpn_keys_provider.h"

#include <QCoreApplication>

#include <functional>
#include <memory>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("KeyRefresh", text); }

// The tunnel runs on this key right now. A failed attempt leaves the key in the state while the status
// is "disconnected"; reconnecting then would start a connection the user never asked for.
bool runsOn(const VpnConnectionState &connection, const QString &keyId)
{
    return connection.status == VpnConnectionStatus::connected && connection.currentKey
           && connection.currentKey->id == keyId;
}

} // namespace

QCoro::Task<> refreshKeyWithFeedback(QPointer<QObject> context, ProviderContainer &ref, AppDialogs &dialogs, VpnKey key)
{
    QPointer<AppDialogs> dialogsGuard(&dialogs);
    for (;;) {
        const std::optional<Failure> failure = co_await ref.vpnKeysProvider().refreshKey(key);
        if (!context || !dialogsGuard)
            co_return;

        if (!failure) {
            ConnectionNotifier &connection = ref.connectionProvider();
            if (!runsOn(connection.state(), key.id))
                co_return;
            for (const VpnKey &refreshed : ref.vpnKeysProvider().state().keys) {
                if (refreshed.id == key.id) {
                    co_await connection.connect(refreshed);
                    break;
                }
            }
            co_return;
        }

        if (failure->kind() == Failure::Kind::subscriptionExpired) {
            const AppLinks links = ref.linksProvider().state();
            auto retry = std::make_shared<bool>(false);
            // Named, not a temporary of the co_await expression: g++ 12 destroys such a temporary
            // twice.
            std::function<void()> onUpdate = [retry] { *retry = true; };
            co_await dialogs.showRenewSubscriptionDialog(links.botLink, std::move(onUpdate), links.siteLink);
            // "update" refreshes again here rather than in a call of its own, so whoever waits on this
            // call (the card's spinner) waits for the second attempt too.
            if (!*retry || !context || !dialogsGuard)
                co_return;
            continue;
        }

        AppLogger::warning(QStringLiteral("Не удалось обновить ключ ") + key.id + QStringLiteral(": ")
                               + failure->toString(),
                           QStringLiteral("Keys"));
        QString message = tr("Couldn't update access key.") + QStringLiteral("\n\n")
                          + tr("Click \"disconnect\" from the server and try again.");
        co_await dialogs.showAppErrorDialog(std::move(message));
        co_return;
    }
}
