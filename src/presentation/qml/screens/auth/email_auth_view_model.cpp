/*
 * Checks the typed address, asks the service to mail a code to it and opens the code page.
 * submit() does the checks and raises the loading flag, which blocks a second request until
 * request() has its answer; a failure ends in a dialog instead of a new page.
 */
#include "email_auth_view_model.h"

#include "core/router/routes.h"
#include "email_auth_errors.h"

#include <QRegularExpression>
#include <QUrl>

EmailAuthViewModel::EmailAuthViewModel(QObject *parent)
    : ViewModel(parent)
{
}

bool EmailAuthViewModel::isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    return pattern.match(text.trimmed()).hasMatch();
}

void EmailAuthViewModel::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    // Taken before the change, so that typing which leaves the address as valid or invalid as it
    // was emits no canContinueChanged.
    const bool could = canContinue();
    m_email = email;
    Q_EMIT emailChanged();
    if (could != canContinue())
        Q_EMIT canContinueChanged();
}

void EmailAuthViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
    Q_EMIT canContinueChanged();
}

void EmailAuthViewModel::back()
{
    if (m_router)
        m_router->back();
}

void EmailAuthViewModel::submit()
{
    if (m_loading || !m_account || !m_dialogs || !m_router)
        return;
    const QString address = m_email.trimmed();
    if (!isValidEmail(address)) {
        showEmailAuthError(*m_dialogs, EmailAuthError::invalidEmailFormat);
        return;
    }
    setLoading(true);
    request(address);
}

QCoro::Task<> EmailAuthViewModel::request(QString address)
{
    QPointer<EmailAuthViewModel> self(this);
    const RequestEmailCodeResult result = co_await m_account->api().requestEmailCode(address);
    if (!self)
        co_return;
    setLoading(false);
    if (!result.error) {
        if (m_router)
            m_router->push(AppRoutes::emailCode() + QStringLiteral("?email=")
                           + QString::fromLatin1(QUrl::toPercentEncoding(address)));
    } else if (m_dialogs) {
        co_await showEmailAuthError(*m_dialogs, *result.error);
    }
    if (self)
        Q_EMIT finished();
}
