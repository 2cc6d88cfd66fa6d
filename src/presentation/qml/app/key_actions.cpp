/*
 * Runs the key operations that several screens share as coroutines: refreshing a key, adding one
 * from a link, adding the batch a sign-in fetched and adding one sent by another device. They
 * change keys through the container's keys notifier and, apart from the transfer one, report the
 * outcome through the dialogs. The screen or the dialogs can vanish while a coroutine is
 * suspended, so both are held in QPointers and checked again after a wait before more is shown.
 * Single links pass one shared host check before they are stored; the sign-in batch does not.
 */
#include "key_actions.h"

#include "app_dialogs.h"
#include "core/config/program_settings.h"
#include "core/utils/kelvo_key.h"
#include "core/utils/logger.h"
#include "domain/repositories/vpn_keys_repository.h"
#include "email_auth_errors.h"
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

AppKeyActions::AppKeyActions(ProviderContainer &container, AppDialogs &dialogs, QObject *parent)
    : KeyActions(parent)
    , m_container(container)
    , m_dialogs(&dialogs)
{
}

QCoro::Task<> AppKeyActions::refreshWithFeedback(QPointer<QObject> context, VpnKey key)
{
    QPointer<AppDialogs> dialogs = m_dialogs;
    VpnKeysNotifier &keys = m_container.vpnKeysProvider();
    // Each pass is one refresh attempt. Only an expired subscription answered with "update" comes
    // round again; every other outcome returns.
    for (;;) {
        const std::optional<Failure> failure = co_await keys.refreshKey(key);
        // The refresh itself is over by now; without the screen or the dialogs, neither a
        // reconnection nor a notice follows.
        if (!context || !dialogs)
            co_return;

        if (!failure) {
            ConnectionNotifier &connection = m_container.connectionProvider();
            if (!runsOn(connection.state(), key.id))
                co_return;
            // The key argument still holds the values from before the refresh, so the updated
            // record is looked up by id in the notifier's state. If the id is no longer there,
            // nothing is reconnected.
            for (const VpnKey &refreshed : keys.state().keys) {
                if (refreshed.id == key.id) {
                    co_await connection.connect(refreshed);
                    break;
                }
            }
            co_return;
        }

        if (failure->kind() == Failure::Kind::subscriptionExpired) {
            const AppLinks links = m_container.linksProvider().state();
            // Shared between the dialog's callback and this coroutine, so the flag stays valid
            // however long the callback is kept. It starts false on each pass: a dialog closed
            // without "update" ends the refresh.
            auto retry = std::make_shared<bool>(false);
            // Named, not a temporary of the co_await expression: g++ 12 destroys such a temporary
            // twice.
            std::function<void()> onUpdate = [retry] { *retry = true; };
            co_await dialogs->showRenewSubscriptionDialog(links.botLink, std::move(onUpdate), links.siteLink);
            // "update" refreshes again here rather than in a call of its own, so whoever waits on this
            // call (the card's spinner) waits for the second attempt too.
            if (!*retry || !context || !dialogs)
                co_return;
            continue;
        }

        AppLogger::warning(QStringLiteral("Не удалось обновить ключ ") + key.id + QStringLiteral(": ")
                               + failure->toString(),
                           QStringLiteral("Keys"));
        QString message = tr("Couldn't update access key.") + QStringLiteral("\n\n")
                          + tr("Click \"disconnect\" from the server and try again.");
        co_await dialogs->showAppErrorDialog(std::move(message));
        co_return;
    }
}

namespace {

// What the user is told of a key that was not added: only a key that could not be read is "invalid".
EmailAuthError addFailureError(const Failure &failure)
{
    // There is no default case, so a compiler that warns about unhandled enum values points here
    // when a failure kind is added. An unknown failure leaves the switch for the general
    // keyNotSaved.
    switch (failure.kind()) {
    case Failure::Kind::keyValidation:
        return EmailAuthError::invalidKey;
    case Failure::Kind::duplicateKey:
        return EmailAuthError::keyAlreadyAdded;
    case Failure::Kind::network:
        return EmailAuthError::network;
    case Failure::Kind::subscriptionExpired:
        return EmailAuthError::noSubscription;
    case Failure::Kind::unknown:
        break;
    }
    return EmailAuthError::keyNotSaved;
}

} // namespace

