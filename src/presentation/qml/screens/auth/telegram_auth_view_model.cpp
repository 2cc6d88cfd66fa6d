/*
 * Signs in through a Telegram link: asks the service for one, opens it, then polls until the
 * service reports an outcome. Each answer in pollOnce() either schedules the next poll on the
 * clock or ends the polling, and a token leads on to signInAndAddKeys. The polling flag and the
 * sign-in id steer the loop; close() ends it by clearing the flag and stopping the clock.
 */
#include "telegram_auth_view_model.h"

#include "account_sign_in.h"
#include "core/utils/logger.h"
#include "email_auth_errors.h"
#include "link_opener.h"

TelegramAuthViewModel::TelegramAuthViewModel(QObject *parent)
    : ViewModel(parent)
    , m_clock(std::make_unique<TimerReconnectClock>())
{
}

TelegramAuthViewModel::~TelegramAuthViewModel()
{
    // Written directly rather than through setPolling(), so no signal is emitted during
    // destruction.
    m_polling = false;
    m_clock->stop();
}

void TelegramAuthViewModel::setClock(std::unique_ptr<ReconnectClock> clock)
{
    // Stopped first so that a poll waiting on the old clock does not fire. The new clock must not
    // be null, as m_clock is used without a check.
    m_clock->stop();
    m_clock = std::move(clock);
}

bool TelegramAuthViewModel::isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
           && (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("tg"));
}

void TelegramAuthViewModel::setLoading(bool loading)
{
    // busy() is compared before and after, so a flag change that leaves it as it was emits
    // nothing.
    const bool was = busy();
    m_loading = loading;
    if (was != busy())
        Q_EMIT busyChanged();
}

void TelegramAuthViewModel::setPolling(bool polling)
{
    const bool was = busy();
    m_polling = polling;
    if (was != busy())
        Q_EMIT busyChanged();
}

QString TelegramAuthViewModel::lang() const { return m_settings ? m_settings->state().locale : QStringLiteral("ru"); }

void TelegramAuthViewModel::openTelegram()
{
    if (busy() || !m_account || !m_keyActions || !m_dialogs || !m_router)
        return;
    setLoading(true);
    doOpenTelegram();
}

void TelegramAuthViewModel::close()
{
    // Both are needed: stopping the clock cancels a poll still waiting, and the cleared flag makes
    // pollOnce() drop the answer to a request already sent.
    setPolling(false);
    m_clock->stop();
    if (m_router)
        m_router->back();
}

QCoro::Task<> TelegramAuthViewModel::fail(AuthError error)
{
    QPointer<TelegramAuthViewModel> self(this);
    if (m_dialogs)
        co_await showEmailAuthError(*m_dialogs, std::move(error));
    if (self)
        Q_EMIT finished();
}

QCoro::Task<> TelegramAuthViewModel::doOpenTelegram()
{
    QPointer<TelegramAuthViewModel> self(this);
    const std::optional<TgLinkRequest> link = co_await m_account->api().requestTgLink();
    if (!self)
        co_return;
    // Without a link the URL is empty and no warning is logged; the warning is for a link whose
    // URL was refused.
    const QUrl url(link ? link->botLink : QString());
    if (!link || !isOpenableLink(url)) {
        if (link)
            AppLogger::warning(QStringLiteral("Ссылка на бота не открыта: схема ") + url.scheme(),
                               QStringLiteral("EmailAuth"));
        setLoading(false);
        co_await fail(EmailAuthError::tgLinkFailed);
        co_return;
    }
    // startPolling() does nothing without this id, and pollOnce() sends it to ask about this very
    // sign-in.
    m_signInId = link->startParam;
    if (m_dialogs)
        m_dialogs->links().openUrl(url);
    // Polling is raised before loading is lowered, so the two flags are never both down in
    // between.
    startPolling();
    setLoading(false);
}

void TelegramAuthViewModel::startPolling()
{
    if (m_polling || !m_signInId)
        return;
    setPolling(true);
    scheduleNextPoll(firstPoll);
}

void TelegramAuthViewModel::scheduleNextPoll(std::chrono::milliseconds delay)
{
    QPointer<TelegramAuthViewModel> self(this);
    // The clock may outlast the moment it was set in, so the callback holds a guarded pointer
    // instead of `this`.
    m_clock->start(delay, [self] {
        if (self)
            self->pollOnce();
    });
}

QCoro::Task<> TelegramAuthViewModel::pollOnce()
{
    if (!m_polling || !m_signInId || !m_account)
        co_return;
    QPointer<TelegramAuthViewModel> self(this);
    const TgVerifyResult result = co_await m_account->api().verifyTgLink(*m_signInId);
    // The page may have been closed while the request ran; its answer, even a token, is then
    // ignored.
    if (!self || !m_polling)
        co_return;
    using S = TgVerifyResult::Status;
    switch (result.status) {
    case S::ok:
        setPolling(false);
        Q_EMIT polled();
        if (result.token)
            co_await fetchAndAddKeys(*result.token);
        else
            co_await fail(EmailAuthError::generic);
        co_return;
    case S::pending:
        // The service's own wait, given in seconds, comes before the default: a retryAfter of 5
        // means 5000 ms. The next poll is set before polled() is emitted, so a listener finds it
        // already scheduled.
        scheduleNextPoll(result.retryAfter ? std::chrono::milliseconds(std::chrono::seconds(*result.retryAfter))
                                           : std::chrono::milliseconds(pendingPoll));
        Q_EMIT polled();
        co_return;
    case S::expired:
        setPolling(false);
        Q_EMIT polled();
        co_await fail(EmailAuthError::tgLinkExpired);
        co_return;
    case S::authError:
        setPolling(false);
        Q_EMIT polled();
        co_await fail(EmailAuthError::generic);
        co_return;
    case S::error:
        // A failed request does not end the sign-in; polling goes on at the errorPoll interval
        // until another status arrives or the page is closed.
        scheduleNextPoll(errorPoll);
        Q_EMIT polled();
        co_return;
    }
}

QCoro::Task<> TelegramAuthViewModel::fetchAndAddKeys(QString token)
{
    QPointer<TelegramAuthViewModel> self(this);
    if (!m_account || !m_keyActions || !m_dialogs || !m_router)
        co_return;
    // No address is known on this path, so a fixed name is stored with the token.
    co_await signInAndAddKeys(this, *m_account, *m_keyActions, *m_dialogs, *m_router, token, QStringLiteral("Telegram"),
                              lang());
    if (self)
        Q_EMIT finished();
}
