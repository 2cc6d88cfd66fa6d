#include "email_auth_errors.h"

#include "app_dialogs.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("EmailAuthErrors", text); }

QCoro::Task<> showCloseableAlert(AppDialogs &dialogs, QString title, QString message)
{
    PixelAlertRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    request.actions = {{tr("close"), [](const DialogCloser &close) { close.close(); }}};
    request.barrierDismissible = true;
    co_await dialogs.service().showPixelAlert(std::move(request));
}

} // namespace

EmailAuthErrorText resolveEmailAuthError(EmailAuthError error)
{
    switch (error) {
    case EmailAuthError::invalidKey:
        return {tr("Invalid key"), tr("Couldn't add the key. Check the format and try again.")};
    case EmailAuthError::keyAlreadyAdded:
        return {tr("Key already added"), tr("Cannot add the same key again")};
    }
    Q_UNREACHABLE();
}

QCoro::Task<> showEmailAuthError(AppDialogs &dialogs, EmailAuthError error)
{
    const EmailAuthErrorText text = resolveEmailAuthError(error);
    QString title = tr("Alert");
    QString message = text.title + QStringLiteral("\n\n") + text.message;
    co_await showCloseableAlert(dialogs, std::move(title), std::move(message));
}

QCoro::Task<> showKeysAddedResult(AppDialogs &dialogs)
{
    QString title = tr("Keys added");
    QString message = tr("Key added successfully");
    co_await showCloseableAlert(dialogs, std::move(title), std::move(message));
}