// Three gates in turn: the link is not stored yet, its host is accepted, and the add itself
// succeeds. The first and the last report a refusal in a dialog; a declined host returns false
// silently, as the user has just answered that question.
QCoro::Task<bool> AppKeyActions::addKey(QPointer<QObject> context, QString link, QString title)
{
    QPointer<AppDialogs> dialogs = m_dialogs;
    VpnKeysNotifier &keys = m_container.vpnKeysProvider();

    const bool duplicate = co_await m_container.vpnKeysRepositoryProvider().isDuplicate(link);
    if (!context || !dialogs)
        co_return false;
    if (duplicate) {
        co_await showEmailAuthError(*dialogs, EmailAuthError::keyAlreadyAdded);
        co_return false;
    }

    const bool accepted = co_await acceptsSubscription(context, link);
    if (!accepted || !context || !dialogs)
        co_return false;

    // Must be read before the add: afterwards the new key itself could count, and a user's first
    // key would bring the notice meant for those who already had some.
    const bool hadKeys = !keys.state().isEmpty();
    // An empty title is passed on as no title at all, not as an empty name.
    std::optional<QString> storedTitle;
    if (!title.isEmpty())
        storedTitle = title;
    const std::optional<Failure> failure = co_await keys.add(link, std::move(storedTitle));
    // With the screen gone only the notice is dropped; the result still tells whether the key was
    // added.
    if (!context || !dialogs)
        co_return !failure;
    if (failure) {
        co_await showEmailAuthError(*dialogs, addFailureError(*failure));
        co_return false;
    }
    if (hadKeys)
        co_await showKeysAddedResult(*dialogs);
    co_return true;
}

// A link that is no subscription address passes at once, one from a known host passes after the
// lookup, and only the rest are put to the user. The answer is also false when the screen or the
// dialogs are gone, so callers can't read it as a refusal by the user alone.
QCoro::Task<bool> AppKeyActions::acceptsSubscription(QPointer<QObject> context, QString link)
{
    QPointer<AppDialogs> dialogs = m_dialogs;
    if (!isSubscriptionUrl(link))
        co_return true;
    // The provider answers an empty list when the service could not be asked.
    const QStringList allowed = co_await m_container.allowedDomainsProvider();
    if (!context || !dialogs)
        co_return false;
    if (!isAlienSubscriptionUrl(link, m_container.programSettingsProvider().trustedSubscriptionHosts, allowed))
        co_return true;
    QString buyLink = m_container.linksProvider().state().buyLink;
    const bool confirmed = co_await dialogs->showAlienKeyDialog(std::move(buyLink));
    co_return confirmed &&context &&dialogs;
}

QCoro::Task<bool> AppKeyActions::addFetchedKeys(QPointer<QObject> context, QList<TvKeyEntry> entries)
{
    QPointer<AppDialogs> dialogs = m_dialogs;
    VpnKeysNotifier &keys = m_container.vpnKeysProvider();
    const bool hadKeys = !keys.state().isEmpty();
    QList<std::pair<QString, std::optional<QString>>> inputs;
    inputs.reserve(entries.size());
    for (const TvKeyEntry &entry : entries)
        inputs.append({entry.key, entry.title.isEmpty() ? std::nullopt : std::optional<QString>(entry.title)});
    const AddedKeys result = co_await keys.addKeys(std::move(inputs));
    const bool added = !result.added.isEmpty();
    if (!context || !dialogs)
        co_return added;
    // At most one notice is shown, the first that applies. For a user who had keys, three entries
    // with one added and two duplicates give "keys added"; three duplicates give keyAlreadyAdded.
    // A failure is shown even if some keys went in, and the result is still true then.
    if (result.failure)
        co_await showEmailAuthError(*dialogs, EmailAuthError::keyNotSaved);
    else if (result.overLimit > 0)
        co_await showKeysOverLimit(*dialogs, int(result.added.size()), result.overLimit);
    else if (added && hadKeys)
        co_await showKeysAddedResult(*dialogs);
    else if (!added && result.duplicates > 0)
        co_await showEmailAuthError(*dialogs, EmailAuthError::keyAlreadyAdded);
    co_return added;
}

// Follows the same gates as addKey() but returns the outcome for the caller to word. Here declined
// also covers a screen that has closed meanwhile, and invalid stands for any add that did not
// succeed.
QCoro::Task<KeyActions::Received> AppKeyActions::addReceivedKey(QPointer<QObject> context, QString link, QString title)
{
    if (co_await m_container.vpnKeysRepositoryProvider().isDuplicate(link))
        co_return Received::duplicate;
    if (!context)
        co_return Received::declined;
    const bool accepted = co_await acceptsSubscription(context, link);
    if (!accepted)
        co_return Received::declined;
    std::optional<QString> storedTitle;
    if (!title.isEmpty())
        storedTitle = title;
    const bool added = co_await m_container.vpnKeysProvider().addKey(link, std::move(storedTitle));
    co_return added ? Received::added : Received::invalid;
}
