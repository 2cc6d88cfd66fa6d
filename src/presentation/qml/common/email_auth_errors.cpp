/*
 * Turns authorization errors and the outcome of adding keys into alerts in the current language.
 * resolveEmailAuthError chooses the texts for an error and formatRetryAfter supplies the waiting
 * time for a rate limit. The three show functions build a title and message, then await
 * showCloseableAlert, so their tasks complete when the alert closes. Texts are translated at the
 * moment of the call and passed on as finished strings.
 */
#include "email_auth_errors.h"

#include "app_dialogs.h"
#include "domain/repositories/vpn_keys_repository.h"

#include <QCoreApplication>

namespace {

// Looks a text up under the fixed context "EmailAuthErrors". Translations must be filed under that
// same context, otherwise the lookup falls back to the English source text.
QString tr(const char *text) { return QCoreApplication::translate("EmailAuthErrors", text); }

// The strings are taken by value so that the coroutine's frame owns them, whatever becomes of the
// caller's own.
QCoro::Task<> showCloseableAlert(AppDialogs &dialogs, QString title, QString message)
{
    PixelAlertRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    // A tap only runs the action, so the action has to close the dialog itself. It passes no
    // value, which makes the button and a tap outside look the same to the waiting code.
    request.actions = {{tr("close"), [](const DialogCloser &close) { close.close(); }}};
    request.barrierDismissible = true;
    co_await dialogs.service().showPixelAlert(std::move(request));
}

} // namespace

// Splits a positive wait into minutes and seconds, with no unit above minutes: 60 gives "1 min 0
// sec" and 3600 gives "60 min 0 sec". A missing, zero or negative wait falls through to the scope.
QString formatRetryAfter(std::optional<int> retryAfter, const std::optional<QString> &scope)
{
    if (retryAfter && *retryAfter > 0) {
        const int minutes = *retryAfter / 60;
        const int seconds = *retryAfter % 60;
        if (minutes < 1)
            return tr("%1 sec").arg(seconds);
        return tr("%1 min %2 sec").arg(minutes).arg(seconds);
    }
    // An absent scope compares unequal to "day", so it ends up as "1 hour" like an unknown one.
    return scope == QLatin1String("day") ? tr("24 hours") : tr("1 hour");
}

// The switch has no default, so a compiler that checks enum switches can point out a kind without
// a text.
EmailAuthErrorText resolveEmailAuthError(const AuthError &error)
{
    switch (error.kind) {
    case EmailAuthError::tgLinkFailed:
        return {tr("Couldn't get the link"), tr("Failed to create an authorization link. Please try again.")};
    case EmailAuthError::tgLinkExpired:
        return {tr("Link expired"), tr("Please request a new link and try again.")};
    case EmailAuthError::invalidKey:
        return {tr("Invalid key"), tr("Couldn't add the key. Check the format and try again.")};
    case EmailAuthError::keyAlreadyAdded:
        return {tr("Key already added"), tr("Cannot add the same key again")};
    case EmailAuthError::somethingWentWrong:
        return {tr("Error"), tr("Something went wrong, please try again later")};
    case EmailAuthError::generic:
        return {tr("Error"), tr("Authorization error, please try again later")};
    case EmailAuthError::authRetry:
        return {tr("Error"), tr("Authorization error, please try again")};
    case EmailAuthError::noSubscription:
        return {tr("Subscription not active"), tr("There is no subscription on this account. Please renew it on the "
                                                  "website or in the bot, then try again.")};
    case EmailAuthError::codeExpired:
        return {tr("Code expired"), tr("The code has expired. Please request a new one.")};
    case EmailAuthError::invalidCode:
        return {tr("Invalid code"), tr("The code is incorrect. Please try again.")};
    case EmailAuthError::userNotFound:
        return {tr("User with this email is not registered"), tr("You can register on our website or in the bot.")};
    case EmailAuthError::invalidEmailFormat:
        return {tr("Error"), tr("Invalid email format")};
    case EmailAuthError::rateLimit:
        // The one case that reads more than the kind. A wait of 90 ends the sentence with "1 min
        // 30 sec". The two parts are simply joined, so a translation of the first must keep its
        // trailing space.
        return {tr("Too many requests"), tr("Please try again in ") + formatRetryAfter(error.retryAfter, error.scope)};
    case EmailAuthError::network:
        return {tr("Error"), tr("Check your internet connection")};
    case EmailAuthError::keyNotSaved:
        return {tr("Key not saved"), tr("The key is valid but could not be saved. Check that the data folder "
                                        "can be written to and that the disk is not full.")};
    }
    // Reaching this point is undefined behaviour, so a new error kind needs its own case above.
    Q_UNREACHABLE();
}

QCoro::Task<> showEmailAuthError(AppDialogs &dialogs, AuthError error)
{
    const EmailAuthErrorText text = resolveEmailAuthError(error);
    QString title = tr("Alert");
    QString message = text.title + QStringLiteral("\n\n") + text.message;
    co_await showCloseableAlert(dialogs, std::move(title), std::move(message));
}

QCoro::Task<> showKeysOverLimit(AppDialogs &dialogs, int added, int left)
{
    QString title = tr("Key list is full");
    // Each arg() fills the lowest-numbered marker still left, so the order of the calls must match
    // the numbers: added, left, then the limit.
    QString message = tr("Keys added: %1. Not added: %2, because the list holds at most %3 keys. Delete keys you "
                         "no longer use and try again.")
                          .arg(added)
                          .arg(left)
                          .arg(VpnKeysRepository::maxKeys);
    co_await showCloseableAlert(dialogs, std::move(title), std::move(message));
}

QCoro::Task<> showKeysAddedResult(AppDialogs &dialogs)
{
    QString title = tr("Keys added");
    QString message = tr("Key added successfully");
    co_await showCloseableAlert(dialogs, std::move(title), std::move(message));
}
