/*
 * Keeps the account's stored token and name, the token held in memory and the published state in
 * step. load(), started by the constructor, and fetchTraffic() both get the token through token(),
 * which prefers the one in memory to the stored one. signIn() and doSignOut() change the store
 * first and then publish a whole new AccountState. These coroutines may resume after the notifier
 * is destroyed, so they hold a QPointer to it and test it before touching members again.
 */
#include "presentation/providers/account/account_provider.h"

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/datasources/local/storage_datasource.h"

#include <QCoro/QCoroSignal>

namespace {
const QString kTag = QStringLiteral("EmailAuth");
const QString kToken = QString::fromLatin1(AccountNotifier::tokenKey);
const QString kName = QString::fromLatin1(AccountNotifier::nameKey);
} // namespace

AccountNotifier::AccountNotifier(StorageDataSource &storage, TvAuthApi &api, SecretBox secretBox, QObject *parent)
    : StateNotifier(AccountState{}, parent)
    , m_storage(storage)
    , m_api(api)
    , m_secretBox(std::move(secretBox))
{
    // The task is not awaited: a QCoro task starts at once, and callers learn of its end through
    // loaded().
    load();
}

void AccountNotifier::remember(const std::optional<QString> &token)
{
    AppLogger::setSecrets(QStringLiteral("account"), token ? QStringList{*token} : QStringList{});
}

QCoro::Task<> AccountNotifier::load()
{
    QPointer<AccountNotifier> self(this);
    std::optional<QString> token;
    std::optional<QString> name;
    try {
        token = co_await this->token();
        if (!self)
            co_return;
        name = co_await m_storage.getString(kName);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Не удалось прочитать аккаунт"), kTag, errorText(e));
    }
    if (!self)
        co_return;
    AccountState next;
    next.loaded = true;
    next.signedIn = token.has_value();
    // Set only when token() found a stored text it could not open. A storage exception also ends
    // signed out, but leaves the flag false.
    next.unreadable = !next.signedIn && m_tokenUnreadable;
    next.name = next.signedIn ? name.value_or(QString()) : QString();
    setState(next);
    Q_EMIT loadFinished();
}

QCoro::Task<> AccountNotifier::loaded()
{
    // load() runs once, so its signal comes once: waiting for it after the state is already loaded
    // would never end.
    if (!state().loaded)
        co_await qCoro(this, &AccountNotifier::loadFinished);
}

QCoro::Task<std::optional<QString>> AccountNotifier::token()
{
    if (m_unstoredToken)
        co_return std::optional<QString>(m_unstoredToken);
    QPointer<AccountNotifier> self(this);
    const std::optional<QString> stored = co_await m_storage.getString(kToken);
    if (!self || !stored || stored->isEmpty())
        co_return std::nullopt;
    if (!SecretBox::isProtected(*stored)) {
        // Stored in the clear by an older version: it counts, and is stored protected from now on.
        remember(*stored);
        // The token is returned whether or not this succeeds; a failed write is only logged, and
        // the next call that still finds clear text tries again.
        if (const std::optional<QString> sealed = m_secretBox.protect(*stored)) {
            try {
                co_await m_storage.setString(kToken, *sealed);
            } catch (const std::exception &e) {
                AppLogger::warning(QStringLiteral("Не удалось защитить сохранённый токен: ") + errorText(e), kTag);
            }
        }
        co_return std::optional<QString>(*stored);
    }
    std::optional<QString> token = m_secretBox.unprotect(*stored);
    if (!token || token->isEmpty()) {
        AppLogger::warning(QStringLiteral("Не удалось расшифровать сохранённый токен аккаунта"), kTag);
        m_tokenUnreadable = true;
        co_return std::nullopt;
    }
    remember(token);
    co_return token;
}

QCoro::Task<> AccountNotifier::signIn(QString token, QString name)
{
    QPointer<AccountNotifier> self(this);
    // Masked before anything below can fail and be logged.
    remember(token);
    // token() returns this one first, so an earlier token left here would hide the new one.
    m_unstoredToken.reset();
    m_tokenUnreadable = false;
    const std::optional<QString> sealed = m_secretBox.protect(token);
    try {
        // Thrown inside the try so that a failed protection and a failed write share one path: the
        // token is kept in memory and the sign-in still counts.
        if (!sealed)
            throw StorageError("the token could not be protected");
        co_await m_storage.setString(kToken, *sealed);
        co_await m_storage.setString(kName, name);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("Токен аккаунта не сохранён: ") + errorText(e), kTag);
        if (self)
            m_unstoredToken = token;
    }
    if (!self)
        co_return;
    AccountState next;
    next.loaded = true;
    next.signedIn = true;
    next.name = name;
    setState(next);
}

void AccountNotifier::signOut() { doSignOut(); }

QCoro::Task<> AccountNotifier::doSignOut(bool expired)
{
    QPointer<AccountNotifier> self(this);
    m_unstoredToken.reset();
    remember(std::nullopt);
    try {
        co_await m_storage.remove(kToken);
        co_await m_storage.remove(kName);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("Не удалось удалить токен аккаунта: ") + errorText(e), kTag);
    }
    if (!self)
        co_return;
    // Starts from the defaults, so signedIn, name and unreadable are cleared even when removing
    // the stored keys failed.
    AccountState next;
    next.loaded = true;
    next.expired = expired;
    setState(next);
}

QCoro::Task<TvTrafficData> AccountNotifier::fetchTraffic(QString lang)
{
    QPointer<AccountNotifier> self(this);
    const std::optional<QString> token = co_await this->token();
    if (!token)
        throw TvTrafficException(TvTrafficErrorKind::needsAuth);
    // C++ allows no co_await inside a catch block, so the exception is kept here, the sign-out is
    // awaited after the block, and the exception is then thrown on.
    std::optional<TvTrafficException> failure;
    try {
        co_return co_await fetchTvTraffic(m_api.settings(), *token, lang);
    } catch (const TvTrafficException &e) {
        failure = e;
    }
    if (failure->kind() == TvTrafficErrorKind::needsAuth && self)
        co_await tokenRejected();
    throw *failure;
}
