/*
 * Turns an account token into keys in the app: signs in, fetches the keys with that token, hands
 * them to KeyActions and goes home. The steps depend on their order, and before going on after a
 * wait the coroutine checks that the objects it was given still exist.
 */
#include "account_sign_in.h"

#include "app_dialogs.h"
#include "core/router/routes.h"
#include "email_auth_errors.h"
#include "key_actions.h"
#include "presentation/providers/account/account_provider.h"
#include "router_bridge.h"

QCoro::Task<bool> signInAndAddKeys(QPointer<QObject> context, AccountNotifier &account, KeyActions &keyActions,
                                   AppDialogs &dialogs, RouterBridge &router, QString token, QString name, QString lang)
{
    // The parameters stay plain references across each co_await, so these guarded pointers are
    // what tells whether an object was destroyed meanwhile.
    QPointer<AccountNotifier> accountGuard(&account);
    QPointer<KeyActions> actionsGuard(&keyActions);
    QPointer<AppDialogs> dialogsGuard(&dialogs);
    QPointer<RouterBridge> routerGuard(&router);
    auto gone = [&] { return !context || !accountGuard || !actionsGuard || !dialogsGuard || !routerGuard; };

    co_await account.signIn(token, name);
    if (gone())
        co_return false;
    const FetchTvKeysResult fetched = co_await account.api().fetchTvKeys(token, lang);
    if (gone())
        co_return false;
    if (fetched.error) {
        if (fetched.error->kind == EmailAuthError::authRetry)
            co_await account.doSignOut();
        if (gone())
            co_return false;
        co_await showEmailAuthError(dialogs, *fetched.error);
        co_return false;
    }
    co_await keyActions.addFetchedKeys(context, fetched.keys);
    if (gone())
        co_return false;
    router.go(AppRoutes::home());
    co_return true;
}
