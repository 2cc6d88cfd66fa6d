/*
 * Collects the mailed code, has it checked and signs the user in with the token it yields.
 * setCode() filters the text and starts verify() on its own once the code is complete; verify()
 * hands a good token to signInAndAddKeys, which also leaves the page. Resending runs beside this
 * with its own flag, so neither blocks the other.
 */
#include "email_code_view_model.h"

#include "account_sign_in.h"
#include "core/router/routes.h"
#include "email_auth_errors.h"

EmailCodeViewModel::EmailCodeViewModel(QObject *parent)
    : ViewModel(parent)
{
}

void EmailCodeViewModel::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT emailChanged();
}

void EmailCodeViewModel::setCode(const QString &text)
{
    QString digits;
    // ASCII digits only; QChar::isDigit would let other scripts' digits through. "12 34-567"
    // becomes "123456", the 7 being dropped.
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < codeLength)
            digits.append(c);
    if (digits == m_code) {
        // The field may hold what was refused (a letter, a seventh digit): set it back.
        if (digits != text)
            Q_EMIT codeChanged();
        return;
    }
    m_code = digits;
    Q_EMIT codeChanged();
    // The code has just changed here, so setting the same six digits again does not repeat the
    // check. The loading flag goes up before verify() starts, which keeps later edits from
    // starting another.
    if (m_code.size() == codeLength && !m_loading && m_account && m_keyActions && m_dialogs && m_router) {
        setLoading(true);
        verify(m_code);
    }
}

void EmailCodeViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void EmailCodeViewModel::setResending(bool resending)
{
    if (m_resending == resending)
        return;
    m_resending = resending;
    Q_EMIT resendingChanged();
}

void EmailCodeViewModel::changeEmail()
{
    if (m_router)
        m_router->back();
}

void EmailCodeViewModel::close()
{
    if (m_router)
        m_router->go(AppRoutes::auth());
}

QCoro::Task<> EmailCodeViewModel::verify(QString code)
{
    QPointer<EmailCodeViewModel> self(this);
    const VerifyEmailCodeResult result = co_await m_account->api().verifyEmailCode(m_email, code);
    // The holders are guarded pointers that may have become null during the wait, and both paths
    // below dereference them.
    if (!self || !m_account || !m_keyActions || !m_dialogs || !m_router)
        co_return;
    if (result.error || !result.token) {
        setLoading(false);
        // Emptying the stored code matters beyond the display: setCode() returns early for an
        // unchanged code, so without this the same digits could not be tried again.
        m_code.clear();
        Q_EMIT codeChanged();
        co_await showEmailAuthError(*m_dialogs, result.error.value_or(EmailAuthError::generic));
        if (self)
            Q_EMIT finished();
        co_return;
    }
    const QString lang = m_settings ? m_settings->state().locale : QStringLiteral("ru");
    // The address serves as the account's name. The result is not needed, as signInAndAddKeys has
    // shown its own error or gone home by then.
    co_await signInAndAddKeys(this, *m_account, *m_keyActions, *m_dialogs, *m_router, *result.token, m_email, lang);
    if (!self)
        co_return;
    setLoading(false);
    Q_EMIT finished();
}

void EmailCodeViewModel::resend()
{
    if (m_resending || !m_account || !m_dialogs)
        return;
    setResending(true);
    doResend();
}

QCoro::Task<> EmailCodeViewModel::doResend()
{
    QPointer<EmailCodeViewModel> self(this);
    const RequestEmailCodeResult result = co_await m_account->api().requestEmailCode(m_email);
    if (!self)
        co_return;
    setResending(false);
    if (result.error && m_dialogs)
        co_await showEmailAuthError(*m_dialogs, *result.error);
    if (self)
        Q_EMIT finished();
}
