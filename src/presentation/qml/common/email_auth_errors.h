#pragma once

#include "domain/entities/email_auth_error.h"

#include <QCoro/QCoroTask>

#include <QString>

class AppDialogs;

struct EmailAuthErrorText {
    QString title;
    QString message;
};

// The title and message in the current language.
EmailAuthErrorText resolveEmailAuthError(const AuthError &error);

// How long a rate limit asks to wait: "2 min 5 sec", "45 sec"; without a wait, by its scope: "24 hours"
// for "day", else "1 hour".
QString formatRetryAfter(std::optional<int> retryAfter, const std::optional<QString> &scope);

// "Alert" with the error's title, an empty line and its message; one "close" button, closed by a tap
// outside the window too. Completes when the alert closes.
QCoro::Task<> showEmailAuthError(AppDialogs &dialogs, AuthError error);

// The notice that keys were added, shown when a user who already had keys adds more.
QCoro::Task<> showKeysAddedResult(AppDialogs &dialogs);
// Some keys were not added because the list was full.
QCoro::Task<> showKeysOverLimit(AppDialogs &dialogs, int added, int left);
