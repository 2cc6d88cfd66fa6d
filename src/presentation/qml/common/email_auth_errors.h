#pragma once

#include <QCoro/QCoroTask>

#include <QString>

class AppDialogs;

// The errors the key-adding screens report to the user, each with its title and message.
// The sign-in screens add their own entries here.
enum class EmailAuthError {
    invalidKey,      // InvalidKeyError
    keyAlreadyAdded, // KeyAlreadyAddedError
};

struct EmailAuthErrorText {
    QString title;
    QString message;
};

// The title and message in the current language.
EmailAuthErrorText resolveEmailAuthError(EmailAuthError error);

// "Alert" with the error's title, an empty line and its message; one "close" button, closed by a tap
// outside the window too. Completes when the alert closes.
QCoro::Task<> showEmailAuthError(AppDialogs &dialogs, EmailAuthError error);

// The notice that keys were added, shown when a user who already had keys adds more.
QCoro::Task<> showKeysAddedResult(AppDialogs &dialogs);
